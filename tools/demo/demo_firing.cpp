/*
 * Turns the demo barrage into script text for two bosses, one per side, and assembles it into the
 * bytes of one script file. For each side boss() fills a Timeline with its own laser lines first,
 * then with those of shots(), lasers() and cancels(), which each walk one list of demoBarrage().
 * Lines are added in the order of the data, not of time; Timeline::text() sorts them by frame at
 * the end and keeps call order within a frame. That tie rule keeps an emitter's setup ahead of its
 * firing, and lets shots and lasers use the same emitters without mixing their lines.
 */
#include "demo/demo_firing.h"

#include "demo/demo_barrage.h"
#include "writers/sptasm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kPi = 3.14159274f;
// Emitters 0..13 take turns; 14 and 15 show the copy.
constexpr int kTurnEmitters = 14;
constexpr int kCopyFrom = 14, kCopyTo = 15;
// Compared by content with the names in the barrage's data, so a renamed grid there has to be
// renamed here too, or the boss would fire it.
constexpr char kGridName[] = "type and colour";

// Nine significant digits bring back the same float when read. A whole number gets ".0" so that it
// stays a float in the text: 8 becomes "8.0", while 0.5 and 1e+20 stay as they are.
std::string num(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// Callers write int64_t{v} because a plain int converts equally well to float and to int64_t,
// which makes the call ambiguous.
std::string num(int64_t v)
{
    return std::to_string(v);
}

// One timed line of the boss's loop; lines of one time keep their order.
struct Line {
    int time;
    int order;
    std::string text;
};

class Timeline {
public:
    void at(int time, const std::string& text) { lines.push_back({time, next++, text}); }
    // The lines, each `delay` frames later.
    std::string text(int delay) const
    {
        std::vector<Line> v = lines;
        // The sort has to be stable: an emitter's reset, setup and fire lines often share one
        // frame and must come out in the order of the at() calls.
        std::stable_sort(v.begin(), v.end(),
                         [](const Line& a, const Line& b) { return a.time < b.time; });
        std::string s;
        int last = -1;
        for (const Line& l : v) {
            // A time label is written only where the time changes. With a delay of 60, lines at 0,
            // 0 and 10 give "60: a", "b", "70: c"; starting from -1 lets a first line at 0 get its
            // label.
            if (l.time != last)
                s += std::to_string(l.time + delay) + ": ";
            s += l.text + "\n";
            last = l.time;
        }
        return s;
    }

private:
    std::vector<Line> lines;
    int next = 0;
};

// The short form has no room for c, d, t and u, so an entry with one of them set would lose it
// there.
bool longForm(const DemoExEntry& x)
{
    return x.c != 0 || x.d != 0 || x.t != 0.0f || x.u != 0.0f;
}

// The entries of a shot or laser into emitter k: the next entry in turn
// where the index follows on (and `inTurn` allows), else by number; the long
// form where it is needed. `back` first writes an empty entry and takes it
// back.
void entries(Timeline& t, int time, int k, const std::vector<DemoExEntry>& ex, bool back,
             bool allowTurn)
{
    const std::string e = num(int64_t{k}) + " ";
    int next = 0;
    // Only done when the first real entry belongs at index 0, the place the empty one took.
    if (back && !ex.empty() && ex.front().index == 0) {
        t.at(time, "emitexnext " + e + "0 0 0 0 0.0 0.0");
        t.at(time, "emitexback " + e);
    }
    for (const DemoExEntry& x : ex) {
        const bool inTurn = allowTurn && x.index == next;
        const std::string head = inTurn ? e : e + num(int64_t{x.index}) + " ";
        const std::string ints = num(int64_t{x.async}) + " " + num(int64_t{x.kind}) + " " +
                                 num(int64_t{x.a}) + " " + num(int64_t{x.b}) + " ";
        if (longForm(x))
            t.at(time, std::string(inTurn ? "emitexnextlong " : "emitexlong ") + head + ints +
                           num(int64_t{x.c}) + " " + num(int64_t{x.d}) + " " + num(x.r) + " " +
                           num(x.s) + " " + num(x.t) + " " + num(x.u));
        else
            t.at(time, std::string(inTurn ? "emitexnext " : "emitex ") + head + ints + num(x.r) +
                           " " + num(x.s));
        if (x.subName)
            t.at(time, "emitexname " + e + num(int64_t{x.index}) + " \"" + x.subName + "\"");
        // Follows numbered entries as well: indices 0, 1, 5, 6 go out as next, next, by number,
        // next.
        next = x.index + 1;
    }
}

// The common part of an emitter: look, firing point (an absolute point with
// the offset in one of its two forms), angles, speeds and sounds.
void fill(Timeline& t, int time, int k, int n, int16_t type, int16_t colour, float x, float y,
          float a1, float a2, float s1, float s2, int32_t sound, int32_t sound2)
{
    const std::string e = num(int64_t{k}) + " ";
    t.at(time, "emitreset " + e);
    t.at(time, "emitlook " + e + num(int64_t{type}) + " " + num(int64_t{colour}));
    // The firing's number n picks the form, and both reach the same point: for x = 100 an even n
    // writes 92 plus an offset of 8 along x, an odd n writes y - 8 plus 8 along the angle pi / 2.
    if (n % 2 == 0) {
        t.at(time, "emitabspos " + e + num(x - 8.0f) + " " + num(y));
        t.at(time, "emitoffset " + e + "8.0 0.0");
    } else {
        t.at(time, "emitabspos " + e + num(x) + " " + num(y - 8.0f));
        t.at(time, "emitoffsetpolar " + e + num(kPi / 2) + " 8.0");
    }
    t.at(time, "emitangle " + e + num(a1) + " " + num(a2));
    t.at(time, "emitspeed " + e + num(s1) + " " + num(s2));
    t.at(time, "emitsound " + e + num(int64_t{sound}) + " " + num(int64_t{sound2}));
}

void shots(Timeline& t, float mirror)
{
    int n = 0;
    // n counts firings across the whole list, not patterns, so a repeating pattern moves on to
    // another emitter each time it fires.
    for (const DemoShot& d : demoBarrage().shots) {
        if (std::strcmp(d.name, kGridName) == 0)
            continue; // the still grid of looks is the bullet tests' own
        for (int f = d.frame; f < DemoBarrage::kFrames; f += d.period) {
            // The fourth firing is set up in emitter 14, copied to 15 and fired from there, so its
            // bullets come out right only if the copy carried everything. Emitter 3 gets its first
            // turn at n = 17.
            const bool copy = n == 3;
            const int k = copy ? kCopyFrom : n % kTurnEmitters;
            const std::string e = num(int64_t{k}) + " ";
            fill(t, f, k, n, d.type, d.colour, d.x * mirror, d.y, d.angle1, d.angle2, d.speed1,
                 d.speed2, d.shotSound, d.secondSound);
            t.at(f, "emitcount " + e + num(int64_t{d.count}) + " " + num(int64_t{d.layers}));
            t.at(f, "emitaim " + e + num(int64_t{d.aimMode}));
            entries(t, f, k, d.ex, n == 1, true);
            if (copy) {
                t.at(f, "emitcopy " + num(int64_t{kCopyTo}) + " " + e);
                t.at(f, "emitfire " + num(int64_t{kCopyTo}));
            } else {
                t.at(f, "emitfire " + e);
            }
            ++n;
            // A period of 0 or less means a single firing; without this break f would not advance
            // and the loop would not end.
            if (d.period <= 0)
                break;
        }
    }
}

void lasers(Timeline& t, float mirror)
{
    int n = 0;
    for (const DemoLaser& d : demoBarrage().lasers) {
        const int k = n % kTurnEmitters;
        const std::string e = num(int64_t{k}) + " ";
        // Mirroring left and right turns an angle a into pi - a: 0 becomes pi, while pi / 2,
        // straight along y, stays.
        const float angle = mirror < 0 ? kPi - d.angle : d.angle;
        fill(t, d.frame, k, n, d.type, d.colour, d.x * mirror, d.y, angle, 0.0f, d.speed, 0.0f, -1,
             -1);
        t.at(d.frame, "emitdistance " + e + "16.0");
        // Lasers write their entries by number only; the shots cover the in-turn form.
        entries(t, d.frame, k, d.ex, false, false);
        const std::string flags = num(int64_t{d.flags});
        const std::string id = num(int64_t{d.scriptId});
        // The kinds share the same two setup instructions but fill their slots differently:
        // `extra` is the third float of kind 0 but the turning speed of kind 1, and kind 2 passes
        // its point count as the first time.
        switch (d.kind) {
        case 0:
            t.at(d.frame, "laserfloats " + e + num(d.start) + " " + num(d.length) + " " +
                              num(d.extra) + " " + num(d.width));
            t.at(d.frame, "lasertimes " + e + "0 0 0 0 " + flags);
            t.at(d.frame, "laserline " + e);
            break;
        case 1:
            t.at(d.frame,
                 "laserfloats " + e + num(d.start) + " " + num(d.length) + " 0.0 " + num(d.width));
            t.at(d.frame, "lasertimes " + e + num(int64_t{d.warn}) + " " + num(int64_t{d.widen}) +
                              " " + num(int64_t{d.hold}) + " " + num(int64_t{d.narrow}) + " " +
                              flags);
            t.at(d.frame, "laserinfinite " + e + id);
            // Needs the laser made by the line above, since it finds it by id. The turn changes
            // sign with the side, to match the mirrored angle.
            t.at(d.frame, "laserturn " + id + " " + num(d.extra * mirror));
            break;
        case 2:
            t.at(d.frame, "laserfloats " + e + "0.0 0.0 0.0 " + num(d.width));
            t.at(d.frame, "lasertimes " + e + num(int64_t{d.points}) + " 0 0 0 0");
            t.at(d.frame, "lasercurve " + e);
            break;
        default:
            t.at(d.frame, "laserfloats " + e + "0.0 0.0 " + num(d.length) + " 0.0");
            t.at(d.frame, "lasertimes " + e + "0 0 0 0 0");
            t.at(d.frame, "laserbeam " + e + id);
            t.at(d.frame, "laserhold " + id + " " + flags);
            break;
        }
        ++n;
    }
}

// The barrage's cancel queries, as the cancels an enemy makes around
// itself; the shapes it has no instruction for become circles.
void cancels(Timeline& t)
{
    for (const DemoQueryStep& q : demoBarrage().queries) {
        switch (q.query) {
        case DemoQuery::CancelAll:
            t.at(q.frame, "cancelshots");
            break;
        case DemoQuery::CancelInRect:
            t.at(q.frame, "cancelrect " + num(q.f0) + " " + num(q.f1));
            break;
        case DemoQuery::CancelInCircle:
            t.at(q.frame, "cancelcirclelimited " + num(q.f0));
            break;
        case DemoQuery::CancelInCircleAll:
            t.at(q.frame, "cancelcircle " + num(q.f0));
            break;
        // The star passes f1 as its size, where the circles pass f0.
        case DemoQuery::CancelInStar:
            t.at(q.frame, "cancelcircle2 " + num(q.f1));
            break;
        default:
            t.at(q.frame, "cancelcirclelimited2 " + num(q.f0));
            break;
        }
    }
}

std::string boss(int side)
{
    const float mirror = side ? -1.0f : 1.0f;
    Timeline t;
    // The beam record and the fixed laser are found by their ids later.
    t.at(60, "laserpos 9 " + num(-30.0f * mirror) + " 100.0");
    t.at(60, "laseroffset 9 0.0 0.0");
    t.at(61, "laserspeed 9 0.0");
    t.at(61, "laserwidth 9 2.0");
    t.at(61, "laserangle 9 " + num(kPi / 2));
    t.at(62, "laserwidth 5 24.0");
    t.at(400, "laserend 9");
    t.at(598, "endlasers");
    // Called after the fixed lines above, so on a shared frame those run before the barrage's own;
    // cancels come last and follow the shots of their frame.
    shots(t, mirror);
    lasers(t, mirror);
    cancels(t);
    // The jump sits one full round after the delay. Going back to the label restarts the wait too,
    // while the setup lines above the label run just once.
    const int end = kDemoFiringDelay + DemoBarrage::kFrames;
    return std::string(".sub ") + demoFiringBossSub(side) + R"(
0: anmindex 2
slotsprite 0 24
protect 0x400
exclusion 20.0
bouncewalls 0.0 0.0
frameroutine 2
loop:
)" + t.text(kDemoFiringDelay) +
           std::to_string(end) + ": jmp @loop @loop\n9999999: end\n";
}

// The enemies the barrage's enemy-making bullets create: a spark that flies
// off.
const char* const kBulletEnemy = R"(
.sub BulletEnemy
0: anmindex 2
slotsprite 0 35
dir 1.5707964 1.0
9999999: end
)";

// What a watched field leaves out: a dialogue start clears the side.
const char* const kCoverage = R"(
.sub FiringCoverage
0: msgstart 0
9999999: end
)";

} // namespace

// boss() takes the name in its .sub line from here, so script and callers cannot disagree. Any
// side other than 0 counts as side 1.
const char* demoFiringBossSub(int side)
{
    return side ? "FiringBoss1" : "FiringBoss0";
}

std::pair<std::string, std::vector<uint8_t>> demoFiringScriptFile()
{
    std::vector<uint8_t> out;
    const std::string text = boss(0) + boss(1) + kBulletEnemy + kCoverage;
    // All subs are assembled as one text, so an error in one of them empties the whole file;
    // clearing drops any bytes written before the failure.
    if (!assembleSptBytes(text, out, nullptr))
        out.clear();
    return {"firing.ecl", out};
}
