// The determinism check: two CPU sides play a whole versus match from fixed
// seeds as the game plays it (players are hit, lose lives and bomb; rounds
// are judged and the next one is built), started through the title's pages
// by menu buttons written frame by frame, until the match is decided or N
// frames, and after every calc pass, before anything is drawn, the play
// state is taken as one digest per kind of task and side. Run A draws every
// frame; run B, the second match of the process, after a full teardown,
// every third; run C, in a second process at display scale 2.0 (1280x960),
// every second, and writes its digests to a file. All three must agree frame
// by frame and end on the same frame. A match started after the title's
// Option page switched the screen to a window of 1280x960, the device reset
// in this process, agrees with run A over its first 1000 frames. Then one
// field of each kind is nudged by its smallest step at frame 500, and the
// digests must differ from that frame on, first in that kind. A soak
// (VEMO_SOAK_MATCHES) plays many seeded matches over the whole cast, each in
// two processes in opposite orders.
#include "match_support.h"

#include "core/log.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/statehash.h"
#include "core/engine.h"
#include "core/screenmode.h"
#include "core/window.h"
#include "pack/arcmngr.h"
#include "game/player/ability.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/match/game.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/scene/mother.h"
#include "game/player/player.h"
#include "game/match/statehash_game.h"
#include "game/base/score.h"
#include "game/base/vsrules.h"
#include "game/front/abilitymenu.h"
#include "game/front/help.h"
#include "game/front/option.h"
#include "game/front/pause.h"
#include "game/front/title.h"
#include "game/base/pauselink.h"
#include "game/base/status.h"
#include "game/chara/chara_family.h"
#include "game/chara/chara_brenzo.h"
#include "game/chara/chara_dulvar.h"
#include "game/chara/chara_ezmor.h"
#include "game/chara/chara_farnok.h"
#include "game/chara/chara_gorvash.h"
#include "game/chara/chara_halvik.h"
#include "game/chara/chara_kavrel.h"
#include "game/chara/chara_korrin.h"
#include "game/chara/chara_lintra.h"
#include "game/chara/chara_moquet.h"
#include "game/chara/chara_oskel.h"
#include "game/chara/chara_ostrel.h"
#include "game/chara/chara_pirwe.h"
#include "game/chara/chara_quillet.h"
#include "game/chara/chara_tarvil.h"
#include "game/chara/chara_tembra.h"
#include "game/chara/chara_vaneli.h"
#include "game/chara/chara_vespry.h"
#include "game/chara/chara_wendra.h"

#include "game_start.h"
#include "kind_digests.h"
#include "loop_counts.h"
#include "test_support.h"
#include "title_walk.h"
#include "watchdog.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct RunInf {
    std::vector<FrameDigest> frames; // frame n of play at index n - 1
    bool judged = false;             // the match (a pair's run: the round) was decided
    int rounds = 0;                  // rounds judged
    double seconds = 0;
    int perturbedAt = 0; // the frame a nudge was made at, 0 none
    // Wall time of the frames of play: calc passes (with the digest) and
    // drawing.
    double calcSeconds = 0, drawSeconds = 0;
    int drawn = 0;
};

// N for a character pair's run: 1800 frames by default, so that the pairs fit
// a few minutes on a busy machine (drawing is most of it).
int playFrames()
{
    return loopCount(1800);
}
// N for the soak's whole matches: a bound on a runaway match only.
int matchFrames()
{
    return loopCount(30000);
}
// N for the check's match: its first round (about 3,300 frames), the next
// round's build-up and the start of that round, so that the three runs fit
// the test budget on a busy machine; VEMO_TEST_LOOPS=750 plays it whole.
int checkFrames()
{
    return loopCount(4000);
}
// The nudges are tried up to this frame of the check's match.
constexpr int kLastNudgeFrame = 3600;
constexpr int kNudgeFrame = 500;
// Frames a nudge's run goes on after it, to see the difference last.
constexpr int kNudgeFollow = 60;
// The nudged runs draw only their first frame.
constexpr int kNeverDraw = 1 << 30;

const char* const kHashFileVariable = "VEMO_DETERMINISM_HASHES";
// The soak's match count; the soak is skipped without it.
const char* const kSoakVariable = "VEMO_SOAK_MATCHES";
// "j/J": this program plays only the soak's matches k with k % J == j, so
// that J programs side by side share one soak.
const char* const kSoakShardVariable = "VEMO_SOAK_SHARD";
// The soak's first match, so that a long soak can be played in parts.
const char* const kSoakFromVariable = "VEMO_SOAK_FROM";
constexpr uint32_t kRunFileMagic = 0x43544545u;

// The first frame and slot where two runs differ; frames == the shorter
// length when one is a prefix of the other.
struct Mismatch {
    size_t frame;
    size_t slot;
};
Mismatch firstMismatch(const std::vector<FrameDigest>& a, const std::vector<FrameDigest>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t f = 0; f < n; ++f)
        for (size_t s = 0; s < a[f].size() && s < b[f].size(); ++s)
            if (a[f][s] != b[f][s])
                return {f, s};
    return {n, 0};
}

// The characters of side 0 and side 1 of a run. The first pair is the
// check's own (runs A, B, C and the nudges); then the whole cast, i against
// i + 7 (mod 19): every character plays once on each side, against another
// family. Each is played once here and once in a second process at display
// scale 2.0. VEMO_DETERMINISM_PAIR=a:b plays only that pair (the pair check
// then ignores the table).
struct PairInf {
    int a, b;
};
constexpr PairInf kPairs[] = {{4, 9},  {0, 7},  {1, 8},  {2, 9},  {3, 10},  {4, 11},  {5, 12},
                              {6, 13}, {7, 14}, {8, 15}, {9, 16}, {10, 17}, {11, 18}, {12, 0},
                              {13, 1}, {14, 2}, {15, 3}, {16, 4}, {17, 5},  {18, 6}};
static_assert(std::size(kPairs) == 20);
const char* const kPairVariable = "VEMO_DETERMINISM_PAIR";

// Read once at start: starting a second process changes the variable.
const std::string g_pairSetting = std::getenv(kPairVariable) ? std::getenv(kPairVariable) : "";

int soakMatches()
{
    const char* v = std::getenv(kSoakVariable);
    const int n = v ? std::atoi(v) : 0;
    return n < 0 ? 0 : std::min(n, 100000);
}

// The soak's matches this program plays: from `first` on, `count` of them,
// those of its shard.
struct SoakPart {
    int first = 0, index = 0, shards = 1;
    bool has(int k) const { return k % shards == index; }
};
SoakPart soakPart()
{
    SoakPart s;
    const char* v = std::getenv(kSoakShardVariable);
    SoakPart read;
    if (v && std::sscanf(v, "%d/%d", &read.index, &read.shards) == 2 && read.shards >= 1 &&
        read.shards <= 64 && read.index >= 0 && read.index < read.shards)
        s = read;
    const char* from = std::getenv(kSoakFromVariable);
    if (from)
        s.first = std::clamp(std::atoi(from), 0, 1000000);
    return s;
}

bool pairFromSetting(PairInf* out)
{
    const char* v = g_pairSetting.c_str();
    return std::sscanf(v, "%d:%d", &out->a, &out->b) == 2 && out->a >= 0 && out->a < 19 &&
           out->b >= 0 && out->b < 19;
}

// A match: the characters, the generators' seeds, the difficulty, the rules
// (stored values of the rules menu's fields; -1 keeps the configuration's)
// and whether the players can be hit. A pair's run keeps them unharmed, so
// that every piece of the characters comes into play in its N frames. A
// match started through the title walks its pages as a user does.
struct MatchInf {
    PairInf pair;
    uint32_t seed; // 0: the check's own seeds
    int difficulty;
    int time, rounds, cards, lives;
    bool harm;
    bool throughTitle = false;
    // The walk first opens "Option" and changes the screen mode there.
    bool throughOptions = false;
};
// The check's own match, started through the title: two wins of one life
// each, no time limit, the "All Card" rule (each side's start card chosen on
// the character page).
constexpr MatchInf kCheckMatch = {kPairs[0], 0, 1, 0, 1, 3, 0, true, true};
// A pair's run as the pair check plays it: seven lives, no time limit.
MatchInf pairMatch(const PairInf& pair)
{
    return {pair, 0, -1, 0, -1, 3, 6, false};
}
// Match k of a soak: every pair of the whole cast in turn, with a spread of
// seeds, difficulties and rules (one to three wins and lives, every card
// rule, now and then a three-minute limit judged by the clock).
MatchInf soakMatch(int k)
{
    const int n = static_cast<int>(std::size(kPairs)) - 1;
    return {kPairs[1 + k % n],
            static_cast<uint32_t>(k + 1),
            (k + k / n) % 4,
            k % 5 == 4 ? 1 : 0,
            k % 3,
            (k + k / 4) % 4,
            k / 3 % 3,
            true};
}
bool samePair(const PairInf& a, const PairInf& b)
{
    return a.a == b.a && a.b == b.b;
}
// The match is decided: a round is over with a winner who has the wins the
// match takes (a drawn round is played again).
bool matchDecided()
{
    if (!g_gameInf || !(g_gameInf->playFlags & kPlayRoundOver))
        return false;
    const uint32_t f = g_gameInf->playFlags;
    if ((f & (kPlayFlawless | kPlayByJudgement)) == (kPlayFlawless | kPlayByJudgement))
        return false;
    GameStatusInf& gs = *getGameStatus();
    return gs.sides[(f & kPlaySide1Won) ? 1 : 0].getWins() >= gs.getRoundsToWin();
}

// In a pair run the real CPU steers, and presses are added to its word so
// that every piece of the characters comes into play: every 300 frames the
// charge is held until the gauge passes the skill level, then the extra
// attack level, then the level attack's (the capacity raised to allow it),
// and late in the run a bomb.
bool g_pairPresses = false;
bool g_harm = true;
struct PairHold {
    bool holding = false;
    int target = 0;
};
PairHold g_pairHold[2];

uint32_t pairPresses(int side, int t)
{
    SideTaskRow* r = sideTaskRow(side);
    SideStatusInf* st = r->status;
    PairHold& h = g_pairHold[side];
    const int u = t + side * 150;
    if (st && u % 300 == 40) {
        const int step = u / 300 % 3;
        h.target = (step == 0   ? st->skillThreshold
                    : step == 1 ? st->exThreshold
                                : st->bossThreshold) +
                   1;
        st->gaugeMax = std::max(st->gaugeMax, st->bossThreshold + 100);
        h.holding = true;
    }
    // A level attack needs the rival's field free of the side's attacks.
    if (h.holding && u / 300 % 3 == 2)
        if (EnemyCtrlInf* rival = sideTaskRow(1 - side)->enemyCtrl)
            for (int32_t& id : rival->linkedIds)
                id = 0;
    // Let go at the level, or after 200 frames whatever the gauge shows.
    if (h.holding && ((r->auraCtrl && r->auraCtrl->gauge.current >= h.target) || u % 300 >= 240))
        h.holding = false;
    uint32_t w = h.holding ? uint32_t{kButtonCharge} : 0u;
    if (t == 1300 + 100 * side || t == 1600 + 100 * side)
        w |= kButtonBomb;
    return w;
}

int playByPattern(void*)
{
    if (!g_gameInf || isGameBuilding())
        return kChainNext;
    for (int s = 0; s < 2 && g_pairPresses; ++s)
        g_padState[s].current |= pairPresses(s, g_gameInf->frameTimer.current);
    if (!g_harm)
        keepPlayersUnharmed();
    return kChainNext;
}

// Every run plays from the scores a first start has: the game shows the top
// score it read, and earlier games of this program or of other test programs
// in the same prefix saved theirs, so the two processes would differ.
void playFromFreshScores()
{
    if (!g_scoreInf)
        return;
    // Two images of 190 KB each: not on the stack.
    auto fresh = std::make_unique<ScoreInf>();
    fresh->defaults = g_scoreInf->defaults;
    std::snprintf(fresh->folder, sizeof fresh->folder, "%s", "C:\\vemo-no-saved-scores\\");
    fresh->load();
    g_scoreInf->live = fresh->live;
}

// The "All Card" rule's start cards, chosen as the character page's card menus
// choose them: buttons written into each side's record, frame by frame (slow
// held and right pressed some times, then a tap of slow alone, which steps
// left). Each side then starts holding its card beside the dealt hand.
void chooseStartCards(const PairInf& pair)
{
    GameStatusInf& gs = *getGameStatus();
    gs.vsRules = (gs.vsRules & ~0xC0u) | 0xC0u;
    const int characters[2] = {pair.a, pair.b};
    for (int s = 0; s < 2; ++s) {
        AbilityMenuInf* m = AbilityMenuInf::create(s, Vec3Inf{320.0f, 400.0f, 0.0f},
                                                   3 + vsrules::cardRule(gs.vsRules));
        if (!m)
            continue;
        m->setCharacter(characters[s]);
        m->setActive(1);
        m->setRecord(s);
        PadStateInf& pad = *g_padStates[s];
        auto press = [&](uint32_t buttons) {
            pad.previous = pad.current;
            pad.current = buttons;
            pad.update();
            AbilityMenuInf::update(m);
        };
        for (int f = 0; f < 10; ++f)
            press(0);
        for (int k = 0; k < 3 + 5 * s + characters[s] % 4; ++k) {
            press(kButtonSlow);
            press(kButtonSlow | kButtonRight);
        }
        press(0);
        press(kButtonSlow);
        press(0);
        delete m;
        pad = PadStateInf{};
        if (AbilityInf* a = sideTaskRow(s)->ability)
            a->addCard(gs.sides[s].getStartCard(), 1);
    }
}

class Determinism : public MatchTest {
protected:
    void SetUp() override
    {
        globals.keep(g_nextEnemyId);
        globals.keep(g_lastEnemyId);
        globals.keep(g_scriptGlobals);
        globals.keep(g_waveValues);
        MatchTest::SetUp();
    }

    // A nudge: called after every calc pass of play with the frame number;
    // true once it changed something.
    using Nudge = std::function<bool(int frame)>;

    // The match as the title would start it. What the game itself carries
    // from match to match (the enemy scripts' words) is left to the game's
    // build: a second match of the process must play as a first.
    void startMatch(const MatchInf& m)
    {
        const uint32_t k = m.seed * 0x9E37u;
        g_randGame = RandInf{static_cast<uint16_t>(0x1234 + k), 0};
        g_randAux = RandInf{static_cast<uint16_t>(0x5678 + 3 * k), 0};
        g_randGameSeed = RandInf{static_cast<uint16_t>(0x9ABC + 5 * k), 0};
        g_randAuxSeed = RandInf{static_cast<uint16_t>(0xDEF0 + 7 * k), 0};
        g_gameData = GameDataInf{};
        playFromFreshScores();
        // No buttons held over from an earlier run.
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        g_pairPresses = false;
        g_harm = m.harm;
        if (m.throughTitle) {
            // The pages copy the rules from the configuration.
            using namespace vsrules;
            ConfigInf& c = g_mother.config;
            c.vsRules = kFieldTable[kTime].with(c.vsRules, m.time);
            c.vsRules = kFieldTable[kRounds].with(c.vsRules, m.rounds);
            c.vsRules = kFieldTable[kCards].with(c.vsRules, m.cards);
            for (int s = 0; s < 2; ++s)
                c.sideRules[s] = kFieldTable[kLife1].with(c.sideRules[s], m.lives);
            g_titleWalk = TitleWalk{};
            g_titleWalk.difficulty = m.difficulty;
            g_titleWalk.characters[0] = m.pair.a;
            g_titleWalk.characters[1] = m.pair.b;
            // Right from a window of 640x480 is the borderless desktop; left
            // from there the largest window the desktop fits.
            if (m.throughOptions)
                g_titleWalk.screenPresses = {1, -1};
            return;
        }
        prepareVersus(m.pair.a, m.pair.b);
        g_pairPresses = !samePair(m.pair, kPairs[0]) && !m.harm;
        g_harm = m.harm;
        g_pairHold[0] = g_pairHold[1] = PairHold{};
        GameStatusInf& gs = *getGameStatus();
        for (SideStatusInf& s : gs.sides)
            s.controlType = 1; // the CPU
        if (m.difficulty >= 0)
            gs.difficulty = m.difficulty;
        using namespace vsrules;
        gs.vsRules = kFieldTable[kTime].with(gs.vsRules, m.time);
        if (m.rounds >= 0)
            gs.vsRules = kFieldTable[kRounds].with(gs.vsRules, m.rounds);
        for (int s = 0; s < 2; ++s)
            gs.sideRules[s] = kFieldTable[kLife1].with(gs.sideRules[s], m.lives);
        if (m.cards == 3) {
            chooseStartCards(m.pair);
        } else {
            gs.vsRules = kFieldTable[kCards].with(gs.vsRules, m.cards);
        }
    }

    // What the title wrote when it asked for the game. Every card class is
    // then dealt as in the check's other matches, beside the start card each
    // side chose (or the title gave it).
    static void startedByTheTitle(const MatchInf& m)
    {
        GameStatusInf& gs = *getGameStatus();
        EXPECT_EQ(gs.gameMode, 2);
        EXPECT_EQ(gs.vsMode, 2);
        EXPECT_EQ(gs.difficulty, m.difficulty);
        EXPECT_EQ(vsrules::cardRule(gs.vsRules), m.cards);
        if (m.cards == 3) {
            for (int s = 0; s < 2; ++s)
                EXPECT_EQ(gs.sides[s].getStartCard(), g_titleWalk.cards[s]) << s;
        }
        EXPECT_EQ(gs.sides[0].character, m.pair.a);
        EXPECT_EQ(gs.sides[1].character, m.pair.b);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(gs.sides[s].controlType, 1) << s;
            EXPECT_LT(gs.sides[s].getStartCard(), 39) << s;
        }
        dealAllCardClasses();
        for (int s = 0; s < 2; ++s)
            if (AbilityInf* a = sideTaskRow(s)->ability)
                a->addCard(gs.sides[s].getStartCard(), 1);
    }

    RunInf play(int drawEvery, int limit, const Nudge& nudge = {},
                const MatchInf& match = kCheckMatch)
    {
        startMatch(match);
        pausedPasses = 0;
        funcChainInf* pattern = newEnabledCalcNode(&playByPattern, kCalcCpu, nullptr);
        funcChainInf* walker =
            match.throughTitle ? newEnabledCalcNode(&walkTitle, kCalcMenu - 1, nullptr) : nullptr;
        bool started = !match.throughTitle;
        RunInf run;
        bool roundWasOver = false;
        using Clock = std::chrono::steady_clock;
        Clock::time_point frameStart, calcEnd;
        afterCalc = [&] {
            calcEnd = Clock::now();
            if (!started && g_mother.nextScene == kSceneGame) {
                started = true;
                startedByTheTitle(match);
            }
            // Frames under the pause menu are not frames of play.
            if (whilePaused && pauseMenuOpen()) {
                ++pausedPasses;
                whilePaused();
                return;
            }
            if (!g_gameInf || isGameBuilding() || g_gameInf->frameTimer.current < 1 || run.judged)
                return;
            const int frame = static_cast<int>(run.frames.size()) + 1;
            if (nudge && !run.perturbedAt && nudge(frame))
                run.perturbedAt = frame;
            // The game task's frame counter also counts the passes under the
            // menu; the digest takes it as play counts it.
            if (g_gameInf)
                g_gameInf->netFrame -= pausedPasses;
            run.frames.push_back(digestNow());
            if (g_gameInf)
                g_gameInf->netFrame += pausedPasses;
            const bool over = isRoundOver();
            if (over && !roundWasOver && ++run.rounds && drawEvery != kNeverDraw) {
                std::printf("[determinism] round %d judged at frame %d\n", run.rounds, frame);
                std::fflush(stdout);
            }
            roundWasOver = over;
            // A pair's run ends with its first round; a match when decided.
            run.judged = match.harm ? matchDecided() : over;
            if (eachFrame)
                eachFrame();
        };
        const auto t0 = std::chrono::steady_clock::now();
        if (!match.throughTitle)
            g_mother.nextScene = kSceneGame;
        // Frames of the build-up are not counted: a busy machine takes more
        // of them.
        int loop = 0;
        auto playing = [&] {
            const int n = static_cast<int>(run.frames.size());
            return !quit && !run.judged && n < limit &&
                   (!run.perturbedAt || n < run.perturbedAt + kNudgeFollow);
        };
        for (int idle = 0; playing(); ++loop) {
            if (beforeFrame)
                beforeFrame();
            const size_t before = run.frames.size();
            // The title's loader waits for drawn loading frames: its pages
            // are drawn in every run until the game starts.
            const bool draw = loop % drawEvery == 0 || !started;
            frameStart = Clock::now();
            frame(draw);
            if (run.frames.size() != before) {
                const Clock::time_point end = Clock::now();
                run.calcSeconds += std::chrono::duration<double>(calcEnd - frameStart).count();
                run.drawSeconds += std::chrono::duration<double>(end - calcEnd).count();
                run.drawn += draw;
            }
            if (run.frames.size() != before)
                idle = 0;
            else if (++idle > 20000) {
                ADD_FAILURE() << "no play after " << idle << " frames";
                break;
            }
        }
        afterCalc = nullptr;
        g_pairPresses = false;
        g_harm = true;
        if (pattern)
            removeChainNode(g_funcCtrl, pattern);
        if (walker)
            removeChainNode(g_funcCtrl, walker);
        EXPECT_TRUE(started) << "the title started no game";
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_mother.nextScene = kSceneTitle;
        frame();
        return run;
    }

    static void report(const char* name, const RunInf& run)
    {
        const int n = static_cast<int>(run.frames.size());
        std::printf(
            "[determinism] run %s: end frame %d (%s, %d rounds judged), %.1f s; calc and digest "
            "%.2f ms a frame, drawing %.2f ms a drawn frame\n",
            name, n, run.judged ? "decided" : "not decided", run.rounds, run.seconds,
            n ? 1000.0 * run.calcSeconds / n : 0.0,
            run.drawn ? 1000.0 * run.drawSeconds / run.drawn : 0.0);
        std::fflush(stdout);
    }

    static void expectSame(const RunInf& a, const RunInf& b, const char* name)
    {
        const Mismatch m = firstMismatch(a.frames, b.frames);
        EXPECT_EQ(m.frame, std::min(a.frames.size(), b.frames.size()))
            << "run " << name << " differs first at frame " << m.frame + 1 << " in "
            << slotName(m.slot);
        EXPECT_EQ(a.frames.size(), b.frames.size()) << "run " << name << "'s end frame";
        EXPECT_EQ(a.judged, b.judged) << "run " << name;
        EXPECT_EQ(a.rounds, b.rounds) << "run " << name;
    }

    // Called before each frame, where the main loop resets the device.
    std::function<void()> beforeFrame;
    // Called after each frame's digest.
    std::function<void()> eachFrame;
    // Called after each calc pass while the pause menu is open, instead of
    // taking a digest.
    std::function<void()> whilePaused;
    int pausedPasses = 0;

    // Run A, shared by the checks after it.
    static RunInf runA;
    static bool haveA;
};

RunInf Determinism::runA;
bool Determinism::haveA = false;

// A run's digests and figures in a file, written by a second process for
// the first: to a temporary name, then renamed, so that a reader never sees
// half of it.
bool writeRun(const std::string& path, const RunInf& run)
{
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        const uint32_t head[5] = {kRunFileMagic, static_cast<uint32_t>(slots().size()),
                                  static_cast<uint32_t>(run.frames.size()), run.judged ? 1u : 0u,
                                  static_cast<uint32_t>(run.rounds)};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        for (const FrameDigest& d : run.frames)
            out.write(reinterpret_cast<const char*>(d.data()), d.size() * sizeof d[0]);
        for (double v : {run.seconds, run.calcSeconds, run.drawSeconds, double(run.drawn)})
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        if (!out.good())
            return false;
    }
    return MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

::testing::AssertionResult readRun(const std::string& path, RunInf* out)
{
    std::ifstream in(path, std::ios::binary);
    uint32_t head[5] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != kRunFileMagic ||
        head[1] != slots().size() || head[2] > (1u << 24))
        return ::testing::AssertionFailure() << "the second process's digests are unreadable";
    out->judged = head[3] != 0;
    out->rounds = static_cast<int>(head[4]);
    for (uint32_t f = 0; f < head[2]; ++f) {
        FrameDigest d(slots().size());
        if (!in.read(reinterpret_cast<char*>(d.data()), d.size() * sizeof d[0]))
            return ::testing::AssertionFailure() << "the digests end early";
        out->frames.push_back(d);
    }
    double times[4] = {};
    in.read(reinterpret_cast<char*>(times), sizeof times);
    out->seconds = times[0];
    out->calcSeconds = times[1];
    out->drawSeconds = times[2];
    out->drawn = static_cast<int>(times[3]);
    return ::testing::AssertionSuccess();
}

// Where a soak's second process puts match k: beside its digest file.
std::string soakFile(const std::string& hashFile, int k)
{
    return hashFile.substr(0, hashFile.find_last_of('\\')) + "\\match_" + std::to_string(k) +
           ".bin";
}

// Run C: this program again, copied into a folder of its own (it writes its
// own demo archive beside itself), started before run A so that both runs
// share the machine's cores.
struct RunCProcess {
    PROCESS_INFORMATION pi{};
    std::string folder;
    bool started = false;
};
RunCProcess g_runC;

// This program again at display scale 2.0, copied into a folder of its own
// (it writes its own demo archive beside itself); with a pair, it plays that
// pair.
RunCProcess startScaledRun(const char* name, const PairInf* pair, bool soak = false)
{
    RunCProcess r;
    r.folder = shiftJis(folderOfThisProgram()) + "\\" + name;
    CreateDirectoryA(r.folder.c_str(), nullptr);
    DeleteFileA((r.folder + "\\hashes.bin").c_str());
    SetEnvironmentVariableA(kHashFileVariable, (r.folder + "\\hashes.bin").c_str());
    char pairText[16] = "";
    if (pair)
        std::snprintf(pairText, sizeof pairText, "%d:%d", pair->a, pair->b);
    SetEnvironmentVariableA(kPairVariable, pair ? pairText : nullptr);
    // Only the soak's second process plays the soak.
    const char* soakSetting = std::getenv(kSoakVariable);
    const std::string soakText = soakSetting ? soakSetting : "";
    if (!soak)
        SetEnvironmentVariableA(kSoakVariable, nullptr);
    r.started = startCopyOfThisProgram(r.folder, "--gtest_filter=DeterminismScaled.*", &r.pi);
    SetEnvironmentVariableA(kHashFileVariable, nullptr);
    SetEnvironmentVariableA(kPairVariable, nullptr);
    if (soakSetting)
        SetEnvironmentVariableA(kSoakVariable, soakText.c_str());
    return r;
}

void startRunC()
{
    g_runC = startScaledRun("determinism_c", nullptr);
}

std::string logOf(const RunCProcess& r)
{
    std::ifstream in(r.folder + "\\log.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The threads of a process that does not end, by name where they have one:
// what it still waits on.
std::string threadsOf(DWORD pid)
{
    using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return "(no thread list)";
    std::string out;
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) {
        if (t.th32OwnerProcessID != pid)
            continue;
        std::string name = "?";
        HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, t.th32ThreadID);
        PWSTR text = nullptr;
        if (h && describe && SUCCEEDED(describe(h, &text)) && text) {
            name = shiftJis(text);
            LocalFree(text);
        }
        if (h)
            CloseHandle(h);
        out += " " + std::to_string(t.th32ThreadID) + ":" + (name.empty() ? "-" : name);
    }
    CloseHandle(snap);
    return out;
}

// Waits for a second process and reads the digests it wrote.
::testing::AssertionResult readScaledRun(RunCProcess& r, RunInf* out)
{
    if (!r.started)
        return ::testing::AssertionFailure() << "the second process could not be started";
    // Bounded well inside the program's watchdog.
    const DWORD waited = WaitForSingleObject(r.pi.hProcess, 480000);
    std::string threads;
    if (waited != WAIT_OBJECT_0) {
        threads = threadsOf(r.pi.dwProcessId);
        TerminateProcess(r.pi.hProcess, 99);
    }
    DWORD code = 99;
    GetExitCodeProcess(r.pi.hProcess, &code);
    CloseHandle(r.pi.hThread);
    CloseHandle(r.pi.hProcess);
    r.started = false;
    if (waited != WAIT_OBJECT_0)
        return ::testing::AssertionFailure()
               << "the second process did not end; its threads:" << threads << "\n"
               << logOf(r);
    if (code != 0)
        return ::testing::AssertionFailure() << "the second process failed:\n" << logOf(r);
    return readRun(r.folder + "\\hashes.bin", out);
}

TEST_F(Determinism, RunADrawsEveryFrame)
{
    startRunC();
    runA = play(1, checkFrames());
    report("A", runA);
    ASSERT_FALSE(quit);
    ASSERT_TRUE(runA.judged || static_cast<int>(runA.frames.size()) == checkFrames())
        << "play ended at frame " << runA.frames.size();
    EXPECT_GE(runA.rounds, 1) << "no round was judged";
    haveA = true;
}

TEST_F(Determinism, RunBDrawsEveryThirdFrameAfterAFullTeardown)
{
    ASSERT_TRUE(haveA) << "run A did not complete";
    const RunInf b = play(3, checkFrames());
    report("B", b);
    expectSame(runA, b, "B");
}

TEST_F(Determinism, RunCAtDisplayScale2InASecondProcess)
{
    RunInf c;
    ASSERT_TRUE(readScaledRun(g_runC, &c)) << "run C";
    ASSERT_TRUE(haveA) << "run A did not complete";
    report("C", c);
    expectSame(runA, c, "C");
}

// The match of run A paused at frame 500 of play for about 300 frames, with
// the options and the manual opened and closed from the menu by its buttons:
// its frames of play match those of the same match unpaused one for one.
TEST_F(Determinism, APauseWithTheOptionsAndTheManualChangesNoFrameOfPlay)
{
    constexpr int kPauseAt = 500, kPauseFrames = 300, limit = kPauseAt + 500;
    const RunInf plain = play(kNeverDraw, limit);
    ASSERT_EQ(static_cast<int>(plain.frames.size()), limit);
    funcChainInf* presser = newEnabledCalcNode(&pressMenuButtons, kCalcPause - 2, nullptr);
    ASSERT_NE(presser, nullptr);
    int played = 0, paused = 0, step = 0, wait = 0;
    bool sawOptions = false, sawManual = false;
    eachFrame = [&] {
        if (++played == kPauseAt)
            openSidePause(0);
    };
    // Each step waits for what the last press did; a press a sub-menu was
    // not ready for is pressed again after a while.
    whilePaused = [&] {
        ++paused;
        ++wait;
        const PauseInf* pm = g_pauseInf;
        sawOptions |= g_optionTaskInf != nullptr;
        sawManual |= g_helpInf != nullptr;
        auto press = [&](int record, uint32_t bits, int next) {
            g_menuPress[record] = bits;
            wait = 0;
            step = next;
        };
        const bool main = pm->mode == PauseInf::kMain;
        switch (step) {
        case 0: // up from "resume" wraps to the options
            if (main)
                press(0, kButtonUp, 1);
            break;
        case 1:
            if (main && pm->cursor.cursor == PauseInf::kOptionsItem)
                press(0, kButtonShot, 2);
            break;
        case 2: // the pause button closes options opened from the pause
            if (g_optionTaskInf && wait >= 30)
                press(2, kButtonPause, 2);
            if (main && sawOptions)
                press(0, kButtonUp, 3);
            break;
        case 3:
            if (main && pm->cursor.cursor == PauseInf::kManualItem)
                press(0, kButtonShot, 4);
            break;
        case 4: // the manual's cancel
            if (g_helpInf && wait >= 30)
                press(0, kButtonCharge, 4);
            if (main && sawManual)
                step = 5;
            break;
        case 5:
            if (main && paused >= kPauseFrames)
                press(0, kButtonPause, 6);
            break;
        default:
            break;
        }
    };
    const RunInf r = play(kNeverDraw, limit);
    eachFrame = nullptr;
    whilePaused = nullptr;
    removeChainNode(g_funcCtrl, presser);
    report("paused", r);
    std::printf("[determinism] paused for %d frames, options %s, manual %s\n", paused,
                sawOptions ? "opened" : "not opened", sawManual ? "opened" : "not opened");
    EXPECT_TRUE(sawOptions);
    EXPECT_TRUE(sawManual);
    EXPECT_EQ(step, 6) << "the menu did not resume";
    EXPECT_GE(paused, kPauseFrames);
    const Mismatch m = firstMismatch(plain.frames, r.frames);
    EXPECT_EQ(m.frame, static_cast<size_t>(limit))
        << "differs first at frame " << m.frame + 1 << " in " << slotName(m.slot);
    EXPECT_EQ(static_cast<int>(r.frames.size()), limit);
}

// The check's match started after the title's Option page switched a
// window of 640x480 to one of 1280x960 (Screen right, then left): the
// device is reset twice in this process, the match is drawn at display
// scale 2.0, and its frames of play match run A's one for one.
TEST_F(Determinism, AMatchAfterTheOptionsSwitchedTo1280x960PlaysAsRunA)
{
    // As many frames as the paused run plays.
    constexpr int limit = 1000;
    // Alone (a filter that leaves run A out), its own plain run stands for
    // run A.
    const RunInf plain = haveA ? RunInf{} : play(kNeverDraw, limit);
    const std::vector<FrameDigest>& reference = haveA ? runA.frames : plain.frames;
    ASSERT_GE(static_cast<int>(reference.size()), limit);

    // What the engine's start-up gives the device and the window: the
    // device's own presentation, its window, the desktop, the window size
    // it fits, and a window of 640x480.
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    globals.keep(w);
    globals.keep(m.presentParams);
    globals.keep(m.desktopMode);
    globals.set(g_gameLink, &gameLink());
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(dev->GetSwapChain(0, &chain), D3D_OK);
    chain->GetPresentParameters(&m.presentParams);
    chain->Release();
    D3DDEVICE_CREATION_PARAMETERS made{};
    dev->GetCreationParameters(&made);
    w.hwnd = made.hFocusWindow;
    IDirect3D9* d3d = nullptr;
    ASSERT_EQ(dev->GetDirect3D(&d3d), D3D_OK);
    d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m.desktopMode);
    d3d->Release();
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    w.desktopWidth = static_cast<int>(dm.dmPelsWidth);
    w.desktopHeight = static_cast<int>(dm.dmPelsHeight);
    // The fitting size of the test desktop (1920x1440 holds a window of
    // 1280x960 with its frame, not one of 1920x1440).
    ASSERT_GE(w.desktopWidth, 1280 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME));
    m.config.windowSetting = 2;
    w.setScreenMode(kModeWin640);
    w.applyScreenMode(false);
    // However the case ends, the device is 640x480 again for the tests
    // after it.
    struct BackTo640 {
        ~BackTo640()
        {
            g_mainWindow.setScreenMode(kModeWin640);
            g_mainWindow.modeFlags |= kModeChangePending;
            EXPECT_TRUE(resetSequence()) << "back to 640x480";
        }
    } backTo640;

    // Taken where the main loop takes it: before the frame.
    int resets = 0;
    bool failedReset = false;
    beforeFrame = [&] {
        // The loop tells the game of a reset for one frame only.
        m.runFlags &= ~kRunDeviceReset;
        if (!(w.modeFlags & kModeChangePending))
            return;
        ++resets;
        failedReset |= !resetSequence();
    };
    // What the match plays at.
    int modeAtStart = -1;
    float scaleAtStart = 0;
    D3DSURFACE_DESC back{};
    eachFrame = [&] {
        if (modeAtStart >= 0)
            return;
        modeAtStart = w.screenMode();
        scaleAtStart = g_displayScale;
        IDirect3DSurface9* b = nullptr;
        if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &b) == D3D_OK) {
            b->GetDesc(&back);
            b->Release();
        }
    };
    MatchInf match = kCheckMatch;
    match.throughOptions = true;
    const RunInf r = play(3, limit, {}, match);
    beforeFrame = nullptr;
    eachFrame = nullptr;
    report("after the options", r);
    std::printf("[determinism] run after the options: %d device resets, mode %d, back buffer "
                "%ux%u, display scale %.1f\n",
                resets, modeAtStart, back.Width, back.Height, scaleAtStart);
    std::fflush(stdout);
    ASSERT_FALSE(quit);
    EXPECT_FALSE(failedReset);
    EXPECT_EQ(g_titleWalk.screenPressed, 2u) << "the Screen row was not pressed twice";
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(modeAtStart, kModeWin1280);
    EXPECT_EQ(back.Width, 1280u);
    EXPECT_EQ(back.Height, 960u);
    EXPECT_FLOAT_EQ(scaleAtStart, 2.0f);
    ASSERT_EQ(static_cast<int>(r.frames.size()), limit);
    const std::vector<FrameDigest> first(reference.begin(), reference.begin() + limit);
    const Mismatch x = firstMismatch(first, r.frames);
    EXPECT_EQ(x.frame, static_cast<size_t>(limit))
        << "differs first at frame " << x.frame + 1 << " in " << slotName(x.slot);
}

// One field of a kind, nudged by its smallest step.
struct NudgeCase {
    const char* name;
    const char* kind;
    int side;
    // True when it found the field and changed it.
    bool (*apply)();
    // The characters of the run it is made in.
    PairInf pair = kPairs[0];
};

// The piece of a side's character of class T, or null.
template <typename T> T* bombOf(int side)
{
    BombInf* b = sideTaskRow(side)->bomb;
    return b ? dynamic_cast<T*>(b->bomb) : nullptr;
}
template <typename T> T* auraOf(int side)
{
    AuraCtrlInf* a = sideTaskRow(side)->auraCtrl;
    return a ? dynamic_cast<T*>(a->aura) : nullptr;
}
template <typename T> T* controllerOf(int side)
{
    ExtraAttackInf* x = sideTaskRow(side)->extraAttack;
    return x ? dynamic_cast<T*>(x->controller) : nullptr;
}
// The first object of class T of a side's controller.
template <typename T> T* objectOf(int side)
{
    ExtraAttackInf* x = sideTaskRow(side)->extraAttack;
    for (ListLinkInf* l = x && x->controller ? x->controller->objects.head.next : nullptr; l;
         l = l->next)
        if (T* o = dynamic_cast<T*>(static_cast<ExtraAttackBaseInf*>(l->node)))
            return o;
    return nullptr;
}

float nextUp(float x)
{
    return std::nextafter(x, INFINITY);
}

const NudgeCase kNudges[] = {
    {"player fixed x", "player", 0,
     [] {
         PlayerInf* p = sideTaskRow(0)->player;
         return p && (++p->fixedPos[0], true);
     }},
    {"a shot's angle", "shots", 0,
     [] {
         PlayerInf* p = sideTaskRow(0)->player;
         ShotDataInf* s = p ? p->shots.liveHead : nullptr;
         return s && (s->motion.angle = nextUp(s->motion.angle), true);
     }},
    {"an enemy's life", "enemies", 0,
     [] {
         EnemyCtrlInf* m = sideTaskRow(0)->enemyCtrl;
         ListLinkInf* l = m ? m->enemies.head.next : nullptr;
         return l && (++static_cast<EnemyInf*>(l->node)->life, true);
     }},
    {"a bullet's speed", "bullets", 0,
     [] {
         BulletInf* b = sideTaskRow(0)->bullet;
         ListLinkInf* l = b ? b->activeList.head.next : nullptr;
         BulletDataInf* x = l ? static_cast<BulletDataInf*>(l->node) : nullptr;
         return x && (x->speed = nextUp(x->speed), true);
     }},
    {"a laser's length", "lasers", 0,
     [] {
         LaserInf* m = sideTaskRow(0)->laser;
         ListLinkInf* l = m ? m->list.head.next : nullptr;
         LaserDataInf* x = l ? static_cast<LaserDataInf*>(l->node) : nullptr;
         return x && (x->length = nextUp(x->length), true);
     }},
    {"the gauge", "aura", 0,
     [] {
         AuraCtrlInf* a = sideTaskRow(0)->auraCtrl;
         return a && (++a->gauge.current, a->gauge.currentF += 1.0f, true);
     }},
    {"pointBank", "extra attacks", 0,
     [] {
         ExtraAttackInf* x = sideTaskRow(0)->extraAttack;
         return x && (++x->pointBank, true);
     }},
    {"the ghost limit", "ghosts", -1,
     [] { return g_ghostCtrl && (++g_ghostCtrl->ghostLimit, true); }},
    {"the card bonus", "spell card", 0,
     [] {
         CardInf* c = sideTaskRow(0)->card;
         return c && (c->cardFlags & kCardRunning) && (++c->bonus, true);
     }},
    {"the CPU's held move", "cpu", 0,
     [] {
         CPUInf* c = sideTaskRow(0)->cpu;
         return c && c->cpuHit && (++c->cpuHit->heldMove, true);
     }},
    {"g_randGame", "generators", -1,
     [] {
         ++g_randGame.state;
         return true;
     }},
    {"an item's launch speed", "items", 0,
     [] {
         ItemInf* m = sideTaskRow(0)->item;
         ListLinkInf* l = m ? m->active.head.next : nullptr;
         ItemDataInf* x = l ? static_cast<ItemDataInf*>(l->node) : nullptr;
         return x && (x->pos.y = nextUp(x->pos.y), true);
     }},
    {"a hit area's radius", "hit areas", 0,
     [] {
         HitCtrlInf* m = sideTaskRow(0)->hitCtrl;
         ListLinkInf* l = m ? m->active.head.next : nullptr;
         HitInf* x = l ? static_cast<HitInf*>(l->node) : nullptr;
         return x && (x->radius = nextUp(x->radius), true);
     }},
    {"a running bomb's length", "bomb", 0,
     [] {
         BombInf* b = sideTaskRow(0)->bomb;
         return b && b->busy && b->bomb && (++b->bomb->duration, true);
     }},
    {"the cards' other count", "ability cards", 0,
     [] {
         AbilityInf* a = sideTaskRow(0)->ability;
         return a && (++a->otherCount, true);
     }},
    // Every record's view comes before the views the sides read.
    {"the shot button's held frames", "input views", -1,
     [] {
         PadStateInf* p = g_padStates[0];
         return p && p->altHoldFrames[0] > 0 && (++p->altHoldFrames[0], true);
     }},
    {"side 0's graze", "game record", -1,
     [] {
         ++getGameStatus()->sides[0].graze;
         return true;
     }},
    // Carried to the next round's build-up (and in the game record, whose
    // digest comes after).
    {"side 0's extra attack level", "round build", -1,
     [] {
         ++getGameStatus()->sides[0].exAttackLevel;
         return true;
     }},
    // The characters' own classes, in runs where they play.
    {"Vaneli's ring",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombVaneliInf>(0);
         return b && (b->ringRadius.end = nextUp(b->ringRadius.end), true);
     },
     {0, 1}},
    {"Korrin's beam",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombKorrinInf>(0);
         return b && (b->beamHalfWidth.end = nextUp(b->beamHalfWidth.end), true);
     },
     {1, 2}},
    {"Tembra's ring",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombTembraInf>(0);
         return b && (b->ringThickness.end = nextUp(b->ringThickness.end), true);
     },
     {2, 0}},
    {"Vaneli's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraVaneliInf>(1);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {2, 0}},
    {"Korrin's column",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraKorrinInf>(1);
         return a && (a->halfWidth = nextUp(a->halfWidth), true);
     },
     {0, 1}},
    {"Tembra's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraTembraInf>(1);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {1, 2}},
    {"Tembra's launch count",
     "extra attacks",
     1,
     [] {
         auto* k = controllerOf<EXTembraInf>(1);
         return k && (++k->launchCount, true);
     },
     {1, 2}},
    {"a flight's end tangent",
     "extra attacks",
     0,
     [] {
         auto* o = objectOf<chara::CharaFlightInf>(0);
         return o && (o->interp.endTangent.x = nextUp(o->interp.endTangent.x), true);
     },
     {2, 0}},
    {"Vaneli's skill orbit",
     "extra attacks",
     0,
     [] {
         auto* o = objectOf<EXReigekiInf>(0);
         return o && (o->orbitRadius.end = nextUp(o->orbitRadius.end), true);
     },
     {0, 1}},
    {"Oskel's cross",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombOskelInf>(0);
         return b && (b->barInterp.end = nextUp(b->barInterp.end), true);
     },
     {3, 4}},
    {"Pirwe's ellipse",
     "bomb",
     1,
     [] {
         auto* b = bombOf<BombPirweInf>(1);
         return b && (b->majorInterp.end = nextUp(b->majorInterp.end), true);
     },
     {3, 4}},
    {"Pirwe's ellipse on side 0",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombPirweInf>(0);
         return b && (b->majorInterp.end = nextUp(b->majorInterp.end), true);
     },
     {4, 5}},
    {"Dulvar's ring",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombDulvarInf>(0);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {5, 6}},
    {"Moquet's ring",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombMoquetInf>(0);
         return b && (b->thicknessInterp.end = nextUp(b->thicknessInterp.end), true);
     },
     {6, 7}},
    {"Halvik's box",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombHalvikInf>(0);
         return b && (b->boxInterp.end = nextUp(b->boxInterp.end), true);
     },
     {7, 3}},
    {"Oskel's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraOskelInf>(1);
         return a && (a->size = nextUp(a->size), true);
     },
     {7, 3}},
    {"Pirwe's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraPirweInf>(1);
         return a && (a->a2 = nextUp(a->a2), true);
     },
     {3, 4}},
    {"Dulvar's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraDulvarInf>(1);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {4, 5}},
    {"Moquet's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraMoquetInf>(1);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {5, 6}},
    {"Halvik's projectile",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraHalvikInf>(1);
         return a && (a->size = nextUp(a->size), true);
     },
     {6, 7}},
    {"Oskel's launch count",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<chara::EXOskelInf>(0);
         return k && (++k->launchCount, true);
     },
     {3, 4}},
    {"a pooled flight's end tangent",
     "extra attacks",
     0,
     [] {
         auto* o = objectOf<chara::EXHalvikExtraInf>(0);
         return o && (o->interp.endTangent.x = nextUp(o->interp.endTangent.x), true);
     },
     {7, 3}},
    // The shaped characters (Brenzo to Gorvash).
    {"Brenzo's bar",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombBrenzoInf>(0);
         return b && (b->sizeInterp.end = nextUp(b->sizeInterp.end), true);
     },
     {8, 9}},
    {"Quillet's circles",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombQuilletInf>(0);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {9, 10}},
    {"Farnok's hexagon",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombFarnokInf>(0);
         return b && (b->heading = nextUp(b->heading), true);
     },
     {10, 11}},
    {"Vespry's ellipse",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombVespryInf>(0);
         return b && (b->tilt = nextUp(b->tilt), true);
     },
     {11, 12}},
    {"Gorvash's circle",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombGorvashInf>(0);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {12, 8}},
    {"Brenzo's aura lean",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraBrenzoInf>(0);
         return a && (a->tilt = nextUp(a->tilt), true);
     },
     {8, 9}},
    {"Quillet's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraQuilletInf>(0);
         return a && (a->size = nextUp(a->size), true);
     },
     {9, 10}},
    {"Farnok's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraFarnokInf>(0);
         return a && (a->sizeInterp.end = nextUp(a->sizeInterp.end), true);
     },
     {10, 11}},
    {"Vespry's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraVespryInf>(0);
         return a && (a->across = nextUp(a->across), true);
     },
     {11, 12}},
    {"Gorvash's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraGorvashInf>(0);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {12, 8}},
    {"Brenzo's launch count",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXBrenzoInf>(0);
         return k && (++k->launchCount, true);
     },
     {8, 9}},
    {"Quillet's skill state",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXQuilletInf>(0);
         return k && (++k->skillState, true);
     },
     {9, 10}},
    {"Farnok's busy word",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXFarnokInf>(0);
         return k && (++k->skillBusy, true);
     },
     {10, 11}},
    {"Vespry's launch count",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXVespryInf>(0);
         return k && (++k->launchCount, true);
     },
     {11, 12}},
    {"Gorvash's burst",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXGorvashInf>(0);
         return k && (k->burstRadius.end = nextUp(k->burstRadius.end), true);
     },
     {12, 8}},
    {"a shaped flight's sub index",
     "extra attacks",
     0,
     [] {
         auto* o = objectOf<chara::ShapeFlightInf>(0);
         return o && (++o->subIndex, true);
     },
     {9, 10}},
    // Lintra to Kavrel, each in a pair of the cast's table; Ostrel on side 1
    // of 10:17, since its own 17:5 has Dulvar, whose plain run is not
    // repeatable within one process. Lintra's three nudges each have a pair
    // of their own, the first nudged run after its plain run: a second
    // nudged run of 13:1 in the same process differed at its first frame
    // (the open carry-over fault); her bomb nudge comes last of all.
    {"Lintra's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraLintraInf>(1);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {6, 13}},
    {"Lintra's launch count",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXLintraInf>(0);
         return k && (++k->launchCount, true);
     },
     {13, 0}},
    {"Ezmor's octagon",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombEzmorInf>(0);
         return b && (b->angle = nextUp(b->angle), true);
     },
     {14, 2}},
    {"Ezmor's ring",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraEzmorInf>(0);
         return a && (a->tilt = nextUp(a->tilt), true);
     },
     {14, 2}},
    {"Ezmor's launch count",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXEzmorInf>(0);
         return k && (++k->launchCount, true);
     },
     {14, 2}},
    {"Tarvil's figure",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombTarvilInf>(0);
         return b && (b->tilt = nextUp(b->tilt), true);
     },
     {15, 3}},
    {"Tarvil's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraTarvilInf>(0);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {15, 3}},
    {"Tarvil's skill state",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXTarvilInf>(0);
         return k && (++k->skillState, true);
     },
     {15, 3}},
    {"Wendra's circle",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombWendraInf>(0);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {16, 4}},
    {"Wendra's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraWendraInf>(0);
         return a && (a->radius = nextUp(a->radius), true);
     },
     {16, 4}},
    {"Wendra's busy word",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXWendraInf>(0);
         return k && (++k->skillBusy, true);
     },
     {16, 4}},
    {"Ostrel's circle",
     "bomb",
     1,
     [] {
         auto* b = bombOf<BombOstrelInf>(1);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {10, 17}},
    {"Ostrel's aura",
     "aura",
     1,
     [] {
         auto* a = auraOf<AuraOstrelInf>(1);
         return a && (a->tilt = nextUp(a->tilt), true);
     },
     {10, 17}},
    {"Ostrel's launch count",
     "extra attacks",
     1,
     [] {
         auto* k = controllerOf<EXOstrelInf>(1);
         return k && (++k->launchCount, true);
     },
     {10, 17}},
    {"Kavrel's star",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombKavrelInf>(0);
         return b && (b->innerInterp.end = nextUp(b->innerInterp.end), true);
     },
     {18, 6}},
    {"Kavrel's aura",
     "aura",
     0,
     [] {
         auto* a = auraOf<AuraKavrelInf>(0);
         return a && (a->outer = nextUp(a->outer), true);
     },
     {18, 6}},
    {"Kavrel's landing selector",
     "extra attacks",
     0,
     [] {
         auto* k = controllerOf<EXKavrelInf>(0);
         return k && (++k->selector, true);
     },
     {18, 6}},
    // Last of all: a run that ends with Lintra's bomb still running leaves
    // the next game of the process a different first frame (the open
    // carry-over fault).
    {"Lintra's circles",
     "bomb",
     0,
     [] {
         auto* b = bombOf<BombLintraInf>(0);
         return b && (b->radiusInterp.end = nextUp(b->radiusInterp.end), true);
     },
     {13, 1}},
};

TEST_F(Determinism, NudgingOneFieldOfAKindChangesTheDigestFromThatFrameOn)
{
    ASSERT_TRUE(haveA) << "run A did not complete";
    const int lastTry = std::min(static_cast<int>(runA.frames.size()), kLastNudgeFrame) - 1;
    std::map<int, RunInf> plainRuns;
    for (const NudgeCase& c : kNudges) {
        SCOPED_TRACE(c.name);
        // At frame 500, or at the first frame after it that has such an
        // object.
        const bool ownPair = samePair(c.pair, kPairs[0]);
        const MatchInf match = ownPair ? kCheckMatch : pairMatch(c.pair);
        const RunInf r = play(
            kNeverDraw, lastTry,
            [&](int frame) { return frame >= kNudgeFrame && frame < lastTry && c.apply(); }, match);
        ASSERT_FALSE(quit);
        if (!r.perturbedAt) {
            std::printf("[determinism] nudge %s: skipped, none by frame %d\n", c.name, lastTry);
            continue;
        }
        const int at = r.perturbedAt;
        std::vector<FrameDigest> mine(r.frames.begin(),
                                      r.frames.begin() +
                                          std::min<size_t>(r.frames.size(), at + kNudgeFollow));
        // A run of other characters is compared with that run left alone,
        // played once for all its nudges.
        const int key = c.pair.a * 100 + c.pair.b;
        if (!ownPair && !plainRuns.count(key))
            plainRuns[key] = play(kNeverDraw, lastTry, {}, match);
        const RunInf& base = ownPair ? runA : plainRuns[key];
        const Mismatch m = firstMismatch(base.frames, mine);
        EXPECT_EQ(static_cast<int>(m.frame) + 1, at) << "first difference";
        EXPECT_EQ(m.slot, slotOf(c.kind, c.side))
            << "first kind that differs: " << slotName(m.slot);
        int differing = 0;
        const size_t end = std::min(mine.size(), base.frames.size());
        for (size_t f = at - 1; f < end; ++f)
            differing += mine[f] != base.frames[f];
        std::printf("[determinism] nudge %s at frame %d: first difference at frame %d in %s; "
                    "%d of the %d frames from it differ\n",
                    c.name, at, static_cast<int>(m.frame) + 1, slotName(m.slot).c_str(), differing,
                    static_cast<int>(end) - (at - 1));
        std::fflush(stdout);
    }
}

// Per side, what a pair's run brought into play.
struct PieceCounts {
    int bombs = 0, charges = 0, skills = 0, extra = 0, level = 0, launched = 0, landed = 0;
};

// Watches both sides frame by frame: bombs and charges as they start, the
// side's counters, and the extra-attack objects as they appear and as they
// end at or past their flight's end.
struct PieceWatch {
    PieceCounts side[2];
    std::map<const void*, std::pair<int, int>> objects[2]; // timer, flight frames
    bool bombBusy[2] = {}, charging[2] = {};

    void frame()
    {
        for (int s = 0; s < 2; ++s) {
            SideTaskRow* r = sideTaskRow(s);
            PieceCounts& c = side[s];
            const bool busy = r->bomb && r->bomb->busy;
            c.bombs += busy && !bombBusy[s];
            bombBusy[s] = busy;
            const bool charge = r->auraCtrl && r->auraCtrl->chargeTimer.current > 0;
            c.charges += charge && !charging[s];
            charging[s] = charge;
            if (const SideStatusInf* st = r->status) {
                c.skills = std::max(c.skills, st->skillCount);
                c.extra = std::max(c.extra, st->exAttackCount);
                c.level = std::max(c.level, st->bossAttackCount);
            }
            std::map<const void*, std::pair<int, int>> now;
            const ExtraAttackCharaBaseInf* k =
                r->extraAttack ? r->extraAttack->controller : nullptr;
            for (const ListLinkInf* l = k ? k->objects.head.next : nullptr; l; l = l->next) {
                const auto* o = static_cast<const ExtraAttackBaseInf*>(l->node);
                now[o] = {o->timer.current, o->flightDuration};
                c.launched += objects[s].count(o) == 0;
            }
            for (const auto& [o, t] : objects[s])
                c.landed += now.count(o) == 0 && t.second > 0 && t.first >= t.second - 1;
            objects[s] = std::move(now);
        }
    }
};

TEST_F(Determinism, EachCharacterPairPlaysTheSameAtDisplayScale2)
{
    std::vector<PairInf> pairs;
    // VEMO_PAIR_SHARD=i/n plays pairs i, i + n, ... (from 1) of the table,
    // so that the pairs run as several programs side by side.
    int shard = 1, shards = 1;
    if (const char* v = std::getenv("VEMO_PAIR_SHARD"))
        if (std::sscanf(v, "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 1 ||
            shard > shards)
            shard = shards = 1;
    for (size_t i = 1; i < std::size(kPairs); ++i)
        if (static_cast<int>((i - 1) % shards) == shard - 1)
            pairs.push_back(kPairs[i]);
    PairInf byHand;
    if (pairFromSetting(&byHand))
        pairs.assign(1, byHand);
    for (const PairInf& pair : pairs) {
        char name[48];
        std::snprintf(name, sizeof name, "determinism_pair_%d_%d", pair.a, pair.b);
        SCOPED_TRACE(name);
        RunCProcess other = startScaledRun(name, &pair);
        PieceWatch watch;
        eachFrame = [&] { watch.frame(); };
        const RunInf mine = play(3, playFrames(), {}, pairMatch(pair));
        eachFrame = nullptr;
        ASSERT_FALSE(quit);
        report(name, mine);
        RunInf theirs;
        ASSERT_TRUE(readScaledRun(other, &theirs));
        report((std::string(name) + " at scale 2").c_str(), theirs);
        expectSame(mine, theirs, name);
        for (int s = 0; s < 2; ++s) {
            const PieceCounts& c = watch.side[s];
            std::printf("[determinism] pair %d:%d side %d (character %d): bombs %d, charges %d, "
                        "skills %d, extra attacks %d, level attacks %d, objects launched %d, "
                        "landed %d\n",
                        pair.a, pair.b, s, s ? pair.b : pair.a, c.bombs, c.charges, c.skills,
                        c.extra, c.level, c.launched, c.landed);
            // Skills and level attacks depend on what the CPU does around
            // the scripted holds: printed, not required.
            EXPECT_GT(c.bombs, 0) << "side " << s;
            EXPECT_GT(c.charges, 0) << "side " << s;
            EXPECT_GT(c.extra, 0) << "side " << s;
            EXPECT_GT(c.launched, 0) << "side " << s;
            EXPECT_GT(c.landed, 0) << "side " << s;
        }
        std::fflush(stdout);
    }
}

// The soak: VEMO_SOAK_MATCHES seeded whole matches over the whole cast,
// each played here drawing every frame (run A) and in a second process at
// display scale 2.0 drawing every second frame (run C), which plays them in
// the opposite order. Prints a line per match and the totals.
TEST_F(Determinism, SoakPlaysEveryMatchTheSameInTwoProcesses)
{
    const int count = soakMatches();
    if (count == 0)
        GTEST_SKIP() << "the soak runs with " << kSoakVariable << " set";
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    RunCProcess other = startScaledRun("determinism_soak", nullptr, true);
    ASSERT_TRUE(other.started);
    const std::string hashFile = other.folder + "\\hashes.bin";
    const SoakPart part = soakPart();
    for (int k = part.first; k < part.first + count; ++k)
        DeleteFileA(soakFile(hashFile, k).c_str());
    std::map<int, RunInf> waiting;
    int mismatches = 0, compared = 0, played = 0;
    long long frames = 0;
    // Compares each match both processes have played.
    auto compareReady = [&] {
        for (auto it = waiting.begin(); it != waiting.end();) {
            RunInf c;
            const std::string path = soakFile(hashFile, it->first);
            if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
                ++it;
                continue;
            }
            const MatchInf m = soakMatch(it->first);
            const RunInf& a = it->second;
            SCOPED_TRACE("soak match " + std::to_string(it->first));
            const bool read = readRun(path, &c);
            EXPECT_TRUE(read) << path;
            const Mismatch x = firstMismatch(a.frames, c.frames);
            const bool same = read && x.frame == a.frames.size() &&
                              a.frames.size() == c.frames.size() && a.judged == c.judged &&
                              a.rounds == c.rounds;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "match " << it->first << " (pair " << m.pair.a << ":" << m.pair.b
                              << ") differs first at frame " << x.frame + 1 << " in "
                              << (x.frame < std::min(a.frames.size(), c.frames.size())
                                      ? slotName(x.slot)
                                      : std::string("its end"))
                              << "; end frames " << a.frames.size() << " and " << c.frames.size();
            }
            ++compared;
            it = waiting.erase(it);
        }
    };
    for (int k = part.first; k < part.first + count; ++k) {
        if (!part.has(k))
            continue;
        ++played;
        const MatchInf m = soakMatch(k);
        const Clock::time_point m0 = Clock::now();
        RunInf a = play(1, matchFrames(), {}, m);
        ASSERT_FALSE(quit);
        frames += static_cast<long long>(a.frames.size());
        std::printf("[soak] match %d/%d: pair %d:%d, seed %u, difficulty %d, time %d, wins %d, "
                    "cards %d, lives %d: %zu frames, %d rounds, %s, %.1f s\n",
                    k + 1, part.first + count, m.pair.a, m.pair.b, m.seed, m.difficulty, m.time,
                    m.rounds + 1, m.cards, m.lives + 1, a.frames.size(), a.rounds,
                    a.judged ? "decided" : "NOT decided",
                    std::chrono::duration<double>(Clock::now() - m0).count());
        std::fflush(stdout);
        waiting[k] = std::move(a);
        compareReady();
    }
    // The second process finishes its last matches: bounded by its progress.
    Clock::time_point lastNews = Clock::now();
    while (!waiting.empty()) {
        const size_t before = waiting.size();
        compareReady();
        if (waiting.size() != before) {
            lastNews = Clock::now();
            testProgress();
        }
        if (waiting.empty())
            break;
        if (WaitForSingleObject(other.pi.hProcess, 1000) == WAIT_OBJECT_0) {
            compareReady();
            break;
        }
        testProgress();
        if (Clock::now() - lastNews > std::chrono::minutes(15))
            break;
    }
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " matches never came from the second "
                                 << "process:\n"
                                 << logOf(other);
    if (WaitForSingleObject(other.pi.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(other.pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(other.pi.hProcess, &code);
    CloseHandle(other.pi.hThread);
    CloseHandle(other.pi.hProcess);
    EXPECT_EQ(code, 0u) << logOf(other);
    std::printf("[soak] determinism: %d matches, %d compared, %lld frames (each played twice), "
                "%d mismatches, %.0f s\n",
                played, compared, frames, mismatches,
                std::chrono::duration<double>(Clock::now() - t0).count());
    std::fflush(stdout);
    EXPECT_EQ(mismatches, 0);
}

// Run C: started by the check above as a second process.
class DeterminismScaled : public Determinism {
protected:
    // Only the second process sets a device up for it.
    void SetUp() override
    {
        if (!std::getenv(kHashFileVariable))
            GTEST_SKIP() << "run by the determinism check only";
        Determinism::SetUp();
    }
    void TearDown() override
    {
        if (std::getenv(kHashFileVariable))
            Determinism::TearDown();
    }
    int width() const override { return 1280; }
    int height() const override { return 960; }
    float scale() const override { return 2.0f; }
};

TEST_F(DeterminismScaled, WritesItsDigestsForTheCheck)
{
    const std::string file = std::getenv(kHashFileVariable);
    const int soak = soakMatches();
    if (soak > 0) {
        // The soak's matches in the opposite order to the first process's,
        // so that each follows other matches there than here.
        const SoakPart part = soakPart();
        for (int k = part.first + soak - 1; k >= part.first; --k) {
            if (!part.has(k))
                continue;
            const RunInf c = play(2, matchFrames(), {}, soakMatch(k));
            ASSERT_FALSE(quit);
            ASSERT_TRUE(writeRun(soakFile(file, k), c));
        }
        return;
    }
    PairInf pair;
    // A pair's second process draws every third frame, like its first.
    const RunInf c = pairFromSetting(&pair) ? play(3, playFrames(), {}, pairMatch(pair))
                                            : play(2, checkFrames());
    ASSERT_FALSE(quit);
    ASSERT_TRUE(writeRun(file, c));
}

} // namespace
