// Games on the demo data from the title to their ends: a versus round
// decided by time, a match won, demonstration play, the music after a
// pause, the online start and a rival who leaves, the same match with and
// without frame skip, and the pictures of it.
#include "match_support.h"

#include "core/frameorder.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/screenmode.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "draw_device_support.h"
#include "game/base/ascii.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/scene/mother.h"
#include "game/field/smallscore.h"
#include "game/net/network.h"
#include "online/online_support.h"
#include "game/front/pause.h"
#include "game/player/player.h"
#include "game/front/title.h"
#include "game/match/stageclear.h"
#include "game/base/status.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int roundFrame()
{
    return g_gameInf ? g_gameInf->roundTimer.current : -1;
}

class MatchPlay : public MatchTest {
protected:
    // A knockout of side `loser`, as the player reports its last life.
    void knockOut(int loser)
    {
        getSideStatus(loser)->lives = 0;
        g_gameInf->judgeRound();
    }
    // Bullets of a side still flying (neither free, hit nor cancelling).
    static int flyingBullets(int side)
    {
        BulletInf* pool = sideTaskRow(side)->bullet;
        int n = 0;
        for (int i = 0; pool && i < BulletInf::kBullets; ++i) {
            const uint32_t st = pool->records[i].state;
            n += st != kBulletFree && st != kBulletHit && st != kBulletCancelling;
        }
        return n;
    }
    int resultScript(int side) const
    {
        SprtInf* s = g_frontInf ? g_frontInf->hud[side].roundSprt.get() : nullptr;
        return s ? s->scriptNumber : -1;
    }
};

TEST_F(MatchPlay, ARoundDecidedByTimeShowsItsResultAndPlaysOn)
{
    prepareVersus();
    ASSERT_TRUE(startGame());
    GameStatusInf& gs = *getGameStatus();
    ASSERT_EQ(gs.roundsToWin, 2);
    // Fewer misses win when the time runs out.
    getSideStatus(0)->misses = 3;
    gs.timeLeft = 10;
    ASSERT_TRUE(runUntil([] { return isRoundOver(); }, 20));
    EXPECT_EQ(gs.timeLeft, 0);
    EXPECT_EQ(playFlags() & (kPlayByJudgement | kPlayFlawless | kPlaySide1Won),
              uint32_t{kPlayByJudgement | kPlaySide1Won});
    EXPECT_EQ(getSideStatus(1)->roundsWon, 1);
    // The results come at round frame 120: the winner's "judge" and the
    // loser's, each on its own field.
    ASSERT_TRUE(runUntil([] { return roundFrame() == 119; }, 200));
    // No result yet (the backdrop has faded by itself).
    EXPECT_FALSE(resultScript(0) >= 334 && resultScript(0) <= 346) << resultScript(0);
    ASSERT_TRUE(frame(true));
    EXPECT_EQ(roundFrame(), 120);
    EXPECT_EQ(resultScript(1), 340);
    EXPECT_EQ(resultScript(0), 345);
    ASSERT_TRUE(g_frontInf->hud[1].winMarkers[0].get());
    ImageArgb shot;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(frame());
        shot = drawFrame();
    }
    saveShot(shot, "round_judged.png");
    // One win of two: the next game of the match at round frame 320.
    ASSERT_TRUE(runUntil([] { return roundFrame() == 319; }, 400));
    EXPECT_EQ(g_mother.nextScene, kSceneGame);
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_mother.nextScene, kSceneNextVersus);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(runUntil([] { return g_gameInf && g_gameInf->frameTimer.current > 0; }, 3000));
    EXPECT_EQ(getSideStatus(1)->roundsWon, 1);
    EXPECT_EQ(getSideStatus(0)->roundsWon, 0);
    EXPECT_FALSE(isRoundOver());
    EXPECT_EQ(g_frontInf->hud[0].roundSprt.get()->scriptNumber, 355);
}

TEST_F(MatchPlay, AWonMatchReachesTheTitle)
{
    struct Case {
        const char* name;
        bool button; // the winner presses shot at round frame 200
    } cases[] = {{"by the button", true}, {"by itself", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_mother.config.vsRules = 0x44; // one round wins the match
        prepareVersus();
        ASSERT_TRUE(startGame());
        // A bullet on each field, fired as an enemy would.
        for (int s = 0; s < 2; ++s) {
            BulletShooter e;
            e.clear();
            e.x = 0;
            e.y = 100;
            e.speed1 = e.speed2 = 1.0f;
            e.aimMode = 1;
            e.flags = 0x3;
            sideTaskRow(s)->bullet->shoot(&e);
        }
        ASSERT_TRUE(frame());
        ASSERT_EQ(flyingBullets(0) + flyingBullets(1), 2);
        knockOut(1);
        // The round's end cancels every bullet of both fields.
        EXPECT_EQ(flyingBullets(0) + flyingBullets(1), 0);
        EXPECT_EQ(playFlags() & (kPlayFlawless | kPlaySide1Won), uint32_t{kPlayFlawless});
        ASSERT_TRUE(runUntil([] { return roundFrame() == 121; }, 200));
        EXPECT_EQ(resultScript(0), 337); // flawless
        EXPECT_EQ(resultScript(1), 344); // the loser's of a flawless round
        ASSERT_TRUE(runUntil([] { return roundFrame() == 200; }, 200));
        EXPECT_FALSE(anyPlayFlag(kPlayRoundEndShown));
        if (c.button)
            g_padState[0].pressed = kButtonShot;
        const int until = c.button ? 201 : 320;
        ASSERT_TRUE(runUntil([&] { return roundFrame() == until; }, 200));
        g_padState[0].pressed = 0;
        // The winner's victory dialogue starts; when it ends the match is
        // over.
        EXPECT_TRUE(anyPlayFlag(kPlayRoundEndShown));
        EXPECT_TRUE(g_frontInf->hasMsg());
        ASSERT_TRUE(runUntil([] { return g_mother.currentScene == kSceneTitle; }, 600));
        EXPECT_EQ(g_gameInf, nullptr);
        EXPECT_TRUE(g_titleInf);
    }
}

TEST_F(MatchPlay, AStoryRoundEndsTheStageOrOffersAContinue)
{
    for (int loser : {1, 0}) {
        SCOPED_TRACE(loser);
        prepareStory();
        ASSERT_TRUE(startGame());
        EXPECT_TRUE(g_frontInf->hasMsg()); // the stage's opening dialogue
        knockOut(loser);
        // The player presses shot through the dialogues.
        int k = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                g_padState[0].pressed = (++k & 1) ? uint32_t{kButtonShot} : 0u;
                return loser == 1 ? g_stageClearInf != nullptr
                                  : g_pauseInf->kind == PauseInf::kContinue;
            },
            3000));
        g_padState[0].pressed = 0;
        EXPECT_EQ(anyPlayFlag(kPlayFrozenByStageEnd), loser == 1);
        EXPECT_FALSE(g_frontInf->hasMsg());
        g_mother.nextScene = kSceneTitle;
        ASSERT_TRUE(runUntil([] { return g_mother.currentScene == kSceneTitle; }, 10));
    }
}

TEST_F(MatchPlay, DemonstrationPlayEndsOnAButtonOrAfterAMinute)
{
    prepareVersus();
    g_gameData.gameFlags |= kGameFlagDemo;
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current == 100; }, 200));
    g_padState[0].current = kButtonBomb;
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
    g_padState[0].current = 0;
    ASSERT_TRUE(frame());
    ASSERT_EQ(g_mother.currentScene, kSceneTitle);

    prepareVersus();
    g_gameData.gameFlags |= kGameFlagDemo;
    ASSERT_TRUE(startGame());
    // Side 0's idle player does not dodge (a CPU there would end the
    // demonstration with its first button): unharmed players keep the first
    // game going for its minute (a lost match would end it).
    ASSERT_TRUE(runUntil(
        [] {
            keepPlayersUnharmed();
            return g_gameInf->frameTimer.current == 3540;
        },
        4000));
    EXPECT_EQ(g_mother.nextScene, kSceneGame);
    // The fade to black starts at 3540 and the title comes at 3600.
    const int drawNodes = [] {
        int n = 0;
        for (ListLinkInf* l = g_funcCtrl->drawHead.link.next; l; l = l->next)
            n += static_cast<funcChainInf*>(l->node)->priority == kDrawFadeTop;
        return n;
    }();
    ASSERT_TRUE(frame());
    int fades = 0;
    for (ListLinkInf* l = g_funcCtrl->drawHead.link.next; l; l = l->next)
        fades += static_cast<funcChainInf*>(l->node)->priority == kDrawFadeTop;
    EXPECT_EQ(fades, drawNodes + 1);
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current == 3600; }, 100));
    EXPECT_EQ(g_mother.nextScene, kSceneGame);
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
}

class MatchMusic : public MatchPlay {
protected:
    bool withSound() const override { return true; }
};

TEST_F(MatchMusic, ARestartAfterAPauseResumesWhereTheStageWas)
{
    prepareVersus(0, 1);
    ASSERT_TRUE(startGame());
    if (!g_soundCtrl.soundManager)
        GTEST_SKIP() << "no sound device";
    // The theme of the background side's character plays.
    ASSERT_GE(g_gameInf->currentMusic, 1);
    ASSERT_TRUE(runUntil([] { return g_soundCtrl.currentStream() != nullptr; }, 100));
    GameStatusInf& gs = *getGameStatus();
    gs.bgmFrames = 90; // a second and a half into the stage
    setPlayFlags(kPlayMusicRestart);
    // The first frame stops the music; the next 58 hold play.
    const int t0 = g_gameInf->frameTimer.current;
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_gameInf->frameTimer.current, t0 + 1);
    for (int i = 2; i < 60; ++i) {
        ASSERT_TRUE(frame());
        EXPECT_EQ(g_gameInf->frameTimer.current, t0 + 1) << i;
        EXPECT_TRUE(anyPlayFlag(kPlayMusicRestart));
    }
    ASSERT_TRUE(frame());
    EXPECT_FALSE(anyPlayFlag(kPlayMusicRestart));
    EXPECT_EQ(g_gameInf->musicWait, 0);
    CStreamingSound* s = g_soundCtrl.currentStream();
    ASSERT_TRUE(s);
    const double at = g_soundCtrl.now() - s->startTime;
    EXPECT_NEAR(at, 1.5, 0.3);
}

TEST_F(MatchPlay, TheOnlineStartWaitsForTheRivalAndALeavingRivalEndsPlay)
{
    // The task on a scripted peer, in a room with a rival that mirrors it.
    globals.set(g_makeNetworkLogic, &onlinetest::makeScripted);
    globals.set(
        g_networkPollSleep, +[] {});
    NetworkInf* net = createNetwork();
    ASSERT_TRUE(net);
    onlinetest::ScriptedLogic& logic = *onlinetest::g_scripted;
    ASSERT_TRUE(frame());
    logic.regions({L"eu"});
    logic.toLobby();
    ASSERT_TRUE(frame());
    requestCreateRoom();
    ASSERT_TRUE(frame());
    logic.toRoom(1, {1});
    ASSERT_TRUE(frame()); // alone in the room: it made the room, side 0
    logic.rivalJoins(2);
    onlinetest::MirrorRival rival;
    rival.attach(&logic);
    ASSERT_TRUE(runUntil([net] { return net->matched != 0; }, 20));
    EXPECT_EQ(net->side, 0);

    prepareVersus();
    getGameStatus()->vsMode = 3;
    getSideStatus(1)->controlType = 0;
    g_mother.nextScene = kSceneGame;
    bool built = false;
    ASSERT_TRUE(runUntil(
        [&] {
            // The build-up: no frame pointer, step 3 announced, no exchange.
            if (g_gameInf && !built && net->exchangeSuspended) {
                built = true;
                EXPECT_EQ(net->gameFrame, nullptr);
                EXPECT_EQ((net->outRecord.flags & 0x74), 0x34);
            }
            return g_gameInf && !g_mother.sharedWorker.running;
        },
        3000));
    EXPECT_TRUE(built);
    // Step 4 holds the first frame until the rival has shown it for 60 frames.
    ASSERT_TRUE(frame());
    EXPECT_EQ(net->gameFrame, &g_gameInf->netFrame);
    EXPECT_EQ(net->exchangeSuspended, 0);
    EXPECT_EQ(g_gameInf->frameTimer.current, 0);
    ASSERT_TRUE(runUntil([] { return anyPlayFlag(kPlayOnlineSynced); }, 200));
    EXPECT_EQ(net->syncCountdown, NetworkInf::kSyncFrames);
    // The first ten frames put the host's seeds back each frame.
    const uint16_t host = uint16_t(net->outFirst.gameSeed);
    RandInf next{host, 0};
    const uint16_t advanced = (rand16(next), next.state);
    for (int i = 0; i < 7; ++i) {
        g_randGameSeed.state = uint16_t(host ^ 0x5a5a);
        ASSERT_TRUE(frame());
        EXPECT_TRUE(g_randGameSeed.state == host || g_randGameSeed.state == advanced) << i;
    }
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current >= 20; }, 100));
    // The rival leaves: play stops; confirm returns to the title only from
    // the 120th frame on.
    logic.rivalLeaves(2);
    const int t = g_gameInf->frameTimer.current;
    for (int i = 1; i < 120; ++i) {
        g_padState[2].pressed = i % 10 == 0 ? uint32_t{kButtonShot} : 0u;
        ASSERT_TRUE(frame());
        EXPECT_EQ(g_mother.nextScene, kSceneGame) << i;
    }
    g_padState[2].pressed = 0;
    EXPECT_EQ(net->side, 0);
    EXPECT_EQ(net->delayLevel, 1);
    EXPECT_LE(g_gameInf->frameTimer.current, t + 1);
    EXPECT_EQ(net->rivalGoneFrames, 119);
    ASSERT_TRUE(frame());
    g_padState[2].pressed = kButtonShot;
    ASSERT_TRUE(frame());
    g_padState[2].pressed = 0;
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_mother.currentScene, kSceneTitle);
    // The teardown forgot the game's frame counter.
    EXPECT_EQ(net->gameFrame, nullptr);
}

// A versus match from the same seeds, once drawing every frame and once with
// frame skip 2 (one drawn frame in three): the same play, frame by frame. The
// players can be hit, so rounds end and new games are built; a build takes
// as many frames as the loader needs, so frames are compared by play, not by
// the count of frames run.
TEST_F(MatchPlay, FrameSkipChangesNothingOfPlay)
{
    constexpr size_t kPlayFrames = 3600;
    struct PlayFrame {
        uint32_t game; // games played before it
        int frame;
        uint64_t digest;
    };
    struct Outcome {
        GameDataInf data;
        RandInf gens[4];
        uint64_t shown;
        std::vector<PlayFrame> play;
    };
    auto run = [&](int skip) {
        g_mother.config.frameSkip = static_cast<uint8_t>(skip);
        g_randGame = RandInf{0x1111, 0};
        g_randAux = RandInf{0x2222, 0};
        g_randGameSeed = RandInf{0x3333, 0};
        g_randAuxSeed = RandInf{0x4444, 0};
        g_gameData = GameDataInf{};
        prepareVersus(4, 9);
        // Two idle players lose round after round, so new games are built.
        getGameStatus()->sides[1].controlType = 0;
        EXPECT_TRUE(startGame());
        Outcome o{};
        int8_t counter = 0;
        uint32_t game = 0;
        const GameInf* last = nullptr;
        for (size_t f = 0; o.play.size() < kPlayFrames && f < 4 * kPlayFrames && !quit; ++f) {
            const bool playing = g_gameInf && !isGameBuilding();
            const size_t n = o.play.size();
            // Bonus numbers come and go as play would add them.
            if (playing && n % 97 == 0)
                for (int s = 0; s < 2; ++s)
                    if (PlayerInf* p = sideTaskRow(s)->player)
                        sideTaskRow(s)->smallScore->addNumber(&p->pos, static_cast<int>(n));
            if (playing && n % 300 == 0)
                addScore(1234560);
            frame(frameSkipStep(counter, skip));
            if (!g_gameInf || isGameBuilding()) {
                last = nullptr;
                continue;
            }
            // A new game: built since the last frame, or its timer started again.
            const int t = g_gameInf->frameTimer.current;
            if (last && (g_gameInf != last || t < o.play.back().frame))
                last = nullptr;
            // The worker ends a build at any moment of a loop frame, so a new
            // game may or may not have had its first calc yet: play is
            // compared from that first calc on.
            if (!last && t == 0)
                continue;
            if (!last && !o.play.empty())
                ++game;
            last = g_gameInf;
            o.play.push_back({game, t, playDigest()});
        }
        o.data = g_gameData;
        o.gens[0] = g_randGame;
        o.gens[1] = g_randAux;
        o.gens[2] = g_randGameSeed;
        o.gens[3] = g_randAuxSeed;
        o.shown = g_frontInf ? g_frontInf->shownScore : 0;
        g_mother.nextScene = kSceneTitle;
        frame();
        return o;
    };
    const Outcome a = run(0);
    const Outcome b = run(2);
    ASSERT_FALSE(quit);
    ASSERT_EQ(a.play.size(), kPlayFrames);
    ASSERT_EQ(b.play.size(), kPlayFrames);
    // Rounds were lost and new games built.
    EXPECT_GE(a.play.back().game, 1u);
    for (size_t i = 0; i < kPlayFrames; ++i) {
        const PlayFrame &x = a.play[i], &y = b.play[i];
        ASSERT_TRUE(x.game == y.game && x.frame == y.frame && x.digest == y.digest)
            << "play frame " << i << ": game " << x.game << "/" << y.game << ", frame " << x.frame
            << "/" << y.frame;
    }
    // The clock base of the play time is wall time, not play.
    GameDataInf da = a.data, db = b.data;
    da.playClockStart = db.playClockStart = 0;
    EXPECT_EQ(std::memcmp(&da, &db, sizeof da), 0);
    EXPECT_GT(a.data.status.sides[0].score, 0u);
    EXPECT_EQ(a.shown, b.shown);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.gens[i].state, b.gens[i].state) << i;
        EXPECT_EQ(a.gens[i].calls, b.gens[i].calls) << i;
    }
}

TEST_F(MatchPlay, APictureOfPlayWithPopUps)
{
    prepareVersus();
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current == 150; }, 300));
    // Numbers near and far from side 0's player, and a minus on side 1.
    placePlayer(0, -60, 380);
    const Vec3Inf nearPlayer{-60, 360, 0}, away{60, 200, 0}, side1{0, 250, 0};
    sideTaskRow(0)->smallScore->addNumber(&nearPlayer, 5000);
    sideTaskRow(0)->smallScore->addNumber(&away, 123456);
    sideTaskRow(1)->smallScore->addNumber(&side1, -5);
    ImageArgb img;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(frame());
        img = drawFrame();
    }
    saveShot(img, "popups.png");
    // The same frame drawn again without the pop-ups: what changes is theirs.
    for (int s = 0; s < 2; ++s)
        sideTaskRow(s)->smallScore->drawNode->flags &= ~kNodeEnabled;
    const ImageArgb without = drawFrame();
    auto changed = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += img.at(x, y) != without.at(x, y);
        return n;
    };
    // Fields start at (16, 16) and (328, 16): x + 164 or x + 476 on the
    // screen. The far number, six digits risen from y 200; the near one,
    // half transparent, from y 360; the minus on side 1 from y 250.
    EXPECT_GT(changed(164 + 60 - 30, 16 + 180, 164 + 60 + 30, 16 + 200), 40);
    EXPECT_GT(changed(164 - 60 - 20, 16 + 340, 164 - 60 + 20, 16 + 360), 20);
    EXPECT_GT(changed(476 - 8, 16 + 235, 476 + 8, 16 + 250), 3);
    // Nothing where no number is.
    EXPECT_EQ(changed(164 + 60 - 30, 16 + 300, 164 + 60 + 30, 16 + 340), 0);
}

} // namespace
