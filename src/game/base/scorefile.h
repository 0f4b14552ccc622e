// The score file's image: reading a file into its chunks and writing chunks
// into a file. Plain portable code (no platform calls), so that the reader
// runs under the native sanitizers and fuzzers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/base/progress.h"

// The body the game writes: 20 character chunks and the progress record.
constexpr size_t kScoreBodySize =
    kScoreCharaSlots * sizeof(CharaScoreChunkInf) + sizeof(ProgressChunkInf);
static_assert(kScoreBodySize == 191352);
// A body said to decompress to more than this is refused unread.
constexpr uint32_t kScoreBodyLimit = 2u << 20;

// One file's worth of chunks: everything the game keeps between runs.
struct ScoreImageInf {
    ScoreFileHeaderInf header; // as read, or a new one
    CharaScoreChunkInf charas[kScoreCharaSlots];
    ProgressChunkInf progress;
};

// Why a file was refused as a whole (kScoreWholeOk: it was not).
enum ScoreWholeResult {
    kScoreWholeOk = 0,
    kScoreWholeMissing, // no file
    kScoreWholeShort,   // shorter than its header
    kScoreWholeForeign, // wrong magic or version
    kScoreWholeSizes,   // sizes in the header do not fit the file
    kScoreWholeBody,    // the body does not decompress to its stated size
};

// What a parse took from a file and what it had to leave.
struct ScoreParseReport {
    ScoreWholeResult whole = kScoreWholeMissing;
    uint32_t charasTaken = 0; // bit per slot whose chunk came from the file
    bool progressTaken = false;
    int chunksSkipped = 0; // chunks with a wrong version, size, checksum or slot
    bool walkCut = false;  // the walk stopped at a bad size or tag before the end

    // The file held all 21 chunks intact.
    bool complete() const
    {
        return whole == kScoreWholeOk && charasTaken == (1u << kScoreCharaSlots) - 1 &&
               progressTaken && chunksSkipped == 0 && !walkCut;
    }
};

// A short English name of a whole-file result, for the log.
const char* scoreWholeText(ScoreWholeResult r);

// The byte sum of a chunk from +8 to its end, with wrap-around.
uint32_t calcChunkChecksum(const void* chunk, size_t size);

// A header for a new file.
ScoreFileHeaderInf newScoreHeader();
// A new character chunk: the six default tables.
void initCharaChunk(CharaScoreChunkInf& chunk);

// Reads `size` bytes of a score file (null: no file) into `image`: each
// valid chunk replaces its counterpart, everything else stays as it was. A
// file refused whole leaves `image` alone apart from a new header. `report`
// may be null.
void parseScoreImage(const uint8_t* file, size_t size, ScoreImageInf& image,
                     ScoreParseReport* report);

// The walk over a decoded body alone: each valid chunk replaces its
// counterpart in `image`; `report` counts what was taken and skipped.
void walkScoreBody(const uint8_t* body, size_t size, ScoreImageInf& image,
                   ScoreParseReport& report);

// Both images from the two files (either may be null): each chunk from the
// main file when it holds a valid one, else from the backup file, else from
// `fresh`; `backup` ends equal to `live`, headers apart.
void mergeScoreFiles(const uint8_t* mainFile, size_t mainSize, const uint8_t* backupFile,
                     size_t backupSize, const ScoreImageInf& fresh, ScoreImageInf& live,
                     ScoreImageInf& backup, ScoreParseReport* mainReport,
                     ScoreParseReport* backupReport);

// The whole file for `image`, after setting the slot field and checksum of
// every chunk and the sizes of the header. Empty when memory ran out.
std::vector<uint8_t> buildScoreFile(ScoreImageInf& image);

// The bytes of the body, chunks in file order, as written into a file.
void appendScoreBody(const ScoreImageInf& image, std::vector<uint8_t>& out);
