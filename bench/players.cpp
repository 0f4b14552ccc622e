// The players' shots at their caps: on each field 256 pooled and 256 heap
// shot records in flight with mixed behaviours (straight, accelerating,
// homing, wandering, bouncing), each with its sprite and hit area. Prints
// shots updated per millisecond and the microseconds of both fields' shot
// update against the frame goal for the whole calc step (1.67 ms). Then the
// player's three contact tests, as many per frame on each field as the
// bullet pool holds, around the player: tests per microsecond per shape.
// Then the ability cards at their cap of 256 held on each side: damage-chain
// calls per millisecond and the milliseconds of both hands' frame. Then the
// ghost controller's calc: 64 blasts over both full bullet pools, and 512
// bullet attacks in flight. Then the characters' pieces: 999 flights in the
// air on each side (the versus limit), and each character's bomb working
// over a field of 2,000 bullets; Dulvar's bomb and aura again seeking among
// 200 spirits; the shaped characters' bombs and auras over 2,000 bullets and
// 512 lasers, and Brenzo's skill. Last the whole cast: for each of the 19
// pairs of the determinism check (i against i + 7), the calc step of both
// fields at the caps (2 x 2,000 bullets, 2 x 512 lasers) with both sides'
// bomb, charging aura and skill running: median and p99 against the goal,
// the pieces' share, and the worst pair.

#include "benchutil.h"
#include "core/random.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/player/ability.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/ghost.h"
#include "game/match/game.h"
#include "game/field/hit.h"
#include "game/player/plyshot.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "game/chara/chara_family.h"
#include "game/field/laser.h"
#include "capfill.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

#include "writers/archive_writer.h"
#include "demo/demo_ghost.h"
#include "demo/demo_players.h"
#include "demo/demo_shots.h"
#include "writers/shtwriter.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr int kShotsPerField = 2 * kShotPoolSize; // the pool, then as many on the heap
constexpr double kFrameGoalUs = 1670.0;

// Five kinds of shots that stay on the field: they go round in the middle
// of it and never leave it, so the count holds.
ShotTableInf benchTable()
{
    ShtBuilder b;
    const int frames[] = {0, 6, 1, 10, 5};
    for (int k = 0; k < 5; ++k) {
        ShotEntryInf& e = b.entry(0);
        e.interval = 0;
        e.power = 4;
        e.hitLength = 12;
        e.hitWidth = 6;
        e.angle = -kHalfPi + 0.3f * static_cast<float>(k);
        e.turn = 0.05f;
        e.speed = 1.5f;
        e.kind = kShotKindStays;
        e.script = kPlayerScriptShot;
        e.sound = -1;
        e.frameFunc = frames[k];
    }
    const std::vector<uint8_t> bytes = b.build();
    ShotTableInf t;
    parseShotTable(bytes.data(), bytes.size(), t, nullptr);
    return t;
}

struct Field {
    PlayerInf player;
    HitCtrlInf* hits = nullptr;
    EnemyCtrlInf* enemies = nullptr;

    void init(int s, const ShotTableInf* table, SprtGroupInf* sprites)
    {
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        player.side = s;
        player.row = &row;
        player.shotSprites = sprites;
        row.player = &player;
        enemies = new EnemyCtrlInf;
        enemies->side = s;
        enemies->row = &row;
        row.enemyCtrl = enemies;
        for (int i = 0; i < 8; ++i) {
            EnemyInf* e = enemies->createEnemy("", nullptr);
            e->id = 1 + i + 16 * s;
            e->motion.pos = Vec3Inf{-100.0f + 28.0f * static_cast<float>(i), 120, 0};
        }
        hits = HitCtrlInf::create(s);
        player.shots.init(s, table);
        // Fired in the middle of the field, in fives of one kind each.
        for (int i = 0; i < kShotsPerField / 5 + 1; ++i) {
            player.pos = Vec3Inf{-60.0f + static_cast<float>(i % 24) * 5.0f,
                                 200.0f + static_cast<float>(i / 24) * 4.0f, 0};
            player.shots.fire(0, 0, 0);
        }
        while (player.shots.countLive() > kShotsPerField)
            player.shots.liveTail->release();
    }
};

// Contact tests of one shape at the bullet cap on both fields, against
// points scattered within 60 units of each player (misses, grazes and
// touches; touches only graze so that nobody is hit). Returns the median
// microseconds of a frame of both fields.
template <typename Test> double timeContacts(Field* fields, Test test, int64_t* outcomes)
{
    constexpr int kTests = BulletInf::kBullets;
    static std::vector<Vec3Inf> points = [] {
        std::vector<Vec3Inf> p(kTests);
        RandInf r{0x5eed, 0};
        for (Vec3Inf& v : p)
            v = Vec3Inf{static_cast<float>(rand32(r) % 12000) / 100.0f - 60.0f,
                        340.0f + static_cast<float>(rand32(r) % 12000) / 100.0f, 0};
        return p;
    }();
    std::vector<double> frames;
    for (int f = 0; f < kFrames; ++f) {
        const double t0 = benchNow();
        for (int s = 0; s < 2; ++s)
            for (const Vec3Inf& v : points)
                *outcomes += test(fields[s].player, v);
        frames.push_back(benchNow() - t0);
    }
    return benchMedianUs(frames);
}

void printContacts(const char* shape, double us, int64_t outcomes)
{
    const double tests = 2.0 * BulletInf::kBullets;
    std::printf("%-8s %8.1f us for %.0f tests = %6.1f tests per us (outcome sum %lld)\n", shape, us,
                tests, tests / us, static_cast<long long>(outcomes));
}

int liveBullets(const BulletInf* pool)
{
    int n = 0;
    for (const ListLinkInf* l = pool->activeList.head.next; l; l = l->next)
        ++n;
    return n;
}

// The ghost controller's calc at its caps: both pools full of returnable
// bullets that 64 long blasts (32 a side) test every frame without reaching
// them, then 512 bullet attacks that never land. Milliseconds per frame.
void benchGhosts()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("ghost.anm", demoGhostAnm());
    if (!benchOpenArchive(w, "bench_ghosts.dat") || !loadAnimNow(7, "bullet.anm")) {
        std::printf("ghosts: cannot load the sprite files\n");
        return;
    }
    if (!g_funcCtrl)
        g_funcCtrl = new FuncCtrlInf;
    GhostCtrlInf* ghosts = GhostCtrlInf::create();
    BulletInf* pools[2] = {BulletInf::create(0), BulletInf::create(1)};
    if (!ghosts || !pools[0] || !pools[1]) {
        std::printf("ghosts: cannot make the controller or the bullet pools\n");
        return;
    }
    for (BulletInf* pool : pools) {
        BulletShooter e;
        e.clear();
        e.type = 1;
        e.colour = 2;
        e.x = 0.0f;
        e.y = 300.0f;
        e.speed1 = 1.0f;
        e.countPerLayer = 100;
        e.layerCount = 1;
        e.aimMode = 3; // a ring
        e.flags = 0;
        for (int i = 0; i < BulletInf::kBullets / 100; ++i) {
            e.y = 240.0f + static_cast<float>(i) * 8.0f;
            pool->shoot(&e);
        }
    }
    for (int i = 0; i < 64; ++i) {
        const Vec3Inf at{-140.0f + static_cast<float>(i % 32) * 9.0f, 20.0f, 0};
        ghosts->addGhost(i % 2, &at, 1000000, 1, kBlastReturn, 0, 8.0f);
    }
    auto timeCalc = [&] {
        std::vector<double> frames;
        for (int f = 0; f < kFrames; ++f) {
            const double t0 = benchNow();
            GhostCtrlInf::calc(ghosts);
            frames.push_back(benchNow() - t0);
        }
        return benchMedianUs(frames) / 1000.0;
    };
    const double blastMs = timeCalc();
    std::printf("ghosts: %d blasts over %d + %d bullets: %.3f ms per frame (%.0f%% of the %.2f ms "
                "goal)\n",
                ghosts->blastCount, liveBullets(pools[0]), liveBullets(pools[1]), blastMs,
                100.0 * blastMs * 1000.0 / kFrameGoalUs, kFrameGoalUs / 1000.0);
    ghosts->destroyAll();
    for (int i = 0; i < 512; ++i) {
        const Vec3Inf from{-140.0f + static_cast<float>(i % 64) * 4.0f, 300.0f, 0};
        const Vec3Inf to{0.0f, 20.0f, 0};
        ghosts->spawnSpirit(i % 2, &from, &to, 1, i % 16, 2.0f);
    }
    for (ListLinkInf* l = ghosts->bulletAttacks.head.next; l; l = l->next)
        static_cast<BulletAttackInf*>(l->node)->flightTime = 1000000;
    const double attackMs = timeCalc();
    std::printf("ghosts: %d bullet attacks in flight: %.3f ms per frame (%.0f%% of the goal)\n",
                ghosts->bulletAttackCount, attackMs, 100.0 * attackMs * 1000.0 / kFrameGoalUs);
    delete ghosts;
    delete pools[0];
    delete pools[1];
}

// Both hands full (ids 0..39 in turn, so every class and seven copies of
// the damage card): damage chains against a spirit enemy, then frames.
void benchAbilityCards(Field* fields)
{
    static AbilityInf hands[2];
    for (int s = 0; s < 2; ++s) {
        hands[s].side = s;
        hands[s].row = &g_sideTaskTable.rows[s];
        hands[s].loaded = 1;
        g_sideTaskTable.rows[s].ability = &hands[s];
        for (int i = 0; i < AbilityInf::kMaxCards; ++i)
            hands[s].addCard(i % kAbilityCardIds, 0);
    }
    EnemyInf* spirit = fields[0].enemies->createEnemy("", nullptr);
    spirit->flags |= 3u << kEnemySpiritShift;
    constexpr int kChains = 20000;
    int64_t sum = 0;
    const double t0 = benchNow();
    for (int i = 0; i < kChains; ++i)
        sum += hands[0].modifyDamage(spirit, 7 + (i & 7));
    const double ms = (benchNow() - t0) * 1000.0;
    std::printf("ability cards: %d held on each side\n", AbilityInf::kMaxCards);
    std::printf("damage chain:   %8.0f calls per ms (256 cards each; damage sum %lld)\n",
                kChains / ms, static_cast<long long>(sum));
    // The frame runs only while a game's calc node is on.
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    static funcChainInf node;
    node.flags = kNodeEnabled;
    GameInf* game = reinterpret_cast<GameInf*>(aGame);
    game->calcNode = &node;
    g_gameInf = game;
    std::vector<double> frames;
    for (int f = 0; f < kFrames; ++f) {
        const double t = benchNow();
        for (AbilityInf& h : hands) {
            AbilityInf::update(&h);
            h.cardsOnPlayerFrame();
            h.cardsUpdate(f % 15, f % 120);
            AbilityInf::draw(&h);
        }
        frames.push_back(benchNow() - t);
    }
    g_gameInf = nullptr;
    const double us = benchMedianUs(frames);
    std::printf("hand frame (both): %8.4f ms (update, player frame, fire step, draw); %.1f%% of "
                "the %.2f ms goal\n",
                us / 1000.0, 100.0 * us / kFrameGoalUs, kFrameGoalUs / 1000.0);
    for (AbilityInf& h : hands)
        h.resetCards(0, nullptr);
}

// n spirits spread over the upper right of side 0's field, in the side's
// enemy manager, running no script.
bool placeSpirits(EnemyCtrlInf& m, int n)
{
    m.side = 0;
    m.row = &g_sideTaskTable.rows[0];
    g_sideTaskTable.rows[0].enemyCtrl = &m;
    for (int i = 0; i < n; ++i) {
        EnemyInf* e = m.createEnemy("", nullptr);
        if (!e)
            return false;
        e->id = 5000 + i;
        e->flags = 0x100000; // a spirit of kind 1
        e->motion.pos = Vec3Inf{static_cast<float>(i % 20) * 6.0f, 40.0f + (i / 20) * 8.0f, 0.0f};
    }
    return true;
}

// 999 flights in the air on each side, held short of landing: milliseconds
// of both sides' extra-attack frame. Then each character's bomb, started on
// a player in the lower left corner, over 2,000 bullets in the upper right
// that it never reaches: milliseconds of the bomb's frame.
void benchCharacters()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    if (!benchOpenArchive(w, "bench_chara.dat") || !loadAnimNow(7, "bullet.anm")) {
        std::printf("characters: cannot load the bullet sprite file\n");
        return;
    }
    if (!g_funcCtrl)
        g_funcCtrl = new FuncCtrlInf;
    BulletInf* pools[2] = {BulletInf::create(0), BulletInf::create(1)};
    HitCtrlInf* hits[2] = {HitCtrlInf::create(0), HitCtrlInf::create(1)};
    static PlayerInf players[2];
    for (int s = 0; s < 2; ++s) {
        g_sideTaskTable.rows[s].player = &players[s];
        players[s].side = s;
        players[s].row = &g_sideTaskTable.rows[s];
        players[s].pos = Vec3Inf{-140.0f, 440.0f, 0.0f};
        getSideStatus(s)->character = 2;
    }
    ExtraAttackInf* ex[2] = {ExtraAttackInf::create(0), ExtraAttackInf::create(1)};
    if (!pools[0] || !pools[1] || !hits[0] || !hits[1] || !ex[0] || !ex[1]) {
        std::printf("characters: cannot make the pools or the controllers\n");
        return;
    }
    for (ExtraAttackInf* x : ex) {
        x->objectLimit = 999;
        for (int i = 0; i < 999; ++i) {
            EnemyParamInf b;
            b.clear();
            b.pos = Vec3Inf{-100.0f + static_cast<float>(i % 200), 300.0f, 0.0f};
            setLaunchWord(b, kLaunchSideWord, x->side);
            chara::setLaunchFloat(b, 3, 0.0f);
            chara::setLaunchFloat(b, 4, 20.0f);
            x->controller->launch(&b);
        }
        for (ListLinkInf* l = x->controller->objects.head.next; l; l = l->next)
            static_cast<ExtraAttackBaseInf*>(l->node)->flightDuration = 1000000;
    }
    std::vector<double> frames;
    for (int f = 0; f < kFrames; ++f) {
        const double t0 = benchNow();
        for (ExtraAttackInf* x : ex)
            ExtraAttackInf::update(x);
        frames.push_back(benchNow() - t0);
    }
    double ms = benchMedianUs(frames) / 1000.0;
    std::printf("flights: 2 x 999 in the air: %.3f ms per frame (%.0f%% of the %.2f ms goal)\n", ms,
                100.0 * ms * 1000.0 / kFrameGoalUs, kFrameGoalUs / 1000.0);
    for (ExtraAttackInf* x : ex)
        delete x;

    static BombInf bomb;
    bomb.side = 0;
    bomb.row = &g_sideTaskTable.rows[0];
    g_sideTaskTable.rows[0].bomb = &bomb;
    BulletShooter e;
    e.clear();
    e.type = 1;
    e.colour = 2;
    e.speed1 = e.speed2 = 0.0f;
    e.countPerLayer = 1;
    e.layerCount = 1;
    e.aimMode = 1;
    e.flags = 0;
    const char* names[] = {"Vaneli's ring",   "Korrin's beam", "Tembra's ring", "Oskel's cross",
                           "Pirwe's ellipse", "Dulvar's ring", "Moquet's ring", "Halvik's box"};
    // Dulvar's bomb a second time with 200 spirits on its field to seek.
    static EnemyCtrlInf spirits;
    for (int c = 0; c < 9; ++c) {
        const bool seeking = c == 8;
        if (seeking && !placeSpirits(spirits, 200))
            break;
        pools[0]->cancelAll(0);
        for (int k = 0; k < 60; ++k)
            BulletInf::calc(pools[0]);
        for (int i = 0; i < 2000; ++i) {
            e.x = 20.0f + static_cast<float>(i % 40) * 3.0f;
            e.y = 10.0f + static_cast<float>(i / 40) * 2.0f;
            pools[0]->shoot(&e);
        }
        SideStatusInf* st = getSideStatus(0);
        st->character = seeking ? 5 : c;
        st->gaugeMax = 2500;
        st->rateC = 200;
        bomb.startBomb();
        frames.clear();
        for (int f = 0; f < 200 && bomb.bomb; ++f) {
            const double t0 = benchNow();
            BombInf::update(&bomb);
            frames.push_back(benchNow() - t0);
        }
        ms = benchMedianUs(frames) / 1000.0;
        std::printf("bomb: %s over %d bullets%s: %.3f ms per frame (%.0f%% of the goal)\n",
                    names[seeking ? 5 : c], liveBullets(pools[0]),
                    seeking ? " seeking among 200 spirits" : "", ms,
                    100.0 * ms * 1000.0 / kFrameGoalUs);
        delete bomb.bomb;
        HitCtrlInf::calc(hits[0]);
    }
    if (AuraInf* a = spirits.enemyCount >= 200 ? g_auraFactories[5](0) : nullptr) {
        a->start();
        frames.clear();
        for (int f = 0; f < 200; ++f) {
            const double t0 = benchNow();
            a->update();
            frames.push_back(benchNow() - t0);
        }
        ms = benchMedianUs(frames) / 1000.0;
        std::printf("aura: Dulvar's seeking among 200 spirits: %.3f ms per frame (%.0f%% of the "
                    "goal)\n",
                    ms, 100.0 * ms * 1000.0 / kFrameGoalUs);
        delete a;
    }
    g_sideTaskTable.rows[0].enemyCtrl = nullptr;
    g_sideTaskTable.rows[0].bomb = nullptr;
    for (int s = 0; s < 2; ++s) {
        delete pools[s];
        delete hits[s];
        g_sideTaskTable.rows[s].player = nullptr;
    }
}

// The shaped characters (Brenzo to Gorvash) over a side of 2,000 bullets and
// its 512 lasers: each bomb's frame at the largest capacity, each aura's
// frame with a contact test for every bullet and every laser, and Brenzo's
// skill (its blast a frame) over the bullets.
void benchShapedCharacters()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("ghost.anm", demoGhostAnm());
    if (!benchOpenArchive(w, "bench_shapes.dat") || !loadAnimNow(7, "bullet.anm")) {
        std::printf("shaped characters: cannot load the sprite files\n");
        return;
    }
    if (!g_funcCtrl)
        g_funcCtrl = new FuncCtrlInf;
    GhostCtrlInf* ghosts = g_ghostCtrl ? g_ghostCtrl : GhostCtrlInf::create();
    SideTaskRow& row = g_sideTaskTable.rows[0];
    BulletInf* pool = BulletInf::create(0);
    HitCtrlInf* hits = HitCtrlInf::create(0);
    LaserInf* lasers = LaserInf::create(0);
    static PlayerInf player;
    player.side = 0;
    player.row = &row;
    player.pos = Vec3Inf{-20.0f, 380.0f, 0.0f};
    row.player = &player;
    row.laser = lasers;
    static BombInf bomb;
    bomb.side = 0;
    bomb.row = &row;
    row.bomb = &bomb;
    if (!ghosts || !pool || !hits || !lasers) {
        std::printf("shaped characters: cannot make the pools\n");
        return;
    }
    auto refill = [&] {
        pool->cancelAll(0);
        for (int k = 0; k < 60; ++k)
            BulletInf::calc(pool);
        BulletShooter e;
        e.clear();
        e.type = 1;
        e.colour = 2;
        e.countPerLayer = 1;
        e.layerCount = 1;
        e.aimMode = 1;
        for (int i = 0; i < 2000; ++i) {
            e.x = -140.0f + static_cast<float>(i % 50) * 5.6f;
            e.y = 10.0f + static_cast<float>(i / 50) * 9.0f;
            pool->shoot(&e);
        }
        if (lasers->count < 512)
            benchFillLasers(lasers, 0);
    };
    const char* names[5] = {"Brenzo", "Quillet", "Farnok", "Vespry", "Gorvash"};
    SideStatusInf* st = getSideStatus(0);
    for (int c = 8; c <= 12; ++c) {
        st->character = c;
        st->gaugeMax = 2500;
        st->rateC = 200;
        refill();
        const int bullets = liveBullets(pool), beams = lasers->count;
        bomb.startBomb();
        std::vector<double> frames;
        for (int f = 0; f < 100 && bomb.bomb; ++f) {
            const double t0 = benchNow();
            BombInf::update(&bomb);
            frames.push_back(benchNow() - t0);
            HitCtrlInf::calc(hits);
        }
        double ms = benchMedianUs(frames) / 1000.0;
        std::printf("bomb: %s over %d bullets and %d lasers: %.3f ms per frame (%.0f%% of the "
                    "goal)\n",
                    names[c - 8], bullets, beams, ms, 100.0 * ms * 1000.0 / kFrameGoalUs);
        delete bomb.bomb;
        HitCtrlInf::calc(hits);

        refill();
        AuraInf* aura = g_auraFactories[c](0);
        aura->start();
        int64_t touched = 0;
        frames.clear();
        for (int f = 0; f < kFrames; ++f) {
            player.step[0] = f % 120 < 60 ? -1.0f : 1.0f;
            const double t0 = benchNow();
            aura->update();
            for (ListLinkInf* l = pool->activeList.head.next; l; l = l->next) {
                const auto* b = static_cast<const BulletDataInf*>(l->node);
                touched += aura->hitTestPoint(&b->pos, 4.0f) > 0;
            }
            for (ListLinkInf* l = lasers->list.head.next; l; l = l->next) {
                const auto* d = static_cast<const LaserDataInf*>(l->node);
                touched += aura->hitTestRect(&d->pos, d->angle, d->length, d->width) > 0;
            }
            frames.push_back(benchNow() - t0);
        }
        ms = benchMedianUs(frames) / 1000.0;
        std::printf("aura: %s, %d bullet and %d laser tests a frame: %.3f ms per frame (%.0f%% of "
                    "the goal; %lld contacts)\n",
                    names[c - 8], liveBullets(pool), lasers->count, ms,
                    100.0 * ms * 1000.0 / kFrameGoalUs, static_cast<long long>(touched));
        aura->releaseExtra();
        delete aura;
    }

    st->character = 8;
    refill();
    ExtraAttackInf* x = ExtraAttackInf::create(0);
    if (x && x->controller) {
        x->controller->launchSkill();
        std::vector<double> frames;
        for (int f = 0; f < 100; ++f) {
            const double t0 = benchNow();
            ExtraAttackInf::update(x);
            GhostCtrlInf::calc(ghosts);
            frames.push_back(benchNow() - t0);
        }
        const double ms = benchMedianUs(frames) / 1000.0;
        std::printf("skill: Brenzo's blasts over %d bullets: %.3f ms per frame with the blasts' "
                    "frame (%.0f%% of the goal)\n",
                    2000, ms, 100.0 * ms * 1000.0 / kFrameGoalUs);
    }
    delete x;
    row.bomb = nullptr;
    row.laser = nullptr;
    row.player = nullptr;
    delete lasers;
    delete pool;
    delete hits;
}

// The whole cast, pair by pair: both fields at the bullet and laser caps,
// each side's bomb (started again when it ends), charging aura (with a
// contact test for each bullet and laser of its side) and skill (launched
// again when it ends, the bank fed for flights) running, timed with the
// fields' enemies, hit areas, lasers and bullets.
void benchWholeCast()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("ghost.anm", demoGhostAnm());
    if (!benchOpenArchive(w, "bench_cast.dat") || !loadAnimNow(7, "bullet.anm")) {
        std::printf("whole cast: cannot load the sprite files\n");
        return;
    }
    if (!g_funcCtrl)
        g_funcCtrl = new FuncCtrlInf;
    GhostCtrlInf* ghosts = g_ghostCtrl ? g_ghostCtrl : GhostCtrlInf::create();
    struct Side {
        PlayerInf player;
        EnemyCtrlInf* enemies = nullptr;
        BulletInf* bullets = nullptr;
        LaserInf* lasers = nullptr;
        HitCtrlInf* hits = nullptr;
        BombInf bomb;
    };
    static Side sides[2];
    for (int s = 0; s < 2; ++s) {
        Side& d = sides[s];
        SideTaskRow& row = benchSideRow(s, d.player);
        d.enemies = new EnemyCtrlInf;
        d.enemies->side = s;
        d.enemies->row = &row;
        row.enemyCtrl = d.enemies;
        for (int i = 0; i < 16; ++i)
            d.enemies->createEnemy("", nullptr)->id = 1 + i + 16 * s;
        d.bullets = BulletInf::create(s);
        d.lasers = LaserInf::create(s);
        d.hits = HitCtrlInf::create(s);
        d.bomb.side = s;
        d.bomb.row = &row;
        row.bomb = &d.bomb;
        if (!d.bullets || !d.lasers || !d.hits || !ghosts) {
            std::printf("whole cast: cannot make the pools\n");
            return;
        }
    }
    auto topUp = [](Side& d) {
        BulletShooter e;
        e.clear();
        e.type = 1;
        e.colour = 2;
        e.countPerLayer = 1;
        e.layerCount = 1;
        e.aimMode = 1;
        for (int i = liveBullets(d.bullets); i < 2000 && d.bullets->freeList.head.next; ++i) {
            e.x = -140.0f + static_cast<float>(i % 50) * 5.6f;
            e.y = 10.0f + static_cast<float>((i / 50) % 40) * 9.0f;
            d.bullets->shoot(&e);
        }
        if (d.lasers->count < 512)
            benchFillLasers(d.lasers, d.player.side);
    };
    constexpr int kCastFrames = 240;
    double worst = 0.0, worstP99 = 0.0;
    int worstA = 0;
    std::printf("whole cast: both fields at the caps with both sides' bomb, charging aura and "
                "skill, %d frames a pair:\n",
                kCastFrames);
    for (int a = 0; a < 19; ++a) {
        const int chara[2] = {a, (a + 7) % 19};
        AuraInf* auras[2] = {};
        ExtraAttackInf* ex[2] = {};
        for (int s = 0; s < 2; ++s) {
            SideStatusInf* st = getSideStatus(s);
            st->character = chara[s];
            st->gaugeMax = 2500;
            st->gaugeLevel1 = 2500;
            st->rateB = st->rateC = 100;
            st->bombs = 1;
            st->bombsCap = 7;
            topUp(sides[s]);
            auras[s] = g_auraFactories[chara[s]](s);
            auras[s]->start();
            ex[s] = ExtraAttackInf::create(s);
            g_sideTaskTable.rows[s].extraAttack = ex[s];
        }
        std::vector<double> whole, pieces;
        double bullets = 0, beams = 0;
        int64_t contacts = 0;
        for (int f = 0; f < kCastFrames; ++f) {
            for (Side& d : sides) {
                topUp(d);
                d.player.step[0] = f % 120 < 60 ? -1.0f : 1.0f;
                bullets += liveBullets(d.bullets);
                beams += d.lasers->count;
            }
            double inPieces = 0.0;
            const double t0 = benchNow();
            for (int s = 0; s < 2; ++s) {
                Side& d = sides[s];
                EnemyCtrlInf::calc(d.enemies);
                HitCtrlInf::calc(d.hits);
                LaserInf::calc(d.lasers);
                BulletInf::calc(d.bullets);
                const double p0 = benchNow();
                if (!d.bomb.bomb)
                    d.bomb.startBomb();
                BombInf::update(&d.bomb);
                auras[s]->update();
                int touched = 0;
                for (ListLinkInf* l = d.bullets->activeList.head.next; l; l = l->next)
                    touched += auras[s]->hitTestPoint(&static_cast<BulletDataInf*>(l->node)->pos,
                                                      4.0f) > 0;
                for (ListLinkInf* l = d.lasers->list.head.next; l; l = l->next) {
                    const auto* b = static_cast<const LaserDataInf*>(l->node);
                    touched += auras[s]->hitTestRect(&b->pos, b->angle, b->length, b->width) > 0;
                }
                if (ExtraAttackCharaBaseInf* k = ex[s] ? ex[s]->controller : nullptr) {
                    if (!k->isActive() && !k->anyObjectActive())
                        k->launchSkill();
                    ex[s]->pointBank += 4;
                    ExtraAttackInf::update(ex[s]);
                }
                inPieces += benchNow() - p0;
                contacts += touched;
            }
            GhostCtrlInf::calc(ghosts);
            SprtCtrlInf::updateGameLists(g_sprtCtrl);
            whole.push_back(benchNow() - t0);
            pieces.push_back(inPieces);
        }
        const double median = benchPercentileUs(whole, 50) / 1000.0;
        const double p99 = benchPercentileUs(whole, 99) / 1000.0;
        const double share = benchPercentileUs(pieces, 50) / 1000.0;
        std::printf("pair %2d:%-2d  median %.3f ms  p99 %.3f ms  (%.0f%% of the %.2f ms goal; "
                    "pieces %.3f ms = %.0f%%; %.0f bullets, %.0f lasers a frame; %lld "
                    "contacts)\n",
                    chara[0], chara[1], median, p99, 100.0 * median * 1000.0 / kFrameGoalUs,
                    kFrameGoalUs / 1000.0, share, 100.0 * share / median, bullets / kCastFrames,
                    beams / kCastFrames, static_cast<long long>(contacts));
        if (median > worst) {
            worst = median;
            worstP99 = p99;
            worstA = a;
        }
        for (int s = 0; s < 2; ++s) {
            delete sides[s].bomb.bomb;
            sides[s].bomb.bomb = nullptr;
            sides[s].bomb.busy = 0;
            auras[s]->releaseExtra();
            delete auras[s];
            delete ex[s];
            g_sideTaskTable.rows[s].extraAttack = nullptr;
            HitCtrlInf::calc(sides[s].hits);
        }
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    std::printf("whole cast: worst pair %d:%d, median %.3f ms (%.0f%% of the goal), p99 %.3f ms\n",
                worstA, (worstA + 7) % 19, worst, 100.0 * worst * 1000.0 / kFrameGoalUs, worstP99);
    for (int s = 0; s < 2; ++s) {
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.bomb = nullptr;
        row.player = nullptr;
        row.enemyCtrl = nullptr;
    }
}

} // namespace

int main()
{
    if (!benchSpriteSetup("players"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    initViews(640, 480, 1.0f);
    SprtGroupInf* sprites = benchLoadAnm(demoPlayerAnm(0), "pl00.anm", "bench_players.dat");
    if (!sprites) {
        std::printf("players: cannot load the player sprite file\n");
        return 0;
    }
    static const ShotTableInf table = benchTable();
    static Field fields[2];
    for (int s = 0; s < 2; ++s)
        fields[s].init(s, &table, sprites);
    std::vector<double> frames;
    double updated = 0;
    for (int f = 0; f < kFrames; ++f) {
        const double t0 = benchNow();
        for (Field& field : fields)
            field.player.shots.update();
        frames.push_back(benchNow() - t0);
        for (Field& field : fields)
            updated += field.player.shots.liveCount;
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    const double us = benchMedianUs(frames);
    const double perFrame = updated / kFrames;
    std::printf("shots: %.0f in flight per frame on both fields (256 pooled and 256 heap each), "
                "medians of %d frames:\n",
                perFrame, kFrames);
    std::printf("shot update (both):    %8.1f us  = %.0f shots updated per ms; %.0f%% of the "
                "%.2f ms goal\n",
                us, perFrame / (us / 1000.0), 100.0 * us / kFrameGoalUs, kFrameGoalUs / 1000.0);

    for (Field& field : fields) {
        field.player.pos = Vec3Inf{0, 400, 0};
        field.player.state = kPlayerNormal;
    }
    std::printf("contact tests: %d a frame on each field around the player, medians of %d "
                "frames:\n",
                BulletInf::kBullets, kFrames);
    int64_t sum = 0;
    double t = timeContacts(
        fields, [](PlayerInf& p, const Vec3Inf& v) { return p.collideCircle(&v, 4.0f, 1); }, &sum);
    printContacts("circle", t, sum);
    sum = 0;
    const Vec2Inf box{8, 8};
    t = timeContacts(
        fields, [&](PlayerInf& p, const Vec3Inf& v) { return p.collideBox(&v, &box, 1); }, &sum);
    printContacts("box", t, sum);
    sum = 0;
    t = timeContacts(
        fields,
        [](PlayerInf& p, const Vec3Inf& v) { return p.collideRect(&v, 24.0f, 6.0f, v.x / 30, 1); },
        &sum);
    printContacts("rect", t, sum);
    benchAbilityCards(fields);
    benchGhosts();
    benchCharacters();
    benchShapedCharacters();
    benchWholeCast();
    return 0;
}
