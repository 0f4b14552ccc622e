// The movement instructions: positions, angles, speeds, circles and ellipses
// of the absolute and the relative motion, the interpolations the enemy's
// update steps into them, wandering inside the movement bounds, the bounds
// themselves and the mirror flag. Every instruction exists for both motions;
// the relative opcodes name the same handler.
#include "game/enemy/eclops.h"

#include "core/random.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cmath>

namespace {

// One motion record with the interpolators the update steps into it.
struct MoveSet {
    // The members are references into the enemy, so writing through a set changes the enemy
    // itself, and a copied MoveSet still refers to the same records.
    MotionInf& m;
    InterpInf<Vec3Inf>& moveTo;
    InterpInf<float>& angle;
    InterpInf<float>& speed;
    InterpInf<Vec2Inf>& circle;
    InterpInf<Vec2Inf>& ellipse;
};

// setOf treats an opcode missing from this list as absolute, so a new relative opcode must be
// added here as well as to the handler table.
constexpr int16_t kRelativeOps[] = {
    kEclOpRelPos,      kEclOpRelMoveTo,  kEclOpRelDir,         kEclOpRelDirTo,   kEclOpRelCircle,
    kEclOpRelCircleTo, kEclOpRelWander,  kEclOpRelPosLinked,   kEclOpRelPosAdd,  kEclOpRelCentre,
    kEclOpRelOval,     kEclOpRelOvalTo,  kEclOpRelMoveHermite, kEclOpRelDirRaw,  kEclOpRelDirRawTo,
    kEclOpRelPosEnemy, kEclOpRelMoveTo2, kEclOpRelMoveBy,      kEclOpRelMoveBy2, kEclOpRelAngle,
    kEclOpRelTurnTo,   kEclOpRelSpeed,   kEclOpRelSpeedTo,
};

MoveSet setOf(EnemyInf& e, int op)
{
    for (int16_t r : kRelativeOps)
        if (r == op)
            return MoveSet{e.relMotion,      e.relMoveInterp,   e.relAngleInterp,
                           e.relSpeedInterp, e.relCircleInterp, e.relEllipseInterp};
    return MoveSet{e.absMotion,      e.absMoveInterp,   e.absAngleInterp,
                   e.absSpeedInterp, e.absCircleInterp, e.absEllipseInterp};
}

void clearMode(MotionInf& m)
{
    m.flags &= ~kMotionModeMask;
}

void setMode(MotionInf& m, uint32_t mode)
{
    // The old mode bits go first, so circle and ellipse bits cannot be mixed; the other flags are
    // kept.
    m.flags = (m.flags & ~kMotionModeMask) | mode;
}

// Left and right swap for a mirrored enemy: pi - a, kept in [-pi, pi].
float mirrorAngle(const EnemyInf& e, float a)
{
    if (!(e.flags & kEnemyMirrored))
        return a;
    // Heading 0 becomes pi / 2 - (-pi / 2) = pi, so right turns into left, while pi / 2 maps to
    // itself and vertical motion is unchanged.
    return normalizeAngle(kHalfPi - normalizeAngle(a - kHalfPi));
}

float mirrorX(const EnemyInf& e, float dx)
{
    return (e.flags & kEnemyMirrored) ? -dx : dx;
}

// Lets a script change one value of an instruction and leave its neighbours alone. Callers test
// the raw argument, before any mirroring or normalising could alter the keep mark.
float kept(float arg, float current)
{
    return eclKeepValue(arg) ? current : arg;
}

template <typename T> void start(InterpInf<T>& it, int frames, int mode, T from, T to)
{
    interpStartAny(it, frames, mode, from, to);
    // The interpolator is reused from move to move, so tangents left by an earlier Hermite curve
    // are cleared.
    it.startTangent = T{};
    it.endTangent = T{};
}

// --- Positions -------------------------------------------------------------------

int opPos(EnemyInf& e, int op)
{
    const float x = e.getFloatArg(0), y = e.getFloatArg(1);
    MoveSet s = setOf(e, op);
    s.m.pos.x = kept(x, s.m.pos.x);
    s.m.pos.y = kept(y, s.m.pos.y);
    clearMode(s.m);
    // Composing at once brings the enemy's combined position up to date without waiting for its
    // next update.
    e.composePosition();
    return kSptDone;
}

int opPosAdd(EnemyInf& e, int op)
{
    // Braces evaluate the three reads from left to right, an order that function call arguments
    // would not guarantee. The offset is applied as given, with no keep value and no mirroring,
    // and the motion mode stays.
    const Vec3Inf d{e.getFloatArg(0), e.getFloatArg(1), e.getFloatArg(2)};
    MoveSet s = setOf(e, op);
    s.m.pos = vec3Add(s.m.pos, d);
    e.composePosition();
    return kSptDone;
}

// Onto another enemy: the one in linked slot 0, or the side's enemy with an
// id. Without it the position stays.
int opPosOther(EnemyInf& e, int op)
{
    const bool byId = op == kEclOpPosEnemy || op == kEclOpRelPosEnemy;
    // The linked form has no argument, so nothing is fetched for it.
    const int32_t id = byId ? e.getIntArg(0) : 0;
    EnemyCtrlInf* c = e.ctrl();
    const EnemyInf* o = !c ? nullptr : byId ? c->findEnemy(id) : c->getLinkedEnemy(0);
    if (!o)
        return kSptDone;
    // The other enemy's combined position goes into just one of this enemy's two records; the
    // second record keeps whatever offset it holds.
    setOf(e, op).m.pos = o->motion.pos;
    e.composePosition();
    return kSptDone;
}

int opCentre(EnemyInf& e, int op)
{
    const float x = e.getFloatArg(0), y = e.getFloatArg(1);
    MoveSet s = setOf(e, op);
    // During an orbit the velocity field holds the centre. step() and composePosition() then apply
    // the new centre immediately.
    s.m.velocity.x = kept(x, s.m.velocity.x);
    s.m.velocity.y = kept(y, s.m.velocity.y);
    s.m.step();
    e.composePosition();
    return kSptDone;
}

// --- Interpolated moves ------------------------------------------------------------

// To a point, or by an offset (x mirrored); the two-parameter forms take
// their first parameter as the easing mode.
int opMoveTo(EnemyInf& e, int op)
{
    const bool twoParams = op == kEclOpMoveTo2 || op == kEclOpRelMoveTo2 || op == kEclOpMoveBy2 ||
                           op == kEclOpRelMoveBy2;
    const bool byOffset = op == kEclOpMoveBy || op == kEclOpRelMoveBy || op == kEclOpMoveBy2 ||
                          op == kEclOpRelMoveBy2;
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    // One-parameter forms are frames, mode, x, y, so x is argument 2; the two-parameter forms have
    // one more value before x, which puts it at 3.
    const int k = twoParams ? 3 : 2;
    if (twoParams)
        e.getIntArg(2); // read in its turn; the curve has no second parameter
    const float x = e.getFloatArg(k), y = e.getFloatArg(k + 1);
    MoveSet s = setOf(e, op);
    // Zero or fewer frames means stop: the enemy stays where the interpolation has brought it and
    // does not jump to the target.
    if (frames <= 0) {
        interpStop(s.moveTo);
        return kSptDone;
    }
    const Vec3Inf from = s.m.pos;
    // Only offsets are mirrored. From (100, 50), an offset of (-20, 30) on a mirrored enemy ends
    // at (120, 80). A kept offset counts as 0 and a kept target as the current coordinate. The
    // offset form keeps z, while the target form ends at z 0.
    const Vec3Inf to =
        byOffset
            ? vec3Add(from, Vec3Inf{eclKeepValue(x) ? 0.0f : mirrorX(e, x), kept(y, 0.0f), 0.0f})
            : Vec3Inf{kept(x, from.x), kept(y, from.y), 0.0f};
    start(s.moveTo, frames, mode, from, to);
    // Leaving the orbit mode keeps a circle or ellipse from driving the position while the
    // interpolation does.
    clearMode(s.m);
    return kSptDone;
}

int opMoveHermite(EnemyInf& e, int op)
{
    const int frames = e.getIntArg(0);
    // The arguments run start tangent, target, end tangent. There is no mode argument, and neither
    // the tangents nor the target are mirrored.
    const Vec3Inf t1{e.getFloatArg(1), e.getFloatArg(2), 0.0f};
    const float x = e.getFloatArg(3), y = e.getFloatArg(4);
    const Vec3Inf t2{e.getFloatArg(5), e.getFloatArg(6), 0.0f};
    MoveSet s = setOf(e, op);
    if (frames <= 0) {
        interpStop(s.moveTo);
        return kSptDone;
    }
    const Vec3Inf from = s.m.pos;
    interpStartHermiteVec3(s.moveTo, frames, from, Vec3Inf{kept(x, from.x), kept(y, from.y), 0.0f},
                           t1, t2);
    clearMode(s.m);
    return kSptDone;
}

// --- Angle and speed ---------------------------------------------------------------

int opDir(EnemyInf& e, int op)
{
    // The raw opcodes share this handler and differ only in taking the angle as written, even on a
    // mirrored enemy.
    const bool mirrored = op == kEclOpDir || op == kEclOpRelDir;
    const float a = e.getFloatArg(0), v = e.getFloatArg(1);
    MoveSet s = setOf(e, op);
    if (!eclKeepValue(a))
        s.m.setAngle(mirrored ? mirrorAngle(e, a) : a);
    s.m.speed = kept(v, s.m.speed);
    clearMode(s.m);
    return kSptDone;
}

int opAngle(EnemyInf& e, int op)
{
    const float a = e.getFloatArg(0);
    MoveSet s = setOf(e, op);
    if (!eclKeepValue(a))
        s.m.setAngle(mirrorAngle(e, a));
    clearMode(s.m);
    return kSptDone;
}

int opSpeed(EnemyInf& e, int op)
{
    const float v = e.getFloatArg(0);
    MoveSet s = setOf(e, op);
    s.m.speed = kept(v, s.m.speed);
    clearMode(s.m);
    return kSptDone;
}

// The end angle of a turn: in mode 7 a turn per frame (mirrored by its sign),
// otherwise an angle.
float turnEnd(const EnemyInf& e, const MotionInf& m, int mode, float a, bool mirrorRule)
{
    // A mirrored turn rate only changes sign, because swapping left and right reverses the sense
    // of turning. A kept rate is 0, no turn, whereas a kept angle below is the current one.
    if (mode == kInterpVelocity)
        return eclKeepValue(a) ? 0.0f : mirrorRule ? mirrorX(e, a) : a;
    return eclKeepValue(a) ? m.angle : mirrorRule ? mirrorAngle(e, a) : a;
}

int opDirTo(EnemyInf& e, int op)
{
    const bool mirrorRule = op == kEclOpDirTo || op == kEclOpRelDirTo;
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    const float a = e.getFloatArg(2), v = e.getFloatArg(3);
    MoveSet s = setOf(e, op);
    // The stop form ends both interpolations, since this instruction starts both.
    if (frames <= 0) {
        interpStop(s.angle);
        interpStop(s.speed);
        return kSptDone;
    }
    float endAngle = turnEnd(e, s.m, mode, a, mirrorRule);
    const float endSpeed = mode == kInterpVelocity ? kept(v, 0.0f) : kept(v, s.m.speed);
    float startAngle = s.m.angle;
    // The short way round: the smaller end moves up by a turn.
    if (std::fabs(startAngle - endAngle) >= kPi) {
        // From -3.0 to 3.0 the gap is 6.0, more than pi, so the start becomes about 3.283 and the
        // turn covers 0.283 instead of 6.0. Only the local copy moves here, not the stored angle.
        if (startAngle < endAngle)
            startAngle += kTwoPi;
        else
            endAngle += kTwoPi;
    }
    start(s.angle, frames, mode, startAngle, endAngle);
    start(s.speed, frames, mode, s.m.speed, endSpeed);
    clearMode(s.m);
    return kSptDone;
}

int opTurnTo(EnemyInf& e, int op)
{
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    const float a = e.getFloatArg(2);
    MoveSet s = setOf(e, op);
    if (frames <= 0) {
        interpStop(s.angle);
        return kSptDone;
    }
    const float current = s.m.angle;
    // The end is the current angle plus the short signed difference, so it may lie outside [-pi,
    // pi]: from 3.0 to -3.0 it is about 3.283. Normalising it would send the turn the long way
    // round.
    const float end = current + angleDelta(turnEnd(e, s.m, mode, a, true), current);
    start(s.angle, frames, mode, current, end);
    clearMode(s.m);
    return kSptDone;
}

int opSpeedTo(EnemyInf& e, int op)
{
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    const float v = e.getFloatArg(2);
    MoveSet s = setOf(e, op);
    if (frames <= 0) {
        interpStop(s.speed);
        return kSptDone;
    }
    // A kept speed makes no change in either case: in the velocity mode the end value is a change
    // per frame, so it is 0, and otherwise it is the present speed.
    const float end = mode == kInterpVelocity ? kept(v, 0.0f) : kept(v, s.m.speed);
    start(s.speed, frames, mode, s.m.speed, end);
    clearMode(s.m);
    return kSptDone;
}

// --- Circles and ellipses -------------------------------------------------------------

// Angle, orbit speed, radius and its growth; an orbit that is not running yet
// is centred on the current position.
void setOrbit(MotionInf& m, uint32_t mode, float a, float v, float r, float growth)
{
    // This must run before startOrbit sets the mode. Afterwards the modes would match, and a new
    // orbit would take its old velocity for a centre. An orbit of the same kind that is already
    // running keeps its centre.
    if (m.mode() != mode)
        m.velocity = m.pos;
    if (!eclKeepValue(a))
        m.setAngle(a);
    m.speed = kept(v, m.speed);
    m.radius = kept(r, m.radius);
    // The radius growth is kept in angularSpeed, while the speed of the orbit itself is in speed.
    m.angularSpeed = kept(growth, m.angularSpeed);
}

void startOrbit(EnemyInf& e, MotionInf& m, uint32_t mode)
{
    setMode(m, mode);
    // Stepping right away puts the enemy on its orbit during this instruction, so the parameters
    // have to be in place before the call.
    m.step();
    e.composePosition();
}

int opCircle(EnemyInf& e, int op)
{
    const float a = e.getFloatArg(0), v = e.getFloatArg(1), r = e.getFloatArg(2),
                g = e.getFloatArg(3);
    MoveSet s = setOf(e, op);
    setOrbit(s.m, kMotionCircle, a, v, r, g);
    startOrbit(e, s.m, kMotionCircle);
    return kSptDone;
}

int opOval(EnemyInf& e, int op)
{
    const float a = e.getFloatArg(0), v = e.getFloatArg(1), r = e.getFloatArg(2),
                g = e.getFloatArg(3), axis = e.getFloatArg(4), ratio = e.getFloatArg(5);
    MoveSet s = setOf(e, op);
    setOrbit(s.m, kMotionEllipse, a, v, r, g);
    // Set before startOrbit, whose step already needs the axis and ratio.
    if (!eclKeepValue(axis))
        s.m.axisAngle = normalizeAngle(axis);
    s.m.ellipseRatio = kept(ratio, s.m.ellipseRatio);
    startOrbit(e, s.m, kMotionEllipse);
    return kSptDone;
}

// Orbit speed, radius and growth (and for ellipses the axis and ratio)
// interpolated; the circle keeps its centre, the ellipse takes the current
// position as its centre.
int opOrbitTo(EnemyInf& e, int op)
{
    const bool oval = op == kEclOpOvalTo || op == kEclOpRelOvalTo;
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    const float v = e.getFloatArg(2), r = e.getFloatArg(3), g = e.getFloatArg(4);
    // Only the oval forms carry arguments 5 and 6, so the circle forms do not fetch them.
    const float axis = oval ? e.getFloatArg(5) : 0.0f, ratio = oval ? e.getFloatArg(6) : 0.0f;
    MoveSet s = setOf(e, op);
    if (frames <= 0) {
        interpStop(s.speed);
        interpStop(s.circle);
        if (oval)
            interpStop(s.ellipse);
        return kSptDone;
    }
    MotionInf& m = s.m;
    // Speed has its own interpolator, while radius and growth share one as a pair. Kept arguments
    // use the current value as the end, so that part stays constant.
    start(s.speed, frames, mode, m.speed, kept(v, m.speed));
    start(s.circle, frames, mode, Vec2Inf{m.radius, m.angularSpeed},
          Vec2Inf{kept(r, m.radius), kept(g, m.angularSpeed)});
    if (oval) {
        start(s.ellipse, frames, mode, Vec2Inf{m.axisAngle, m.ellipseRatio},
              Vec2Inf{kept(axis, m.axisAngle), kept(ratio, m.ellipseRatio)});
        // The centre is replaced even if an ellipse is already running, unlike in setOrbit, which
        // does so only on a change of mode.
        m.velocity = m.pos;
    }
    startOrbit(e, m, oval ? kMotionEllipse : kMotionCircle);
    return kSptDone;
}

// --- Wandering -------------------------------------------------------------------------

float randAngle()
{
    // The draw comes from the game's shared random stream, so adding or removing one shifts every
    // later value taken from it.
    return randSignedUnit(g_randGame) * kPi;
}

// A heading that keeps the enemy inside the middle half of its bounds and,
// when it is there, drifts towards the player's side two times in three.
float wanderAngle(const EnemyInf& e)
{
    const float x = e.motion.pos.x, y = e.motion.pos.y;
    // The bounds are stored as centre x, centre y, width and height. With centre 0 and width 200
    // the middle half runs from -50 to 50.
    const float cx = e.moveBounds[0], cy = e.moveBounds[1];
    const float w = e.moveBounds[2], h = e.moveBounds[3];
    float a;
    if (x < cx - w / 4.0f) {
        // Too far left: a heading within 60 degrees either side of straight right. The next branch
        // is its counterpart, turned by pi to point left.
        a = randAngle() * (1.0f / 3.0f);
    } else if (x > cx + w / 4.0f) {
        a = normalizeAngle(randAngle() * (1.0f / 3.0f) + kPi);
    } else {
        a = randAngle() * 0.25f;
        // The base heading is within 45 degrees of right. With the player to the right it is
        // turned round for r == 0, one time in three; otherwise for r of 1 or 2, two times in
        // three. A missing player counts as being on the left.
        const int r = rand16(g_randGame) % 3;
        const PlayerInf* p = e.row ? e.row->player : nullptr;
        const bool playerRight = p && p->pos.x > x;
        // Left as it is, outside [-pi, pi], as scripts were tuned with it.
        if (playerRight ? r == 0 : r != 0)
            a = a + kPi;
    }
    // Changing only the sign of the angle steers back vertically and keeps the left or right part,
    // as a and -a have the same cosine.
    if (y < cy - h / 4.0f)
        a = std::fabs(a);
    else if (y > cy + h / 4.0f)
        a = -std::fabs(a);
    // Never straight up or down.
    constexpr float kMargin = 0.05f;
    // A heading closer than 0.05 to vertical moves out to that margin on its own side: 1.55
    // becomes about 1.521, and exactly pi / 2 goes to about 1.621.
    if (std::fabs(a + kHalfPi) < kMargin)
        a = a < -kHalfPi ? -kHalfPi - kMargin : -kHalfPi + kMargin;
    else if (std::fabs(a - kHalfPi) < kMargin)
        a = a < kHalfPi ? kHalfPi - kMargin : kHalfPi + kMargin;
    return a;
}

int opWander(EnemyInf& e, int op)
{
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    const float v = e.getFloatArg(2);
    MoveSet s = setOf(e, op);
    // Stopping returns before wanderAngle, so it draws no random numbers.
    if (frames <= 0) {
        interpStop(s.angle);
        interpStop(s.speed);
        return kSptDone;
    }
    const float a = wanderAngle(e);
    // Equal ends hold the chosen heading for the whole move, while the speed runs from v down to
    // 0.
    start(s.angle, frames, mode, a, a);
    start(s.speed, frames, mode, v, 0.0f);
    clearMode(s.m);
    return kSptDone;
}

// --- Merging, bounds and the mirror flag -------------------------------------------------

int opMergeMotion(EnemyInf& e, int)
{
    // The sum has to be taken before the relative position is cleared. With (100, 50) and (20,
    // -10) the absolute record becomes (120, 40), so the total stays the same.
    e.absMotion.pos = vec3Add(e.absMotion.pos, e.relMotion.pos);
    e.relMotion.pos = Vec3Inf{0, 0, 0};
    for (MotionInf* m : {&e.absMotion, &e.relMotion}) {
        // Angle, radius and growth are not reset, so a later orbit instruction with kept arguments
        // picks them up again.
        m->speed = 0.0f;
        m->velocity = Vec3Inf{0, 0, 0};
        clearMode(*m);
    }
    // The two opcodes serve only to select the absolute and the relative set. Without the stops, a
    // running interpolation would be stepped into the records just cleared.
    for (int op : {int(kEclOpPos), int(kEclOpRelPos)}) {
        MoveSet s = setOf(e, op);
        interpStop(s.moveTo);
        interpStop(s.angle);
        interpStop(s.speed);
        interpStop(s.circle);
        interpStop(s.ellipse);
    }
    return kSptDone;
}

int opMirror(EnemyInf& e, int)
{
    // Only bit 0 counts. The flag acts on instructions that run after it; angles and targets
    // already set are not turned over.
    if (e.getIntArg(0) & 1)
        e.flags |= kEnemyMirrored;
    else
        e.flags &= ~kEnemyMirrored;
    return kSptDone;
}

int opBounds(EnemyInf& e, int)
{
    // The order must match what wanderAngle reads: centre x, centre y, width, height. The values
    // are stored as given, with no keep value.
    for (int i = 0; i < 4; ++i)
        e.moveBounds[i] = e.getFloatArg(i);
    e.flags |= kEnemyBounded;
    return kSptDone;
}

int opNoBounds(EnemyInf& e, int)
{
    // Only the flag goes. The four numbers stay, and wanderAngle goes on using them.
    e.flags &= ~kEnemyBounded;
    return kSptDone;
}

} // namespace

// Handlers find their variant by comparing op with specific opcodes, so a new raw, oval, offset or
// two-parameter form also needs adding to those comparisons.
const EclHandlerRow kEclMoveHandlers[] = {
    {kEclOpPos, opPos},
    {kEclOpMoveTo, opMoveTo},
    {kEclOpRelPos, opPos},
    {kEclOpRelMoveTo, opMoveTo},
    {kEclOpDir, opDir},
    {kEclOpDirTo, opDirTo},
    {kEclOpRelDir, opDir},
    {kEclOpRelDirTo, opDirTo},
    {kEclOpCircle, opCircle},
    {kEclOpCircleTo, opOrbitTo},
    {kEclOpRelCircle, opCircle},
    {kEclOpRelCircleTo, opOrbitTo},
    {kEclOpWander, opWander},
    {kEclOpRelWander, opWander},
    {kEclOpPosLinked, opPosOther},
    {kEclOpRelPosLinked, opPosOther},
    {kEclOpPosAdd, opPosAdd},
    {kEclOpRelPosAdd, opPosAdd},
    {kEclOpCentre, opCentre},
    {kEclOpRelCentre, opCentre},
    {kEclOpOval, opOval},
    {kEclOpOvalTo, opOrbitTo},
    {kEclOpRelOval, opOval},
    {kEclOpRelOvalTo, opOrbitTo},
    {kEclOpMirror, opMirror},
    {kEclOpMoveHermite, opMoveHermite},
    {kEclOpRelMoveHermite, opMoveHermite},
    {kEclOpMergeMotion, opMergeMotion},
    {kEclOpDirRaw, opDir},
    {kEclOpDirRawTo, opDirTo},
    {kEclOpRelDirRaw, opDir},
    {kEclOpRelDirRawTo, opDirTo},
    {kEclOpPosEnemy, opPosOther},
    {kEclOpRelPosEnemy, opPosOther},
    {kEclOpMoveTo2, opMoveTo},
    {kEclOpRelMoveTo2, opMoveTo},
    {kEclOpMoveBy, opMoveTo},
    {kEclOpRelMoveBy, opMoveTo},
    {kEclOpMoveBy2, opMoveTo},
    {kEclOpRelMoveBy2, opMoveTo},
    {kEclOpAngle, opAngle},
    {kEclOpTurnTo, opTurnTo},
    {kEclOpRelAngle, opAngle},
    {kEclOpRelTurnTo, opTurnTo},
    {kEclOpSpeed, opSpeed},
    {kEclOpSpeedTo, opSpeedTo},
    {kEclOpRelSpeed, opSpeed},
    {kEclOpRelSpeedTo, opSpeedTo},
    {kEclOpBounds, opBounds},
    {kEclOpNoBounds, opNoBounds},
    {kEclOpMirrorSet, opMirror},
};
const size_t kEclMoveHandlerCount = sizeof(kEclMoveHandlers) / sizeof(kEclMoveHandlers[0]);
