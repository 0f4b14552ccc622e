/*
 * Builds the demo barrage as plain data: small helpers fill bullet and laser records field by
 * field, and the tables made from them list shots, cancel queries and lasers. The bullet grid
 * comes first in the shots, the behaviour patterns after it, and the whole is put together on the
 * first request and kept for the rest of the run. Nothing fires here: the frame templates in the
 * header scan the finished lists, pick the entries whose frame has come, mirror them for side 1
 * and copy them into the caller's own records. A new entry therefore needs only a frame and fields
 * that those templates copy.
 */
#include "demo/demo_barrage.h"

namespace {

// Behaviour kind words.
constexpr uint32_t kBurst = 0x1, kAppear = 0x2, kAccelerate = 0x4, kTurn = 0x8, kRelaunch = 0x10,
                   kBounce = 0x40, kImmunity = 0x80, kStayOutside = 0x100, kChangeLook = 0x200,
                   kCancel = 0x400, kSound = 0x800, kWrap = 0x1000, kFire = 0x2000, kJump = 0x10000,
                   kMoveTo = 0x20000, kSetMotion = 0x40000, kDrift = 0x80000, kBlend = 0x100000,
                   kReachSpeed = 0x200000, kScale = 0x400000, kSnapshot = 0x800000,
                   kEnemy = 0x1000000, kDrawGroup = 0x2000000, kFreeze = 0x4000000,
                   kLaser = 0x8000000, kHitSize = 0x20000000, kWait = 0x40000001,
                   kHome = 0x40000002, kRelabel = 0x8000, kFreezePoints = 0x10000000;

// The same literal as the one demoLaserFrame subtracts from when it mirrors an angle, so a laser
// at kPi comes out at exactly 0 on side 1 and one at kPi / 2 stays at kPi / 2.
constexpr float kPi = 3.14159274f;
// Has to be written out wherever it is meant: an r or s left out of an entry is 0, which is an
// ordinary angle or speed and not "keep".
constexpr float kKeep = -999990.0f; // the current angle or speed
// The marker values are whole numbers below 2^24, so a float holds them exactly, and they lie far
// outside real angles and speeds. The fill templates pass them on untouched.
constexpr float kAim = 999990.0f;   // aim at the player
constexpr float kAimRandom = 2999990.0f;

// Colour-set sizes by type (16, 8, 4, 1, 3, 16, 4 for sets A..G).
constexpr int8_t kTypeColours[48] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                     16, 3,  8,  8,  8,  8,  8,  8,  8,  1,  1,  1,  1,  8,  8,  8,
                                     4,  8,  16, 16, 16, 16, 16, 1,  1,  1,  1,  8,  8,  8,  4,  4};

// Gives a shot of one layer with both angles 0. The mode comes last here because it has a default,
// while pattern takes it before the counts; both are plain integers, so a mix-up would compile.
DemoShot ring(const char* name, int frame, int period, int16_t type, int16_t colour, float x,
              float y, int16_t count, float speed, uint16_t mode = 3)
{
    // The empty braces zero the fields without an initialiser and keep the defaults of the others:
    // sounds 21 and 38, flags 0x23 and an empty behaviour list. Without the braces the angles
    // would be indeterminate.
    DemoShot s{};
    s.name = name;
    s.frame = frame;
    // A period of 0 means the shot fires once, at its frame, since demoBarrageFrame repeats only
    // for periods above 0.
    s.period = period;
    s.type = type;
    s.colour = colour;
    s.x = x;
    s.y = y;
    s.speed1 = speed;
    // Both speeds start out equal, so a caller that needs a range has to set speed2 afterwards, as
    // pattern does.
    s.speed2 = speed;
    s.count = count;
    s.layers = 1;
    s.aimMode = mode;
    return s;
}

// The long form of ring, for shots that need layers, angles or two speeds. It lets ring fill the
// common part and then overwrites what ring fixed, so a new default in ring reaches these shots
// too.
DemoShot pattern(const char* name, int frame, int period, int16_t type, int16_t colour, float x,
                 float y, uint16_t mode, int16_t count, int16_t layers, float a1, float a2,
                 float s1, float s2)
{
    DemoShot s = ring(name, frame, period, type, colour, x, y, count, s1, mode);
    s.layers = layers;
    s.angle1 = a1;
    s.angle2 = a2;
    // Must come after the call of ring, which has already set speed2 to s1.
    s.speed2 = s2;
    return s;
}

// Attaches the behaviour list to a finished shot. The shot is taken by value, so the result of
// ring or pattern can be wrapped directly inside the table.
DemoShot with(DemoShot s, std::vector<DemoExEntry> ex)
{
    // Replaces the list and does not add to it, so all the entries of a shot belong in a single
    // call.
    s.ex = std::move(ex);
    return s;
}

// The first thirteen shots go through aim modes 0 to 12 in order, and their relaunch entries use
// each value of c from -1 to 7 once. Keep that coverage when changing a row. An entry's index
// decides its slot in the emitter, not its place in the list: an index outside 0..23 is dropped by
// demoFillShooter, and a repeated one overwrites the entry before it.
std::vector<DemoShot> patterns()
{
    // The start frames are staggered so that the patterns do not all begin together. A shot with
    // frame 5 and period 75 fires at 5, 80, 155 and so on up to 530, eight times within the 600
    // frames, as the next would be 605.
    return {
        // The aim modes, each with behaviours of its own.
        with(pattern("fan at the player, bursting", 0, 60, 2, 1, 0, 80, 0, 5, 3, 0, 0.15f, 3, 1.5f),
             {{.index = 0, .async = 0, .kind = kBurst}}),
        with(pattern("fan, appearing and speeding up", 5, 75, 8, 3, -80, 60, 1, 4, 1, kPi / 2, 0.2f,
                     2.5f, 2.5f),
             {{.index = 0, .async = 0, .kind = kAppear, .a = 0},
              {.index = 1, .async = 0, .kind = kAccelerate, .a = 40, .r = 0.03f, .s = kKeep}}),
        with(pattern("ring at the player, turning", 10, 90, 4, 5, 0, 120, 2, 16, 2, 0, 0.05f, 2, 1),
             {{.index = 0, .async = 0, .kind = kTurn, .a = 60, .r = 0.01f, .s = 0.015f}}),
        with(pattern("ring, relaunched at the player", 15, 120, 18, 2, 60, 100, 3, 12, 1, 0, 0,
                     1.8f, 1.8f),
             {{.index = 0,
               .async = 0,
               .kind = kRelaunch,
               .a = 30,
               .b = 2,
               .c = 0,
               .r = kAim,
               .s = 2.5f}}),
        with(pattern("ring of half steps, relaunched from a snapshot", 20, 120, 20, 4, -60, 100, 4,
                     10, 1, 0, 0, 2, 2),
             {{.index = 0, .async = 0, .kind = kSnapshot},
              {.index = 1, .async = 0, .kind = kRelaunch, .a = 25, .b = 1, .c = 2, .s = 3}}),
        with(pattern("layered ring of half steps, relaunched by the snapshot angle", 25, 120, 21, 6,
                     0, 60, 5, 8, 3, 0, 0.1f, 2, 1),
             {{.index = 0, .async = 0, .kind = kSnapshot},
              {.index = 1,
               .async = 0,
               .kind = kRelaunch,
               .a = 20,
               .b = 1,
               .c = 3,
               .r = 0.5f,
               .s = kKeep}}),
        with(pattern("random directions, relaunched at random", 30, 60, 6, 9, 0, 90, 6, 12, 1,
                     kPi / 2, 0.8f, 2.2f, 2.2f),
             {{.index = 0,
               .async = 0,
               .kind = kRelaunch,
               .a = 20,
               .b = 1,
               .c = 5,
               .r = 1.0f,
               .s = kKeep}}),
        with(pattern("ring of random speeds, relaunched around the aim", 35, 90, 10, 11, 0, 90, 7,
                     20, 1, 0, 0, 1.5f, 1.0f),
             {{.index = 0,
               .async = 0,
               .kind = kRelaunch,
               .a = 20,
               .b = 3,
               .c = 6,
               .r = 0.3f,
               .s = 2}}),
        with(pattern("random directions and speeds, relaunched at random speeds", 40, 80, 12, 13, 0,
                     70, 8, 16, 1, kPi / 2, 1.2f, 1, 2),
             {{.index = 0,
               .async = 0,
               .kind = kRelaunch,
               .a = 30,
               .b = 1,
               .c = 7,
               .r = kKeep,
               .s = 0.5f}}),
        with(pattern("ring of fans at the player, relaunched near the aim", 45, 100, 35, 7, 0, 100,
                     9, 6, 5, 0, 0.1f, 3, 1),
             {{.index = 0,
               .async = 0,
               .kind = kRelaunch,
               .a = 20,
               .b = 1,
               .c = 4,
               .r = kAimRandom,
               .s = 2,
               .t = 0.5f}}),
        with(pattern("ring of fans, relaunched at the player", 50, 100, 36, 8, 0, 100, 10, 6, 4, 0,
                     0.1f, 2.5f, 1),
             {{.index = 0, .async = 0, .kind = kRelaunch, .a = 20, .b = 1, .c = 1, .s = 2},
              {.index = 1, .async = 0, .kind = kRelaunch, .a = 10, .b = 1, .c = -1, .s = 1.5f}}),
        with(pattern("ellipse ring, bouncing twice", 55, 120, 29, 5, 0, 100, 11, 24, 1, 0.3f, 0,
                     2.5f, 1.2f),
             {{.index = 0, .async = 0, .kind = kBounce, .a = 2, .b = 15, .r = -999.0f}}),
        with(pattern("flower ring, wrapping round", 60, 150, 31, 3, 0, 100, 12, 30, 1, 0, 0, 2.5f,
                     0.5f),
             {{.index = 0, .async = 0, .kind = kWrap, .a = 1, .b = 15}}),
        // Every other behaviour.
        with(ring("staying outside a while", 65, 150, 23, 0, 0, 224, 8, 2),
             {{.index = 0, .async = 0, .kind = kStayOutside, .a = 90},
              {.index = 1, .async = 0, .kind = kStayOutside, .a = 90, .b = 1}}),
        with(ring("changing look", 70, 150, 0, 0, 0, 150, 6, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 30},
              {.index = 1, .async = 0, .kind = kChangeLook, .a = 5, .b = 2 | 0x8000},
              {.index = 2, .async = 0, .kind = kChangeLook, .a = 0x8000 | 3, .b = 1}}),
        with(ring("cancelling themselves", 75, 150, 1, 2, 0, 150, 6, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 40},
              {.index = 1, .async = 0, .kind = kCancel, .a = 0}}),
        with(ring("cancelling themselves quietly", 76, 150, 7, 12, 40, 150, 6, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 40},
              {.index = 1, .async = 0, .kind = kCancel, .a = 1}}),
        with(pattern("sounding", 80, 150, 3, 4, 0, 80, 1, 3, 1, kPi / 2, 0.3f, 2, 2),
             {{.index = 0, .async = 0, .kind = kSound, .a = 30}}),
        with(ring("firing rings and ending", 85, 120, 24, 1, 0, 120, 4, 1.5f, 2),
             {{.index = 0, .async = 0, .kind = kWait, .a = 30},
              {.index = 1,
               .async = 0,
               .kind = kFire,
               .a = 2,
               .b = 24,
               .c = 6,
               .d = 1,
               .r = kKeep,
               .t = 2},
              {.index = 2, .async = 0, .kind = 0, .a = 4, .b = 2, .c = 1}}),
        with(ring("weaving by jumps", 90, 120, 9, 10, 0, 100, 8, 1.5f),
             {{.index = 0, .async = 0, .kind = kTurn, .a = 10, .s = 0.05f},
              {.index = 1, .async = 0, .kind = kTurn, .a = 10, .s = -0.05f},
              {.index = 2, .async = 0, .kind = kJump, .a = 0, .b = 2}}),
        with(ring("moving to points", 105, 150, 16, 12, 0, 80, 6, 1),
             {{.index = 0, .async = 0, .kind = kMoveTo, .a = 60, .b = 4, .r = 0, .s = 220},
              {.index = 1,
               .async = 0,
               .kind = kMoveTo,
               .a = 30,
               .b = 0x100 | 1,
               .r = 40,
               .s = -40}}),
        with(ring("set on the player", 110, 150, 11, 6, 0, 100, 8, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 20},
              {.index = 1, .async = 0, .kind = kSetMotion, .r = 999, .s = 2.5f},
              {.index = 2, .async = 0, .kind = kSetMotion, .r = -999, .s = -999}}),
        with(ring("drifting while turning", 115, 150, 13, 14, 0, 100, 8, 1),
             {{.index = 0, .async = 1, .kind = kDrift, .a = 60, .r = kPi / 2, .s = 0.8f},
              {.index = 1, .async = 1, .kind = kTurn, .a = 60, .s = 0.02f}}),
        with(ring("additive and growing", 120, 150, 14, 15, 0, 100, 8, 1.2f),
             {{.index = 0, .async = 0, .kind = kBlend, .a = 1},
              {.index = 1, .async = 0, .kind = kScale, .a = 40, .b = 0, .r = 1, .s = 2}}),
        with(ring("reaching a speed", 125, 150, 15, 5, 0, 100, 10, 0.5f, 2),
             {{.index = 0, .async = 0, .kind = kReachSpeed, .a = 40, .r = 4, .s = kKeep}}),
        with(ring("making enemies", 130, 200, 5, 3, 0, 100, 2, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 50},
              {.index = 1,
               .async = 0,
               .kind = kEnemy,
               .a = 1,
               .b = 2,
               .c = 3,
               .d = 4,
               .r = 1.5f,
               .s = 2.5f,
               .t = 3.5f,
               .u = 4.5f,
               .subName = "BulletEnemy"}}),
        with(ring("drawn first, hit size changed", 135, 150, 17, 1, 0, 100, 6, 1.2f),
             {{.index = 0, .async = 0, .kind = kDrawGroup, .a = 0},
              {.index = 1, .async = 0, .kind = kHitSize, .r = 8},
              {.index = 2, .async = 0, .kind = kWait, .a = 30},
              {.index = 3, .async = 0, .kind = kHitSize, .r = -1}}),
        with(ring("frozen a while", 140, 150, 19, 7, 0, 100, 8, 1.5f),
             {{.index = 0, .async = 0, .kind = kWait, .a = 20},
              {.index = 1, .async = 0, .kind = kFreeze, .a = 30}}),
        with(ring("turning into straight lasers", 145, 150, 22, 3, 0, 100, 4, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 30},
              {.index = 1,
               .async = 0,
               .kind = kLaser,
               .a = 0,
               .b = 0,
               .c = 1,
               .d = 1,
               .r = kKeep,
               .s = 3,
               .t = 10,
               .u = 60},
              {.index = 2, .async = 0, .kind = 0, .a = 18, .b = -1, .c = 0, .r = 0, .s = 6}}),
        with(ring("turning into infinite lasers", 146, 150, 26, 0, 0, 100, 4, 1),
             {{.index = 0, .async = 0, .kind = kWait, .a = 30},
              {.index = 1,
               .async = 0,
               .kind = kLaser,
               .a = 1,
               .b = 0,
               .c = 2,
               .d = 0x10000,
               .r = kAim,
               .s = 4,
               .t = 0,
               .u = 300},
              {.index = 2, .async = 0, .kind = 0, .a = 30, .b = 20, .c = 60, .d = 20, .r = 12}}),
        with(ring("homing", 150, 150, 25, 0, 0, 100, 6, 1.5f),
             {{.index = 0, .async = 0, .kind = kWait, .a = 30},
              {.index = 1, .async = 0, .kind = kHome, .a = 90, .r = 2.5f, .s = 0, .t = 0.05f}}),
        with(ring("immune to the queries", 95, 0, 30, 1, 0, 150, 10, 0.3f),
             {{.index = 0, .async = 0, .kind = kImmunity, .a = 200}}),
    };
}

// The queries run in the same pass as the shots but after them, so a query also meets the bullets
// fired in its own frame. Each runs once per side, with x negated for side 1.
std::vector<DemoQueryStep> queries()
{
    // The rows are filled by position: name, frame, query, x, y, f0, f1, f2, n, reward, limit,
    // effect kind. Numbers that a query does not take are left 0 and never reach the pool; the
    // rectangle's limit of 0, for example, is not passed on. The star row reads as radii 80 and
    // 30, angle 0, 5 points, reward 0, limit 20 and effect kind 2.
    return {
        {"circle, reward 1", 100, DemoQuery::CancelInCircle, 0, 150, 60, 0, 0, 0, 1, 99999, 0},
        {"rectangle, reward 4", 150, DemoQuery::CancelInRect, 0, 300, 100, 40, 0.3f, 0, 4, 0, 1},
        {"star, limited", 200, DemoQuery::CancelInStar, -60, 200, 80, 30, 0, 5, 0, 20, 2},
        {"ellipse, limited", 250, DemoQuery::CancelInEllipse, 60, 250, 70, 40, 0.5f, 0, 1, 10, 0},
        {"hexagon, reward 4", 300, DemoQuery::CancelInPolygon, 0, 100, 90, 0, 0, 6, 4, 99999, 1},
        {"circle, immunity ignored", 350, DemoQuery::CancelInCircleAll, 0, 150, 50, 0, 0, 0, 4, 0,
         0},
        {"circle, limit 1", 400, DemoQuery::CancelInCircle, 0, 224, 300, 0, 0, 0, 4, 1, 2},
        {"everything", 590, DemoQuery::CancelAll, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
}

// Fills what the laser kinds have in common; sizes, speed and times keep their defaults (width 8,
// the rest 0) until line or the caller sets them. The angle is given for side 0, and side 1 gets
// pi minus it: 0.4 becomes about 2.74. Entries follow the index rule of the shots, but
// demoFillLaserEx does not copy subName, so a behaviour that needs a subroutine name cannot be
// given to a laser here.
DemoLaser laser(const char* name, int frame, int kind, int16_t type, int16_t colour, float x,
                float y, float angle, std::vector<DemoExEntry> ex = {})
{
    DemoLaser l{};
    l.name = name;
    l.frame = frame;
    l.kind = kind;
    l.type = type;
    l.colour = colour;
    l.x = x;
    l.y = y;
    l.angle = angle;
    l.ex = std::move(ex);
    return l;
}

// Only for kind 0, because the meaning of extra depends on the kind: demoLaserFrame hands it on as
// the stop distance of a straight laser but as the angular velocity of a fixed one.
DemoLaser line(DemoLaser l, float length, float start, float width, float speed, float stop = 0)
{
    l.length = length;
    l.start = start;
    l.width = width;
    l.speed = speed;
    l.extra = stop;
    return l;
}

// A laser has no period, so each record is spawned once per side, in the frame it names. No two
// records share a frame, so their order in the list has no effect on the order of spawning.
std::vector<DemoLaser> lasers()
{
    std::vector<DemoLaser> v;
    // Straight lasers: every row of their reader.
    v.push_back(
        line(laser("growing, speeding up, turning, reaching a speed", 20, 0, 0, 1, -100, 40, 0.4f,
                   {{.index = 0, .async = 0, .kind = kBurst},
                    {.index = 1, .async = 1, .kind = kAccelerate, .a = 30, .r = 0.05f, .s = kKeep},
                    {.index = 2, .async = 1, .kind = kTurn, .a = 20, .r = 0.01f},
                    {.index = 3, .async = 1, .kind = kReachSpeed, .a = 0, .r = 3, .s = kKeep}}),
             120, 0, 12, 3));
    // One laser for each of three relaunch modes. The mode also shifts the frame and the colour,
    // which keeps the three apart: mode 4 gives frame 44 and colour 6, mode 0 gives frame 40 and
    // colour 2.
    for (int mode : {0, 1, 4})
        v.push_back(
            line(laser("stopping and relaunching", 40 + mode, 0, 3, 2 + mode, -60, 60, kPi / 2,
                       {{.index = 0,
                         .async = 0,
                         .kind = kRelaunch,
                         .a = 20,
                         .b = 2,
                         .c = mode,
                         .r = 0.3f,
                         .s = -999.0f}}),
                 80, 80, 10, 2));
    // Start length equals full length here, 60 and 60, unlike the first laser, which starts at 0
    // and has 120 as its full length.
    v.push_back(line(laser("bouncing three times", 60, 0, 18, 4, 0, 300, -kPi / 3,
                           {{.index = 0, .async = 0, .kind = kBounce, .a = 3, .b = 15, .r = -1}}),
                     60, 60, 10, 4));
    v.push_back(line(laser("immune, outside, looking and sounding", 80, 0, 5, 6, 140, 20, kPi,
                           {{.index = 0, .async = 0, .kind = kImmunity, .a = 60},
                            {.index = 1, .async = 0, .kind = kStayOutside, .a = 60},
                            {.index = 2, .async = 0, .kind = kChangeLook, .a = 3, .b = 0},
                            {.index = 3, .async = 0, .kind = kSound, .a = 30},
                            {.index = 4, .async = 0, .kind = kBlend, .a = 0},
                            {.index = 5, .async = 0, .kind = kRelabel, .a = 77},
                            {.index = 6, .async = 0, .kind = kWrap, .a = 1}}),
                     100, 100, 8, 1.5f));
    v.push_back(line(laser("firing, jumping, waiting, then harmless", 100, 0, 22, 7, -80, 100, 0,
                           {{.index = 0, .async = 0, .kind = kWait, .a = 20},
                            {.index = 1,
                             .async = 0,
                             .kind = kFire,
                             .a = 2,
                             .b = 24,
                             .c = 5,
                             .d = 1,
                             .r = kKeep,
                             .t = 2},
                            {.index = 2, .async = 0, .kind = 0, .a = 4, .b = 2, .c = 0},
                            {.index = 3, .async = 0, .kind = kJump, .a = 0, .b = 2},
                            {.index = 4, .async = 0, .kind = kCancel}}),
                     60, 60, 10, 0.5f));
    // The only straight laser that passes a stop distance, 300; the others leave it at the default
    // 0.
    v.push_back(line(laser("stopping at its distance", 120, 0, 9, 10, 100, 440, -kPi / 2), 100, 0,
                     14, 4, 300));
    // Fixed lasers: their three rows, following the boss, turning.
    DemoLaser fixed = laser("warning, widening, holding, narrowing", 30, 1, 2, 3, -40, 0, kPi / 2,
                            {{.index = 0, .async = 0, .kind = kImmunity, .a = 50},
                             {.index = 1, .async = 0, .kind = kBlend, .a = 1}});
    // For a fixed laser demoLaserFrame passes length on as the reach and speed as the growth
    // speed, so line, which would also set a stop distance, is not used.
    fixed.length = 400;
    fixed.width = 24;
    fixed.speed = 8;
    // The angular velocity. Its sign is turned for side 1, so that the laser sweeps as a mirror
    // image: 0.004 becomes -0.004.
    fixed.extra = 0.004f;
    // The four phase times add up to 165 (40 + 15 + 90 + 20). The beginning at frame 30 plus 165
    // gives 195, just below the frame of the second fixed laser.
    fixed.warn = 40;
    fixed.widen = 15;
    fixed.hold = 90;
    fixed.narrow = 20;
    fixed.flags = 1 | 2;
    fixed.scriptId = 5;
    v.push_back(fixed);
    // Copied after the first was stored, so the edits below touch only the copy. Reach, width,
    // turning, times and script id carry over, and changing them above changes both lasers.
    DemoLaser quiet = fixed;
    quiet.name = "made harmless again";
    quiet.frame = 200;
    quiet.x = 40;
    quiet.flags = 2;
    // The assignment discards the copied immunity and blend entries. Setting single entries
    // instead would leave the old ones active.
    quiet.ex = {{.index = 0, .async = 0, .kind = kWait, .a = 1},
                {.index = 1, .async = 0, .kind = kCancel}};
    v.push_back(quiet);
    // Curved lasers: pieces of every kind, with and without an end.
    DemoLaser bend = laser(
        "bending on its path", 10, 2, 4, 11, 0, 20, kPi / 2,
        {{.index = 0, .async = 0, .kind = kTurn, .a = 30, .b = 40, .s = 0.04f},
         {.index = 1, .async = 1, .kind = kAccelerate, .a = 20, .b = 90, .r = 0.05f, .s = -999.0f},
         {.index = 2, .async = 1, .kind = kTurn, .a = -1, .b = 140, .s = -0.01f},
         {.index = 3, .async = 1, .kind = kAccelerate, .a = -1, .b = 200, .r = 0.01f, .s = 0.5f}});
    // Curved lasers take width, speed and points; length, start and extra are not passed on for
    // this kind, so setting them would have no effect.
    bend.width = 14;
    bend.speed = 2;
    bend.points = 40;
    v.push_back(bend);
    // Shares width, speed, points, height and angle with the bending laser. Everything that has to
    // differ, the entries included, is set again below.
    DemoLaser home = bend;
    home.name = "homing, relaunched, frozen a while";
    home.frame = 150;
    home.x = -80;
    home.colour = 13;
    home.type = 1;
    home.ex = {
        {.index = 0, .async = 0, .kind = kFreezePoints, .a = 1},
        {.index = 1, .async = 0, .kind = kWait, .a = 20},
        {.index = 2, .async = 0, .kind = kFreezePoints, .a = 0},
        {.index = 3, .async = 0, .kind = kRelaunch, .a = 10, .b = 1, .c = 0, .r = 0.5f, .s = 2},
        {.index = 4, .async = 0, .kind = kHome, .a = 60, .r = 2, .t = 0.05f}};
    v.push_back(home);
    // Copied from bend and not from home, so the colour is 11 again and none of the homing laser's
    // changes come along.
    DemoLaser rows = bend;
    rows.name = "every other curved row";
    rows.frame = 250;
    rows.x = 80;
    rows.type = 2;
    // Fifteen entries with indices 0 to 14, well inside the 24 slots. The jump at index 13 names
    // 14, the entry right after it, so inserting a row before them means renumbering both the
    // indices and this target.
    rows.ex = {{.index = 0, .async = 0, .kind = kBurst},
               {.index = 1, .async = 1, .kind = kBounce, .a = 1, .b = 15},
               {.index = 2, .async = 1, .kind = kStayOutside, .a = 30},
               {.index = 3, .async = 1, .kind = kImmunity, .a = 10},
               {.index = 4, .async = 1, .kind = kChangeLook, .a = 3, .b = 1},
               {.index = 5, .async = 1, .kind = kSound, .a = 31},
               {.index = 6, .async = 1, .kind = kWrap, .a = 1},
               {.index = 7, .async = 1, .kind = kBlend, .a = 1},
               {.index = 8, .async = 1, .kind = kRelabel, .a = 78},
               {.index = 9, .async = 1, .kind = kFire, .a = 3, .b = 24, .c = 8, .d = 1, .t = 1.5f},
               {.index = 10, .async = 1, .kind = 0, .a = 2, .b = 5},
               {.index = 11, .async = 1, .kind = kWait, .a = 30},
               {.index = 12, .async = 1, .kind = kCancel},
               {.index = 13, .async = 1, .kind = kJump, .a = 14},
               {.index = 14, .async = 1, .kind = kFreezePoints, .a = 2}};
    v.push_back(rows);
    // Beam records, found by their ids.
    DemoLaser beam = laser("a beam record", 50, 3, 0, 4, 0, 100, kPi / 2);
    // Only position, angle, length, script id, colour and flags, along with the side, reach a
    // beam's record. A type, a width or behaviour entries set here would be ignored.
    beam.length = 200;
    beam.scriptId = 9;
    beam.flags = 1;
    v.push_back(beam);
    return v;
}

} // namespace

// Any type outside 0..47 gives 0, so a loop over its colours simply does not run: type 17 gives 3,
// type 48 gives 0.
int demoTypeColours(int type)
{
    return type >= 0 && type < 48 ? kTypeColours[type] : 0;
}

// Walks the types in order and each type's colours within it, with one running cell number across
// both loops, so a type with few colours leaves no gap. The table adds up to 487 cells: 22 full
// rows and a last row of 3.
std::vector<DemoShot> demoBulletGrid()
{
    constexpr int kColumns = 22;
    constexpr float kStep = 13.0f;
    std::vector<DemoShot> grid;
    int cell = 0;
    for (int16_t type = 0; type < 48; ++type)
        for (int16_t colour = 0; colour < kTypeColours[type]; ++colour, ++cell) {
            // Centres the row on x 0: 22 columns with a step of 13 run from -136.5 to 136.5. The
            // product is already a float when it is halved, so the half step is not lost.
            const float x =
                -kStep * (kColumns - 1) / 2 + kStep * static_cast<float>(cell % kColumns);
            // The integer division is intended, as it gives the row. Cell 23 is row 1, column 1,
            // at x -123.5 and y 29; the last row, number 22, lies at y 302.
            const float y = 16.0f + kStep * static_cast<float>(cell / kColumns);
            // One bullet at speed 0 and period 0: it appears once, at frame 0, and stays in its
            // cell.
            DemoShot s = ring("type and colour", 0, 0, type, colour, x, y, 1, 0.0f, 1);
            s.flags = 0x3; // silent: one sound for the whole grid is enough
            grid.push_back(s);
        }
    return grid;
}

// Returns the one shared, constant barrage. The frame templates ask for it on every call, so it
// must stay cheap after the first time, and the reference remains valid until the program ends.
const DemoBarrage& demoBarrage()
{
    // A local static is initialised once, on the first call, and the language makes other threads
    // wait until that is finished.
    static const DemoBarrage barrage = [] {
        DemoBarrage b;
        // The grid goes in first because the next step relies on front() being a grid bullet.
        // Being first, it is also fired ahead of the patterns at frame 0.
        b.shots = demoBulletGrid();
        // Gives the first grid bullet the default flags back, so that it makes the one sound for
        // all 487. The two flag values differ only in bit 0x20.
        b.shots.front().flags = 0x23;
        // The temporary list lives until the loop ends, so its shots can be moved out, which
        // spares a copy of every behaviour list.
        for (DemoShot& s : patterns())
            b.shots.push_back(std::move(s));
        b.queries = queries();
        b.lasers = lasers();
        return b;
    }();
    return barrage;
}
