// The ending player with the sprite manager of a real device, frame by
// frame: a cleared story's ending and staff roll from the demo files, the
// progress it books, its waits for the player's button, an ending shown
// again from the title, the difficulty's pictures, and files it refuses.

#include "game/front/ending.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/grpfont.h"
#include "core/funcchain.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_ending.h"
#include "demo/demo_screen.h"
#include "draw_device_support.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "pack/arcmngr.h"
#include "writers/archive_writer.h"
#include "writers/endingwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The demo data's "text.anm", read back from an archive of the screen
// members.
std::vector<uint8_t> demoTextAnm()
{
    static std::vector<uint8_t> bytes;
    if (!bytes.empty())
        return bytes;
    ArchiveWriter w;
    addDemoScreenMembers(w);
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    EXPECT_TRUE(w.write(dir + "ending_text.dat"));
    g_arcMngr.close();
    EXPECT_TRUE(g_arcMngr.open("ending_text.dat"));
    size_t size = 0;
    uint8_t* data = loadFile("text.anm", &size, 0);
    if (data)
        bytes.assign(data, data + size);
    std::free(data);
    g_arcMngr.close();
    return bytes;
}

std::string fileName(int index)
{
    char name[16];
    endingFileName(index, name);
    return name;
}

std::vector<uint8_t> assemble(const std::string& script)
{
    EndingWriter w;
    std::string error;
    EXPECT_TRUE(w.script(script, &error)) << error;
    return w.build();
}

class EndingPlayer : public DeviceScene {
protected:
    void SetUp() override
    {
        savedChains = g_funcCtrl;
        g_funcCtrl = chains.get();
        DeviceScene::SetUp();
        initFonts();
        globals.keep(g_scoreInf);
        globals.set(g_endingInf, nullptr);
        globals.set(g_requestedEnding, -1);
        globals.set(g_gameSpeed, 1.0f);
        globals.keep(g_padStates);
        globals.set(g_screenEffectsStop, 0);
        globals.keep(g_gameData);
        globals.set(g_mother.nextScene, kSceneEnding);
        globals.keep(g_mother.currentScene);
        globals.keep(g_soundCtrl.queue);
        globals.keep(g_soundCtrl.requests);
        for (BgmCommandInf& c : g_soundCtrl.queue)
            c = BgmCommandInf{};
        clearSounds();
        g_scoreInf = score.get();
        g_padStates[0] = &pad;
        g_padStates[2] = &menu;
        std::map<std::string, std::vector<uint8_t>> files;
        for (int i = 0; i < demoending::kFiles; ++i) {
            files[fileName(i)] = demoEndingFile(i);
            files[demoEndingPictureName(i)] = demoEndingPictures(i);
        }
        putDataFiles(files);
        ASSERT_TRUE(load(0, "text.anm", demoTextAnm()));
        setStory(5, 2);
        clearLogText();
        g_logBuffer.error = 0;
    }
    void TearDown() override
    {
        destroyEnding();
        deleteFonts();
        g_logBuffer.error = 0;
        globals.restore();
        DeviceScene::TearDown();
        g_funcCtrl = savedChains;
    }
    void setStory(int character, int difficulty)
    {
        getGameStatus()->sides[0].character = character;
        getGameStatus()->difficulty = difficulty;
    }

    // One frame: the calc chain and the texture steps the supervisor pumps.
    // While a picture file loads, the frame leaves the processor to the
    // loader as the game's paced loop does.
    void frame()
    {
        runCalcChain(g_funcCtrl);
        postloadAnim();
        pad.pressed = 0;
        if (g_endingInf && g_endingInf->msg && g_endingInf->msg->loading())
            Sleep(1);
    }
    // Frames until `done` holds (at most `limit`); the count, or -1.
    template <class Done> int runUntil(Done done, int limit)
    {
        for (int n = 0; n < limit; ++n) {
            if (done())
                return n;
            frame();
        }
        return done() ? limit : -1;
    }
    void clearSounds()
    {
        for (SeRequestInf& r : g_soundCtrl.requests) {
            r.id = -1;
            r.count = 0;
        }
    }
    int seRequests(int id) const
    {
        int n = 0;
        for (const SeRequestInf& r : g_soundCtrl.requests)
            if (r.id == id)
                n += r.count;
        return n;
    }
    bool musicQueued(const char* name) const
    {
        for (const BgmCommandInf& c : g_soundCtrl.queue)
            if (std::strcmp(c.name, name) == 0)
                return true;
        return false;
    }

    std::unique_ptr<FuncCtrlInf> chains = std::make_unique<FuncCtrlInf>();
    FuncCtrlInf* savedChains = nullptr;
    std::unique_ptr<ScoreInf> score = std::make_unique<ScoreInf>();
    PadStateInf pad{};
    PadStateInf menu{};
    KeptGlobals globals;
};

TEST_F(EndingPlayer, AClearedStoryPlaysItsEndingAndTheStaffRollAndBooksBoth)
{
    EndingInf* e = createEnding();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_endingInf, e);
    EXPECT_EQ(e->index, 5);
    EXPECT_EQ(e->endFlags, EndingInf::kFirstEnding | EndingInf::kFirstStaffRoll);
    // Difficulty 2: bits 0 and 2 of the character's byte.
    EXPECT_EQ(getEndingSeen(5), 0x5);
    EXPECT_EQ(isStaffRollSeen(), 1);
    EXPECT_EQ(getEndingSeen(4), 0);

    // The pictures load on the ending's own thread.
    ASSERT_GE(runUntil([&] { return e->msg->files[0] != nullptr; }, 600), 0);
    ASSERT_GE(runUntil([&] { return e->msg->pictures[0].get() != nullptr; }, 60), 0);
    EXPECT_EQ(e->msg->files[0], g_sprtCtrl->group(kEndingFirstSlot));
    EXPECT_TRUE(musicQueued("bgm/vemo_22.wav"));
    EXPECT_EQ(isMusicHeard(21), 1);
    // The difficulty's badge and none of the others'.
    EXPECT_NE(e->msg->pictures[1].get(), nullptr);
    EXPECT_EQ(e->msg->pictures[1].get()->scriptNumber, 3);

    // Three lines shown: the title, then two more.
    ASSERT_GE(runUntil([&] { return e->msg->nextLine == 3; }, 200), 0);
    for (int k = 0; k < 30; ++k)
        frame();
    const ImageArgb shot = renderFrame(0xFF000000u, [] { drawAllLayers(); });
    saveShot(shot, "ending_lines.png");
    // The day picture over the top of the screen: sky blue above, the
    // character's figure in the middle of it; the lines drawn below.
    EXPECT_GT(shot.at(200, 80) & 0xFF, 0xC0u) << std::hex << shot.at(200, 80);
    int lit = 0;
    for (int y = 320; y < 400; ++y)
        for (int x = 160; x < 480; ++x)
            if ((shot.at(x, y) & 0xFF) > 0x80)
                ++lit;
    EXPECT_GT(lit, 200) << "text pixels under the picture";

    // On to the staff roll, its own music, and the title at its end.
    ASSERT_GE(runUntil([&] { return (e->msg->flags & EndingMsgInf::kStaffRoll) != 0; }, 1500), 0);
    ASSERT_GE(runUntil([&] { return e->msg->files[0] != nullptr; }, 600), 0);
    ASSERT_GE(runUntil([&] { return e->msg->pictures[0].get() != nullptr; }, 60), 0);
    EXPECT_TRUE(musicQueued("bgm/vemo_21.wav"));
    EXPECT_EQ(isMusicHeard(20), 1);
    for (int k = 0; k < 60; ++k)
        frame();
    saveShot(renderFrame(0xFF000000u, [] { drawAllLayers(); }), "ending_staff.png");
    ASSERT_GE(runUntil([&] { return (e->endFlags & EndingInf::kFinished) != 0; }, 2000), 0);
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
    g_mother.nextScene = kSceneEnding;
    g_mother.runFlags |= kRunAltExit;
    frame();
    EXPECT_EQ(g_mother.nextScene, kSceneAltExit);
    destroyEnding();
    EXPECT_EQ(g_endingInf, nullptr);
    for (int slot = 0; slot < kEndingPictureFiles; ++slot)
        EXPECT_EQ(g_sprtCtrl->group(kEndingFirstSlot + slot), nullptr);
    EXPECT_EQ(g_logBuffer.error, 0) << g_logBuffer.text;
}

TEST_F(EndingPlayer, AnEndingShownAgainFromTheTitleBooksNothingAndStopsBeforeTheStaffRoll)
{
    g_requestedEnding = 3;
    EndingInf* e = createEnding();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_requestedEnding, -1);
    EXPECT_EQ(e->index, 3);
    EXPECT_EQ(e->endFlags, EndingInf::kFromTitle);
    EXPECT_EQ(getEndingSeen(3) + getEndingSeen(5) + isStaffRollSeen(), 0);
    ASSERT_GE(runUntil([&] { return (e->endFlags & EndingInf::kFinished) != 0; }, 3000), 0);
    EXPECT_EQ(e->msg->flags & EndingMsgInf::kStaffRoll, 0u);
    EXPECT_EQ(g_mother.nextScene, kSceneEnding) << "the title goes on by itself";

    // The staff roll alone, and a request outside the indexes is dropped.
    destroyEnding();
    g_requestedEnding = kEndingStaffRoll;
    e = createEnding();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->msg->flags & EndingMsgInf::kStaffRoll, 0u);
    destroyEnding();
    g_requestedEnding = 20;
    e = createEnding();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 5);
    EXPECT_EQ(g_requestedEnding, -1);
}

// A first viewing waits for the whole count or a press; a repeat viewing
// ends a wait on a frame whose remaining count is a multiple of 6 while the
// skip button is held. A negative wait ends only on a press.
TEST_F(EndingPlayer, WaitsEndOnAPressOrTheirCountAndRepeatViewingsMayHurry)
{
    putDataFiles({{fileName(5), assemble("0: wait 100\n0: text \"after\"\n1: wait -1\n"
                                         "1: text \"pressed\"\n")}});
    struct Case {
        const char* what;
        bool seenBefore;
        uint32_t held;
        uint32_t holdFrames0;
        int frames; // until the text after the first wait ran
    } cases[] = {
        {"first viewing, nothing held", false, 0, 0, 101},
        {"first viewing, skip held", false, 0x200, 0, 101},
        {"repeat viewing, nothing held", true, 0, 0, 101},
        {"repeat viewing, skip held", true, 0x200, 0, 5},
        {"repeat viewing, shot held 20 frames", true, 0, 20, 5},
        {"repeat viewing, shot held 19 frames", true, 0, 19, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destroyEnding();
        score = std::make_unique<ScoreInf>();
        g_scoreInf = score.get();
        if (c.seenBefore)
            markEndingSeen(5, 0);
        pad.current = c.held;
        pad.holdFrames[0] = c.holdFrames0;
        EndingInf* e = createEnding();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mayHurry(), c.seenBefore);
        EXPECT_EQ(runUntil([&] { return e->msg->nextLine == 1; }, 400), c.frames);
        // Held at 999 until a press, then the sound of its end.
        for (int k = 0; k < 200; ++k)
            frame();
        EXPECT_EQ(e->msg->nextLine, 1);
        EXPECT_GE(e->msg->waitTimer.current, 998);
        clearSounds();
        pad.pressed = 0x80000;
        frame();
        EXPECT_EQ(seRequests(0), 1);
        EXPECT_EQ(e->msg->nextLine, 2);
    }
}

TEST_F(EndingPlayer, PicturesOfADifficultyShowOnlyAtThatDifficulty)
{
    putDataFiles({{fileName(5), assemble("0: load 1 \"end05.anm\"\n"
                                         "1: picture1 1 1 2\npicture2 2 1 3\npicture3 3 1 4\n"
                                         "picture 4 1 0\npicture 5 1 99\n2: wait -1\n")}});
    for (int difficulty = 0; difficulty <= 4; ++difficulty) {
        SCOPED_TRACE(difficulty);
        destroyEnding();
        setStory(5, difficulty);
        EndingInf* e = createEnding();
        ASSERT_NE(e, nullptr);
        ASSERT_GE(runUntil([&] { return e->msg->pictures[4].get() != nullptr; }, 600), 0);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(e->msg->pictures[k].get() != nullptr, k == difficulty) << k;
        EXPECT_EQ(e->msg->pictures[5].get(), nullptr) << "no script 99 in the file";
    }
}

TEST_F(EndingPlayer, DamagedOrMissingFilesEndTheEndingAndAreLogged)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a slot outside the four", assemble("0: load 4 \"x.anm\"\n")},
        {"a picture sprite outside the sixteen", assemble("0: picture 16 0 0\n")},
        {"a cut file", std::vector<uint8_t>{0, 0, 0, 0, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putDataFiles({{fileName(6), c.bytes}});
        setStory(6, 1);
        g_logBuffer.error = 0;
        clearLogText();
        EXPECT_EQ(createEnding(), nullptr);
        EXPECT_EQ(g_endingInf, nullptr);
        EXPECT_EQ(g_logBuffer.error, 1);
        EXPECT_NE(g_logBuffer.text.find("\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea"),
                  std::string::npos)
            << g_logBuffer.text;
    }
    g_logBuffer.error = 0;
    // A staff roll that is damaged ends the ending at the switch; one that
    // switches to itself ends there too instead of starting over for ever.
    putDataFiles({{fileName(7), assemble("0: text \"a\"\n1: staffroll\n")}});
    setStory(7, 1);
    for (const auto& staff : {std::vector<uint8_t>{9, 9, 9},
                              assemble("0: text \"s\"\n0: staffroll\n1: text \"never\"\n")}) {
        putDataFiles({{fileName(kEndingStaffRoll), staff}});
        EndingInf* e = createEnding();
        ASSERT_NE(e, nullptr);
        ASSERT_GE(runUntil([&] { return (e->endFlags & EndingInf::kFinished) != 0; }, 30), 0);
        EXPECT_EQ(g_mother.nextScene, kSceneTitle);
        g_mother.nextScene = kSceneEnding;
        destroyEnding();
    }
    g_logBuffer.error = 0;
}

TEST_F(EndingPlayer, ARepeatStaffRollRunsTwelvePassesAFrameWhileSkipIsHeld)
{
    putDataFiles({{fileName(5), assemble("0: staffroll\n")},
                  {fileName(kEndingStaffRoll), assemble("0: text \"s\"\n1000: wait 1\n")}});
    markStaffRollSeen();
    EndingInf* e = createEnding();
    ASSERT_NE(e, nullptr);
    int results[24];
    menu.current = 0x200;
    for (int& r : results)
        r = EndingInf::update(e);
    ASSERT_NE(e->msg->flags & EndingMsgInf::kStaffRoll, 0u);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(results[k], (k + 1) % 12 == 0 ? kChainNext : kChainRewind) << k;
    // The chain itself runs it again from its head: twelve script frames a
    // frame.
    const int before = e->msg->frameTimer.current;
    runCalcChain(g_funcCtrl);
    EXPECT_EQ(e->msg->frameTimer.current - before, 12);
    menu.current = 0;
    EXPECT_EQ(EndingInf::update(e), kChainNext);
    // A first staff roll is not hurried.
    destroyEnding();
    score = std::make_unique<ScoreInf>();
    g_scoreInf = score.get();
    e = createEnding();
    ASSERT_NE(e, nullptr);
    menu.current = 0x200;
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(EndingInf::update(e), kChainNext) << k;
}

TEST_F(EndingPlayer, EndingDuringAPictureLoadWaitsForItsThread)
{
    EndingInf* e = createEnding();
    ASSERT_NE(e, nullptr);
    frame(); // the load starts
    EXPECT_TRUE(e->msg->loading() || e->msg->files[0]);
    destroyEnding();
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_EQ(g_sprtCtrl->group(kEndingFirstSlot), nullptr);
}

} // namespace
