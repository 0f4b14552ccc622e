/*
 * Turns built-up pressure into attacks on the other side's field. On each update the task first
 * runs the controller's object walk, then fires an attack when a pressure is full, runs down the
 * count slots and, in mode 2, raises the object limit. The send methods count the attack in the
 * side's status and pass it to the controller, whose spawnStandard creates the enemy on the
 * rival's row and starts the cut-in and banner. Task and controller meet through the side's row,
 * so create fills the row before it makes the controller.
 */
#include "game/player/extraattack.h"

#include "core/frameorder.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/ascii.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Indexed by difficulty; create caps the index at 3, so a difficulty of 5 still gets 32.
constexpr int kObjectLimits[4] = {20, 20, 24, 32};
constexpr int kSlotLife = 240;
constexpr int kCutInFrames = 40;
constexpr int kBannerFrames = 60;
constexpr int kSoundCutIn = 77;
constexpr int kAuraFileSlot = 62;
constexpr int kLastCharacter = 18;

int clampI(int v, int lo, int hi)
{
    return std::clamp(v, lo, hi);
}

// Can be null, so callers test the result before they use it.
EnemyCtrlInf* rivalEnemies(int side)
{
    return sideTaskRow(side != 0 ? 0 : 1)->enemyCtrl;
}

int gameMode()
{
    GameStatusInf* gs = getGameStatus();
    return gs ? gs->getGameMode() : 0;
}

} // namespace

// Reads the block as 21 four-byte words, so word 15 is bytes 60 to 63. memcpy keeps this legal
// whatever the type of the field underneath. A word outside 0..20 reads as 0, and setLaunchWord
// ignores a write to one.
int32_t launchWord(const EnemyParamInf& block, int word)
{
    int32_t v = 0;
    if (word >= 0 && word < 21)
        std::memcpy(&v, reinterpret_cast<const char*>(&block) + 4 * word, 4);
    return v;
}

void setLaunchWord(EnemyParamInf& block, int word, int32_t value)
{
    if (word >= 0 && word < 21)
        std::memcpy(reinterpret_cast<char*>(&block) + 4 * word, &value, 4);
}

// ---- objects ---------------------------------------------------------------

ExtraAttackBaseInf::~ExtraAttackBaseInf() = default;

int ExtraAttackBaseInf::init(const EnemyParamInf* block)
{
    if (block)
        params = *block;
    timerSet(timer, 0);
    link.node = this;
    side = launchWord(params, kLaunchSideWord) != 0 ? 1 : 0;
    row = sideTaskRow(side);
    return 0;
}

// Deletes the object itself, so it must have been made with new and the caller may not touch it
// afterwards. The walks call this in mid-iteration and move on with iterNext, not through the dead
// object's link.
int ExtraAttackBaseInf::destroy()
{
    listUnlink(&link);
    delete this;
    return 0;
}

// ---- the controller base ---------------------------------------------------

ExtraAttackCharaBaseInf::~ExtraAttackCharaBaseInf()
{
    cutInSprite.deleteSprt();
}

int ExtraAttackCharaBaseInf::init(int s)
{
    timerSet(timer, 0);
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    objects.init();
    timerSet(skillTimer, -1);
    bannerTimer = -1;
    return 0;
}

int ExtraAttackCharaBaseInf::initWithCutIns(int s)
{
    // The base init: a controller's own init may be this very call.
    const int r = ExtraAttackCharaBaseInf::init(s);
    cutInScript[0] = 0;
    cutInScript[1] = 1;
    return r;
}

ExtraAttackInf* ExtraAttackCharaBaseInf::task() const
{
    return row ? row->extraAttack : nullptr;
}

int ExtraAttackCharaBaseInf::setTarget(const Vec3Inf*)
{
    return 0;
}

// Shared path of the three standard attacks. Once the round is over it does nothing, not even the
// cut-in; without a rival controller the cut-in still plays. A level of -1 leaves the rival's
// incomingAttackLevel as it was.
int ExtraAttackCharaBaseInf::spawnStandard(const char* sub, int kind, int level)
{
    if (isRoundOver())
        return 0;
    EnemyParamInf block;
    block.clear();
    block.pos = motion.pos;
    block.life = 200;
    // The enemy belongs to the rival's field, so sprites made by createEnemy go to that side;
    // startCutIn switches back to the sender's.
    setSprtSide(1 - side);
    EnemyCtrlInf* rival = rivalEnemies(side);
    if (level >= 0 && rival)
        rival->incomingAttackLevel = level;
    if (rival)
        rival->createEnemy(sub, &block);
    startCutIn(kind);
    return 0;
}

int ExtraAttackCharaBaseInf::spawnExtraAttack()
{
    return spawnStandard("ExtraAttack", kBannerExtraAttack, -1);
}

int ExtraAttackCharaBaseInf::spawnLevelAttack()
{
    return spawnStandard("BossAttack", kBannerBossAttack, -1);
}

int ExtraAttackCharaBaseInf::spawnBossAttack(int level)
{
    // A negative level is raised to 0, because spawnStandard would take it as "do not set the
    // level".
    return spawnStandard("BossAttack", kBannerBossAttack, level < 0 ? 0 : level);
}

bool ExtraAttackCharaBaseInf::anySlotActive()
{
    const EnemyCtrlInf* rival = rivalEnemies(side);
    if (!rival)
        return false;
    return std::any_of(std::begin(rival->linkedIds), std::end(rival->linkedIds),
                       [](int32_t id) { return id != 0; });
}

int ExtraAttackCharaBaseInf::launch(const EnemyParamInf*)
{
    return 0;
}

int ExtraAttackCharaBaseInf::update()
{
    for (void* n = objects.iterFirst(); n; n = objects.iterNext()) {
        auto* o = static_cast<ExtraAttackBaseInf*>(n);
        if (o->update() == 0)
            continue;
        // The launch word and the count slot are dealt with before destroy, which frees the params
        // being read.
        if (launchWord(o->params, kLaunchLastWord) == 0)
            if (ExtraAttackInf* t = task())
                t->takeCountSlot();
        o->destroy();
    }
    objects.iterEnd();
    return 0;
}

void ExtraAttackCharaBaseInf::drawObjectsOnField()
{
    for (void* n = objects.iterFirst(); n; n = objects.iterNext())
        static_cast<ExtraAttackBaseInf*>(n)->drawOnField();
    objects.iterEnd();
}

void ExtraAttackCharaBaseInf::drawObjectsOnScreen()
{
    for (void* n = objects.iterFirst(); n; n = objects.iterNext())
        static_cast<ExtraAttackBaseInf*>(n)->drawOnScreen();
    objects.iterEnd();
}

bool ExtraAttackCharaBaseInf::anyObjectMarked()
{
    bool marked = false;
    for (void* n = objects.iterFirst(); n && !marked; n = objects.iterNext())
        marked = launchWord(static_cast<ExtraAttackBaseInf*>(n)->params, kLaunchMarkerWord) == 1;
    objects.iterEnd();
    return marked;
}

void ExtraAttackCharaBaseInf::destroyEveryObject()
{
    for (void* n = objects.iterFirst(); n; n = objects.iterNext())
        static_cast<ExtraAttackBaseInf*>(n)->destroy();
    objects.iterEnd();
}

// The two status levels are copied here so that the banner keeps showing the numbers of this
// attack even if the status changes while it is up. A new cut-in overwrites kind, levels and
// timer, so there is one banner per controller at a time.
int ExtraAttackCharaBaseInf::startCutIn(int kind)
{
    setSprtSide(side);
    const Vec3Inf origin{};
    if (g_sprtCtrl) {
        if (SprtGroupInf* aura = g_sprtCtrl->group(kAuraFileSlot)) {
            const int script = side == 0 ? (kind == kBannerExtraAttack ? 17 : 19)
                                         : (kind == kBannerExtraAttack ? 18 : 20);
            aura->createSprt(&auraCutInSprite, script, &origin.x, 0.0f, -1, 0, nullptr);
        }
        // The cut-in comes from the player's second file: the main file's
        // first scripts are the body's.
        PlayerInf* p = row ? row->player : nullptr;
        if (p && p->faceSprites)
            p->faceSprites->createSprt(&cutInSprite, cutInScript[side], &origin.x, 0.0f, -1, 0,
                                       nullptr);
    }
    setPlayFlags(kPlayCutIn);
    startGameCutIn(kCutInFrames);
    g_soundCtrl.playSE(kSoundCutIn, 0);
    bannerKind = kind;
    cutInShown = 1;
    bannerTimer = kBannerFrames;
    SideStatusInf* st = row ? row->status : nullptr;
    shownExLevel = st ? st->getExAttackLevel() : 0;
    shownBossLevel = st ? st->getBossAttackLevel() : 0;
    return 0;
}

// The countdown happens here and not in update, so the banner lasts for 61 calls, with the timer
// at 60 down to 0, and at -1 the method draws nothing.
int ExtraAttackCharaBaseInf::drawBanner()
{
    if (bannerTimer < 0 || !g_asciiInf)
        return 0;
    setSprtSide(side);
    AsciiInf& a = *g_asciiInf;
    a.kind = 7;
    a.hAlign = 0;
    a.vAlign = 1;
    a.color = 0xFFFFFFFFu;
    // Blinks in a cycle of four calls, two bright and two dark: timer values 59 and 58 are bright,
    // 57 and 56 dark.
    const bool bright = bannerTimer % 4 >= 2;
    if (bannerKind == kBannerExtraAttack)
        a.outlineColor = bright ? 0xFF808040u : 0xFF404000u;
    else
        a.outlineColor = bright ? 0xFF804040u : 0xFFD00000u;
    // On the rival's half of the screen.
    const float x = side == 0 ? 476.0f : 164.0f;
    a.print(Vec3Inf{x, 256.0f, 0.0f}, "Warning !!");
    a.kind = 12;
    const Vec3Inf second{x, 288.0f, 0.0f};
    // Levels are stored from 0 and shown from 1. Outside mode 2, side 1 gets the plain text
    // without a number.
    if (gameMode() == 2 || side == 0) {
        if (bannerKind == kBannerExtraAttack)
            a.print(second, "Extra Attack Level %d", shownExLevel + 1);
        else
            a.print(second, "Boss Attack Level %d", shownBossLevel + 1);
    } else {
        a.print(second, bannerKind == kBannerExtraAttack ? "Extra Attack !!" : "Boss Attack !!");
    }
    // The text writer is shared, so its kind, alignment and colours are put back; otherwise later
    // text would come out in the banner's style.
    a.kind = 0;
    a.hAlign = a.vAlign = 1;
    a.color = 0xFFFFFFFFu;
    a.outlineColor = 0xFF000000u;
    --bannerTimer;
    return 0;
}

// ---- the task --------------------------------------------------------------

ExtraAttackInf* ExtraAttackInf::create(int s)
{
    ExtraAttackInf* t = new (std::nothrow) ExtraAttackInf();
    if (!t)
        return nullptr;
    t->calcNode = newCalcNode(&ExtraAttackInf::update, kCalcExtraAttack, t);
    t->drawNode = newDrawNode(&ExtraAttackInf::drawOnField, kDrawExtraAttackField, t);
    t->screenNode = newDrawNode(&ExtraAttackInf::drawOnScreen, kDrawExtraAttackScreen, t);
    t->side = s != 0 ? 1 : 0;
    t->row = sideTaskRow(t->side);
    // Set before the factory runs, so that the new controller's task() can already find this
    // object through the row.
    t->row->extraAttack = t;
    GameStatusInf* gs = getGameStatus();
    // Above the last difficulty the last entry holds.
    const int difficulty = gs ? gs->getDifficulty() : 0;
    t->setLimits(kObjectLimits[std::min(difficulty, 3)], kSlotLife);
    SideStatusInf* st = t->row->status;
    // Characters above 18 use the last of the 19 factories. A null factory entry leaves controller
    // null, which is why the methods below test it.
    const int chara = std::min(st ? st->getCharacter() : 0, kLastCharacter);
    if (ExtraAttackFactory make = g_extraAttackFactories[chara])
        t->controller = make(t->side);
    return t;
}

ExtraAttackInf::~ExtraAttackInf()
{
    // This second draw node is a field of this class and not of TaskInf, so it is removed here,
    // before the controller it draws is deleted.
    removeChainNodeLocked(g_funcCtrl, screenNode);
    screenNode = nullptr;
    // Clears the row only while it still points here, so a task that has since taken the place is
    // not wiped out.
    if (row && row->extraAttack == this)
        row->extraAttack = nullptr;
    if (controller) {
        // Has to run while the controller is still whole: the call is virtual, and from inside the
        // base destructor it would no longer reach the character's override.
        controller->destroyAllObjects();
        delete controller;
        controller = nullptr;
    }
}

void ExtraAttackInf::enable()
{
    TaskInf::enable();
    if (screenNode)
        screenNode->flags |= kNodeEnabled;
}

// Mode 0 adds two objects per stage: difficulty 2 at stage 3 gives 24 + 6 = 30.
void ExtraAttackInf::setLimits(int limit, int life)
{
    GameStatusInf* gs = getGameStatus();
    objectLimit = limit;
    if (gs && gs->getGameMode() == 0)
        objectLimit = limit + 2 * gs->getStage();
    slotLife = life;
}

void ExtraAttackInf::addPoints(int n, const Vec3Inf* pos)
{
    pointBank += n;
    if (pos)
        pointOrigin = *pos;
}

void ExtraAttackInf::sendExtraAttack()
{
    // The count stops at 999. It goes up before the controller is asked, so it also rises when
    // spawnStandard sends nothing because the round is over.
    if (SideStatusInf* st = row ? row->status : nullptr)
        st->exAttackCount = clampI(st->exAttackCount + 1, 0, 999);
    if (controller)
        controller->spawnExtraAttack();
}

void ExtraAttackInf::countBossAttack()
{
    if (SideStatusInf* st = row ? row->status : nullptr)
        st->bossAttackCount = clampI(st->bossAttackCount + 1, 0, 999);
}

void ExtraAttackInf::sendLevelAttack()
{
    countBossAttack();
    if (controller)
        controller->spawnLevelAttack();
}

void ExtraAttackInf::sendBossAttack(int level)
{
    countBossAttack();
    if (controller)
        controller->spawnBossAttack(level);
}

void ExtraAttackInf::sendFlaggedBossAttack(int level)
{
    countBossAttack();
    // The flag is set only when spawnStandard would really send something, and before the enemy is
    // created.
    if (!isRoundOver())
        if (EnemyCtrlInf* rival = rivalEnemies(side))
            rival->storyAttackFlag = 1;
    if (controller)
        controller->spawnBossAttack(level);
}

// Keeps an ended object in objectCount for slotLife more frames by storing that time in a free
// slot. update counts the slot down and lowers objectCount when it reaches 0.
void ExtraAttackInf::takeCountSlot()
{
    for (int32_t& slot : countSlots) {
        if (slot == 0) {
            slot = slotLife;
            return;
        }
    }
    // Every slot in use: the object stops counting at once.
    objectCount = std::max(objectCount - 1, 0);
}

int ExtraAttackInf::update(void* self)
{
    auto* t = static_cast<ExtraAttackInf*>(self);
    setSprtSide(t->side);
    // Runs before the slot countdown below, so a slot taken by an object that ends now loses its
    // first frame in this same update.
    if (t->controller)
        t->controller->update();
    const int frame = t->frameTimer.current;

    if (t->comboPressure > 0) {
        // Quick repeats cost more. The first attack, with pressureCooldown 0, resets the pressure
        // to 0 and raises the cooldown to 100. If the next comes when the cooldown has run down to
        // 40, the pressure drops to -40 and must climb back at one a frame, while the cooldown
        // goes to 140.
        if (t->comboPressure >= 100) {
            t->sendExtraAttack();
            t->comboLockout = 60;
            t->comboPressure = -t->pressureCooldown;
            t->pressureCooldown += 100;
        }
        if (frame % 4 == 0)
            --t->comboPressure;
    } else if (t->comboPressure < 0) {
        ++t->comboPressure;
    }
    if (t->pressureCooldown > 0)
        --t->pressureCooldown;
    if (t->comboLockout != 0)
        --t->comboLockout;

    if (t->bossPressure > 0) {
        // While an attack enemy is still tracked on the rival's field a plain extra attack is sent
        // instead of another level attack. Either way the pressure starts again from 0 and the
        // lockout keeps pushPressures from adding to it for 240 frames.
        if (t->bossPressure >= 200) {
            if (t->controller && t->controller->anySlotActive())
                t->sendExtraAttack();
            else
                t->sendLevelAttack();
            t->bossPressure = 0;
            t->bossLockout = 240;
        }
        if (frame % 4 == 0)
            t->bossPressure = std::max(t->bossPressure - 1, 0);
    }
    if (t->bossLockout != 0)
        --t->bossLockout;

    // A slot at 0 is free and is skipped; the floor at 0 keeps objectCount from going negative.
    for (int32_t& slot : t->countSlots) {
        if (slot > 0 && --slot == 0)
            t->objectCount = std::max(t->objectCount - 1, 0);
    }

    // In versus the limit grows with the match; a game speed above 1 can
    // step over a mark, so each step is taken once the count has reached it.
    GameStatusInf* gs = getGameStatus();
    if (gs && gs->getGameMode() == 2) {
        constexpr int kMarks[3] = {3600, 7200, 10800};
        // A starting limit of 20 becomes 40 at frame 3600, 80 at 7200 and 999 at 10800. limitSteps
        // makes sure that no doubling is applied twice.
        while (t->limitSteps < 3 && frame >= kMarks[t->limitSteps]) {
            t->objectLimit = t->limitSteps < 2 ? t->objectLimit * 2 : 999;
            ++t->limitSteps;
        }
    }
    // Ticked last, so the whole update works with one frame value and the first run sees 0.
    timerTick(t->frameTimer);
    return kChainNext;
}

int ExtraAttackInf::drawOnField(void* self)
{
    auto* t = static_cast<ExtraAttackInf*>(self);
    if (g_sprtCtrl)
        g_sprtCtrl->setupLayerView(12, t->side);
    if (t->controller)
        t->controller->drawObjectsOnField();
    return kChainNext;
}

int ExtraAttackInf::drawOnScreen(void* self)
{
    auto* t = static_cast<ExtraAttackInf*>(self);
    if (g_sprtCtrl)
        g_sprtCtrl->setupLayerView(26, t->side);
    if (t->controller)
        t->controller->drawObjectsOnScreen();
    return kChainNext;
}
