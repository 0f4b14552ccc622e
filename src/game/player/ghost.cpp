/*
 * Turns blasts on one side into bullets and enemies on the other. addGhost starts a blast and pays
 * the player's rewards; the growing blast cancels flying bullets on its own side, and a cancelled
 * bullet becomes a bullet attack that flies to the rival's half and shoots there. A spirit blast
 * also sends a ghost, which lands as an enemy. calc walks blasts, bullet attacks and ghosts in
 * that order, so what a blast sends already moves in the same frame. Play choices draw from
 * g_randGame, so the order and number of draws must not depend on what is shown.
 */
#include "game/player/ghost.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/statehash_fields.h"
#include "core/window.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/base/matchlink.h"
#include "game/base/gamemsg.h"
#include "game/field/hit.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <new>

GhostCtrlInf* g_ghostCtrl = nullptr;

namespace {

constexpr int kSelectBulletAttack = 4; // the sprite-select entry of the bullet attacks
// Indexed by side.
constexpr int kBlastScripts[2] = {0, 16};
// Indexed by ghost kind 1 to 4; spawnBurst clamps the kind, so the -1 at index 0 is not reached.
constexpr int kGhostScripts[5] = {-1, 19, 22, 25, 28};
// A remainder is added to the minimum, so ghosts fly for 60 to 179 frames and bullet attacks for
// 60 to 159.
constexpr int kGhostFlightMin = 60, kGhostFlightSpread = 120;
constexpr int kAttackFlightMin = 60, kAttackFlightSpread = 100;
constexpr int kGhostLife = 200;
constexpr float kTargetClamp = 140.0f;
// Play frames at which the rewards and the chances grow.
constexpr int kMinute1 = 3600, kMinute2 = 7200, kMinute3 = 10800;
// The ghost limit after each mark of the limit timer.
constexpr int kLimitMarks[3] = {3600, 7200, 10800};
// The limit timer takes two ticks per calc, so at normal speed the limit of 60 comes after about
// 1800 frames of play, not 3600.
constexpr int kLimitValues[3] = {60, 80, 999};

bool dialogueRuns()
{
    return dialogueRunning();
}

int playFrames()
{
    return g_ghostCtrl ? g_ghostCtrl->playTimer.current : 0;
}

PlayerInf* playerOf(int side)
{
    return sideTaskRow(side)->player;
}

ExtraAttackInf* extraOf(int side)
{
    return sideTaskRow(side)->extraAttack;
}

// Ghost combos push the side's extra-attack pressures, each unless its
// lockout runs.
void pushPressures(int side, int n)
{
    // The lockouts are set by ExtraAttackInf::update when it fires, so a combo cannot refill a
    // pressure straight after the attack it caused.
    if (ExtraAttackInf* x = extraOf(side)) {
        if (x->comboLockout == 0)
            x->comboPressure += n;
        if (x->bossLockout == 0)
            x->bossPressure += n;
    }
}

// Walks a list safely, freeing what `finished` reports done; returns how
// many were visited.
template <typename T, typename Update, typename Free>
int32_t walk(ListHeadInf& list, Update update, Free release)
{
    // The result also counts objects that are released during this walk. Releasing unlinks and
    // deletes the current object, so the loop continues from the list's iterator and never reads
    // the object again.
    int32_t n = 0;
    for (auto* o = static_cast<T*>(list.iterFirst()); o; o = static_cast<T*>(list.iterNext())) {
        ++n;
        if (update(*o) != 0)
            release(o);
    }
    list.iterEnd();
    return n;
}

void freeBlast(BlastInf* b)
{
    // destroy comes first because it gives back the sprite and the hit area through ids that are
    // lost with the object.
    b->destroy();
    listUnlink(&b->link);
    delete b;
}

void freeAttack(BulletAttackInf* a)
{
    listUnlink(&a->link);
    delete a;
}

void freeGhost(GhostInf* g)
{
    listUnlink(&g->link);
    // The ghost holds only the id of a sprite made by createSprt, so that sprite is deleted
    // explicitly; a bullet attack has its sprite as a member.
    g->sprite.deleteSprt();
    delete g;
}

// The script number a bullet attack's sprite asks for, by its colour.
int bulletAttackSprite(SprtInf* s, int n)
{
    // Works only while the sprite's owner points to its BulletAttackInf; without an owner the
    // script's own number n is used.
    const auto* a = s ? static_cast<const BulletAttackInf*>(s->owner) : nullptr;
    return a ? bulletColourEntrySprite(bulletTypeRecord(a->type), a->colour, n) : n;
}

// The rewards a and b by game mode and play time.
void rewardValues(int f, int* a, int* b)
{
    GameStatusInf* gs = getGameStatus();
    // Step 0 to 3 picks the table column. In mode 2 the values are taken as they are; otherwise
    // they are multiplied by the stage. Frame 4000 at stage 2 is step 1, so a = 10 * 2 = 20 and b
    // = 2 * 2 = 4. Without a status the stage counts as 0 and both rewards are 0.
    const int step = f < kMinute1 ? 0 : f < kMinute2 ? 1 : f < kMinute3 ? 2 : 3;
    if (gs && gs->getGameMode() == 2) {
        constexpr int va[4] = {0, 30, 110, 200}, vb[4] = {0, 20, 40, 100};
        *a = va[step];
        *b = vb[step];
        return;
    }
    constexpr int va[4] = {5, 10, 20, 50}, vb[4] = {1, 2, 3, 5};
    const int s = gs ? gs->getStage() : 0;
    *a = va[step] * s;
    *b = vb[step] * s;
}

} // namespace

// Field x is measured from the middle of a side's field, and the two middles are at 164 and 476 on
// the screen. The point (10, 100) of side 1 becomes (486, 116).
Vec3Inf ghostScreenPoint(int side, const Vec3Inf& p)
{
    return Vec3Inf{p.x + (side != 0 ? 476.0f : 164.0f), p.y + 16.0f, p.z};
}

// ---- the controller --------------------------------------------------------

GhostCtrlInf::GhostCtrlInf()
{
    blasts.init();
    bulletAttacks.init();
    ghosts.init();
}

GhostCtrlInf* GhostCtrlInf::create()
{
    GhostCtrlInf* g = new (std::nothrow) GhostCtrlInf();
    if (!g)
        return nullptr;
    // Set before the file is loaded. If loading fails, the delete below clears the pointer again
    // through the destructor.
    g_ghostCtrl = g;
    g->ghostFile = loadAnimAnyThread(kGhostFileSlot, "ghost.anm");
    if (!g->ghostFile) {
        logPrintf("%s", kMsgDataBroken);
        delete g;
        return nullptr;
    }
    // Fills the select entry that BulletAttackInf::init names in selectFunc, so a bullet attack's
    // script can pick the sprite for its colour.
    g_sprtSelectFuncs[kSelectBulletAttack] = bulletAttackSprite;
    g->calcNode = newCalcNode(&GhostCtrlInf::calc, kCalcGhost, g);
    g->drawNode = newDrawNode(&GhostCtrlInf::draw, kDrawGhost, g);
    return g;
}

GhostCtrlInf::~GhostCtrlInf()
{
    // The objects go first, each giving back its own sprite or hit area; after that whatever is
    // left of the ghost file's sprites is removed.
    destroyAll();
    if (ghostFile && g_sprtCtrl)
        g_sprtCtrl->deleteSprtsOfGroup(ghostFile);
    if (g_ghostCtrl == this)
        g_ghostCtrl = nullptr;
}

void GhostCtrlInf::destroyAll()
{
    // Each free call unlinks the head it is given, which is what moves these loops on and ends
    // them.
    while (ListLinkInf* l = blasts.head.next)
        freeBlast(static_cast<BlastInf*>(l->node));
    while (ListLinkInf* l = bulletAttacks.head.next)
        freeAttack(static_cast<BulletAttackInf*>(l->node));
    while (ListLinkInf* l = ghosts.head.next)
        freeGhost(static_cast<GhostInf*>(l->node));
}

// Takes one snapshot per frame of the bullets a blast can cancel, and only for sides that have a
// blast, so several blasts share a single pass over the pool. Only types 0 to 3 are listed, so a
// bullet of type 4 or 6, which blasts can send, is left alone. The pointers are meant for this
// frame's blast walk only.
void GhostCtrlInf::gatherBlastTargets()
{
    bool wanted[2] = {false, false};
    for (const ListLinkInf* l = blasts.head.next; l; l = l->next)
        wanted[static_cast<const BlastInf*>(l->node)->side] = true;
    for (int s = 0; s < 2; ++s) {
        std::vector<BlastTargetInf>& out = blastTargets[s];
        out.clear();
        BulletInf* pool = wanted[s] ? sideTaskRow(s)->bullet : nullptr;
        if (!pool)
            continue;
        for (BulletDataInf* b = pool->iterFirst(); b; b = pool->iterNext())
            if (b->state == kBulletFlying && b->type >= 0 && b->type <= 3)
                out.push_back({b, b->pos.x, b->pos.y});
        pool->iterEnd();
    }
}

// Restarts the play time that drives rewards, chances and rank; limitTimer is not touched.
void GhostCtrlInf::enable()
{
    TaskInf::enable();
    timerSet(playTimer, 0);
}

int GhostCtrlInf::calc(void* self)
{
    auto* g = static_cast<GhostCtrlInf*>(self);
    timerTick(g->playTimer);
    const int f = g->playTimer.current;
    if (GameStatusInf* gs = getGameStatus()) {
        // The lower bound of 1 keeps the remainder below from dividing by zero.
        const int interval = clampStatusField(gs->rankInterval, 1, 59940);
        if (f % interval == 0 && !dialogueRuns()) {
            gs->rank = gs->getRank() + 1;
            gs->getRank();
        }
        const int mode = gs->getGameMode();
        // Written again on each frame from 10800 on, so in mode 2 these values replace whatever
        // else was set.
        if (mode == 2 && f >= kMinute3) {
            gs->rankMax = gs->getDifficulty() == 0 ? 100 : 200;
            gs->rankInterval = 240;
        }
        // Happens at frames 59, 119, 179 and so on, and is skipped, not postponed, while a
        // dialogue runs.
        if (mode == 0 && f % 60 == 59 && !dialogueRuns())
            feedStoryOpponent(0, 1);
    }

    // The targets have to be fresh before the blasts run. Blasts then add bullet attacks to the
    // next list, and the walk after this one moves them in the same frame.
    g->gatherBlastTargets();
    g->blastCount = walk<BlastInf>(
        g->blasts, [g](BlastInf& b) { return b.update(g->blastTargets[b.side]); }, freeBlast);
    g->bulletAttackCount = walk<BulletAttackInf>(
        g->bulletAttacks, [](BulletAttackInf& a) { return a.update(); }, freeAttack);
    g->ghostCount = walk<GhostInf>(
        g->ghosts, [](GhostInf& o) { return o.update(); }, freeGhost);
    // The updates above leave the sprite side at whichever side they last used, so it is set back
    // to 0 for what follows.
    setSprtSide(0);

    // Each mark is stepped once, when the count reaches or has passed it.
    while (g->limitSteps < 3 && g->limitTimer.current >= kLimitMarks[g->limitSteps])
        g->ghostLimit = kLimitValues[g->limitSteps++];
    // Two steps per frame of play, whatever is drawn.
    timerTick(g->limitTimer);
    timerTick(g->limitTimer);
    return kChainNext;
}

int GhostCtrlInf::draw(void* self)
{
    auto* g = static_cast<GhostCtrlInf*>(self);
    if (!g_sprtCtrl)
        return kChainNext;
    g_sprtCtrl->setupLayerView(26, 0);
    // Only bullet attacks are drawn here, since their sprites are members. Blasts and ghosts got
    // theirs from the sprite file's createSprt.
    for (ListLinkInf* l = g->bulletAttacks.head.next; l; l = l->next) {
        auto* a = static_cast<BulletAttackInf*>(l->node);
        if (a->spriteStarted)
            g_sprtCtrl->drawSprt(&a->sprite);
    }
    return kChainNext;
}

// Starts a blast of any kind, then rewards the side's player according to the kind. pos must not
// be null. If the blast cannot be allocated, the rewards and the ghost still follow.
void GhostCtrlInf::addGhost(int side, const Vec3Inf* pos, int duration, int hitValue, int kind,
                            int level, float radius)
{
    side = side != 0 ? 1 : 0;
    int a = 0, b = 0;
    rewardValues(playTimer.current, &a, &b);

    auto* blast = new (std::nothrow) BlastInf();
    if (blast) {
        // kind, side and row must be in place before init, which reads them to choose the sprite,
        // the script and the hit controller.
        blast->kind = kind;
        blast->side = side;
        blast->row = sideTaskRow(side);
        blast->link.node = blast;
        listPushBack(blasts, &blast->link);
        blast->init(*pos, duration, hitValue, radius);
    }

    PlayerInf* p = playerOf(side);
    if (!p)
        return;
    ComboCounterInf& combo = p->combo;
    const int c = combo.comboCount;
    switch (kind) {
    case kBlastEnemy:
        // The combo bonus is three points a hit and stops growing at 20 hits: a combo of 12 gives
        // 36 + 40 + a, one of 30 gives 60 + 40 + a.
        combo.addSpiritPoints(std::min(3 * c, 60) + 40 + a, pos);
        if (c >= 10)
            combo.addBurstPoints(30, pos);
        break;
    case kBlastSpirit: {
        combo.addExtraPoints(b + 10 * level + 10, pos);
        combo.addBurstPoints(b + 5, pos);
        combo.addSpiritPoints(std::min(3 * c, 60) + 20 + a, pos);
        // Seven of these pushes make 105, enough for the combo pressure's mark of 100 if little of
        // it has decayed between them.
        if (c >= 5)
            pushPressures(side, 15);
        GhostSpawnInf r{};
        r.side = side;
        r.start = *pos;
        // A first aim point near the top of the rival's field. spawnBurst replaces x for a wolf
        // and both x and y for an otter; an eagle keeps it as drawn here.
        r.target.x = randSignedUnit(g_randGame) * 148.0f;
        r.target.y = randUnit(g_randGame) * 64.0f;
        r.level = level;
        const float dx = p->pos.x - pos->x, dy = p->pos.y - pos->y;
        const float d2 = dx * dx + dy * dy;
        // Compares squared distances to save a square root: up to 68 units from the player gives a
        // wolf, up to 128 an otter, farther away an eagle. A spirit at dx 60, dy 80 is 100 units
        // away and sends an otter.
        r.kind = d2 <= 4624.0f ? kGhostWolf : d2 <= 16384.0f ? kGhostOtter : kGhostEagle;
        spawnBurst(&r);
        break;
    }
    case kBlastBigSpirit:
        combo.addExtraPoints(50, pos);
        combo.addBurstPoints(50, pos);
        if (c >= 5)
            pushPressures(side, 15);
        break;
    default:
        break;
    }
}

// Sends one ghost from a launch record. When the side's count has reached the limit no ghost is
// made and the player gets 100 spirit points instead; with the round over, or without a record,
// nothing happens.
void GhostCtrlInf::spawnBurst(const GhostSpawnInf* record)
{
    if (!record || isRoundOver())
        return;
    const int side = record->side != 0 ? 1 : 0;
    if (spiritCount[side] >= ghostLimit) {
        if (PlayerInf* p = playerOf(side))
            p->combo.addSpiritPoints(100, &record->start);
        return;
    }
    auto* g = new (std::nothrow) GhostInf();
    if (!g)
        return;
    // A copy is needed because addGhost passes a local record, while the ghost uses its target,
    // level and kind on landing.
    g->record = *record;
    g->record.side = side;
    g->side = side;
    g->row = sideTaskRow(side);
    g->link.node = g;
    listPushBack(ghosts, &g->link);
    g->motion.pos = ghostScreenPoint(side, record->start);
    timerSet(g->timer, 0);
    g->flightTime = rand16(g_randGame) % kGhostFlightSpread + kGhostFlightMin;

    // Clamped so that the script table is never read outside 1 to 4. GhostInf::update clamps the
    // stored kind in the same way.
    const int kind = std::clamp(record->kind, 1, 4);
    Vec3Inf& t = g->record.target;
    if (kind == kGhostWolf) {
        const PlayerInf* rival = playerOf(1 - side);
        // A wolf is aimed within 48 units of the place where the rival stands now; the rival can
        // move away during the flight. Without a rival player the middle of the field is used.
        const float x = (rival ? rival->pos.x : 0.0f) + randSignedUnit(g_randGame) * 48.0f;
        t.x = std::clamp(x, -kTargetClamp, kTargetClamp);
    } else if (kind == kGhostOtter) {
        // An otter lands near a side edge, at a height of 16 to 272. x is drawn from -212 to -84,
        // mirrored half of the time and then clamped, so the result lies between 84 and 140 units
        // from the middle.
        t.y = randSignedUnit(g_randGame) * 128.0f + 144.0f;
        t.x = randSignedUnit(g_randGame) * 64.0f - 148.0f;
        if (rand32(g_randGame) % 2 == 0)
            t.x = -t.x;
        t.x = std::clamp(t.x, -kTargetClamp, kTargetClamp);
    }

    // The tangents are drawn whether or not the sprite could be made, so the
    // play generator never depends on the sprite pool.
    const float endSway = randSignedUnit(g_randGame);
    const float startSway = randSignedUnit(g_randGame);
    // From here on only the sprite can be missing: the ghost is already in the list and will still
    // land.
    if (!ghostFile)
        return;
    setSprtSide(side);
    SprtInf* s = nullptr;
    ghostFile->createSprt(&g->sprite, kGhostScripts[kind], nullptr, 0.0f, -1, 0, &s);
    if (!s)
        return;
    // Screen points of the 640 x 480 layout, as the ghost scripts draw them.
    const Vec3Inf from = g->motion.pos;
    s->pos = from;
    // The start tangent points up the screen and the end tangent down, so the ghost rises, arcs
    // across to the rival's half and drops onto its target; the sways bend the path sideways.
    interpStartHermiteVec3(s->posInterp, g->flightTime, from, ghostScreenPoint(1 - side, t),
                           Vec3Inf{startSway * 100.0f, -400.0f, 0.0f},
                           Vec3Inf{endSway * 100.0f, 120.0f, 0.0f});
    s->interpsMayRun = 1;
}

// Both points are field points, from on the sender's side and target on the rival's; init turns
// them into screen points. They are copied, so the caller may pass locals.
void GhostCtrlInf::spawnSpirit(int side, const Vec3Inf* from, const Vec3Inf* target, int type,
                               int colour, float speed)
{
    // While the round is over nothing is sent at all.
    if (!from || !target || isRoundOver())
        return;
    auto* a = new (std::nothrow) BulletAttackInf();
    if (!a)
        return;
    a->side = side != 0 ? 1 : 0;
    a->row = sideTaskRow(a->side);
    a->link.node = a;
    listPushBack(bulletAttacks, &a->link);
    // Called after side and row are set, since init needs them for the screen points and for the
    // bullet file.
    a->init(*from, *target, type, colour, speed);
}

void GhostCtrlInf::hashState(StateHash& h) const
{
    ::hashState(h, limitTimer);
    ::hashState(h, playTimer);
    // Counts, limits and flight data go in, but no sprite fields, so the digest does not depend on
    // whether a sprite could be made. A new field that affects play belongs here too.
    h.add(blastCount);
    h.add(bulletAttackCount);
    h.add(ghostCount);
    h.add(spiritCount[0]);
    h.add(spiritCount[1]);
    h.add(ghostLimit);
    h.add(limitSteps);
    for (const ListLinkInf* l = blasts.head.next; l; l = l->next) {
        const auto* b = static_cast<const BlastInf*>(l->node);
        ::hashState(h, b->timer);
        ::hashState(h, b->centre);
        ::hashState(h, b->radius);
        h.add(b->hitId);
        h.add(b->duration);
        h.add(b->kind);
        h.add(b->side);
    }
    for (const ListLinkInf* l = bulletAttacks.head.next; l; l = l->next) {
        const auto* a = static_cast<const BulletAttackInf*>(l->node);
        ::hashState(h, a->timer);
        h.add(a->flightTime);
        ::hashState(h, a->target);
        ::hashState(h, a->path);
        h.add(a->type);
        h.add(a->colour);
        h.add(a->speed);
        h.add(a->side);
    }
    for (const ListLinkInf* l = ghosts.head.next; l; l = l->next) {
        const auto* g = static_cast<const GhostInf*>(l->node);
        h.add(g->record.side);
        ::hashState(h, g->record.start);
        ::hashState(h, g->record.target);
        h.add(g->record.level);
        h.add(g->record.kind);
        ::hashState(h, g->timer);
        h.add(g->flightTime);
        h.add(g->side);
    }
}

// ---- blasts ----------------------------------------------------------------

void BlastInf::init(const Vec3Inf& pos, int d, int hitValue, float r)
{
    centre = pos;
    timerSet(timer, 0);
    duration = d;
    SprtGroupInf* file = g_ghostCtrl ? g_ghostCtrl->ghostFile : nullptr;
    // A return blast has no sprite but still gets its hit area and cancels bullets.
    if (kind != kBlastReturn && file) {
        setSprtSide(side);
        SprtInf* s = nullptr;
        file->createSprt(&sprite, kBlastScripts[side], &centre.x, 0.0f, -1, 0, &s);
        if (s) {
            interpStartVec2(s->scaleInterp, duration, kEaseOut3, s->scale, Vec2Inf{r, r});
            s->interpsMayRun = 1;
        }
    }
    if (HitCtrlInf* h = row ? row->hitCtrl : nullptr) {
        // The area starts with radius 1, as the interpolation below does, and update copies the
        // growing radius into it.
        h->addCircleHit(&hitId, 1.0f, centre, 0.0f, duration, hitValue);
        if (HitInf* area = h->findHit(hitId))
            area->kind |= kHitMarksEnemy;
    }
    interpStart(radius, duration, kEaseOut3, 1.0f, r);
}

int BlastInf::update(const std::vector<BlastTargetInf>& targets)
{
    // Tells the sprite's script to close ten frames before the blast ends. A blast shorter than
    // that never meets this condition.
    if (timer.current == duration - 10)
        sprite.interrupt1();
    if (timer.current >= duration)
        return 1;
    const float r = interpStep(radius);
    HitCtrlInf* hits = row ? row->hitCtrl : nullptr;
    // Looked up by id on each frame instead of keeping a pointer, because the hit area may be gone
    // before the blast is.
    if (HitInf* area = hits ? hits->findHit(hitId) : nullptr)
        area->radius = r;

    PlayerInf* p = row ? row->player : nullptr;
    {
        // Squared so that no root is needed, with one unit of margin. At r = 31 the reach is 1024,
        // so a bullet at dx 20, dy 24 (976) is taken.
        const float reach = (r + 1.0f) * (r + 1.0f);
        const int f = playFrames();
        for (const BlastTargetInf& t : targets) {
            const float dx = t.x - centre.x, dy = t.y - centre.y;
            if (dx * dx + dy * dy > reach)
                continue;
            BulletDataInf* b = t.bullet;
            // An earlier blast of this frame may have taken it already.
            if (b->state != kBulletFlying)
                continue;
            // The bullet's place, type, colour and speed are still read below, so this relies on
            // cancel leaving them in the record.
            b->cancel(0);
            Vec3Inf target{};
            // The new bullet will appear within 16 units of the same x on the rival's field, in
            // its top 32 units.
            target.x = b->pos.x + randSignedUnit(g_randGame) * 16.0f;
            target.y = randUnit(g_randGame) * 32.0f;
            int type = b->type;
            if (kind == kBlastReturn) {
                type = 6;
            } else if (f >= kMinute1) {
                // The draw is 0 to 9, so type 4 comes in one case of ten from frame 3600, two from
                // 7200 and three from 10800.
                const int from = f >= kMinute3 ? 7 : f >= kMinute2 ? 8 : 9;
                if (static_cast<int>(rand32(g_randGame) % 10) >= from)
                    type = 4;
            }
            if (g_ghostCtrl)
                g_ghostCtrl->spawnSpirit(side, &b->pos, &target, type, b->colour,
                                         b->baseSpeed + 0.5f);
            if (p) {
                // The hit is added first, so this very bullet can bring the combo to the 10 that
                // pushes the pressures.
                p->combo.addHit(0);
                p->combo.addSpiritPoints(30, &centre);
                p->combo.addExtraPoints(1, &centre);
                if (p->combo.comboCount >= 10)
                    pushPressures(side, 1);
            }
        }
    }
    timerTick(timer);
    return 0;
}

void BlastInf::destroy()
{
    sprite.deleteSprt();
    HitCtrlInf* hits = row ? row->hitCtrl : nullptr;
    // The area may already be gone, so it is released only if its id is still found; clearing
    // hitId afterwards keeps the blast from naming an old area.
    if (HitInf* area = hits ? hits->findHit(hitId) : nullptr)
        area->release();
    hitId = 0;
}

// ---- bullet attacks --------------------------------------------------------

void BulletAttackInf::init(const Vec3Inf& from, const Vec3Inf& to, int t, int c, float s)
{
    timerSet(timer, 0);
    // The flight time and both sways are drawn before anything is asked of the sprite file, so a
    // missing file does not shift the random sequence.
    flightTime = rand16(g_randGame) % kAttackFlightSpread + kAttackFlightMin;
    const float ds = g_displayScale;
    // The flight runs in the 640x480 screen's units whatever the display
    // scale, so that play never depends on the screen mode; only the sprite's
    // place is scaled.
    const Vec3Inf start = ghostScreenPoint(side, from);
    end = ghostScreenPoint(1 - side, to);
    target = to;
    const float startSway = randSignedUnit(g_randGame);
    const float endSway = randSignedUnit(g_randGame);
    interpStartHermiteVec3(path, flightTime, start, end, Vec3Inf{startSway * 100.0f, -400.0f, 0.0f},
                           Vec3Inf{endSway * 100.0f, 100.0f, 0.0f});
    current = start;
    type = t;
    colour = c;
    // BlastInf::update passes the cancelled bullet's speed plus 0.5; the cap keeps bullets that
    // are sent back and forth from getting faster without end.
    speed = std::min(s, kMaxSpeed);

    BulletInf* pool = row ? row->bullet : nullptr;
    SprtGroupInf* file = pool ? pool->bulletFile : nullptr;
    const int script = bulletTypeScript(type);
    sprite.freeExtra();
    sprite.zeroAll();
    sprite.initDefaults();
    // Without a file or script the attack is only invisible: it still flies and shoots on landing.
    spriteStarted = file && script >= 0;
    if (!spriteStarted)
        return;
    // bulletAttackSprite finds the attack through owner, so both fields are set before startSprt
    // and again after it; without them the colour would be ignored.
    sprite.owner = this;
    sprite.selectFunc = kSelectBulletAttack;
    file->startSprt(&sprite, script);
    sprite.owner = this;
    sprite.selectFunc = kSelectBulletAttack;
    sprite.originMode = 0; // screen points, not field points
    sprite.entityPos = Vec3Inf{current.x * ds, current.y * ds, current.z};
    sprite.scale = Vec2Inf{kSpriteScale * ds, kSpriteScale * ds};
    sprite.scaleChanged = 1;
    sprite.color = 0x808080FFu; // bytes FF 80 80 80
}

// Flies along the path until flightTime, then shoots one bullet on the rival's field and reports
// itself done. It is also done, without shooting, if the sprite's script ends in flight, the round
// is over or the rival has no bullet pool.
int BulletAttackInf::update()
{
    if (timer.current < flightTime) {
        current = interpStep(path);
        if (spriteStarted) {
            const float ds = g_displayScale;
            sprite.entityPos = Vec3Inf{current.x * ds, current.y * ds, current.z};
            if (sprite.update() != 0)
                return 1;
            // Set again after the sprite's own update, so the script cannot keep a different size.
            // The colour's top byte is fixed in the same way, while its lower three bytes stay as
            // the script left them.
            sprite.scale = Vec2Inf{kSpriteScale * ds, kSpriteScale * ds};
            sprite.scaleChanged = 1;
            sprite.color = (sprite.color & 0x00FFFFFFu) | 0xC0000000u;
        }
        timerTick(timer);
        return 0;
    }
    if (isRoundOver())
        return 1;
    const int rival = 1 - side;
    BulletInf* pool = sideTaskRow(rival)->bullet;
    if (!pool)
        return 1;
    GameStatusInf* gs = getGameStatus();
    const int rank = gs ? gs->getRank() : 0;
    BulletShooter e;
    e.clear();
    e.type = static_cast<int16_t>(type);
    e.colour = static_cast<int16_t>(colour);
    e.x = target.x;
    e.y = target.y;
    e.z = target.z;
    // Downwards, leaning towards the middle of the field.
    float angle = kPi / 2.0f;
    // Screen y grows downwards, so 90 degrees is straight down and a smaller angle leans right. In
    // the middle band the bullet leans up to 30 degrees either way. At x = -100 it gets 60 to 90
    // degrees and heads right, at x = 100 it gets 90 to 120 and heads left.
    if (target.x > -64.0f && target.x < 64.0f)
        angle += randSignedUnit(g_randGame) * kPi / 6.0f;
    else if (target.x <= -64.0f)
        angle -= randUnit(g_randGame) * kPi / 6.0f;
    else
        angle += randUnit(g_randGame) * kPi / 6.0f;
    e.angle1 = angle;
    e.angle2 = 0.0f;
    // Rank adds a hundredth per point: speed 2 at rank 40 gives 2.4 to 2.6. This comes on top of
    // the cap from init.
    e.speed1 = randUnit(g_randGame) * 0.2f + speed + static_cast<float>(rank) * 0.01f;
    e.speed2 = 1.0f;
    e.countPerLayer = 1;
    e.layerCount = 1;
    e.aimMode = 1;
    e.flags &= ~kShooterPlaysSound;
    e.shotSound = -1;
    e.slowAllowed = 1;
    // The bullet belongs to the receiver, so the sprite side is switched before shoot.
    setSprtSide(rival);
    pool->shoot(&e);
    return 1;
}

// ---- ghosts ----------------------------------------------------------------

int GhostInf::update()
{
    timerTick(timer);
    // Ticked before the test and still flying at equality, so a flight time of 60 lands on the
    // 61st update at normal speed.
    if (timer.current <= flightTime)
        return 0;
    if (isRoundOver())
        return 1;
    const int rival = 1 - side;
    EnemyCtrlInf* m = sideTaskRow(rival)->enemyCtrl;
    if (!m)
        return 1;
    EnemyParamInf block;
    block.clear();
    // The target is a field point and goes in unchanged; only the flight used screen points.
    block.pos = record.target;
    block.life = kGhostLife;
    const int l = record.level + 1;
    int32_t w8 = l, w9 = 0;
    const char* sub = "GhostPure";
    const int kind = std::clamp(record.kind, 1, 4);
    if (kind != kGhostPure) {
        const SideStatusInf* sender = sideTaskRow(side)->status;
        const SideStatusInf* receiver = sideTaskRow(rival)->status;
        // Read on landing and not at launch, so a boost or weakening that changes during the
        // flight still counts. The arrays are indexed by kind - 2, so their order has to match the
        // kinds 2, 3 and 4.
        const uint8_t boosts[3] = {sender ? sender->wolfBoost : uint8_t(0),
                                   sender ? sender->otterBoost : uint8_t(0),
                                   sender ? sender->eagleBoost : uint8_t(0)};
        const uint8_t weakens[3] = {receiver ? receiver->wolfWeaken : uint8_t(0),
                                    receiver ? receiver->otterWeaken : uint8_t(0),
                                    receiver ? receiver->eagleWeaken : uint8_t(0)};
        const bool boosted = boosts[kind - 2] != 0;
        if (boosted) {
            w8 = l + 1;
            w9 = 1;
        }
        // Weakening overrides the mark of a boost but not its level. With a record level of 2, l
        // is 3: boosted gives words 4 and 1, weakened 2 and 2, both together 3 and 2. The floor
        // keeps the level word from going below 0.
        if (weakens[kind - 2] != 0) {
            w9 = 2;
            w8 = std::max(boosted ? l : l - 1, 0);
        }
        // An otter's sub depends on where it lands: left of the middle takes the R sub, the middle
        // or right of it the L sub.
        sub = kind == kGhostWolf    ? "GhostWolf"
              : kind == kGhostEagle ? "GhostEagle"
              : record.target.x < 0 ? "GhostOtterR"
                                    : "GhostOtterL";
    }
    // Word 8 carries the adjusted level, word 9 is 0 for plain, 1 for boosted and 2 for weakened,
    // and word 10 keeps the level before any change.
    setLaunchWord(block, 8, w8);
    setLaunchWord(block, 9, w9);
    setLaunchWord(block, 10, l);
    setSprtSide(rival);
    m->createEnemy(sub, &block);
    return 1;
}
