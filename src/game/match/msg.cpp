/*
 * Plays a dialogue script: timed records that put up portraits, boxes and lines of text, wait for
 * the player, change the music and act on the field. An update runs the records that are due on
 * the script clock and then sets the lines on their box; a draw callback places them again when
 * they are drawn. init has to come first, with the file side already chosen, because it takes the
 * script and makes the line sprites that later records print into. Speaker records set the box
 * style and text position that text records then use. The functions at the end choose which entry
 * of a loaded file to play, by a weighted draw.
 */
#include "game/match/msg.h"

#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/window.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/base/gametables.h"
#include "game/base/scenes.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"
#include "game/match/stageclear.h"
#include "game/player/player.h"
#include "game/base/score.h"
#include "game/base/status.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kRubyColour = 0xFFA0A0A0;
constexpr uint32_t kLineOutline = 0xFFFFD0D0;
constexpr int kLineFont = 4;
constexpr int kSecondLineFont = 5;
constexpr int kRubyFont = 2;
// The same two buttons in two forms: a mask to catch a press, and the numbers below to read how
// long each has been held. A change to one form needs the same change to the other.
constexpr uint32_t kSkipButtons = 0x200 | kButtonShot; // buttons 9 and 0
constexpr int kSkipButtonA = 9, kSkipButtonB = 0;
constexpr int kPlayerFileSlot = 9; // + side
constexpr uint32_t kBossLife = 200;

// Guards portrait slots as well as lines: both arrays are kMsgLines long, and the index comes
// straight from the script.
bool validIndex(int n)
{
    return n >= 0 && n < kMsgLines;
}

SprtGroupInf* playerFile(int side)
{
    return g_sprtCtrl ? g_sprtCtrl->group(kPlayerFileSlot + side) : nullptr;
}

SprtGroupInf* frontFile()
{
    return g_frontInf ? g_frontInf->frontFile : nullptr;
}

// The old sprite goes first, even when the file is not loaded, so the handle never keeps a sprite
// of an earlier record. Without a position createSprt gets null rather than a zero vector.
void createFrom(SprtGroupInf* g, SprtID* out, int script, const Vec3Inf* at = nullptr)
{
    out->deleteSprt();
    if (!g)
        return;
    const float pos[3] = {at ? at->x : 0.0f, at ? at->y : 0.0f, at ? at->z : 0.0f};
    g->createSprt(out, script, at ? pos : nullptr, 0.0f, -1, 0, nullptr);
}

void printLine(SprtID& id, uint32_t colour, uint32_t outline, int font, const char* s)
{
    SprtInf* sp = id.get();
    // The line colours are stored without alpha, so it is added here: 0xE0E0E0 prints as
    // 0xFFE0E0E0. The text goes through "%s" so that a per cent sign in a script is printed, not
    // read as a format.
    if (sp && g_sprtCtrl)
        g_sprtCtrl->printTextCentered(sp, colour | 0xFF000000u, outline, font, 0, "%s", s);
}

// The x shift of a line from the box's part, by box style: the step's and
// the draw callback's figures differ slightly.
float lineShift(int style, float partScale, bool drawing)
{
    switch (style) {
    case kMsgBoxLeft:
        return -36.0f;
    case kMsgBoxRight:
        // The shift follows the part's scale only below 1: at 0.5 it is 14 for the step and 12 for
        // drawing. From 1 up it is a fixed 26 or 24.
        if (partScale < 1.0f)
            return 32.0f * partScale - (drawing ? 4.0f : 2.0f);
        return drawing ? 24.0f : 26.0f;
    default:
        return 16.0f * partScale - (drawing ? 6.0f : 4.0f);
    }
}

// Where the lines go: by the box's part when the box has one, else at the
// text position.
bool boxAnchor(MsgInf& m, bool drawing, Vec3Inf& out)
{
    // The box and its part are numbered alike, so boxIndex must still be the one the box was made
    // with; otherwise the part is not found and the caller falls back.
    SprtInf* part =
        m.boxSprt ? m.boxSprt.findDescendant(kMsgBoxPartScript + m.boxIndex, 0) : nullptr;
    if (!part)
        return false;
    Vec3Inf w = part->pos;
    part->toWorldPos(w);
    const float ds = g_displayScale > 0.0f ? g_displayScale : 1.0f;
    // Text positions are in doubled units without the display scale. A world x of 100 becomes 200
    // at scale 1 and 100 at scale 2; a scale of zero or less counts as 1 to keep the division
    // valid.
    out = Vec3Inf{w.x * 2.0f / ds, w.y * 2.0f / ds, 0.0f};
    out.x += lineShift(m.boxStyle, part->scale.x, drawing);
    return true;
}

// A line sprite at the box's anchor. World positions hold the screen origin
// of the sprite's layer; the line adds its own when drawn, so that origin is
// taken off first (else the line lands half a screen away from its box).
bool placeOnBox(MsgInf& m, SprtInf* line, bool drawing)
{
    Vec3Inf at{};
    if (!boxAnchor(m, drawing, at))
        return false;
    // Converting a zero vector leaves just the layer's origin, which is then scaled the same way
    // as the anchor before it is subtracted.
    Vec3Inf origin{};
    line->toWorldPos(origin);
    const float ds = g_displayScale > 0.0f ? g_displayScale : 1.0f;
    line->pos = Vec3Inf{at.x - origin.x * 2.0f / ds, at.y - origin.y * 2.0f / ds, 0.0f};
    return true;
}

// The dialogue's sprites belong to its file side's field, whichever side the
// task before it left the sprite manager on.
class SideScope {
public:
    // The current side is saved before the body changes it. The destructor puts it back on every
    // way out, which update relies on with its several returns. Copying is barred because a copy
    // would restore the side a second time.
    explicit SideScope(int side) : saved(g_sprtCtrl ? g_sprtCtrl->curSide : 0)
    {
        setSprtSide(side);
    }
    ~SideScope() { setSprtSide(saved); }
    SideScope(const SideScope&) = delete;
    SideScope& operator=(const SideScope&) = delete;

private:
    int saved;
};

} // namespace

MsgInf::MsgInf()
{
    timerSet(frameTimer, 0);
    timerSet(scriptClock, 0);
    timerSet(waitTimer, 0);
}

MsgInf::~MsgInf()
{
    release();
}

// fileSide must be set before this call, since the line sprites are made on that side. The box
// style and anchors are left alone here and come from the script's own records.
void MsgInf::init(const uint8_t* scriptStart)
{
    g_sprtDrawFuncs[kMsgTextDrawFunc] = &MsgInf::placeTextSprite;
    const SideScope onSide(fileSide);
    timerSet(frameTimer, 0);
    timerSet(scriptClock, 0);
    timerSet(waitTimer, 0);
    waitRunning = false;
    script = scriptStart;
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kMsgTextSlot) : nullptr;
    // All lines start from one script and are told apart by the interrupt sent right after
    // creation; the first line takes none.
    static constexpr int kLineInterrupts[kMsgLines] = {0, 7, 10, 11};
    for (int i = 0; i < kMsgLines && g; ++i) {
        SprtID* ids[2] = {&lineSprts[i], &rubySprts[i]};
        const int scripts[2] = {kMsgLineScript, kMsgRubyScript};
        for (int k = 0; k < 2; ++k) {
            SprtInf* s = nullptr;
            g->createSprt(ids[k], scripts[k], nullptr, 0.0f, kMsgTextLayer, 0, &s);
            // A sprite that could not be made is passed over; later steps fetch sprites through
            // get() and check for null.
            if (!s)
                continue;
            s->drawFunc = kMsgTextDrawFunc;
            s->flags |= kMsgTextSprtFlag;
            if (kLineInterrupts[i])
                ids[k]->interruptNow(kLineInterrupts[i]);
        }
    }
    lineColours[0] = lineColours[1] = lineColours[2] = 0;
    lineColours[3] = 0xE0E0E0;
    textPos = Vec3Inf{384, 640, 0};
    boxWidth = 320;
    flags = 0;
    line = 0;
    lineStarted = 0;
}

void MsgInf::release()
{
    for (auto& side : portraits)
        for (SprtID& p : side)
            p.deleteSprt();
    for (int i = 0; i < kMsgLines; ++i) {
        lineSprts[i].deleteSprt();
        rubySprts[i].deleteSprt();
    }
    titleSprt.deleteSprt();
    boxSprt.deleteSprt();
    extraSprt.deleteSprt();
}

// One walk over every sprite the dialogue owns, so that hiding and showing cover the same set. A
// new sprite member has to be added here and in release().
template <typename F> static void eachSprt(MsgInf& m, F f)
{
    for (auto& side : m.portraits)
        for (SprtID& p : side)
            f(p);
    for (int i = 0; i < kMsgLines; ++i) {
        f(m.lineSprts[i]);
        f(m.rubySprts[i]);
    }
    f(m.titleSprt);
    f(m.boxSprt);
    f(m.extraSprt);
}

void MsgInf::hideSprites()
{
    eachSprt(*this, [](SprtID& s) { s.hide(); });
}

void MsgInf::showSprites()
{
    eachSprt(*this, [](SprtID& s) { s.show(); });
}

// Control type 1 reads record 2, the one the online wait uses for its menu input; otherwise the
// record is that of the file's side. The result can be null, and the callers test for it.
PadStateInf* MsgInf::input() const
{
    SideStatusInf* st = getSideStatus(fileSide);
    const int record = st && st->getControlType() == 1 ? 2 : (fileSide != 0 ? 1 : 0);
    return g_padStates[record];
}

// Needs the script's permission, a press seen by update since init, and a long enough hold of
// either button. A button already down when the dialogue opens therefore does not skip it until it
// is pressed anew.
bool MsgInf::skipHeld(const PadStateInf* in) const
{
    return (flags & (kMsgSkippable | kMsgSkipArmed)) == (kMsgSkippable | kMsgSkipArmed) && in &&
           (in->getButtonHoldFrames(kSkipButtonA) >= kMsgSkipHoldFrames ||
            in->getButtonHoldFrames(kSkipButtonB) >= kMsgSkipHoldFrames);
}

// judgeRound sets or clears this flag only when the round has a winner. After a drawn round the
// answer is whatever the flag already held.
int MsgInf::winnerSide() const
{
    return anyPlayFlag(kPlaySide1Won) ? 1 : 0;
}

SprtID* MsgInf::portrait(int side, int n)
{
    return validIndex(n) ? &portraits[side != 0 ? 1 : 0][n] : nullptr;
}

// Returns -1 once the script has ended or when there is none, and 0 while it goes on. A positive
// wait count holds everything, including the signal and the input.
int MsgInf::update()
{
    if (wait > 0) {
        --wait;
        return 0;
    }
    if (!script)
        return -1;
    const SideScope onSide(fileSide);
    PadStateInf* in = input();
    if (signal > 0)
        --signal;
    if (in && (in->pressed & kSkipButtons))
        flags |= kMsgSkipArmed;
    const bool skipping = skipHeld(in);
    // Skipping moves the clock to the next record's time, so the gap before it vanishes. Records
    // of a later time still wait for the next update, so one time group runs per frame.
    if (skipping)
        timerSet(scriptClock, readMsgRecord(script).time);
    // The clock advances only when the next record lies in the future. With the clock at 10,
    // records timed 10 or less run in this same update, and one timed 11 ticks the clock and ends
    // the loop.
    for (;;) {
        const MsgRecordInf r = readMsgRecord(script);
        if (r.time > scriptClock.current) {
            timerTick(scriptClock);
            break;
        }
        const Step st = run(script);
        if (st == Step::End)
            return -1;
        // The script pointer stays on this record, so a wait runs again next frame, and the clock
        // stands still meanwhile.
        if (st == Step::Stop)
            break;
        // Moved on before Hold is handled, so that the next update goes on after the holding
        // record instead of holding again.
        script = r.next();
        if (st == Step::Hold)
            return 0;
    }
    placeLines();
    return 0;
}

// Called once a frame for the same record until it returns true. waitRunning marks the first call,
// which loads the timer; a negative length means the long wait.
bool MsgInf::waitStep(int n)
{
    if (!waitRunning) {
        timerSet(waitTimer, n < 0 ? kMsgLongWait : n);
        waitRunning = true;
    }
    timerTickDown(waitTimer);
    PadStateInf* in = input();
    const bool pressed = in && (in->pressed & kMsgWaitButtons);
    const bool skipping = skipHeld(in);
    // A press or a timer that has run out plays the sound; a held skip ends the wait silently.
    if (pressed || waitTimer.current <= 0)
        g_soundCtrl.playSE(0, 0);
    else if (!skipping)
        return false;
    waitRunning = false;
    timerSet(waitTimer, 0);
    // The next text record now starts a new page: with lineStarted at 0 it blanks the old lines
    // first.
    line = 0;
    lineStarted = 0;
    return true;
}

// Undoes what a line offset record did, which moves these same two lines, and drops the second
// font. Both settings thus last until the next change of speaker or box style, and have to follow
// it in the script.
void MsgInf::resetLines()
{
    for (int i = 0; i < 2; ++i) {
        if (SprtInf* s = lineSprts[i].get())
            s->posOffset.y = 0;
        if (SprtInf* s = rubySprts[i].get())
            s->posOffset.y = 0;
    }
    flags &= ~kMsgSecondFont;
    line = 0;
    lineStarted = 0;
}

void MsgInf::talk(int side, int n)
{
    if (!validIndex(n))
        return;
    const int s = side != 0 ? 1 : 0;
    // Interrupt 2 brings a portrait forward and 3 dims it: slot n of the speaking side stands out
    // and all the others fall back.
    for (int k = 0; k < kMsgLines; ++k) {
        portraits[1 - s][k].interruptNow(3);
        portraits[s][k].interruptNow(k == n ? 2 : 3);
    }
    textPos = anchors[s];
    // The side number serves directly as the box style.
    boxStyle = s;
    resetLines();
}

void MsgInf::speaker(int op, int n)
{
    switch (op) {
    case kMsgOpLeftTalks:
        talk(0, n);
        return;
    case kMsgOpRightTalks:
        talk(1, n);
        return;
    case kMsgOpWinnerTalks:
        talk(winnerSide(), n);
        return;
    case kMsgOpLoserTalks:
        talk(1 - winnerSide(), n);
        return;
    case kMsgOpBoxStyle:
        // Only the four styles have a line colour.
        if (n < kMsgBoxLeft || n > kMsgBoxNone)
            return;
        boxStyle = n;
        resetLines();
        return;
    default: // narration, or text without a box
        for (auto& side : portraits)
            for (SprtID& p : side)
                p.interruptNow(3);
        boxStyle = op == kMsgOpNarration ? kMsgBoxNarration : kMsgBoxNone;
        resetLines();
        return;
    }
}

void MsgInf::rubyLine(const char* s)
{
    // "|x,y,text"; without both numbers and commas nothing is drawn.
    char* end = nullptr;
    const long x = std::strtol(s + 1, &end, 10);
    if (end == s + 1 || *end != ',')
        return;
    const char* ys = end + 1;
    const long y = std::strtol(ys, &end, 10);
    if (end == ys || *end != ',')
        return;
    // The line counter moves on only after a line is printed, so a ruby record belongs to the text
    // record that follows it. When the box is full it falls on the last line.
    SprtInf* sp = rubySprts[line < kMsgLines ? line : kMsgLines - 1].get();
    if (!sp || !g_sprtCtrl)
        return;
    g_sprtCtrl->printTextAt(sp, kRubyColour, kLineOutline, kRubyFont, static_cast<int>(x), 0, "%s",
                            end + 1);
    // The y goes into the offset, not the position, because placing the line on its box overwrites
    // the position.
    sp->posOffset.y = static_cast<float>(y);
    sp->pos = textPos;
    sp->id.interruptNow(2);
}

void MsgInf::text(int op, const char* s)
{
    const uint32_t colour = lineColours[boxStyle < 4 ? boxStyle : 3];
    const int font = (flags & kMsgSecondFont) ? kSecondLineFont : kLineFont;
    // Records that name a line print straight into it, without a box and without moving the
    // counter. They do not start a page either, so the first next-line record after a reset blanks
    // them.
    if (op != kMsgOpNextLine) {
        const int n = op == kMsgOpLine0 ? 0 : op == kMsgOpLine1 ? 1 : op == kMsgOpLine2 ? 2 : 3;
        printLine(lineSprts[n], colour, kLineOutline, font, s);
        lineSprts[n].interruptNow(2);
        return;
    }
    if (!lineStarted) {
        for (int i = 0; i < kMsgLines; ++i) {
            printLine(lineSprts[i], colour, kLineOutline, font, "  ");
            printLine(rubySprts[i], kRubyColour, kLineOutline, kRubyFont, "  ");
            lineSprts[i].interruptNow(3);
            rubySprts[i].interruptNow(3);
        }
        boxWidth = 0;
        lineStarted = 1;
    }
    if (s[0] == '|') {
        rubyLine(s);
        return;
    }
    // At most four lines fit a box; a fifth is dropped.
    if (line >= kMsgLines)
        return;
    printLine(lineSprts[line], colour, kLineOutline, font, s);
    const int bytes = static_cast<int>(std::strlen(s));
    // The byte count is rounded down to an even number: 20 and 21 bytes both give 160, less 28 is
    // 132, doubled 264. Below 4 bytes the result is negative and leaves the box width as it was.
    const float width = 2.0f * static_cast<float>(((8 * bytes) & ~15) - 28);
    if (width > boxWidth)
        boxWidth = width;
    if (boxStyle < kMsgBoxNone) {
        const int variant = static_cast<int>((flags & kMsgVariantMask) >> kMsgVariantShift);
        // Styles repeat every three indices, and from the second line on the variant is raised by
        // 8. Style 1 with variant 2 gives 1 + 3 * 2 = 7 for the first line and 1 + 3 * 10 = 31 for
        // later ones.
        boxIndex = boxStyle + 3 * (line == 0 ? variant : variant + 8);
        // The box is made anew for each line, since the index may change, and is then stretched to
        // the widest line so far. A width of 264 on a part 56 wide gives a scale of 280 / 56 = 5.
        createFrom(frontFile(), &boxSprt, kMsgBoxScript + boxIndex, &textPos);
        if (SprtInf* part =
                boxSprt ? boxSprt.findDescendant(kMsgBoxPartScript + boxIndex, 0) : nullptr) {
            const SprtDataInf* d = part->getSpriteData();
            if (d && d->width > 0)
                part->scale.x = (boxWidth + 16.0f) / d->width;
        }
    }
    lineSprts[line].interruptNow(2);
    ++line;
}

void MsgInf::placeLines()
{
    for (int i = 0; i < kMsgLines; ++i) {
        if (SprtInf* s = lineSprts[i].get())
            placeOnBox(*this, s, false);
        if (SprtInf* s = rubySprts[i].get())
            placeOnBox(*this, s, false);
    }
}

// The callback gets just the sprite, so it finds the dialogue through the front task. Without a
// box the line goes to the text position, which placeLines leaves to this step.
int MsgInf::placeTextSprite(SprtInf* s)
{
    MsgInf* m = g_frontInf ? g_frontInf->msgPlayer : nullptr;
    if (!m)
        return 0;
    if (!placeOnBox(*m, s, true))
        s->pos = m->textPos;
    return 0;
}

// Slow play stretches the fade: a length of 8 at speed 0.5 becomes 16. Speeds above 1 leave it
// unchanged, and the test for zero keeps the division valid.
void MsgInf::musicFade(float length)
{
    const float speed = g_gameSpeed;
    if (speed > 0.0f && speed <= 1.0f)
        length /= speed;
    fadeBgm(length);
}

// Carries out one record and tells update how to go on: Next runs the following record, Stop
// repeats this one next frame, Hold leaves the update after stepping past it, and End finishes the
// dialogue.
MsgInf::Step MsgInf::run(const uint8_t* at)
{
    const MsgRecordInf r = readMsgRecord(at);
    const MsgOpInfo* info = msgOpInfo(r.op);
    if (!info)
        return Step::Next; // above the table: nothing
    // What these mean depends on the opcode: a is the slot for portraits and speakers, but the
    // expression or the side in records that carry the slot in b.
    const int a = msgArgInt(r, 0), b = msgArgInt(r, 1);
    const int winner = winnerSide();
    // The side an opcode names: left, right, the round's winner or its loser.
    const auto opSide = [winner](int op, int left, int right, int winnerOp) {
        // An opcode that matches none of the three given is taken as the loser's, so callers must
        // pass only opcodes of their own group.
        return op == left ? 0 : op == right ? 1 : op == winnerOp ? winner : 1 - winner;
    };
    switch (info->kind) {
    case MsgOpKind::End:
        return Step::End;
    case MsgOpKind::Nothing:
        return Step::Next;
    case MsgOpKind::Portrait: {
        const int side =
            opSide(r.op, kMsgOpPortraitLeft, kMsgOpPortraitRight, kMsgOpPortraitWinner);
        if (SprtID* p = portrait(side, a))
            createFrom(playerFile(side), p, gametables::kPortraitScripts[side]);
        return Step::Next;
    }
    case MsgOpKind::PortraitEnd: {
        const int side = opSide(r.op, kMsgOpEndLeft, kMsgOpEndRight, kMsgOpEndWinner);
        if (SprtID* p = portrait(side, a)) {
            // The sprite is told to end by itself and the handle is cleared, so that a new
            // portrait in this slot does not delete the one still leaving. The title goes along
            // with side 1.
            p->interrupt1();
            p->value = 0;
            if (side == 1)
                titleSprt.interrupt1();
        }
        return Step::Next;
    }
    case MsgOpKind::Box:
        for (int i = 0; i < kMsgLines; ++i) {
            // Clearing sends interrupt 1 at once, while the other record queues interrupt 3. The
            // line handles are kept in both cases, as later text prints into the same sprites.
            if (r.op == kMsgOpClearBox) {
                lineSprts[i].interruptNow(1);
                rubySprts[i].interruptNow(1);
            } else {
                lineSprts[i].setInterrupt(3);
                rubySprts[i].setInterrupt(3);
            }
        }
        boxSprt.deleteSprt();
        return Step::Next;
    case MsgOpKind::Speaker:
        speaker(r.op, a);
        return Step::Next;
    case MsgOpKind::Wait:
        return waitStep(a) ? Step::Next : Step::Stop;
    case MsgOpKind::Flag:
        // A variant outside 0 to 15 is ignored, which keeps its bits from spilling over into the
        // neighbouring flags.
        if (r.op == kMsgOpSkippable)
            flags = r.args[0] ? flags | kMsgSkippable : flags & ~kMsgSkippable;
        else if (r.op == kMsgOpSecondFont)
            flags |= kMsgSecondFont;
        else if (a >= 0 && a < 16)
            flags = (flags & ~kMsgVariantMask) | static_cast<uint32_t>(a) << kMsgVariantShift;
        return Step::Next;
    case MsgOpKind::Signal:
        // Lasts until the next update that gets past the wait count: the decrement there comes
        // before any record runs.
        signal = 1;
        return Step::Next;
    case MsgOpKind::Expression: {
        const int side = opSide(r.op, kMsgOpFaceLeft, kMsgOpFaceRight, kMsgOpFaceWinner);
        if (SprtID* p = portrait(side, b))
            p->interruptNow(a + 17);
        return Step::Next;
    }
    case MsgOpKind::Text: {
        char s[kMsgTextBuffer];
        // Text that fails to unscramble is dropped and the script goes on.
        if (descrambleMsgText(r.args, r.size, s) >= 0)
            text(r.op, s);
        return Step::Next;
    }
    case MsgOpKind::Music:
        if (r.op == kMsgOpMusic) {
            if (a < 0 || a >= gametables::kMusicRecords)
                return Step::Next;
            // Recorded so that the restart after a pause plays this music and not the one the
            // round began with.
            if (g_gameInf)
                g_gameInf->currentMusic = a;
            loadBgm(gametables::music(a).baseName);
            playBgm(0, gametables::music(a).musicRoom);
            getGameStatus()->bgmFrames2 = 0;
        } else if (r.op == kMsgOpFadeMusic) {
            const int world = clampStatusField(getGameStatus()->world, 0, 999);
            musicFade(world == 6 ? 2.0f : 8.0f);
        } else {
            musicFade(msgArgFloat(r, 0));
        }
        return Step::Next;
    case MsgOpKind::Sprite:
        switch (r.op) {
        case kMsgOpTitle:
            createFrom(playerFile(1), &titleSprt, gametables::kPortraitScripts[2]);
            break;
        case kMsgOpPending:
            // This sprite and the HUD slot below belong to the front task, so release() does not
            // delete them; without the task there is no handle to fill.
            if (g_frontInf)
                createFrom(frontFile(), &g_frontInf->pendingSprt, kMsgPendingScript);
            break;
        case kMsgOpExtra:
            createFrom(frontFile(), &extraSprt, kMsgExtraScript);
            break;
        case kMsgOpEndExtra:
            extraSprt.interrupt1();
            break;
        default: // the HUD's dialogue slot
            if (g_frontInf)
                createFrom(frontFile(), &g_frontInf->extraSprts[FrontInf::kMsgSprtSlot],
                           kMsgHudScript);
            break;
        }
        return Step::Next;
    case MsgOpKind::StageEnd:
        endStage();
        return Step::Next;
    case MsgOpKind::PortraitSignal:
        if (r.op == kMsgOpPopLeft || r.op == kMsgOpPopRight) {
            const int side = r.op == kMsgOpPopLeft ? 0 : 1;
            portraits[side][0].setInterrupt(7);
            portraits[side][1].setInterrupt(7);
        } else if (SprtID* p = portrait(a != 0 ? 1 : 0, b)) {
            p->interruptNow(r.op == kMsgOpDim ? 3 : 2);
        }
        return Step::Next;
    case MsgOpKind::Placement: {
        // Script positions are doubled into text units: arguments 192 and 320 give 384 and 640,
        // the position init starts with. The line offset is not doubled and reads its argument as
        // an integer.
        const Vec3Inf at{2.0f * msgArgFloat(r, 0), 2.0f * msgArgFloat(r, 1), 0.0f};
        if (r.op == kMsgOpLineOffset) {
            for (int i = 0; i < 2; ++i) {
                if (SprtInf* s = lineSprts[i].get())
                    s->posOffset.y = static_cast<float>(a);
                if (SprtInf* s = rubySprts[i].get())
                    s->posOffset.y = static_cast<float>(a);
            }
        } else if (r.op == kMsgOpTextPos) {
            // Holds until the next left, right, winner or loser speaker record, which takes its
            // side's anchor instead. A changed anchor likewise shows only from such a record on.
            textPos = at;
        } else {
            anchors[r.op == kMsgOpLeftAnchor ? 0 : 1] = at;
        }
        return Step::Next;
    }
    case MsgOpKind::Hold:
        setPlayFlags(kPlayDialogue);
        return Step::Hold;
    case MsgOpKind::Field:
        switch (r.op) {
        case kMsgOpBackdrops:
            if (g_frontInf)
                g_frontInf->createRoundBackdrop();
            break;
        case kMsgOpLeave:
            if (PlayerInf* p = sideTaskRow(1)->player)
                p->leaveField();
            break;
        case kMsgOpReturn:
            // Back on the field: shown again and in normal play.
            if (PlayerInf* p = sideTaskRow(1)->player) {
                p->sprite.show();
                p->state = 0;
            }
            break;
        default:
            if (EnemyCtrlInf* c = sideTaskRow(0)->enemyCtrl) {
                EnemyParamInf params;
                params.clear();
                params.pos = Vec3Inf{0.0f, 128.0f, 0.0f};
                params.life = kBossLife;
                c->createEnemy("MsgBoss", &params);
            }
            break;
        }
        return Step::Next;
    case MsgOpKind::Count:
        break;
    }
    return Step::Next;
}

// --- Entry choice --------------------------------------------------------------

namespace {

// Returns the index of an entry drawn in proportion to its weight, or -1 without touching the
// generator if nothing counts. Both passes must apply the same test, or the walk could run past
// the end.
template <typename Pred> int weightedEntry(const MsgFileInf& f, int character, Pred counts)
{
    uint32_t total = 0;
    for (const MsgEntryInf& e : f.entries)
        if (e.character == character && counts(e))
            total += e.weight;
    if (total == 0)
        return -1;
    // With weights 3 and 1 the draw is 0 to 3: 0, 1 and 2 take the first entry, while 3 is reduced
    // to 0 and takes the second.
    uint32_t r = rand32(g_randGame) % total;
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const MsgEntryInf& e = f.entries[i];
        if (e.character != character || !counts(e))
            continue;
        if (r < e.weight)
            return static_cast<int>(i);
        r -= e.weight;
    }
    return -1;
}

// Whether a character has any of its four versus counters in the score data.
bool vsCountersAny(int c)
{
    for (int i = 0; i < 4; ++i)
        if (getScoreCounter(c, i))
            return true;
    return false;
}

// Null until the file's bytes are loaded; the parsed entries are used only while those bytes are
// present.
const MsgFileInf* loadedFile(int side)
{
    if (!g_frontInf)
        return nullptr;
    const FrontInf::MsgFile& f = g_frontInf->msgFiles[side != 0 ? 1 : 0];
    return f.bytes.empty() ? nullptr : &f.info;
}

} // namespace

// Looks for lines of this kind against side 1's character first and then for ones meant for any
// character. Entry 0 is also the answer when nothing fits, so the caller cannot tell the two
// apart.
int pickStoryMsgEntry(int kind)
{
    const MsgFileInf* f = loadedFile(0);
    if (!f)
        return 0;
    const int rival = getSideStatus(1)->getCharacter();
    const auto ofKind = [kind](const MsgEntryInf& e) { return e.kind == kind; };
    int i = weightedEntry(*f, rival, ofKind);
    if (i < 0)
        i = weightedEntry(*f, kMsgAnyCharacter, ofKind);
    return i < 0 ? 0 : i;
}

// The winner's file speaks, and its entries are matched against the loser's character.
int pickVsMsgEntry()
{
    const int winner = anyPlayFlag(kPlaySide1Won) ? 1 : 0;
    const MsgFileInf* f = loadedFile(winner);
    if (!f)
        return 0;
    GameStatusInf& gs = *getGameStatus();
    const int a = gs.sides[winner].getCharacter(), b = gs.sides[1 - winner].getCharacter();
    // Entries of kind 2 take part only in online versus, or when both characters have at least one
    // versus counter in the score data.
    const bool gated = gs.isOnlineVersus() || (vsCountersAny(a) && vsCountersAny(b));
    const auto counts = [gated](const MsgEntryInf& e) { return e.kind != 2 || gated; };
    int i = weightedEntry(*f, b, counts);
    // Drawing an entry of kind 1 passes the choice on to the lines for any character. With weights
    // 3 for kind 0 and 1 for kind 1, a quarter of the draws go there, at the cost of a second
    // draw.
    if (i < 0 || f->entries[static_cast<size_t>(i)].kind == 1)
        i = weightedEntry(*f, kMsgAnyCharacter, counts);
    return i < 0 ? 0 : i;
}
