// Curved lasers: a strip of points that follow the head's path a frame
// apart (or trail a homing head), drawn as one textured triangle strip.
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/window.h"
#include "game/enemy/enemy.h"
#include "game/field/laserpriv.h"
#include "game/player/aura.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cstring>
#include <new>

using namespace laserimpl;

namespace {

// Type 1 takes this script from the side's laser file; the script below it comes from the enemy
// file, for type 2 only.
constexpr int kScriptCurveType1 = 325;
constexpr int kScriptCurveEnemyFile = 11;
constexpr int kEnemyFileIndex = 3;
constexpr int kScriptCurveBase = 145;
// The shortest strip worth keeping: a run left by a cut with fewer points than this is not
// spawned, and a laser cut below it starts its removal countdown.
constexpr int kMinPoints = 4;
constexpr float kDirectedAccel = -990.0f;
// No hit box is built until the point speeds, summed from the head, reach this. At speed 4 the
// sums run 4, 8, 12, 16, so the first box belongs to point 3.
constexpr float kHitStart = 16.0f;
// A piece's whole-frame loop stops here: no clock reaches it in play.
constexpr int kMaxTurnSteps = 1 << 24;

int wholeSteps(float d)
{
    // Written as a negated test so that NaN gives 0 as well; the cap below is applied before the
    // cast, as converting a float too large for an int is undefined.
    if (!(d > 0.0f))
        return 0;
    return d >= static_cast<float>(kMaxTurnSteps) ? kMaxTurnSteps : static_cast<int>(d);
}

void setClock(TimerInf& t, float value)
{
    // Both forms of the clock must agree, since placePoints reads the float and draw the integer:
    // 12.5 gives current 12 and previous 11.
    t.currentF = value;
    t.current = static_cast<int>(value);
    t.previous = t.current - 1;
}

// cos and sin of a point's angle, worked out again only when the angle's
// bits differ from the last time (the same values polar() would give).
Vec3Inf directionOf(LaserCurveVtxInf& p)
{
    uint32_t bits;
    std::memcpy(&bits, &p.angle, sizeof bits);
    // trigValid is needed besides the bits: a new point holds bits 0, which equal those of angle
    // 0.0, and would otherwise pass off cos 0 and sin 0 as worked out.
    if (!p.trigValid || p.trigAngleBits != bits) {
        const Vec3Inf d = polar(p.angle, 1.0f);
        p.trigCos = d.x;
        p.trigSin = d.y;
        p.trigAngleBits = bits;
        p.trigValid = true;
    }
    return Vec3Inf{p.trigCos, p.trigSin, 0.0f};
}

} // namespace

// --- The path ------------------------------------------------------------------------------------

void CurveEquationInf::evaluate(float t, Vec3Inf* p, float* v, float* a) const
{
    const float d = t - start;
    const float s = startSpeed;
    switch (kind) {
    case kStraight:
        *p = vec3Add(startPos, vec3Scale(direction, s * d));
        *v = s;
        *a = startAngle;
        return;
    // With start speed 2, param1 1 and d 3, the distance is (1 * 2 + 4) * 3 / 2 = 9, which is 2 +
    // 3 + 4, and the speed is 5.
    case kAccelerating:
        if (param2 < kDirectedAccel) {
            // The sum of the speeds of the whole frames before d: the piece
            // starts where the previous one ended, and a step back from d
            // lands on d - 1.
            *p = vec3Add(startPos, vec3Scale(direction, (param1 * (d - 1) + 2 * s) * d / 2));
            *v = s + param1 * d;
            *a = startAngle;
        } else {
            // An acceleration with a direction of its own does not move.
            *p = startPos;
            *v = 0.0f;
            *a = 0.0f;
        }
        return;
    // No closed form is used: each whole frame moves with the current angle and speed, then
    // changes both. For d = 2.5 that is two full steps and half of a third.
    case kTurning: {
        const int n = wholeSteps(d);
        Vec3Inf q = startPos;
        float ang = startAngle, sp = startSpeed;
        int k = 0;
        // The kept state only helps when it is not later than the time asked for; an earlier time
        // is walked again from the start of the piece.
        if (cacheSteps > 0 && cacheSteps <= n) {
            k = cacheSteps;
            q = cachePos;
            ang = cacheAngle;
            sp = cacheSpeed;
        }
        for (; k < n; ++k) {
            q = vec3Add(q, polar(ang, sp));
            ang = normalizeAngle(ang + param2);
            sp += param1;
        }
        // The state is kept before the fractional move is added, so the next call goes on from a
        // whole frame and fractions never pile up.
        cacheSteps = n;
        cachePos = q;
        cacheAngle = ang;
        cacheSpeed = sp;
        const float frac = d - static_cast<float>(n);
        *p = vec3Add(q, polar(ang, sp * (frac > 0.0f ? frac : 0.0f)));
        *v = sp;
        *a = ang;
        return;
    }
    default:
        *p = startPos;
        *v = 0.0f;
        *a = 0.0f;
        return;
    }
}

void CurveEquationInf::stepBack(const Vec3Inf& pp, float pv, float pa, float t, Vec3Inf* p,
                                float* v, float* a) const
{
    // evaluateAt passes the same object as `pp` and `*p`, so a case must read pp no later than in
    // the expression that writes p.
    switch (kind) {
    case kStraight:
        *p = vec3Sub(pp, vec3Scale(direction, startSpeed));
        *v = startSpeed;
        *a = startAngle;
        return;
    // The inverse of one frame of evaluate: from speed 5 at distance 9 with param1 1, it gives
    // speed 4 at distance 5, which is what evaluate finds for d = 2.
    case kAccelerating:
        if (param2 < kDirectedAccel) {
            *p = vec3Sub(pp, vec3Scale(direction, pv - param1));
            *v = pv - param1;
            *a = pa;
        } else {
            *p = pp;
            *v = 0.0f;
            *a = 0.0f;
        }
        return;
    // Speed and angle go back first, because evaluate moves a frame with the values held before
    // that frame's turn.
    case kTurning: {
        *v = pv - param1;
        *a = normalizeAngle(pa - param2);
        const float frac = t - std::floor(t);
        *p = vec3Sub(pp, polar(*a, *v * (1.0f - frac)));
        return;
    }
    default:
        *p = pp;
        *v = 0.0f;
        *a = 0.0f;
        return;
    }
}

bool CurveEquationInf::evaluateAt(const CurveEquationInf* first, float t, int mode, Vec3Inf* p,
                                  float* v, float* a)
{
    // Bounds the walk to the longest list a laser may hold. On failure the outputs are left as
    // they were; in the stepping mode they are inputs too, so the caller must fill them
    // beforehand.
    int guard = LaserCurveInf::kMaxPieces + 1;
    for (const CurveEquationInf* c = first; c && guard-- > 0; c = c->next) {
        if (t >= c->start && t < c->end) {
            if (mode == 0)
                c->evaluate(t, p, v, a);
            else
                c->stepBack(*p, *v, *a, t, p, v, a);
            return true;
        }
    }
    return false;
}

// --- The laser -----------------------------------------------------------------------------------

LaserCurveInf::LaserCurveInf()
    : params{}, widthFactor(1.1f), shiftMode(0), points(nullptr), vertices(nullptr), path{}
{
    // init can return before it sets up the sprites, yet the destructor calls freeExtra on both,
    // so they are zeroed here.
    mainSprt.zeroAll();
    tailSprt.zeroAll();
}

LaserCurveInf::~LaserCurveInf()
{
    freePath();
    mainSprt.freeExtra();
    tailSprt.freeExtra();
}

void LaserCurveInf::freePath()
{
    // The first piece is a member of the laser, so only the pieces after it are deleted. Every
    // pointer is cleared because release and the destructor both come through here.
    CurveEquationInf* c = path.next;
    while (c) {
        CurveEquationInf* n = c->next;
        delete c;
        c = n;
    }
    path.next = nullptr;
    delete[] points;
    points = nullptr;
    delete[] vertices;
    vertices = nullptr;
}

void LaserCurveInf::release()
{
    freePath();
}

int LaserCurveInf::init(const void* record)
{
    // The return value is 0 on success and failure alike. A laser that could not be made shows
    // itself by zero points and a started countdown.
    params = *static_cast<const LaserCurveParams*>(record);
    const int n = params.points;
    if (n < 2 || n > LaserCurveParams::kMaxPoints) {
        // Refused by the manager; a record that gets here makes a laser that ends at once.
        params.points = 0;
        startCountdown();
        return 0;
    }
    type = params.type;
    colour = params.colour;
    side = params.side != 0 ? 1 : 0;
    row = sideTaskRow(side);
    state = kLaserActive;
    kind = kLaserCurve;
    shiftMode = params.shiftMode;

    LaserInf* m = manager();
    SprtGroupInf* enemyFile = nullptr;
    if (type == 2 && row && row->enemyCtrl)
        enemyFile = row->enemyCtrl->getAnmGroup(kEnemyFileIndex);
    if (type == 1 && m && m->laserFile) {
        mainSprt.initDefaults();
        m->laserFile->restartSprt(&mainSprt, kScriptCurveType1);
        widthFactor = 1.1f;
    } else if (enemyFile) {
        mainSprt.initDefaults();
        enemyFile->restartSprt(&mainSprt, kScriptCurveEnemyFile);
        // The factor scales the hit boxes, not the drawn strip: for width 16, makeHitData gives
        // boxes 4.4 wide here and 8.8 with the factor 1.1.
        widthFactor = 0.55f;
    } else {
        // Type 2 without its enemy file takes the ordinary look.
        setupBody(&mainSprt, kSelectLaserColour);
        widthFactor = 1.1f;
    }
    initGraze();
    finishBody(&mainSprt);

    setupSource(&tailSprt);

    // Two vertices per point, one on each edge of the strip. If only one of the two arrays can be
    // allocated, freePath still deletes it later.
    vertices = new (std::nothrow) sprtVERTEXC[static_cast<size_t>(2 * n)]();
    points = new (std::nothrow) LaserCurveVtxInf[static_cast<size_t>(n)]();
    if (!vertices || !points) {
        params.points = 0;
        startCountdown();
        return 0;
    }

    pos = params.pos;
    params.spare = 0.0f;
    width = params.width;
    angle = params.angle;
    speed = params.speed;
    velocity = polar(angle, speed);
    for (int j = 0; j < n; ++j)
        points[j] = LaserCurveVtxInf{pos, Vec3Inf{}, angle, speed, 0, 0.0f, 0.0f, false};
    // The clock must be set before placePoints below. A piece cut from another laser starts part
    // of the way along the path, at the time its first point had reached.
    setClock(kindTime, params.startTime);

    if (params.path) {
        // A piece of a cut laser: the same path, no ex entries.
        int copied = 0;
        CurveEquationInf* last = &path;
        // The pieces are copied, not shared: the list belongs to the laser that was cut, whose
        // first piece lies inside it and whose others go when it is released.
        for (const CurveEquationInf* c = params.path; c && copied < kMaxPieces; c = c->next) {
            CurveEquationInf* into = copied == 0 ? &path : new (std::nothrow) CurveEquationInf;
            if (!into)
                break;
            *into = *c;
            // The assignment also copied the source's links. They are replaced at once, or this
            // list would run into the other laser's pieces and delete them a second time.
            into->next = nullptr;
            into->prev = copied == 0 ? nullptr : last;
            if (copied > 0)
                last->next = into;
            last = into;
            ++copied;
        }
        // The pointer was only borrowed for the copy, and the laser it points into may go before
        // this one.
        params.path = nullptr;
        exIndex = 99;
    } else {
        // A fresh laser starts with one endless straight piece from the emitter; appendPiece later
        // ends it where a new piece begins.
        path = CurveEquationInf{};
        path.start = 0.0f;
        path.end = CurveEquationInf::kNoEnd;
        path.kind = CurveEquationInf::kStraight;
        path.startPos = pos;
        path.startAngle = normalizeAngle(angle);
        path.startSpeed = speed;
        path.direction = polar(angle, 1.0f);
        exIndex = params.firstEx;
    }
    points[0].velocity = velocity;
    placePoints();

    timerSet(grace, 30);
    playExSound(params.spawnSound);
    timerSet(grazeTime, 0);
    factorA = factorB = 1.0f;
    // One box for each gap between neighbouring points. Cutting only ever lowers the point count,
    // so the arrays sized here stay large enough.
    allocHit(n - 1);
    return 0;
}

void LaserCurveInf::placePoints()
{
    // Point j stands where the head was j frames ago. At clock 2 with four points the times are 2,
    // 1, 0 and -1: the last has not left the emitter yet. Only the head is evaluated in full; each
    // later point is one step back from its neighbour, so the points must be placed in order.
    bool first = true;
    for (int j = 0; j < params.points; ++j) {
        LaserCurveVtxInf& p = points[j];
        const float t = kindTime.currentF - static_cast<float>(j);
        if (t < 0.0f) {
            p.pos = params.pos;
            p.velocity = Vec3Inf{};
            p.angle = params.angle;
            p.speed = params.speed;
            continue;
        }
        if (first) {
            CurveEquationInf::evaluateAt(&path, t, 0, &p.pos, &p.speed, &p.angle);
            first = false;
            continue;
        }
        const LaserCurveVtxInf& q = points[j - 1];
        Vec3Inf at = q.pos;
        float v = q.speed, a = q.angle;
        // When no piece holds the time, the point keeps the place it had.
        if (CurveEquationInf::evaluateAt(&path, t, 1, &at, &v, &a)) {
            p.pos = at;
            p.speed = v;
            p.angle = a;
        }
    }
}

void LaserCurveInf::appendPiece(const BulletExInf& e, int pieceKind)
{
    // Counted so that two more pieces always fit, the new one and the straight one that may follow
    // it: at 254 pieces both are added, at 255 neither is.
    int count = 1;
    CurveEquationInf* last = &path;
    while (last->next) {
        last = last->next;
        ++count;
    }
    // A list that keeps appending stops adding pieces.
    if (count + 2 > kMaxPieces)
        return;
    const float at = static_cast<float>(e.b);
    // Ends `prev` at t and starts the new piece from the state `prev` has there, so position,
    // speed and angle carry over. A failed allocation returns before `prev` is touched, leaving
    // the path whole.
    auto follow = [](CurveEquationInf* prev, float t, int k) {
        CurveEquationInf* c = new (std::nothrow) CurveEquationInf{};
        if (!c)
            return c;
        prev->end = t;
        c->start = t;
        c->kind = k;
        prev->evaluate(t, &c->startPos, &c->startSpeed, &c->startAngle);
        c->direction = polar(c->startAngle, 1.0f);
        c->prev = prev;
        prev->next = c;
        return c;
    };
    CurveEquationInf* c = follow(last, at, pieceKind);
    if (!c)
        return;
    // These must be set before the closing straight piece is added, since follow evaluates this
    // piece at its end.
    c->param1 = e.r;
    c->param2 = e.s;
    c->end = CurveEquationInf::kNoEnd;
    // With e.b 60 and e.a 30 the piece covers 60 to 90 and a straight one goes on from 90. A
    // negative e.a leaves the piece without an end.
    if (e.a >= 0) {
        const float until = static_cast<float>(e.a) + at;
        if (CurveEquationInf* s = follow(c, until, CurveEquationInf::kStraight))
            s->end = CurveEquationInf::kNoEnd;
    }
}

void LaserCurveInf::readEx()
{
    readExList(params.ex, &mainSprt, true, [this](const BulletExInf& e, int) {
        switch (e.kind) {
        // Accelerating and turning are written into the path once, not run frame by frame, so the
        // points behind the head pass through the same bend later.
        case kExAccelerate:
            appendPiece(e, CurveEquationInf::kAccelerating);
            break;
        case kExTurn:
            appendPiece(e, CurveEquationInf::kTurning);
            break;
        case kExStayOutside:
            setExActive(kExStayOutside, true);
            timerSet(slots[kSlotStayOutside].timer, e.a);
            break;
        case kExJump:
            exIndex = e.a;
            break;
        case kExFreezePoints:
            // The clock runs on while the points are frozen, so once the flag is cleared the strip
            // is placed where the clock has got to by then.
            flags = (e.a & 1) ? flags | kLaserPointsFrozen : flags & ~kLaserPointsFrozen;
            break;
        case kExHome: {
            BulletExSlotInf& s = slots[kSlotHome];
            setExActive(kExHome, true);
            // From here on the points trail the head and the path no longer places them; nothing
            // in this class switches back.
            shiftMode = 1;
            // The slot holds the speed to reach, an angle added to the aim, and the share of the
            // velocity difference made up on each step.
            s.rate = e.r;
            s.direction = e.s;
            s.vec.x = e.t;
            timerSet(s.timer, 0);
            s.duration = e.a;
            break;
        }
        default:
            break;
        }
    });
}

// Returns 1 when the laser is to end, which step passes on, and 0 otherwise.
int LaserCurveInf::runEx()
{
    if (!beginFrame())
        return 0;
    const int n = params.points;
    if (n < 2 || !points)
        return 1;
    runExLoop();
    if (shiftMode == 0) {
        if (!(flags & kLaserPointsFrozen))
            placePoints();
    } else {
        // Runs from the tail so that each point takes its neighbour's old state before that is
        // overwritten; from the head, every point would become a copy of point 0.
        for (int j = n - 1; j > 0; --j)
            points[j] = points[j - 1];
        points[0].speed = speed;
        points[0].velocity = velocity;
        points[0].pos = vec3Add(points[0].pos, velocity);
        points[0].angle = angle;
    }
    if (!finite3(points[0].pos) || !finite3(pos))
        return 1;
    if (grace.current > 0 || exActive(kExStayOutside)) {
        timerTickDown(grace);
        return 0;
    }
    // One point within the margin is enough to keep the whole laser.
    for (int j = 0; j < n; ++j)
        if (!outsideWithMargin(points[j].pos, width))
            return 0;
    return 1;
}

int LaserCurveInf::step()
{
    // The points move first, so the boxes tested against the player match this frame's strip. The
    // clock advances last, so the next frame's points are placed with the new time.
    if (runEx())
        return 1;
    collidePlayer(0);
    mainSprt.update();
    tailSprt.update();
    timerAddScaledF(kindTime, factorA * factorB);
    flags &= ~kLaserExRan;
    return 0;
}

void LaserCurveInf::draw()
{
    const int n = params.points;
    if (n < 2 || !points || !vertices || !g_sprtCtrl)
        return;
    // Points are in field coordinates; the offset for the side turns them into window positions.
    const float ox = static_cast<float>(g_mainWindow.layout[side ? 11 : 10]);
    const float oy = static_cast<float>(g_mainWindow.layout[12]);
    const SprtDataInf* d = mainSprt.getSpriteData();
    const float vTop = d ? d->v0 : 0.0f, vBottom = d ? d->v1 : 1.0f;
    const float half = params.width / 2;
    float prevNormal = 0.0f;
    for (int j = 0; j < n; ++j) {
        const LaserCurveVtxInf& p = points[j];
        const float own = p.angle + kHalfPi;
        float normal = own;
        // The edge at a joint uses the mean of the two neighbouring normals. The difference is
        // normalized before halving: for 3.1 and -3.1 a plain mean would be 0, pointing the
        // opposite way.
        if (j > 0)
            normal = normalizeAngle(own + normalizeAngle(prevNormal - own) / 2);
        // Keeps the point's own normal, not the mean, so smoothing never reaches further than one
        // neighbour.
        prevNormal = own;
        const float u = static_cast<float>(j) / static_cast<float>(n - 1);
        const Vec3Inf off = polar(normal, half);
        sprtVERTEXC& a = vertices[2 * j];
        sprtVERTEXC& b = vertices[2 * j + 1];
        a = sprtVERTEXC{
            p.pos.x + off.x + ox, p.pos.y + off.y + oy, 0.0f, 1.0f, 0xffffffff, u, vTop};
        b = sprtVERTEXC{
            p.pos.x - off.x + ox, p.pos.y - off.y + oy, 0.0f, 1.0f, 0xffffffff, u, vBottom};
    }
    mainSprt.flags |= kSprtStripOnScreen;
    g_sprtCtrl->drawStrip(&mainSprt, vertices, 2 * n);
    // The glow is drawn while the tail is still at the emitter. step has already advanced the
    // clock, so with 8 points and a start at 0, clock 8 means the last point was placed for time
    // 0.
    if (n >= kindTime.current) {
        tailSprt.entityPos = points[n - 1].pos;
        g_sprtCtrl->drawSprt(&tailSprt);
    }
}

int LaserCurveInf::makeHitData(LaserHitDataInf* out)
{
    flags |= kLaserHitBuilt;
    factorA = 1.0f;
    int built = 0;
    float sum = 0.0f;
    const int n = params.points;
    for (int j = 0; j + 1 < n && built < hitCapacity; ++j) {
        const LaserCurveVtxInf& p = points[j];
        sum += p.speed;
        if (!(sum >= kHitStart))
            continue;
        LaserHitDataInf& h = hit[built++];
        // The box reaches from the point towards the one ahead of it, a tenth longer than the step
        // so that neighbours overlap: at speed 10 the centre lies 5 ahead and the box covers -0.5
        // to 10.5.
        const float half = p.speed / 2;
        const Vec3Inf dir = directionOf(points[j]);
        h.centre = vec3Add(p.pos, Vec3Inf{dir.x * half, dir.y * half, 0.0f});
        h.centre.z = p.pos.z;
        h.length = p.speed * 1.1f;
        h.width = width * widthFactor * 0.5f;
        h.angle = h.heading = p.angle;
        h.speed = p.speed;
        // Only these bits are set afresh; the record's other flags keep their values.
        h.flags = (h.flags & ~(kHitCircle | kHitEnemy)) | kHitLaser;
    }
    hitCount = built;
    // No size is passed in, so `out` must have room for one record less than the number of points.
    if (out && built > 0)
        std::memcpy(out, hit, sizeof(LaserHitDataInf) * static_cast<size_t>(built));
    return built;
}

int LaserCurveInf::collidePlayer(int mode)
{
    if (!(flags & kLaserHitBuilt))
        makeHitData(nullptr);
    if (hitCount <= 0)
        return 0;
    PlayerInf* player = row ? row->player : nullptr;
    AuraCtrlInf* aura = row ? row->auraCtrl : nullptr;
    const LaserHitDataInf* touched = nullptr;
    Vec3Inf at{};
    // The count is held because a cancel inside the loop may shorten the strip; the boxes already
    // built are still tested.
    const int boxes = hitCount;
    for (int k = 0; k < boxes && !touched; ++k) {
        const LaserHitDataInf& h = hit[k];
        const int r = player ? player->collideRect(&h.centre, h.length, h.width, h.angle, mode) : 0;
        // 2 grazes at the player's position and ends the loop. 1 cuts the strip around the player,
        // unless the laser is immune, and goes on to the next box. The aura is asked only when the
        // player's test gave neither.
        if (r == 2) {
            touched = &h;
            at = player->pos;
        } else if (r == 1) {
            const Vec3Inf size{kSelfCancelSize, kSelfCancelSize, 0.0f};
            cancelInRect(&player->pos, &size, 0.0f, 0, 1);
        } else if (aura && aura->hitTestRect(&h.centre, h.angle, h.length, h.width)) {
            touched = &h;
            at = aura->chargeOrigin;
        }
    }
    // grazeTime ticks with or without contact, so a graze counts only when contact falls on a tick
    // divisible by 8.
    if (touched && grazeTime.current % 8 == 0 && player) {
        const float c = std::cos(touched->angle), s = std::sin(touched->angle);
        // The graze point is the nearest one on the box's centre line: the offset is projected on
        // the angle and held to half the length. For length 11, an offset of 8 becomes 5.5.
        float along = (at.x - touched->centre.x) * c + (at.y - touched->centre.y) * s;
        const float lim = touched->length / 2;
        along = along < -lim ? -lim : along > lim ? lim : along;
        const Vec3Inf g{touched->centre.x + c * along, touched->centre.y + s * along,
                        touched->centre.z};
        player->graze(&g, grazeColour);
    }
    timerTick(grazeTime);
    return 0;
}

int LaserCurveInf::cancelShape(const LaserCancelShape& q, int immune)
{
    if (immuneTo(immune))
        return 0;
    const int n = params.points;
    if (n < 2 || !points)
        return 0;
    // Large enough because init refuses records with more points than this.
    uint8_t marks[LaserCurveParams::kMaxPoints];
    BulletInf* pool = row ? row->bullet : nullptr;
    SprtGroupInf* file = pool ? pool->bulletFile : nullptr;
    int marked = 0;
    const Vec2Inf back = q.frameTurn();
    for (int j = 0; j < n; ++j) {
        marks[j] = q.containsPoint(points[j].pos, back) ? 1 : 0;
        if (!marks[j])
            continue;
        ++marked;
        if (pool)
            ++pool->areaCancels;
        // Every marked point counts as a cancel, but only those with an index divisible by 10 show
        // the effect, so a small hole may show none.
        if (j % 10 == 0 && file) {
            SprtID id;
            file->createSprtEx(&id, 212 + 2 * colour, &points[j].pos.x, 0.0f, -1, nullptr);
        }
    }
    if (marked == n)
        startCountdown();
    else if (marked > 0)
        cutByMask(marks, n);
    return marked;
}

LASER_SHAPE_CANCELS(LaserCurveInf)

int LaserCurveInf::cancel(int, int immune)
{
    if (immuneTo(immune))
        return 0;
    BulletInf* pool = row ? row->bullet : nullptr;
    SprtGroupInf* file = pool ? pool->bulletFile : nullptr;
    for (int j = 0; j < params.points && points && file; j += 3) {
        SprtID id;
        file->createSprtEx(&id, 212 + 2 * colour, &points[j].pos.x, 0.0f, -1, nullptr);
    }
    // Set even when no effect could be made. Unlike cancelShape, this finishes the laser at once,
    // without the countdown.
    state = kLaserFinished;
    return 0;
}

int LaserCurveInf::cutByMask(const uint8_t* in, int n)
{
    // Drops the marked points at the front, keeps the first unmarked run and spawns the later runs
    // as new lasers. For 110000010000, two points go and the clock steps back 2; this laser keeps
    // the next five, and the last four become a new laser starting 6 frames behind the new clock.
    if (n > params.points)
        n = params.points;
    if (n <= 0)
        return 0;
    uint8_t marks[LaserCurveParams::kMaxPoints];
    // A copy, because the marks are shifted below and the caller's array is const.
    std::memcpy(marks, in, static_cast<size_t>(n));
    int i = 0;
    while (i < n && marks[i])
        ++i;
    if (i > 0) {
        std::memmove(marks, marks + i, static_cast<size_t>(n - i));
        // In path mode the next placePoints puts the points right from the clock; trailing points
        // have no such source and must be moved themselves.
        if (shiftMode != 0)
            std::memmove(points, points + i, sizeof(LaserCurveVtxInf) * static_cast<size_t>(n - i));
        // The clock steps back whole frames, so the head is placed where point i was.
        kindTime.current -= i;
        kindTime.previous = kindTime.current - 1;
        kindTime.currentF -= static_cast<float>(i);
        n -= i;
        params.points = n;
        if (n < kMinPoints) {
            startCountdown();
            return 1;
        }
    }
    int r = 0;
    while (r < n && !marks[r])
        ++r;
    // A trailing strip has no path to hand on, so everything behind its first gap is lost.
    if (shiftMode == 0)
        forEachRun(marks, r, n, [&](int k, int f) {
            if (f < kMinPoints)
                return;
            LaserCurveParams p = params;
            // Lent for the spawn: init copies the pieces and clears its own pointer.
            p.path = &path;
            p.points = f;
            p.startTime = kindTime.currentF - static_cast<float>(k);
            p.spawnSound = -1;
            spawnOnSide(row, kLaserCurve, &p);
        });
    // Checked after the spawning, so the runs behind live on even when the front one is too short
    // to keep.
    if (r >= kMinPoints)
        params.points = r;
    else
        startCountdown();
    return 0;
}

int LaserCurveInf::containsPoint(const Vec3Inf* p, float r)
{
    return containsBar(p, r);
}

int LaserCurveInf::stepAccelerate()
{
    return stepAcceleration(kSlotAccelerate, kExAccelerate);
}

int LaserCurveInf::stepRelaunch()
{
    return stepRelaunchMode0(params.exSound);
}

int LaserCurveInf::stepHome()
{
    BulletExSlotInf& s = slots[kSlotHome];
    // Returning 1 reports the homing as over; the laser then flies on with its last velocity, as
    // it stays in trailing mode.
    if (s.timer.current >= s.duration)
        return 1;
    // runEx moves point 0, not `pos`, so the position is fetched from the head before aiming.
    pos = points[0].pos;
    const PlayerInf* player = row ? row->player : nullptr;
    const float aim = player ? player->aimAngleFrom(&pos) : kHalfPi;
    const Vec3Inf target = polar(angleSum(aim, s.direction), s.rate);
    // With a share of 0.1, velocity (2, 0) and target (0, 2) give (1.8, 0.2); a share of 1 would
    // take the target at once.
    velocity.x += (target.x - velocity.x) * s.vec.x;
    velocity.y += (target.y - velocity.y) * s.vec.x;
    velocity.z = 0.0f;
    // Worked out again from the velocity because runEx copies both into the head point, where
    // speed sets the length of the hit box and angle its direction.
    speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    angle = atan2Float(velocity.y, velocity.x);
    timerTick(s.timer);
    return 0;
}

int LaserCurveInf::stepStayOutside()
{
    // While this behaviour is active, runEx skips the test that ends a laser with all its points
    // outside the field.
    TimerInf& t = slots[kSlotStayOutside].timer;
    timerTickDown(t);
    return t.current <= 0 ? 1 : 0;
}
