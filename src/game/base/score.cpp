/*
 * Keeps the game's progress in one global object, loads it from a main and a backup file, and
 * writes both back on request. createScore builds and publishes the object; until then, and after
 * destroyScore, the accessors find no record, so reads give 0 and writes do nothing. Loading
 * merges the two files chunk by chunk over a set of defaults and reports what was refused. The
 * accessors change the live image in memory, and those changes reach the disk through
 * saveScoreFiles, which has to run before destroyScore because destroying does not save.
 */
#include "game/base/score.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/fileio.h"
#include "core/log.h"
#include "game/base/scoremsg.h"

ScoreInf* g_scoreInf = nullptr;

namespace {

constexpr int kProgressBit = kScoreCharaSlots; // bit 20 of a chunk mask
// One bit per character slot plus the progress bit: with 20 slots this is (1 << 21) - 1, or
// 0x1FFFFF.
constexpr uint32_t kAllChunks = (1u << (kScoreCharaSlots + 1)) - 1;

void initImage(ScoreImageInf& image, const ScoreDefaultsInf& d)
{
    image.header = newScoreHeader();
    for (CharaScoreChunkInf& c : image.charas)
        initCharaChunk(c);
    image.progress.init(d.cardKind1, d.cardKind2, d.roomNumber, d.roomNameIndex);
}

// Copies the chunks but not the header, so the destination image keeps its own.
void copyChunks(ScoreImageInf& to, const ScoreImageInf& from)
{
    std::memcpy(to.charas, from.charas, sizeof to.charas);
    to.progress = from.progress;
}

// Folds a parse report into one mask, so that the chunks taken from two files can be compared with
// plain bit operations.
uint32_t takenMask(const ScoreParseReport& r)
{
    return r.charasTaken | (r.progressTaken ? 1u << kProgressBit : 0u);
}

// "CR 0-3,7 ST": the chunks of a mask, for the log.
std::string describeChunks(uint32_t mask)
{
    std::string s;
    for (int slot = 0; slot < kScoreCharaSlots; ++slot) {
        // Skips absent slots and those inside a run already printed. For mask 0x8F, slot 0 prints
        // "CR 0-3", slots 1 to 3 are passed over because their lower neighbour is set, and slot 7
        // adds ",7".
        if (!(mask >> slot & 1) || (slot > 0 && (mask >> (slot - 1) & 1)))
            continue;
        int last = slot;
        while (last + 1 < kScoreCharaSlots && (mask >> (last + 1) & 1))
            ++last;
        s += s.empty() ? "CR " : ",";
        s += std::to_string(slot);
        if (last > slot)
            s += "-" + std::to_string(last);
    }
    if (mask >> kProgressBit & 1)
        s += s.empty() ? "ST" : " ST";
    return s;
}

bool writeBytes(const char* path, const void* data, size_t size)
{
    if (openWriteFile(path) != 0)
        return false;
    if (writeOpenFile(data, size) != 0)
        return false; // the slot closed itself and dropped the new file
    // The close can fail too, so the write counts as done only when it returns 0.
    return closeOpenFile() == 0;
}

// Keeps a copy of a file the game could not use whole, under the first free
// name of "<file>.damaged", "<file>.damaged2", ...; the name, or "".
std::string keepDamaged(const std::string& path, const uint8_t* bytes, size_t size)
{
    for (int n = 1; n <= 9; ++n) {
        std::string name = path + ".damaged";
        if (n > 1)
            name += std::to_string(n);
        // A name already in use is passed over, so earlier damaged copies survive; once all nine
        // names are taken, nothing more is kept.
        if (fileExists(name.c_str()))
            continue;
        // The first free name is the one attempt: if writing it fails, the result is "" and no
        // further number is tried.
        return writeBytes(name.c_str(), bytes, size) ? name : std::string();
    }
    return std::string();
}

// Owns the buffer returned by loadFile and releases it with free, so an instance must not be
// copied: both copies would free the same bytes.
struct LoadedFile {
    std::string path;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ScoreParseReport report;
    ~LoadedFile() { std::free(bytes); }
};

// Logs a present file that was not used whole: what was refused, where those
// chunks came from instead, and where the original was kept.
void reportFile(const LoadedFile& f, const char* otherName, uint32_t otherMask)
{
    const ScoreParseReport& r = f.report;
    // Null bytes mean no file was loaded, as on a first run, and that is not reported as damage.
    if (!f.bytes || r.complete())
        return;
    const char* why = r.whole != kScoreWholeOk ? scoreWholeText(r.whole) : "chunks damaged";
    char line[512];
    std::string text;
    std::snprintf(line, sizeof line, kMsgScoreDamaged, f.path.c_str(), why);
    text += line;
    // The refused chunks split into those the other file supplied and those neither file had,
    // which are logged as defaults. If 0x6 is refused and the other mask holds 0x2, slot 1 came
    // from the other file and slot 2 from the defaults.
    const uint32_t refused = kAllChunks & ~takenMask(r);
    if (refused & otherMask) {
        std::snprintf(line, sizeof line, kMsgScoreChunksFrom,
                      describeChunks(refused & otherMask).c_str(), otherName);
        text += line;
    }
    if (refused & ~otherMask) {
        std::snprintf(line, sizeof line, kMsgScoreChunksFrom,
                      describeChunks(refused & ~otherMask).c_str(), kMsgScoreDefaults);
        text += line;
    }
    // Copied here, during the load, while the bytes read are still in memory and before a later
    // save replaces the file.
    const std::string kept = keepDamaged(f.path, f.bytes, f.size);
    if (kept.empty()) {
        text += kMsgScoreNotKept;
    } else {
        std::snprintf(line, sizeof line, kMsgScoreKept, kept.c_str());
        text += line;
    }
    // The text goes through "%s" because it contains file paths, and a percent sign in one would
    // otherwise be read as a format.
    logError("%s", text.c_str());
}

ProgressChunkInf* progress()
{
    return g_scoreInf ? &g_scoreInf->live.progress : nullptr;
}

bool inRange(int v, int n)
{
    return v >= 0 && v < n;
}

// Null without a score object or for a slot out of range; the character accessors below rely on
// this one check.
CharaScoreChunkInf* chara(int c)
{
    return g_scoreInf && inRange(c, kScoreCharaSlots) ? &g_scoreInf->live.charas[c] : nullptr;
}

// A byte flag of the live progress record; null when out of range.
uint8_t* flag(uint8_t* array, int n, int index)
{
    return progress() && inRange(index, n) ? &array[index] : nullptr;
}

// The null test has to be in the macro as well as in flag(), because the field argument is
// evaluated before flag() runs. Naming the field here lets one bounds check serve all the byte
// arrays.
#define PROGRESS_FLAG(field, n, index) flag(progress() ? progress()->field : nullptr, n, index)

} // namespace

// Joins folder and name without adding a separator, so the folder must already end in one.
void ScoreInf::savePath(const char* name, char* out, size_t size) const
{
    std::snprintf(out, size, "%s%s", folder, name);
}

int ScoreInf::load()
{
    LoadedFile main, back;
    char path[300];
    savePath(kScoreBackupName, path, sizeof path);
    back.path = path;
    savePath(kScoreFileName, path, sizeof path);
    main.path = path;

    main.bytes = loadFile(main.path.c_str(), &main.size, 1);
    back.bytes = loadFile(back.path.c_str(), &back.size, 1);
    std::unique_ptr<ScoreImageInf> fresh(new (std::nothrow) ScoreImageInf);
    // Returning before loaded is set leaves it at the 0 createScore gave it, which makes
    // saveScoreFiles refuse to write.
    if (!fresh) {
        // Nothing was read: saving now would put defaults over the files.
        initImage(live, defaults);
        initImage(backup, defaults);
        return -1;
    }
    initImage(*fresh, defaults);
    mergeScoreFiles(main.bytes, main.size, back.bytes, back.size, *fresh, live, backup,
                    &main.report, &back.report);
    loaded = 1;
    noticeCount = 0;

    // Each file is reported against the other's mask, so both reports must be filled by the merge
    // first.
    reportFile(main, kScoreBackupName, takenMask(back.report));
    reportFile(back, kScoreFileName, takenMask(main.report));
    return 0;
}

void ScoreInf::unlockVsChara(int c)
{
    if (inRange(c, kProgressCharaFlags))
        live.progress.vsUnlocked[c] = 1;
}

ScoreInf* createScore(const char* folder, const ScoreDefaultsInf& defaults)
{
    // The braces zero the object, so loaded and noticeCount start at 0 even if the load fails
    // early.
    auto* s = new (std::nothrow) ScoreInf{};
    if (!s)
        return nullptr;
    std::snprintf(s->folder, sizeof s->folder, "%s", folder ? folder : "");
    s->defaults = defaults;
    // The result is not checked: after a failed load the object is still published, with defaults
    // in memory and saving disabled.
    s->load();
    g_scoreInf = s;
    return s;
}

void destroyScore()
{
    if (!g_scoreInf)
        return;
    delete g_scoreInf;
    g_scoreInf = nullptr;
}

int writeScoreFile(const char* path, ScoreImageInf& image)
{
    const std::vector<uint8_t> bytes = buildScoreFile(image);
    // An empty buffer from the builder counts as a failure, and the path is then never opened.
    if (bytes.empty() || !writeBytes(path, bytes.data(), bytes.size())) {
        logError(kMsgScoreWriteFailed);
        return -1;
    }
    return 0;
}

int saveScoreFiles()
{
    ScoreInf* s = g_scoreInf;
    if (!s || !s->loaded)
        return -1;
    char path[300];
    s->savePath(kScoreBackupName, path, sizeof path);
    // The backup file gets the state of the previous save and the main file the current one. If A
    // was saved last and the game is now at B, the backup holds A and the main file B. The copy
    // must come after both writes, or both files would hold B.
    int result = writeScoreFile(path, s->backup);
    s->savePath(kScoreFileName, path, sizeof path);
    // Combined with |=, so the main file is still attempted when the backup failed, and either
    // failure gives -1.
    result |= writeScoreFile(path, s->live);
    copyChunks(s->backup, s->live);
    return result ? -1 : 0;
}

int isStoryCharaUnlocked(int c)
{
    const uint8_t* f = PROGRESS_FLAG(storyUnlocked, kProgressCharaFlags, c);
    return f ? *f : 0;
}

int isVsCharaUnlocked(int c)
{
    const uint8_t* f = PROGRESS_FLAG(vsUnlocked, kProgressCharaFlags, c);
    return f ? *f : 0;
}

void unlockStoryChara(int c)
{
    if (uint8_t* f = PROGRESS_FLAG(storyUnlocked, kProgressCharaFlags, c))
        *f = 1;
}

// The flag lives in the saved progress record while the stack is in memory only, so an id already
// flagged in a loaded file is not stacked again.
void queueUnlockNotice(int id)
{
    uint8_t* f = PROGRESS_FLAG(notices, kProgressNotices, id);
    if (!f || *f)
        return;
    ScoreInf& s = *g_scoreInf;
    if (s.noticeCount < kProgressNotices)
        s.notices[s.noticeCount++] = id;
    *f = 1;
}

// Last in, first out: after ids 3 and 5 are queued, the calls return 5, 3 and then -1. The flag
// stays set, so a popped id cannot be queued again.
int popUnlockNotice()
{
    if (!g_scoreInf || g_scoreInf->noticeCount <= 0)
        return -1;
    return g_scoreInf->notices[--g_scoreInf->noticeCount];
}

void setCardMenuCursor(int side, int value)
{
    if (uint8_t* f = PROGRESS_FLAG(cardMenuCursor, 2, side))
        *f = static_cast<uint8_t>(value);
}

int getCardMenuCursor(int side)
{
    const uint8_t* f = PROGRESS_FLAG(cardMenuCursor, 2, side);
    return f ? *f : 0;
}

int isCardAvailable(int card)
{
    const uint8_t* f = PROGRESS_FLAG(cards, kProgressCards, card);
    return f ? *f : 0;
}

int isTrophyUnlocked(int id)
{
    const uint8_t* f = PROGRESS_FLAG(trophies, kProgressTrophies, id);
    return f && *f ? 1 : 0;
}

// Returns 1 just on the change from clear to set, so a caller can tell a new unlock from a repeat.
int setTrophyFlag(int id)
{
    uint8_t* f = PROGRESS_FLAG(trophies, kProgressTrophies, id);
    if (!f || *f)
        return 0;
    *f = 1;
    return 1;
}

int isAllStoryCleared()
{
    return progress() ? progress()->allStoryCleared : 0;
}

void setAllStoryCleared()
{
    if (progress())
        progress()->allStoryCleared = 1;
}

int isStoryCleared(int c)
{
    const uint8_t* f = PROGRESS_FLAG(storyCleared, kProgressCharaFlags, c);
    return f ? *f : 0;
}

void setStoryCleared(int c)
{
    if (uint8_t* f = PROGRESS_FLAG(storyCleared, kProgressCharaFlags, c))
        *f = 1;
}

int getEndingSeen(int c)
{
    const uint8_t* f = PROGRESS_FLAG(endingSeen, kProgressCharas, c);
    return f ? *f : 0;
}

// Bit 0 means seen at all, and bits 1 to 3 record difficulties 1 to 3. Difficulty 2 on a clear
// byte gives 1 | 4 = 5; difficulty 0 or anything above 3 sets bit 0 alone. Bits from earlier calls
// are kept.
void markEndingSeen(int c, int difficulty)
{
    uint8_t* f = PROGRESS_FLAG(endingSeen, kProgressCharas, c);
    if (!f)
        return;
    *f |= 1;
    if (difficulty >= 1 && difficulty <= 3)
        *f |= static_cast<uint8_t>(1u << difficulty);
}

int isStaffRollSeen()
{
    return progress() ? progress()->staffRollSeen : 0;
}

void markStaffRollSeen()
{
    if (progress())
        progress()->staffRollSeen = 1;
}

void markMusicHeard(int entry)
{
    if (uint8_t* f = PROGRESS_FLAG(musicHeard, kProgressMusic, entry))
        *f = 1;
}

int isMusicHeard(int entry)
{
    const uint8_t* f = PROGRESS_FLAG(musicHeard, kProgressMusic, entry);
    return f ? *f : 0;
}

void markStageStarted(int c, int difficulty, int stage)
{
    CharaScoreChunkInf* ch = chara(c);
    // The records are one flat array with a row of stages per difficulty, so each index is checked
    // by itself: a stage too large would otherwise land in the next difficulty's row.
    if (ch && inRange(difficulty, kStageRecordDifficulties) && inRange(stage, kStageRecordStages))
        ch->stageRecords[difficulty * kStageRecordStages + stage][1] = 1;
}

int isStageStarted(int c, int difficulty, int stage)
{
    const CharaScoreChunkInf* ch = chara(c);
    if (!ch || !inRange(difficulty, kStageRecordDifficulties) ||
        !inRange(stage, kStageRecordStages))
        return 0;
    return ch->stageRecords[difficulty * kStageRecordStages + stage][1];
}

uint64_t getTopScore(int c, int difficulty)
{
    const CharaScoreChunkInf* ch = chara(c);
    return ch && inRange(difficulty, kScoreTables) ? ch->tables[difficulty][0].score : 0;
}

int getTopExtra(int c, int difficulty)
{
    const CharaScoreChunkInf* ch = chara(c);
    return ch && inRange(difficulty, kScoreTables) ? ch->tables[difficulty][0].extra : 0;
}

void countPlay(int c)
{
    CharaScoreChunkInf* ch = chara(c);
    // Stops at the cap instead of wrapping round.
    if (ch && ch->playCount < kPlayCountCap)
        ++ch->playCount;
}

uint32_t getPlayCount(int c)
{
    const CharaScoreChunkInf* ch = chara(c);
    return ch ? ch->playCount : 0;
}

void addPlayFrames(int c, uint64_t frames)
{
    if (!g_scoreInf)
        return;
    // The total grows even when the character is out of range; just the per-character time is
    // skipped then.
    g_scoreInf->live.progress.playTime += frames;
    if (CharaScoreChunkInf* ch = chara(c))
        ch->playTime += frames;
}

uint32_t getScoreCounter(int c, int index)
{
    const CharaScoreChunkInf* ch = chara(c);
    return ch && inRange(index, kScoreCounters) ? ch->counters[index] : 0;
}

// Gives direct access to the live record, or null without a score object. The pointer dangles
// after destroyScore, so it should not be held across that call.
ProgressChunkInf* liveProgress()
{
    return progress();
}
