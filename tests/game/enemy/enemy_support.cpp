/*
 * Builds the data files and enemies that the enemy tests work on. Script text is assembled to
 * bytes and put into the data archive beside a generated sprite file; makeManager then creates a
 * side's manager from one of those files, and spawn makes enemies through that manager. The calls
 * have to come in that order, since spawn uses the manager without a null check.
 */
#include "enemy/enemy_support.h"

#include "core/sprite/sprtctrl.h"

#include "writers/anmwriter.h"
#include "demo/demo_enemies.h"
#include "demo/demo_players.h"
#include "demo/demo_scripts.h"
#include "writers/sptasm.h"

#include <gtest/gtest.h>

std::vector<uint8_t> bodyAnm()
{
    // Built on the first call and kept; callers get a copy.
    static const std::vector<uint8_t> bytes = [] {
        AnmBuilder b;
        AnmEntryDesc& e =
            b.embedded(ImageArgb::generate(256, 32, [](int, int) { return 0xFFFFFFFFu; }));
        e.sprite(0, 0, 16, 16).sprite(0, 0, 200, 20);
        // Scripts are numbered by the order of these calls: 0..5 here, then bar 6, short 7,
        // fillers 8 and 9, user bytes 10..15, fillers 16..19 and the anchor 20. An insertion
        // shifts the numbers behind the constants in the header.
        for (int i = 0; i < 6; ++i)
            e.script("0: sprite 0\n0: stop\nend");
        e.script("0: sprite 1\n0: stop\nend");
        e.script("0: sprite 0\n1: delete\nend");
        e.script("0: sprite 0\n0: stop\nend");
        e.script("0: sprite 0\n0: stop\nend");
        for (int i = 0; i < 6; ++i)
            e.script("0: sprite 0\n0: userbyte " + std::to_string(i) + "\n0: stop\nend");
        for (int i = 16; i < 20; ++i)
            e.script("0: sprite 0\n0: stop\nend");
        e.script("0: pos 5 7 0\n0: stop\nend");
        return b.build();
    }();
    return bytes;
}

std::vector<uint8_t> assembled(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string err;
    // A failed assembly fails the test with the message and the text, but does not stop it.
    EXPECT_TRUE(assembleSptBytes(text, out, &err)) << err << "\n" << text;
    return out;
}

void EnemyTest::SetUp()
{
    GameTest::SetUp();
    // The fixture's plain managers make way for real ones.
    for (auto& m : enemyCtrls)
        m.reset();
    // Cleared so that no row still refers to a manager just reset.
    for (SideTaskRow& r : g_sideTaskTable.rows)
        r.enemyCtrl = nullptr;
    globals.keep(g_gameData);
}

void EnemyTest::putScripts(const std::map<std::string, std::string>& texts)
{
    std::map<std::string, std::vector<uint8_t>> files{{"tbody.anm", bodyAnm()}};
    for (const auto& [name, text] : texts)
        files[name] = assembled(text);
    putDataFiles(files);
}

void putDemoEnemyFiles()
{
    std::map<std::string, std::vector<uint8_t>> files{{"enemy.anm", demoEnemyAnm().build()},
                                                      {kDemoFlightAnmName, demoFlightAnm()}};
    for (const auto& [name, bytes] : demoScriptFiles())
        files[name] = bytes;
    for (const auto& [name, bytes] : demoEnemyScriptFiles())
        files[name] = bytes;
    putDataFiles(files);
}

EnemyCtrlInf* EnemyTest::makeManager(int side, const char* name)
{
    enemyCtrls[side].reset(EnemyCtrlInf::create(side, name));
    EnemyCtrlInf* m = enemyCtrls[side].get();
    if (m)
        m->enable();
    return m;
}

EnemyInf* EnemyTest::spawn(int side, const char* sub, Vec3Inf pos, int life, bool mirrored)
{
    EnemyParamInf p;
    p.clear();
    p.pos = pos;
    p.life = life;
    p.mirror = mirrored ? 1 : 0;
    // Chosen before creation because createEnemy already runs the sub's first instructions, which
    // can make sprites.
    setSprtSide(side);
    return enemyCtrls[side]->createEnemy(sub, &p);
}

std::vector<EnemyInf*> EnemyTest::enemiesOf(int side)
{
    // A copy of the list, so enemies made later do not appear in it; a side without a manager
    // gives an empty one.
    std::vector<EnemyInf*> out;
    if (EnemyCtrlInf* m = enemyCtrls[side].get())
        for (ListLinkInf* l = m->enemies.head.next; l; l = l->next)
            out.push_back(static_cast<EnemyInf*>(l->node));
    return out;
}
