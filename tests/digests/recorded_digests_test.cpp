// Recorded games: three seeded versus games of two CPU sides, harm on (misses
// and round ends happen), each played for 3,600 frames of play without
// drawing. After every calc pass the play state is taken as one digest per
// kind of task and side (the determinism check's digests); each kind's
// digests are folded over the game, and all of them over each stretch of 300
// frames, all but the kinds of a machine's own devices (absent offline). The result must equal
// recorded_digests.h bit for bit: a change that makes play faster must not change what is played.
//
// To record anew (only for a change of play made on purpose), run the
// program with VEMO_RECORD_DIGESTS set to a file name; it writes the header
// there.
#include "kind_digests.h"
#include "match_support.h"

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/match/game.h"
#include "game/scene/mother.h"

#include "test_support.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct RecordedDigest {
    const char* game;
    const char* what;
    uint64_t value;
};

#include "recorded_digests.h"

// Three pairs of the last six characters.
struct RecordedGame {
    const char* name;
    int characterA, characterB;
    uint16_t seeds[4]; // the play, aux and the two seed generators
};
const RecordedGame kGames[] = {
    {"13 v 14", 13, 14, {0x1314, 0x4131, 0x2468, 0x8642}},
    {"15 v 16", 15, 16, {0x1516, 0x6151, 0x3579, 0x9753}},
    {"17 v 18", 17, 18, {0x1718, 0x8171, 0x0F1E, 0xE1F0}},
};
constexpr int kFrames = 3600;
constexpr int kStretch = 300;
// Two lives a side, so that rounds end within the frames played.
constexpr uint32_t kLivesRule = 1;

uint64_t fold(uint64_t a, uint64_t b)
{
    StateHash h;
    h.h = a;
    h.add(b);
    return h.h;
}

struct Entry {
    std::string what;
    uint64_t value;
};

class RecordedGames : public MatchTest {
protected:
    void SetUp() override
    {
        globals.keep(g_nextEnemyId);
        globals.keep(g_lastEnemyId);
        globals.keep(g_scriptGlobals);
        globals.keep(g_waveValues);
        MatchTest::SetUp();
    }

    // Plays one game and returns its figures in recording order.
    std::vector<Entry> play(const RecordedGame& g)
    {
        g_randGame = RandInf{g.seeds[0], 0};
        g_randAux = RandInf{g.seeds[1], 0};
        g_randGameSeed = RandInf{g.seeds[2], 0};
        g_randAuxSeed = RandInf{g.seeds[3], 0};
        g_nextEnemyId = 1;
        g_lastEnemyId = 0;
        std::fill(std::begin(g_scriptGlobals), std::end(g_scriptGlobals), 0);
        std::fill(std::begin(g_waveValues), std::end(g_waveValues), 0);
        g_gameData = GameDataInf{};
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        prepareVersus(g.characterA, g.characterB);
        GameStatusInf& gs = *getGameStatus();
        for (SideStatusInf& s : gs.sides)
            s.controlType = 1; // the CPU
        gs.vsRules &= ~0xFu;   // no time limit
        for (uint32_t& r : gs.sideRules)
            r = (r & ~0x7u) | kLivesRule;

        std::vector<uint64_t> kinds(slots().size(), 0);
        std::vector<uint64_t> stretches;
        uint64_t stretch = 0;
        int played = 0, roundEnds = 0;
        bool wasOver = false;
        afterCalc = [&] {
            if (!g_gameInf || isGameBuilding() || g_gameInf->frameTimer.current < 1 ||
                played >= kFrames)
                return;
            const FrameDigest d = digestNow();
            for (size_t i = 0; i < d.size(); ++i) {
                if (!sharedByMachines(i))
                    continue;
                kinds[i] = fold(kinds[i], d[i]);
                stretch = fold(stretch, d[i]);
            }
            if (++played % kStretch == 0) {
                stretches.push_back(stretch);
                stretch = 0;
            }
            const bool over = isRoundOver();
            roundEnds += over && !wasOver;
            wasOver = over;
        };
        g_mother.nextScene = kSceneGame;
        for (int idle = 0; !quit && played < kFrames;) {
            const int before = played;
            frame(false);
            if (played == before && ++idle > 20000) {
                ADD_FAILURE() << g.name << ": no play after " << idle << " frames";
                break;
            }
        }
        afterCalc = nullptr;
        g_mother.nextScene = kSceneTitle;
        frame();

        std::vector<Entry> out;
        out.push_back({"frames", static_cast<uint64_t>(played)});
        out.push_back({"round ends", static_cast<uint64_t>(roundEnds)});
        for (size_t i = 0; i < stretches.size(); ++i)
            out.push_back({"frames " + std::to_string(i * kStretch + 1) + "-" +
                               std::to_string((i + 1) * kStretch),
                           stretches[i]});
        for (size_t i = 0; i < kinds.size(); ++i)
            if (sharedByMachines(i))
                out.push_back({slotName(i), kinds[i]});
        return out;
    }
};

bool writeRecord(const char* file, const std::vector<std::vector<Entry>>& games)
{
    FILE* f = std::fopen(file, "w");
    if (!f)
        return false;
    std::fprintf(f, "// Written by test_digests with VEMO_RECORD_DIGESTS set: the figures of\n"
                    "// the recorded games. Included inside the test's namespace.\n"
                    "const RecordedDigest kRecorded[] = {\n");
    for (size_t g = 0; g < games.size(); ++g)
        for (const Entry& e : games[g])
            std::fprintf(f, "    {\"%s\", \"%s\", 0x%016" PRIx64 "ull},\n", kGames[g].name,
                         e.what.c_str(), e.value);
    std::fprintf(f, "};\n");
    return std::fclose(f) == 0;
}

TEST_F(RecordedGames, PlayAsRecordedBitForBit)
{
    std::vector<std::vector<Entry>> games;
    for (const RecordedGame& g : kGames) {
        games.push_back(play(g));
        ASSERT_FALSE(quit) << g.name;
        std::printf("[digests] %s: %" PRIu64 " frames, %" PRIu64 " round ends\n", g.name,
                    games.back()[0].value, games.back()[1].value);
        std::fflush(stdout);
    }
    if (const char* file = std::getenv("VEMO_RECORD_DIGESTS")) {
        ASSERT_TRUE(writeRecord(file, games)) << file;
        std::printf("[digests] recorded into %s\n", file);
        return;
    }
    // Every recorded figure must be played again, and nothing else.
    size_t compared = 0;
    for (size_t g = 0; g < games.size(); ++g)
        for (const Entry& e : games[g]) {
            const RecordedDigest* r = nullptr;
            for (const RecordedDigest& x : kRecorded)
                if (kGames[g].name == std::string(x.game) && e.what == x.what)
                    r = &x;
            if (!r) {
                ADD_FAILURE() << kGames[g].name << ": " << e.what << " was not recorded";
                continue;
            }
            ++compared;
            EXPECT_EQ(e.value, r->value) << kGames[g].name << ": " << e.what;
        }
    EXPECT_EQ(compared, std::size(kRecorded)) << "recorded figures that were not played";
}

} // namespace
