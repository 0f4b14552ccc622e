// The enemy manager: include sections and their sprite-file slots, the file
// images both sides share, include chains, refused files, what holds play,
// and one side going while the other runs on.
#include "enemy/enemy_support.h"

#include "core/log.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"

#include <cstring>
#include <string>

namespace {

// Writes small scripts and sprite files into the test data, makes managers for side 0 or side 1
// from them, and checks what got loaded, shared, refused or released. Data has to be in place
// before a manager is made, since making it reads the main script and follows its include section.
// Results are read from the manager's resource store, the sprite groups held in g_sprtCtrl and the
// log text. Later tests also spawn enemies and step frames to see whether each side keeps running
// on its own.
const char* const kIdle = ".sub Idle\n0: 9999999: end\n";

// Builds an include line with numbered names: n = 2 gives ".anim f0.anm f1.anm" and a line end.
std::string manyAnims(int n)
{
    std::string s = ".anim";
    for (int i = 0; i < n; ++i)
        s += " f" + std::to_string(i) + ".anm";
    return s + "\n";
}

TEST_F(EnemyTest, IncludedSpriteFilesTakeSlotsBySide)
{
    putDataFiles({{"a.anm", bodyAnm()},
                  {"b.anm", bodyAnm()},
                  {"c.anm", bodyAnm()},
                  {"d.anm", bodyAnm()},
                  {"e.anm", bodyAnm()},
                  {"f.anm", bodyAnm()}});
    putScripts({{"one.ecl", std::string(".anim a.anm b.anm c.anm\n") + kIdle},
                {"zero.ecl", std::string(".anim d.anm e.anm f.anm\n") + kIdle}});
    // Side 1 is made first to show that slots follow the side and not the order of creation.
    EnemyCtrlInf* m1 = makeManager(1, "one.ecl");
    EnemyCtrlInf* m0 = makeManager(0, "zero.ecl");
    const char* names1[] = {"a.anm", "b.anm", "c.anm"};
    const char* names0[] = {"d.anm", "e.anm", "f.anm"};
    for (int k = 0; k < 3; ++k) {
        // Sprite files of a script are numbered from index 2. Index 2 + k lies in slot 13 + 2k for
        // side 0 and 14 + 2k for side 1, so the third file of each is in slots 17 and 18.
        SprtGroupInf* g1 = g_sprtCtrl->group(14 + 2 * k);
        SprtGroupInf* g0 = g_sprtCtrl->group(13 + 2 * k);
        ASSERT_TRUE(g1 && g0) << k;
        EXPECT_STREQ(g1->fileName, names1[k]);
        EXPECT_STREQ(g0->fileName, names0[k]);
        EXPECT_EQ(m1->getAnmGroup(2 + k), g1);
        EXPECT_EQ(m0->getAnmGroup(2 + k), g0);
    }
    // Three files fill indexes 2 to 4, so 5 is empty. The indexes below must also give null, and
    // not read outside the table.
    EXPECT_FALSE(m1->getAnmGroup(5));
    for (int index : {-1, 30, 1000})
        EXPECT_FALSE(m1->getAnmGroup(index)) << index;
}

TEST_F(EnemyTest, BothSidesOnOneFileReadItOnceAndShareItsSpriteFiles)
{
    putScripts({{"same.ecl", std::string(".anim tbody.anm\n") + kIdle}});
    EnemyCtrlInf* m0 = makeManager(0, "same.ecl");
    // The archive changes: the second side still gets the image read first.
    putScripts({{"same.ecl", ".sub Other\n0: wait 1\n"}});
    EnemyCtrlInf* m1 = makeManager(1, "same.ecl");
    EXPECT_GE(m1->resource->findSub("Idle"), 0);
    EXPECT_EQ(m1->resource->findSub("Other"), -1);
    // The pointers are compared, not the contents: both stores refer to one image in memory.
    EXPECT_EQ(m1->resource->files[0], m0->resource->files[0]);
    ASSERT_TRUE(m0->getAnmGroup(2));
    EXPECT_EQ(m1->getAnmGroup(2), m0->getAnmGroup(2));
    EXPECT_FALSE(g_sprtCtrl->group(14)) << "found among the loaded files, not loaded again";

    // With both managers gone the images go too: a new one reads the file.
    enemyCtrls[0].reset();
    // Both managers must go before the image does, because either one alone still uses it.
    enemyCtrls[1].reset();
    // Slots 13 to 42 are the 30 that two sides with 15 sprite files each can take.
    for (int slot = 13; slot <= 42; ++slot)
        EXPECT_FALSE(g_sprtCtrl->group(slot)) << slot;
    EnemyCtrlInf* again = makeManager(0, "same.ecl");
    EXPECT_GE(again->resource->findSub("Other"), 0);
}

TEST_F(EnemyTest, IncludeChainsEndAndEachFileIsReadOnce)
{
    // The includes form loops (a to b to a, b to c to b) and b names c twice. Loading ends because
    // a name already loaded is not read again, which leaves three files.
    putScripts({{"a.ecl", ".ecli b.ecl\n.sub A\n0: wait 1\n"},
                {"b.ecl", ".ecli a.ecl c.ecl c.ecl\n.sub B\n0: wait 1\n"},
                {"c.ecl", ".ecli b.ecl\n.sub C\n0: wait 1\n"}});
    EnemyCtrlInf* m = makeManager(0, "a.ecl");
    EXPECT_EQ(m->resource->fileCount, 3);
    EXPECT_EQ(m->loadedCount, 3);
    for (const char* sub : {"A", "B", "C"})
        EXPECT_GE(m->resource->findSub(sub), 0) << sub;
    EXPECT_EQ(m->resource->loadFile("c.ecl"), -1) << "named again: nothing changes";
    EXPECT_EQ(m->resource->fileCount, 3);
}

TEST_F(EnemyTest, RefusedAndMissingFilesAddNothingAndCreationGoesOn)
{
    std::vector<uint8_t> bad = assembled(".sub Bad\n0: wait 1\n");
    // Changing the first byte makes the reader reject the file as damaged, while absent.ecl tests
    // a name with no data at all.
    bad[0] = 'X';
    putScripts({{"main.ecl", std::string(".ecli bad.ecl absent.ecl good.ecl\n") + kIdle},
                {"good.ecl", ".sub Good\n0: wait 1\n"}});
    putDataFiles({{"bad.ecl", bad}});
    clearLogText();
    // The error mark is cleared here so that the check for 1 below can only be met by this load.
    globals.set(g_logBuffer.error, uint8_t{0});
    EnemyCtrlInf* m = makeManager(0, "main.ecl");
    ASSERT_TRUE(m);
    // The main file and good.ecl count. The two failures before good.ecl use up no place and do
    // not stop the list.
    EXPECT_EQ(m->resource->fileCount, 2);
    EXPECT_GE(m->resource->findSub("Good"), 0);
    EXPECT_EQ(m->resource->findSub("Bad"), -1);
    EXPECT_NE(g_logBuffer.text.find("bad.ecl is damaged"), std::string::npos) << g_logBuffer.text;
    EXPECT_NE(g_logBuffer.text.find("absent.ecl cannot be read"), std::string::npos);
    EXPECT_EQ(g_logBuffer.error, 1);
    EXPECT_TRUE(spawn(0, "Idle"));

    // A main file that cannot be read leaves an empty store; enemies that
    // name its subs end at once.
    EnemyCtrlInf* none = makeManager(1, "nothing.ecl");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->resource->fileCount, 0);
    spawn(1, "Idle");
    frame(3);
    EXPECT_TRUE(enemiesOf(1).empty());
}

TEST_F(EnemyTest, IncludeSectionsRefuseWhatTheTablesCannotHold)
{
    std::map<std::string, std::vector<uint8_t>> anims;
    for (int i = 0; i < 16; ++i)
        anims["f" + std::to_string(i) + ".anm"] = bodyAnm();
    putDataFiles(anims);
    const std::string longName(64, 'n');
    putScripts({{"many.ecl", manyAnims(16) + kIdle},
                {"long.ecl",
                 ".anim " + longName + ".anm tbody.anm\n.ecli " + longName + ".ecl\n" + kIdle}});
    clearLogText();
    EnemyCtrlInf* m = makeManager(0, "many.ecl");
    // Fifteen files fill indexes 2 to 16 in the odd slots 13 to 41. A sixteenth would be index 17
    // in slot 43, beyond the range of both sides.
    for (int k = 0; k < 15; ++k) {
        ASSERT_TRUE(g_sprtCtrl->group(13 + 2 * k)) << k;
        EXPECT_EQ(m->getAnmGroup(2 + k), g_sprtCtrl->group(13 + 2 * k));
    }
    EXPECT_FALSE(m->getAnmGroup(17)) << "a 16th sprite file is refused";
    EXPECT_FALSE(g_sprtCtrl->group(43));
    EXPECT_NE(g_logBuffer.text.find("f15.anm refused"), std::string::npos) << g_logBuffer.text;

    clearLogText();
    EnemyCtrlInf* l = makeManager(1, "long.ecl");
    // A refused name still uses up its index, so tbody.anm stays at 3. Scripts choose sprite files
    // by index, and closing the gap would make them pick the wrong one.
    EXPECT_FALSE(l->getAnmGroup(2)) << "a name of 64 bytes is refused";
    EXPECT_TRUE(l->getAnmGroup(3)) << "the names after it still load";
    EXPECT_EQ(l->resource->fileCount, 1);
    EXPECT_NE(g_logBuffer.text.find("name of 64 bytes or more"), std::string::npos);
    EXPECT_NE(g_logBuffer.text.find("file name too long"), std::string::npos) << g_logBuffer.text;
}

TEST_F(EnemyTest, ASpriteFileThatFailsEndsTheIncludeSection)
{
    // Eight zero bytes can be read as data but do not load as a sprite file. Unlike a name that is
    // too long, this failure ends the section: neither tbody.anm nor more.ecl is loaded, yet the
    // file's own subs remain usable.
    putDataFiles({{"broken.anm", std::vector<uint8_t>(8, 0)}});
    putScripts({{"main.ecl", std::string(".anim broken.anm tbody.anm\n.ecli more.ecl\n") + kIdle},
                {"more.ecl", ".sub More\n0: wait 1\n"}});
    clearLogText();
    EnemyCtrlInf* m = makeManager(0, "main.ecl");
    EXPECT_FALSE(m->getAnmGroup(2));
    EXPECT_FALSE(m->getAnmGroup(3)) << "the rest of the section is not read";
    EXPECT_EQ(m->resource->findSub("More"), -1);
    EXPECT_GE(m->resource->findSub("Idle"), 0);
    EXPECT_NE(g_logBuffer.text.find("broken.anm"), std::string::npos) << g_logBuffer.text;
}

TEST_F(EnemyTest, HeldPlayAndNoGameTaskFreezeBothSides)
{
    putScripts({{"m.ecl", ".sub Go\n0: dir 0.0 1.0\n9999999: end\n"}});
    makeManager(0, "m.ecl");
    makeManager(1, "m.ecl");
    EnemyInf* e[2] = {spawn(0, "Go"), spawn(1, "Go")};
    // One frame goes by first, so that both enemies are already moving when the cases begin.
    frame();
    struct Case {
        uint32_t word;
        bool bound;
        bool runs;
    };
    // Bits 0x1, 0x2, 0x4, 0x80, 0x800 and 0x80000 each hold play, while 0x8 and 0x20000 do not. In
    // the last case no flag word is bound, which freezes play even though the word is 0.
    const Case cases[] = {{0, true, true},        {0x800, true, false}, {0x1, true, false},
                          {0x2, true, false},     {0x4, true, false},   {0x80, true, false},
                          {0x80000, true, false}, {0x8, true, true},    {0x20000, true, true},
                          {0, false, false}};
    for (const Case& c : cases) {
        playWord = c.word;
        bindPlayFlags(c.bound ? &playWord : nullptr);
        // Position and age are noted anew for each case, so movement from an earlier case can't
        // count. Both sides must agree on each word.
        const float x[2] = {e[0]->motion.pos.x, e[1]->motion.pos.x};
        const int age[2] = {e[0]->ageTimer.current, e[1]->ageTimer.current};
        frame();
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(e[s]->motion.pos.x != x[s], c.runs) << std::hex << c.word << " " << s;
            EXPECT_EQ(e[s]->ageTimer.current - age[s], c.runs ? 1 : 0);
        }
    }
    // The last case left the flags unbound, so they are bound again before the test ends.
    bindPlayFlags(&playWord);
}

TEST_F(EnemyTest, ASideGoingLeavesTheOtherSidesScriptsRunning)
{
    // The jump sets the script time back to 0 and the child instruction waits for time 10, so a
    // child appears about every 10 frames. Kid lives in the included file, which makes each birth
    // a use of that shared image.
    putScripts({{"same.ecl", ".anim tbody.anm\n.ecli more.ecl\n.sub Go\n0: anmindex 2\n"
                             "slotsprite 0 0\ndir 0.0 0.5\n"
                             "loop:\n10: child Kid 0.0 0.0 1 0 0\n0: jmp @loop 0\n"},
                {"more.ecl", ".sub Kid\n0: anmindex 2\nslotsprite 0 1\n9999999: end\n"}});
    makeManager(0, "same.ecl");
    makeManager(1, "same.ecl");
    spawn(0, "Go");
    EnemyInf* e = spawn(1, "Go");
    frame(20);
    // Side 0 was made first and loaded the files that side 1 shares. Dropping it must not release
    // them while side 1 still uses them.
    enemyCtrls[0].reset();
    EXPECT_FALSE(g_sideTaskTable.rows[0].enemyCtrl);
    const size_t before = enemiesOf(1).size();
    const float x = e->motion.pos.x;
    for (int i = 0; i < 100; ++i) {
        frame();
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    // At speed 0.5, 100 frames cover about 50 units. The limit of 40 leaves room for the exact
    // frame on which movement starts.
    EXPECT_GT(e->motion.pos.x, x + 40.0f);
    ASSERT_TRUE(e->getSlotSprt(0)) << "its sprite file is still loaded";
    EXPECT_EQ(e->getSlotSprt(0)->getScriptGroup(), enemyCtrls[1]->getAnmGroup(2));
    const std::vector<EnemyInf*> now = enemiesOf(1);
    // About 10 births fall into 100 frames. Nine are required, because the loop may be at any
    // point when counting begins.
    EXPECT_GE(now.size(), before + 9) << "the children come from the included file";
    EXPECT_TRUE(now[0]->getSlotSprt(0));
}

TEST_F(EnemyTest, ClearAllRemovesTheSidesEnemiesAndSprites)
{
    putScripts({{"m.ecl", ".anim tbody.anm\n.sub S\n0: anmindex 2\nslotsprite 0 0\n"
                          "9999999: end\n"}});
    EnemyCtrlInf* m0 = makeManager(0, "m.ecl");
    makeManager(1, "m.ecl");
    EnemyInf* e0 = spawn(0, "S");
    EnemyInf* e1 = spawn(1, "S");
    const SprtID kept = e1->sprites[0];
    // The sprite id is copied out before clearAll removes the enemy that holds it.
    SprtID gone = e0->sprites[0];
    m0->linkedIds[3] = 77;
    m0->sharedWords[0] = m0->sharedWords[1] = m0->sharedWords[2] = 5;
    m0->clearAll();
    EXPECT_TRUE(enemiesOf(0).empty());
    EXPECT_EQ(m0->enemyCount, 0);
    EXPECT_EQ(m0->linkedIds[3], 0);
    EXPECT_EQ(m0->sharedWords[0], 0);
    // Shared word 2 keeps its 5 while word 0 is cleared, so the clear is not a plain wipe of the
    // whole array.
    EXPECT_EQ(m0->sharedWords[2], 5);
    EXPECT_FALSE(m0->calcNode->flags & kNodeEnabled);
    // The sprite lists are updated before the ids are looked up, so sprites marked for removal
    // have been taken out by then.
    SprtCtrlInf::updateGameLists(g_sprtCtrl);
    EXPECT_FALSE(gone.get());
    EXPECT_EQ(enemiesOf(1).size(), 1u);
    // The lookup is made on a copy, since the saved id is const.
    SprtID k = kept;
    EXPECT_TRUE(k.get()) << "the other side's sprites of the same file stay";
}

} // namespace
