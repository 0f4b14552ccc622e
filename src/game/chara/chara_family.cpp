/*
 * Supplies the shared parts of the characters' powers: launch-block access, hit and cancel
 * helpers, the phases of a bomb, flights, and the controllers that launch them. A controller pays
 * from its point bank, fills a launch block and hands it to launch(). The flight copies the
 * landing data, follows a curve in screen points and at its end creates an enemy on the rival's
 * side. Ring bombs and circle auras step an eased radius once per frame and reuse it for sprite
 * and collision. Random draws share one generator, so their order affects the results that follow.
 */
#include "game/chara/chara_family.h"

#include "core/frameorder.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/statehash_fields.h"
#include "core/timer.h"
#include "core/window.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/bullet.h"
#include "game/field/hit.h"
#include "game/field/laser.h"
#include "game/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace chara {

namespace {

// startRing() plays this sound and CharaBombInf::update() stops it by the same number; a bomb that
// played another one would not have it stopped there.
constexpr int kSoundBombLoop = 49;
constexpr int kSoundBombEnd = 44;
constexpr int kShakeFrames = 15;
constexpr int kShakeAmplitude = 6;
constexpr int kFlightAlpha = 192;
constexpr float kFlightScale = 0.8f;
// The sprite-select entry of the flights shown as a bullet type: sprite i of
// the script becomes entry 5 x colour + i of the type's sprite list.
constexpr int kSelectFlightBullet = 5;
constexpr int kRivalFlightFile = 3; // of the rival's enemy manager

// Gets the flight back from s->owner, so that pointer must be an ExtraAttackBaseInf. Without an
// owner the sprite number passes through unchanged.
int flightBulletSprite(SprtInf* s, int n)
{
    const auto* o = s ? static_cast<const ExtraAttackBaseInf*>(s->owner) : nullptr;
    if (!o)
        return n;
    const int type = launchWord(o->params, kLaunchTypeWord);
    const int colour = launchWord(o->params, kLaunchColourWord);
    return bulletColourEntrySprite(bulletTypeRecord(type), colour, n);
}

Vec3Inf displayPointOf(const Vec3Inf& p)
{
    const float ds = g_displayScale;
    return Vec3Inf{p.x * ds, p.y * ds, p.z};
}

SideStatusInf* statusOf(int side)
{
    return sideTaskRow(side)->status;
}

} // namespace

// Launch words are 32-bit integers, and a float travels in one as its raw bits: 1.0 is the word
// 0x3F800000. A numeric cast would read that word as 1065353216.
float launchFloat(const EnemyParamInf& block, int word)
{
    const int32_t bits = launchWord(block, word);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void setLaunchFloat(EnemyParamInf& block, int word, float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    setLaunchWord(block, word, bits);
}

int byDifficulty(const int (&table)[4])
{
    GameStatusInf* gs = getGameStatus();
    const int d = gs ? gs->getDifficulty() : 0;
    // A difficulty outside 0 to 3 uses the nearest end of the table, and entry 0 serves when there
    // is no game status.
    return table[std::clamp(d, 0, 3)];
}

PlayerInf* playerOf(int side)
{
    return sideTaskRow(side)->player;
}

int sidePan(int side)
{
    return side != 0 ? 520 : -520;
}

Vec3Inf screenPointOf(int side, const Vec3Inf& p)
{
    // x 0 of a field lies at 164 for side 0 and at 476 for side 1. The point (100, 200) becomes
    // (264, 216) or (576, 216); z is dropped.
    return Vec3Inf{p.x + (side != 0 ? 476.0f : 164.0f), p.y + 16.0f, 0.0f};
}

int sizePercent(int side)
{
    SideStatusInf* st = statusOf(side);
    // A missing status record counts as 100 percent, which leaves sizes unscaled.
    return st ? clampStatusField(st->rateB, 0, 200) : 100;
}

int durationPercent(int side)
{
    SideStatusInf* st = statusOf(side);
    return st ? clampStatusField(st->rateC, 0, 200) : 100;
}

int capacityDuration(int side)
{
    SideStatusInf* st = statusOf(side);
    const int g = st ? st->getGaugeMax() : 0;
    // The floor of 120 decides for gauge maximums below 1800 and is applied before the percentage.
    // A maximum of 2500 gives 30 + 125 = 155 frames, and 77 at 50 percent, since the division
    // drops the fraction. At 0 percent the duration is 0.
    return std::max(30 + g / 20, 120) * durationPercent(side) / 100;
}

// Leaves *out untouched when the player or its sprite file is missing, so a caller replacing a
// sprite must delete the old one itself.
void createPlayerSprite(SprtID* out, int side, int script, const Vec3Inf* pos)
{
    PlayerInf* p = playerOf(side);
    if (!p || !p->mainSprites)
        return;
    setSprtSide(side);
    p->mainSprites->createSprt(out, script, pos ? &pos->x : nullptr, 0.0f, -1, 0, nullptr);
}

void addCircleArea(int side, const Vec3Inf& pos, float radius, float radiusChange, int lifetime,
                   int power, bool reports)
{
    HitCtrlInf* h = sideTaskRow(side)->hitCtrl;
    if (!h)
        return;
    // addCircleHit() hands back the new area's id through this variable, which lets the flag be
    // set on the area afterwards. With `reports` false the area stays as it was created.
    int32_t id = 0;
    h->addCircleHit(&id, radius, pos, radiusChange, lifetime, power);
    // The id names the side whose manager holds the area.
    if (HitCtrlInf* owner = sideTaskRow((id >> 16) & 1)->hitCtrl; reports && owner)
        if (HitInf* a = owner->findHit(id))
            a->kind |= kHitReportsHit;
}

void addBoxArea(int side, const Vec3Inf& pos, float width, float height, float angle, int lifetime,
                int power, bool reports)
{
    HitCtrlInf* h = sideTaskRow(side)->hitCtrl;
    if (!h)
        return;
    int32_t id = 0;
    // The position stands between width and height in this call. Both are floats, so a swapped
    // pair would compile unnoticed.
    h->addBoxHit(&id, width, pos, height, angle, lifetime, power);
    if (HitCtrlInf* owner = sideTaskRow((id >> 16) & 1)->hitCtrl; reports && owner)
        if (HitInf* a = owner->findHit(id))
            a->kind |= kHitReportsHit;
}

void addEllipseArea(int side, const Vec3Inf& pos, float rx, float ry, float angle, bool reports)
{
    HitCtrlInf* h = sideTaskRow(side)->hitCtrl;
    if (!h)
        return;
    int32_t id = 0;
    h->addEllipseHit(&id, rx, pos, ry, angle);
    if (HitCtrlInf* owner = sideTaskRow((id >> 16) & 1)->hitCtrl; reports && owner)
        if (HitInf* a = owner->findHit(id))
            a->kind |= kHitReportsHit;
}

void cancelEllipse(int side, const Vec3Inf& centre, float rx, float ry, float angle)
{
    // Bullets and lasers have separate managers, tested on their own, so a side that lacks one
    // still cancels through the other.
    SideTaskRow* r = sideTaskRow(side);
    if (r->bullet)
        r->bullet->cancelInEllipse(&centre, rx, ry, angle, 0, 99999, 0);
    if (r->laser)
        r->laser->cancelInEllipse(&centre, rx, ry, angle);
}

void cancelCircle(int side, const Vec3Inf& pos, float radius)
{
    SideTaskRow* r = sideTaskRow(side);
    if (r->bullet)
        r->bullet->cancelInCircle(&pos, radius, 0, 99999, 0);
    if (r->laser)
        r->laser->cancelInCircle(&pos, radius, 1);
}

void cancelRect(int side, const Vec3Inf& centre, float width, float height, float angle)
{
    SideTaskRow* r = sideTaskRow(side);
    if (r->bullet)
        r->bullet->cancelInRect(&centre, width, height, angle, 0, 0);
    const Vec3Inf size{width, height, 0.0f};
    if (r->laser)
        r->laser->cancelInRect(&centre, &size, angle);
}

bool circleTouchesPoint(const Vec3Inf& c, float r, const Vec3Inf& p, float q)
{
    const float dx = c.x - p.x, dy = c.y - p.y;
    // Comparing squares avoids a root. Radii 3 and 2 at distance 5 give 25 >= 25, so circles that
    // just touch count as a hit.
    return (q + r) * (q + r) >= dx * dx + dy * dy;
}

bool circleTouchesRect(const Vec3Inf& c, float r, const Vec3Inf& p, float angle, float length,
                       float width)
{
    const float dx = c.x - p.x, dy = c.y - p.y;
    const float cs = std::cos(angle), sn = std::sin(angle);
    // The offset is turned into the rectangle's own axes, so the tests below need no angle.
    const float u = dx * cs + dy * sn;  // along
    const float v = -dx * sn + dy * cs; // across
    const float hl = length / 2.0f, hw = width / 2.0f;
    // True when the centre lies in the rectangle lengthened or widened by r. For a 20 x 10
    // rectangle and r 3, the offset (12, 0) passes the first part: 13 >= 12 and 5 >= 0.
    if ((hl + r >= std::fabs(u) && hw >= std::fabs(v)) ||
        (hl >= std::fabs(u) && r + hw >= std::fabs(v)))
        return true;
    for (float su : {-1.0f, 1.0f})
        for (float sv : {-1.0f, 1.0f}) {
            // Beyond a corner, the distance to that corner decides. With the same numbers, (12, 7)
            // fails both parts above but lies 2 and 2 from the corner (10, 5): 9 > 8, a hit.
            // Equality does not pass this test.
            const float a = v - sv * hw, b = u - su * hl;
            if (r * r > a * a + b * b)
                return true;
        }
    return false;
}

// ---- the bomb frame -------------------------------------------------------------

int CharaBombInf::update()
{
    // The timer divides the bomb into three phases: work() below `duration`, a one-time ending,
    // then a tail of kTailFrames. The capacity drains in all of them, and 1 is returned once the
    // tail is over.
    timerTick(timer);
    drainCapacity();
    if (timer.current < duration) {
        work();
        return 0;
    }
    if (!endDone) {
        // Tail frames come back to this test; without the flag the shake and the closing sound
        // would start again on each of them.
        endDone = 1;
        sprites[1].interrupt1();
        sprites[0].interrupt1();
        ScreenInf::create(kScreenShake, kShakeFrames, kShakeAmplitude, kShakeAmplitude, 0,
                          kDrawFadeTop, side);
        g_soundCtrl.stopSE(kSoundBombLoop);
        g_soundCtrl.playSE(kSoundBombEnd, 0);
    }
    if (timer.current < duration + kTailFrames)
        return 0;
    if (SideStatusInf* st = statusOf(side)) {
        // Whatever the drain left, the gauge maximum finishes at gaugeLevel1, limited to 0 to
        // 2500.
        const int base = clampStatusField(st->gaugeLevel1, 0, 2500);
        clampStatusField(st->gaugeMax, 0, 2500);
        st->gaugeMax = base;
    }
    return 1;
}

void CharaBombInf::hashExtra(StateHash& h) const
{
    h.add(endDone);
}

// ---- the flight -------------------------------------------------------------------

Vec3Inf CharaFlightInf::endPoint() const
{
    Vec3Inf v;
    // init() stored the end point in the first three work words as raw float bits.
    std::memcpy(&v.x, &work[0], 4);
    std::memcpy(&v.y, &work[1], 4);
    std::memcpy(&v.z, &work[2], 4);
    return v;
}

int CharaFlightInf::init(const EnemyParamInf* block)
{
    ExtraAttackBaseInf::init(block);
    const FlightLook& l = *look;
    // Gives durationBase to durationBase + durationSpread - 1 frames: a base of 60 and a spread of
    // 10 give 60 to 69. The spread is a divisor and must not be 0.
    flightDuration = rand16(g_randGame) % l.durationSpread + l.durationBase;
    for (int i = 0; i < 3; ++i)
        work[3 + i] = launchWord(params, 3 + i);
    const Vec3Inf start = screenPointOf(side, params.pos);
    // The curve runs from the owner's field to the rival's in screen points. Launch words 3 and 4
    // keep the same landing point in field coordinates, which land() uses.
    const Vec3Inf end =
        screenPointOf(1 - side, Vec3Inf{launchFloat(params, 3), launchFloat(params, 4), 0.0f});
    std::memcpy(&work[0], &end.x, 4);
    std::memcpy(&work[1], &end.y, 4);
    std::memcpy(&work[2], &end.z, 4);
    motion.pos = start;
    // Both draws are taken even when the block brings its own tangents.
    const float r1 = randSignedUnit(g_randGame);
    const float r2 = randSignedUnit(g_randGame);
    // The random factor bends the path sideways alone: a tangent x of 100 becomes -100 to 100,
    // while y and z are used as given.
    Vec3Inf t0{l.startTangent.x * r1, l.startTangent.y, l.startTangent.z};
    Vec3Inf t1{l.endTangent.x * r2, l.endTangent.y, l.endTangent.z};
    // A non-zero tangents word means that words 6 to 8 hold the start tangent and 9 to 11 the end
    // tangent, as float bits.
    if (launchWord(params, kLaunchTangentsWord) != 0) {
        t0 = Vec3Inf{launchFloat(params, 6), launchFloat(params, 7), launchFloat(params, 8)};
        t1 = Vec3Inf{launchFloat(params, 9), launchFloat(params, 10), launchFloat(params, 11)};
    }
    // The curve gets the same frame count that update() tests the timer against, so it arrives as
    // the flight lands. bindSprite() comes after because it reads motion.pos and the launch words.
    interpStartHermiteVec3(interp, flightDuration, start, end, t0, t1);
    bindSprite();
    return 0;
}

// Chooses the sprite file and script by look->source; a missing manager leaves the file null. The
// sprite is reset before that is judged, so an unbound flight keeps no earlier sprite state.
void CharaFlightInf::bindSprite()
{
    const FlightLook& l = *look;
    SprtGroupInf* file = nullptr;
    int script = l.script;
    int select = 0;
    switch (l.source) {
    case FlightLook::kBulletScript:
        file = row && row->bullet ? row->bullet->bulletFile : nullptr;
        break;
    case FlightLook::kBulletType: {
        file = row && row->bullet ? row->bullet->bulletFile : nullptr;
        const int type = launchWord(params, kLaunchTypeWord);
        // A type or colour outside the table and its lists has no look.
        script =
            isBulletLook(type, launchWord(params, kLaunchColourWord)) ? bulletTypeScript(type) : -1;
        select = kSelectFlightBullet;
        // Registered before the sprite is started, so the entry that selectFunc names is already
        // filled.
        g_sprtSelectFuncs[kSelectFlightBullet] = flightBulletSprite;
        break;
    }
    case FlightLook::kRivalFile3:
        if (EnemyCtrlInf* m = sideTaskRow(1 - side)->enemyCtrl)
            file = m->getAnmGroup(kRivalFlightFile);
        break;
    }
    sprite.freeExtra();
    sprite.zeroAll();
    sprite.initDefaults();
    // Without its file or script the flight goes on unseen and still lands.
    spriteBound = file && file->ready() && file->hasScript(script);
    if (!spriteBound)
        return;
    // Both fields are written before and after startSprt(): the select function can find the
    // flight if it is called during the start, and the values hold afterwards whatever the call
    // did to them.
    sprite.owner = this;
    sprite.selectFunc = select;
    file->startSprt(&sprite, script);
    sprite.owner = this;
    sprite.selectFunc = select;
    sprite.originMode = 0; // screen points, not field points
    const float ds = g_displayScale;
    sprite.entityPos = displayPointOf(motion.pos);
    sprite.scale = Vec2Inf{kFlightScale * ds, kFlightScale * ds};
    sprite.scaleChanged = 1;
    sprite.color = 0x808080FFu; // bytes FF 80 80 80
}

int CharaFlightInf::update()
{
    motion.pos = interpStep(interp);
    if (timer.current < flightDuration) {
        if (spriteBound) {
            sprite.entityPos = displayPointOf(motion.pos);
            // A script that ends ends the flight, with nothing left behind.
            if (sprite.update() != 0)
                return 1;
            if (look->forceLook) {
                const float ds = g_displayScale;
                // Applied after sprite.update(), so this look wins over what the script set. The
                // top byte alone changes: 0x808080FF becomes 0xC08080FF.
                sprite.color = (sprite.color & 0x00FFFFFFu) | (uint32_t{kFlightAlpha} << 24);
                sprite.scale = Vec2Inf{kFlightScale * ds, kFlightScale * ds};
                sprite.scaleChanged = 1;
            }
        }
        timerTick(timer);
        return 0;
    }
    // Reached by time alone: a flight whose script ended early has already returned above and
    // creates no enemy.
    land();
    return 1;
}

bool CharaFlightInf::land()
{
    // When the round is over there is neither sound nor enemy, but update() still ends the flight.
    if (isRoundOver())
        return false;
    const int rival = 1 - side;
    setSprtSide(rival);
    // A negative landSound means silence. Otherwise the pan is that of the rival's side, where the
    // enemy appears.
    if (look->landSound >= 0)
        g_soundCtrl.playSE(look->landSound, sidePan(rival));
    if (EnemyCtrlInf* m = sideTaskRow(rival)->enemyCtrl) {
        EnemyParamInf b;
        b.clear();
        // The enemy gets the field coordinates of the launch block; motion.pos holds a screen
        // point and would place it wrongly.
        b.pos = Vec3Inf{launchFloat(params, 3), launchFloat(params, 4), launchFloat(params, 5)};
        b.life = look->landLife;
        m->createEnemy(look->landSub, &b);
    }
    return true;
}

void CharaFlightInf::drawOnScreen()
{
    if (spriteBound && g_sprtCtrl)
        g_sprtCtrl->drawSprt(&sprite);
}

void CharaFlightInf::hashExtra(StateHash& h) const
{
    h.add(spriteBound);
}

CharaFlightInf* newFlight(const FlightLook& look, const EnemyParamInf* block,
                          ExtraAttackCharaBaseInf& owner)
{
    return newFlightOf<CharaFlightInf>(look, block, owner);
}

// ---- the controllers ----------------------------------------------------------

void FlightControllerInf::runPointBank(const int (&thresholds)[4])
{
    ExtraAttackInf* t = task();
    if (!t)
        return;
    const int cost = byDifficulty(thresholds);
    // With a cost of 90 and 200 banked points the loop launches twice and keeps 20, provided the
    // object limit allows it.
    while (t->pointBank >= cost) {
        // Paid before the limit is tested, so at the limit one cost goes per call: 200 becomes
        // 110, and 20 on the next call.
        t->pointBank -= cost;
        // At the limit the points are spent all the same.
        if (t->objectCount >= t->objectLimit)
            break;
        ++t->objectCount;
        EnemyParamInf b;
        b.clear();
        b.pos = t->pointOrigin;
        setLaunchWord(b, kLaunchSideWord, side);
        // The landing words must be filled before launch(), because a flight copies them in its
        // init(). launched() runs afterwards whatever launch() returned.
        placeLanding(b);
        if (t->controller)
            t->controller->launch(&b);
        launched();
    }
}

bool FlightControllerInf::runSkillTimer(int pattern, int fireBelow, int stopAbove, bool onlyFirst)
{
    const int t = skillTimer.current;
    // A negative timer is idle. The pattern receives the value from before the tick: with
    // fireBelow 50, stopAbove 60 and steps of one it fires for 0 to 49, waits, and at 61 returns
    // to -1 with a single true. The timer runs on even without a player to fire.
    if (t < 0)
        return false;
    if (onlyFirst ? t == 0 : t < fireBelow)
        if (PlayerInf* p = playerOf(side))
            p->shots.fire(t, 0, pattern);
    timerTick(skillTimer);
    if (skillTimer.current <= stopAbove)
        return false;
    timerSet(skillTimer, -1);
    return true;
}

int BusyControllerInf::setTarget(const Vec3Inf* pos)
{
    // A running skill keeps its timer and pattern, so the request is dropped. Otherwise timer 0
    // starts pattern 10 from its beginning, and a null position keeps the previous target.
    if (skillBusy != 0)
        return 0;
    timerSet(skillTimer, 0);
    if (pos)
        targetPoint = *pos;
    skillState = 10;
    return 0;
}

void BusyControllerInf::runBusyTimer(int releaseBelow, int releaseStop, int skillBelow,
                                     int skillStop)
{
    // A skillBusy of 1 selects the skill's limits, another value the release's. Clearing it when
    // the timer ends lets setTarget() accept requests again.
    const bool skill = skillBusy == 1;
    if (runSkillTimer(skillState, skill ? skillBelow : releaseBelow,
                      skill ? skillStop : releaseStop))
        skillBusy = 0;
}

void BusyControllerInf::hashExtra(StateHash& h) const
{
    h.add(skillState);
    h.add(skillBusy);
    h.add(launchCount);
}

// ---- the shared bodies of 03, 07 and later --------------------------------------

void EXOskelInf::hashExtra(StateHash& h) const
{
    BusyControllerInf::hashExtra(h);
    hashState(h, powerUpTimer);
}

void EXOskelExtraInf::hashExtra(StateHash& h) const
{
    CharaFlightInf::hashExtra(h);
    h.add(spare);
}

EXHalvikExtraInf::~EXHalvikExtraInf()
{
    // Also when the round ended the flight or every object was destroyed:
    // a pooled sprite left behind would live until its script ended.
    pooledSprite.deleteSprt();
}

void EXHalvikExtraInf::bindSprite()
{
    sprite.freeExtra();
    sprite.zeroAll();
    sprite.initDefaults();
    sprite.owner = this;
    // The flight's own sprite is reset but stays unbound, so CharaFlightInf::drawOnScreen() draws
    // nothing for it; the pooled sprite is the visible one.
    spriteBound = false;
    EnemyCtrlInf* m = sideTaskRow(1 - side)->enemyCtrl;
    SprtGroupInf* file = m ? m->getAnmGroup(kRivalFlightFile) : nullptr;
    // Without its file or script the flight goes on unseen and still lands.
    if (!file || !file->ready() || !file->hasScript(look->script))
        return;
    // In the rival's list: the rival's manager owns the file.
    setSprtSide(1 - side);
    const Vec3Inf at = displayPointOf(motion.pos);
    file->createSprt(&pooledSprite, look->script, &at.x, 0.0f, -1, 0, nullptr);
}

// Unlike the base flight, this one does not test for the end of the script: it flies its full time
// and then lands.
int EXHalvikExtraInf::update()
{
    motion.pos = interpStep(interp);
    if (timer.current < flightDuration) {
        pooledSprite.setEntityPos(displayPointOf(motion.pos));
        timerTick(timer);
        return 0;
    }
    land();
    pooledSprite.deleteSprt();
    return 1;
}

// ---- the landings, rings and circles of 04 to 06 ---------------------------------

void placeNearTop(EnemyParamInf& b)
{
    // The draw for y comes before the draw for x; swapping them would change both values for the
    // same random sequence. x spans -160 to 160 and y 0 to 60.
    const float r = randUnit(g_randGame);
    const float s = randSignedUnit(g_randGame);
    setLaunchFloat(b, 3, 160.0f * s);
    setLaunchFloat(b, 4, 60.0f * r);
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

void launchInBand(const FlightLook& look, const EnemyParamInf* block,
                  ExtraAttackCharaBaseInf& owner, float top, float depth)
{
    // The landing words are written through the const pointer, so the caller's own block changes.
    // It must not be null or an object defined const.
    auto* b = const_cast<EnemyParamInf*>(block);
    const float s = randSignedUnit(g_randGame);
    const float r = randUnit(g_randGame);
    setLaunchFloat(*b, 3, 120.0f * s);
    // A top of 120 and a depth of 180 with a draw of 0.5 give y 210.
    setLaunchFloat(*b, 4, depth * r + top);
    newFlight(look, b, owner);
}

void RingBombInf::startRing(int glowScript, int ringScript)
{
    g_soundCtrl.playSE(kSoundBombLoop, 0);
    createPlayerSprite(&sprites[1], side, glowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, ringScript, nullptr);
    // Set before the two growths below, which are timed with it, so the ring keeps growing through
    // the whole work phase.
    duration = capacityDuration(side);
    SideStatusInf* st = row->status;
    // The gauge maximum is read once, so the drain during the bomb does not shrink the ring. 2500
    // leads to radius 130 and thickness 26; 0, or no status record, to 80 and 16.
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    interpStart(radiusInterp, duration, kEaseOut2, 1.0f, 0.02f * g + 80.0f);
    interpStart(thicknessInterp, duration, kEaseOut2, 1.0f, 0.004f * g + 16.0f);
    timerSet(timer, 0);
}

void RingBombInf::stepRing()
{
    const float r = interpStep(radiusInterp);
    const float w = interpStep(thicknessInterp);
    sprites[0].setScale(r, w);
    sprites[0].setEntityPos(motion.pos);
    radius = r;
    // Cancelling and the hit area cover the full disc of radius r; the thickness shapes the sprite
    // alone. The area has a lifetime of 1 and is renewed on each step.
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void RingBombInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    hashState(h, thicknessInterp);
    h.add(radius);
}

void CircleAuraInf::startCircle(int script, float perPercent)
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, script, nullptr);
    // The size percentage is read here once, so a later change of the status does not alter a
    // circle already growing.
    interpStart(radiusInterp, 30, kEaseOut4, 1.0f,
                perPercent * static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
}

float CircleAuraInf::growCircle()
{
    const float r = interpStep(radiusInterp);
    sprite.setScale(r, 1.0f);
    // Both hit tests use this member, so it has to follow the scale just given to the sprite.
    radius = r;
    return r;
}

int CircleAuraInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int CircleAuraInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    // The aura takes the circle's part; angle, length and width belong to the tested rectangle.
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void CircleAuraInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

} // namespace chara
