/*
 * Builds and takes down the small game world that the game tests run in. SetUp makes the task
 * chains, brings up the device scene on them, blanks the shared globals and links a player, a bomb
 * and an enemy control into each side's row of g_sideTaskTable. The fixture owns those objects and
 * the rows hold plain pointers to them, so the table is blanked when they go. Between the two,
 * frame drives the chains, and the other helpers read or set the same objects, status records and
 * sound requests.
 */
#include "game_support.h"

#include "watchdog.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/timer.h"

#include "demo/demo_shots.h"

void GameTest::SetUp()
{
    // The chains come before DeviceScene::SetUp because the sprite manager puts its nodes into the
    // ones it finds.
    g_funcCtrl = new FuncCtrlInf;
    DeviceScene::SetUp();
    g_sideTaskTable = SideTaskTable{};
    g_gameData = GameDataInf{};
    g_gameSpeed = 1.0f;
    g_randGame = RandInf{0x1234, 0};
    g_frontInf = nullptr;
    playWord = 0;
    bindPlayFlags(&playWord);
    for (int s = 0; s < 2; ++s) {
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        row.status->rateD = 100;
        row.status->hitRadiusPercent = 100;
        players[s] = std::make_unique<PlayerInf>();
        players[s]->side = s;
        players[s]->row = &row;
        timerSet(players[s]->playTimer, 0);
        row.player = players[s].get();
        bombs[s] = std::make_unique<BombInf>();
        bombs[s]->side = s;
        bombs[s]->row = &row;
        row.bomb = bombs[s].get();
        enemyCtrls[s] = std::make_unique<EnemyCtrlInf>();
        enemyCtrls[s]->side = s;
        enemyCtrls[s]->row = &row;
        row.enemyCtrl = enemyCtrls[s].get();
    }
    clearSounds();
}

void GameTest::TearDown()
{
    bindPlayFlags(nullptr);
    g_frontInf = nullptr;
    for (int s = 0; s < 2; ++s) {
        players[s].reset();
        bombs[s].reset();
        enemyCtrls[s].reset();
    }
    g_sideTaskTable = SideTaskTable{};
    DeviceScene::TearDown();
    // Deleted after DeviceScene::TearDown, the reverse of SetUp, so the chains outlive the scene
    // that uses them.
    delete g_funcCtrl;
    g_funcCtrl = nullptr;
}

void GameTest::putShotFiles(bool withEffect)
{
    // Built once: the bullet file's picture takes a while to encode.
    static const std::vector<uint8_t> bullet = demoBulletAnm().build();
    static const std::vector<uint8_t> effect = demoEffectAnm().build();
    static const std::vector<uint8_t> screenSwitch = demoScreenSwitchAnm().build();
    putDataFiles({{"bullet.anm", bullet},
                  {"screenswitch.anm", screenSwitch},
                  {"effect.anm", withEffect ? effect : std::vector<uint8_t>(4, 0)}});
}

// A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
// failure itself.
void GameTest::loadShotFiles(bool withEffect)
{
    putShotFiles(withEffect);
    ASSERT_TRUE(loadAnimNow(7, "bullet.anm"));
    ASSERT_TRUE(loadAnimNow(56, "screenswitch.anm"));
    if (withEffect) {
        ASSERT_TRUE(loadAnimNow(8, "effect.anm"));
    }
}

void GameTest::frame(int n)
{
    for (int i = 0; i < n; ++i) {
        for (auto& p : players)
            timerTick(p->playTimer);
        runCalcChain(g_funcCtrl);
    }
    testProgress();
}

void GameTest::revive(int side)
{
    players[side]->state = kPlayerNormal;
    timerSet(players[side]->invincibleTimer, 0);
}

int GameTest::grazeCount(int side) const
{
    return getSideStatus(side)->graze;
}

EnemyInf* GameTest::placeEnemy(int side, int32_t id, uint32_t flags)
{
    EnemyInf* e = enemyCtrls[side]->createEnemy("", nullptr);
    e->id = id;
    e->flags = flags;
    return e;
}

// Only the first request with this id counts. An empty result means either no such request or one
// whose count is zero or less.
std::vector<int> GameTest::soundPans(int id) const
{
    for (const SeRequestInf& r : g_soundCtrl.requests) {
        if (r.id == id)
            return std::vector<int>(r.pans, r.pans + (r.count > 0 ? r.count : 0));
    }
    return {};
}

void GameTest::clearSounds()
{
    for (SeRequestInf& r : g_soundCtrl.requests) {
        r.id = -1;
        r.count = 0;
    }
}
