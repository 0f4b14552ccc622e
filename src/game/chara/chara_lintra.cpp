#include "game/chara/chara_lintra.h"

#include "core/sound.h"
#include "core/statehash_fields.h"

#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

int BombLintraInf::start(int s)
{
    const float g = startLateBomb(*this, s, kStartScript, kCircleScript, 320, 240);
    for (SprtID& o : optionSprites) {
        o.deleteSprt();
        createPlayerSprite(&o, side, kCircleScript, nullptr);
    }
    startBombRadius(radiusInterp, duration, 96.0f + 0.0192f * g);
    motion.pos = playerPos(side);
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int BombLintraInf::update()
{
    const bool ended = endDone != 0;
    const int r = ShapeBombInf::update();
    if (!ended && endDone)
        for (SprtID& o : optionSprites)
            o.interrupt1();
    return r;
}

void BombLintraInf::work()
{
    const float r = interpStep(radiusInterp);
    radius = r;
    motion.pos = playerPos(side);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(r, 30.0f);
    for (int i = 0; i < 2; ++i) {
        // Option records 0 and 1 whatever the option count.
        optionPos[i] = chara::optionPos(side, i);
        optionSprites[i].setEntityPos(optionPos[i]);
        optionSprites[i].setScale(r, 30.0f);
    }
    for (const Vec3Inf* c : {&motion.pos, &optionPos[0], &optionPos[1]}) {
        cancelCircle(side, *c, r);
        addCircleArea(side, *c, r, 0.0f, 1, 10, true);
    }
}

void BombLintraInf::finish()
{
    for (SprtID& o : optionSprites)
        o.interrupt1();
    finishWithInterrupt();
}

void BombLintraInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(radius);
    for (const Vec3Inf& p : optionPos)
        hashState(h, p);
}

BombBaseInf* makeBombLintra(int side)
{
    auto* b = new (std::nothrow) BombLintraInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraLintraInf::start()
{
    for (SprtID* c : {&sprite, &optionSprites[0], &optionSprites[1]}) {
        c->deleteSprt();
        createPlayerSprite(c, side, kScript, nullptr);
    }
    interpStart(radiusInterp, 10, kEaseOut2, 1.0f, 40.0f);
    motion.pos = playerPos(side);
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraLintraInf::update()
{
    const float r = interpStep(radiusInterp);
    radius = r;
    motion.pos = playerPos(side);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(r, r);
    for (int i = 0; i < 2; ++i) {
        optionPos[i] = chara::optionPos(side, i);
        optionSprites[i].setEntityPos(optionPos[i]);
        optionSprites[i].setScale(r, r);
    }
    timerTick(timer);
    return 0;
}

int AuraLintraInf::releaseExtra()
{
    for (SprtID* c : {&sprite, &optionSprites[0], &optionSprites[1]})
        c->deleteSprt();
    return 0;
}

int AuraLintraInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    for (const Vec3Inf* c : {&motion.pos, &optionPos[0], &optionPos[1]})
        if (circleTouchesPoint(*c, radius, *pos, q))
            return 1;
    return 0;
}

int AuraLintraInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    for (const Vec3Inf* c : {&motion.pos, &optionPos[0], &optionPos[1]})
        if (circleTouchesRect(*c, radius, *centre, angle, length, width))
            return 1;
    return 0;
}

void AuraLintraInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
    for (const Vec3Inf& p : optionPos)
        hashState(h, p);
}

AuraInf* makeAuraLintra(int side)
{
    auto* a = new (std::nothrow) AuraLintraInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

int EXLintraInf::setTarget(const Vec3Inf* pos)
{
    if (skillBusy != 0 || skillTimer.current >= 0)
        return 0;
    BusyShapeControllerInf::setTarget(pos);
    g_soundCtrl.playSE(kSound, 0);
    return 0;
}

int EXLintraInf::launchSkill()
{
    if (BusyShapeControllerInf::launchSkill() != 0)
        return -1;
    g_soundCtrl.playSE(kSound, 0);
    return 0;
}

int EXLintraInf::update()
{
    runPointBank(kThresholds);
    runSkill(140, 150);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackLintra(int side)
{
    auto* c = new (std::nothrow) EXLintraInf();
    if (c)
        c->init(side);
    return c;
}
