/*
 * Queues short texts together with a copy of the current style and draws them glyph by glyph in
 * five passes until their life runs out. The print calls format a text and hand it to queueText,
 * which appends to a fixed array; expire removes finished entries from it, and the pass nodes read
 * it in queue order, so later texts of a pass lie over earlier ones. The style fields are shared
 * by all callers and keep their values until changed or reset, so they must be set before
 * printing.
 */
#include "game/base/ascii.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtdraw.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/gamemsg.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

AsciiInf* g_asciiInf = nullptr;

namespace {

constexpr int kFontSlot = 2;
constexpr int kScreenFileSlot = 0;
constexpr int kSecondGlyphSprite = 98;

// The draw node of each pass, in pass order, and its priority.
constexpr int kPassPriority[AsciiInf::kPasses] = {kDrawAsciiPass0, kDrawAsciiPass1, kDrawAsciiPass2,
                                                  kDrawAsciiPass3, kDrawAsciiPass4};

// A chain callback receives nothing but its owner, so the pass number is baked in as the template
// argument. The order in kPassFuncs must match kPassPriority, because init pairs them by index.
template <int N> int drawPassNode(void* owner)
{
    static_cast<AsciiInf*>(owner)->drawPass(N);
    return kChainNext;
}
constexpr ChainFunc kPassFuncs[AsciiInf::kPasses] = {
    &drawPassNode<0>, &drawPassNode<1>, &drawPassNode<2>, &drawPassNode<3>, &drawPassNode<4>};

// 0 asks for linear sampling and 1 for point sampling. Kinds without a fixed choice use point
// sampling once the horizontal scale differs from 1; scaleY has no say.
uint8_t filterOf(int kind, float scaleX)
{
    switch (ascii::sampling(kind)) {
    case ascii::Sampling::Linear:
        return 0;
    case ascii::Sampling::Point:
        return 1;
    default:
        return scaleX != 1.0f ? 1 : 0;
    }
}

// A glyph as the batch takes it: axis-aligned ones snap to pixels.
void pushGlyph(SprtInf& g, float angle)
{
    if (angle == 0.0f) {
        g.calcQuad();
        g_sprtCtrl->pushQuad(&g, kPushSnap);
    } else {
        g.calcQuadRotated();
        g_sprtCtrl->pushQuad(&g, 0);
    }
}

void bindGlyph(SprtInf& s, SprtGroupInf* file, int sprite)
{
    // Defaults come first, so that they cannot overwrite the slot, sprite and anchors set below.
    s.initDefaults();
    s.scriptSlot = s.spriteSlot = file->slot;
    file->setSprite(&s, sprite);
    // Texts start at their pen position: glyphs hang from their top left.
    s.hAnchor = 1;
    s.vAnchor = 1;
}

} // namespace

const char* asciiFontFileName(float displayScale)
{
    // A display scale of 1.0 takes the first file, 1.5 the second and 2.0 the last.
    if (displayScale <= 1.1f)
        return "ascii.anm";
    if (displayScale <= 1.6f)
        return "ascii_960.anm";
    return "ascii1280.anm";
}

AsciiInf::AsciiInf()
{
    std::memset(entries, 0, sizeof entries);
}

AsciiInf::~AsciiInf()
{
    for (funcChainInf*& n : passNodes) {
        removeChainNodeLocked(g_funcCtrl, n);
        n = nullptr;
    }
    // The calc node and pass 0's node go with the task's own nodes. A task
    // whose font never loaded (it is deleted on the loader's thread) leaves
    // the files to the loading screen, whose destructor runs on the main
    // thread that also makes their textures.
    if (g_sprtCtrl && fontFile) {
        // The shared pointer to the screen file's group is cleared before the unload, so it does
        // not outlive the group.
        if (SprtGroupInf* screen = g_sprtCtrl->group(kScreenFileSlot))
            if (g_mother.textAnm == screen)
                g_mother.textAnm = nullptr;
        g_sprtCtrl->unloadAnim(kFontSlot);
        g_sprtCtrl->unloadAnim(kScreenFileSlot);
    }
    if (g_asciiInf == this)
        g_asciiInf = nullptr;
}

AsciiInf* AsciiInf::create()
{
    AsciiInf* a = new (std::nothrow) AsciiInf();
    if (!a)
        return nullptr;
    a->resetStyle();
    // Published before init runs; if init fails, the destructor takes the pointer back.
    g_asciiInf = a;
    if (a->init() != 0) {
        delete a;
        return nullptr;
    }
    return a;
}

int AsciiInf::init()
{
    fontFile = preloadAnim(kFontSlot, asciiFontFileName(g_displayScale));
    if (!fontFile || !fontFile->ready()) {
        // The destructor unloads the files only when fontFile is set, so a failed load must leave
        // it null.
        fontFile = nullptr;
        logPrintf("%s", kMsgDataBroken);
        return -1;
    }
    calcNode = newCalcNode(&AsciiInf::expire, kCalcAscii, this);
    for (int i = 0; i < kPasses; ++i)
        passNodes[i] = newDrawNode(kPassFuncs[i], kPassPriority[i], this);
    // Pass 0's node is handed over to the task. Its entry is cleared so that the destructor's loop
    // does not remove the same node a second time; enable skips the empty entry for the same
    // reason.
    drawNode = passNodes[0];
    passNodes[0] = nullptr;
    bindGlyph(glyph, fontFile, 0);
    bindGlyph(glyph2, fontFile, kSecondGlyphSprite);
    return 0;
}

void AsciiInf::enable()
{
    TaskInf::enable();
    for (funcChainInf* n : passNodes)
        if (n)
            n->flags |= kNodeEnabled;
}

void AsciiInf::resetStyle()
{
    color = 0xFFFFFFFF;
    outlineColor = 0xFF000000;
    scaleX = scaleY = 1.0f;
    shadow = 0;
    kind = 0;
    pass = 0;
    life = 0;
    hAlign = vAlign = 1;
    angle = 0.0f;
    nominalAdvance = 9;
}

void AsciiInf::queueText(const Vec3Inf& pos, const char* text)
{
    // A full queue drops the text silently. Callers that touch the new entry must check that count
    // grew.
    if (count < 0 || count >= kEntries)
        return;
    AsciiEntryInf& e = entries[count++];
    std::strncpy(e.text, text ? text : "", sizeof e.text - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    e.text[sizeof e.text - 1] = 0;
    // Positions arrive in logical units and are stored in screen pixels: x 100 at display scale
    // 1.5 becomes 150. The scales stay logical, as drawEntry and the layout apply the display
    // scale themselves.
    e.x = pos.x * g_displayScale;
    e.y = pos.y * g_displayScale;
    e.z = pos.z * g_displayScale;
    e.color = color;
    e.scaleX = scaleX;
    e.scaleY = scaleY;
    e.angle = angle;
    e.kind = kind;
    e.shadow = shadow;
    e.pass = pass;
    e.life = life;
    e.hAlign = hAlign;
    e.vAlign = vAlign;
}

void AsciiInf::print(const Vec3Inf& pos, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printArgs(pos, false, format, args);
    va_end(args);
}

void AsciiInf::printSmall(const Vec3Inf& pos, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printArgs(pos, true, format, args);
    va_end(args);
}

void AsciiInf::printArgs(const Vec3Inf& pos, bool small, const char* format, va_list args)
{
    // Texts can carry names from the network: cut at 255 bytes.
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    if (small) {
        const int before = count;
        queueText(pos, text);
        // Without this check a dropped text would turn the previous entry, or index -1, into the
        // small kind.
        if (count > before)
            entries[count - 1].kind = 1;
        return;
    }
    const int outline = ascii::outlineKind(kind);
    // The outline is queued first so that it lies under the text. It borrows the shared colour and
    // kind, which are put back before the text itself is queued. An outlined text therefore takes
    // two entries, and with one left only the outline fits.
    if (outline >= 0) {
        const uint32_t keptColor = color;
        const int keptKind = kind;
        color = outlineColor;
        kind = outline;
        queueText(pos, text);
        color = keptColor;
        kind = keptKind;
    }
    queueText(pos, text);
}

int AsciiInf::expire(void* owner)
{
    AsciiInf* a = static_cast<AsciiInf*>(owner);
    const int n = a->count < kEntries ? a->count : kEntries;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        AsciiEntryInf& e = a->entries[i];
        // Life counts the further runs a text survives: 0 goes at the next run, 2 stays for two
        // runs and goes at the third.
        if (--e.life < 0)
            continue;
        // Survivors move down over the gaps in their old order, which keeps outlines ahead of
        // their texts.
        if (kept != i)
            a->entries[kept] = e;
        ++kept;
    }
    a->count = kept;
    return kChainNext;
}

void AsciiInf::drawPass(int n)
{
    MotherInf& m = g_mother;
    if (!g_sprtCtrl || !fontFile)
        return;
    // Pass 0 selects no view and draws in whichever is current.
    if (n == 1) {
        m.selectView(kViewScreen);
        g_sprtCtrl->flushBatch();
    } else if (n == 2) {
        selectViewSide(kViewFull, 0);
    } else if (n == 3 || n == 4) {
        m.selectView(kViewFull);
    }
    const int total = count < kEntries ? count : kEntries;
    for (int i = 0; i < total; ++i)
        if (entries[i].pass == n)
            drawEntry(entries[i]);
    // The batched quads must go out while this pass's view is still selected.
    g_sprtCtrl->flushBatch();
    m.selectView(kViewFull);
}

void AsciiInf::drawEntry(const AsciiEntryInf& e)
{
    const float ds = g_displayScale;
    const AsciiFontView font{fontFile->sprites, fontFile->spriteCount};
    // Proportional glyphs are stored larger: half their size on screen.
    const float size = ascii::proportional(e.kind) ? 0.5f * ds : 1.0f;
    glyph.scale = Vec2Inf{e.scaleX * size, e.scaleY * size};
    glyph.scaleChanged = 1;
    glyph.filter = filterOf(e.kind, e.scaleX);
    glyph.rotation.z = e.angle;
    glyph.rotationChanged = 1;
    const float ca = std::cos(e.angle), sa = std::sin(e.angle);
    // Black at half the text's alpha: 0xFFFFFFFF gives 0x7F000000.
    const uint32_t shadowColour = (e.color >> 25) << 24;
    asciiLayout(e, font, nominalAdvance, ds, [&](const AsciiGlyphPlace& g) {
        fontFile->setSprite(&glyph, g.sprite);
        // Turns the glyph's offset around the text's anchor. At a quarter turn the cosine is 0 and
        // the sine 1, so the pen's advance moves down the screen and further lines move left.
        const float x = e.x + g.penX * ca - g.lineY * sa;
        const float y = e.y + g.lineY * ca + g.penX * sa;
        if (e.shadow) {
            // The shadow's sampling stays for the glyphs after it.
            glyph.filter = glyph.scale.x == 1.0f ? 1 : 0;
            // The shadow is pushed before its glyph so that it lies beneath, two logical pixels
            // right and down, or three screen pixels at display scale 1.5.
            glyph.pos = Vec3Inf{x + 2 * ds, y + 2 * ds, e.z};
            glyph.color = shadowColour;
            pushGlyph(glyph, e.angle);
        }
        glyph.pos = Vec3Inf{x, y, e.z};
        glyph.color = e.color;
        pushGlyph(glyph, e.angle);
    });
}

void AsciiInf::showLoadingMark(SprtInf* parent)
{
    if (loadingMark.get() || !fontFile)
        return;
    if (parent) {
        fontFile->createChildSprt(&loadingMark, ascii::kLoadingMarkScript, parent, 0);
        if (SprtInf* s = loadingMark.get())
            s->pos = Vec3Inf{960, 784, 0};
        return;
    }
    const float at[3] = {960, 784, 0};
    fontFile->createSprt(&loadingMark, ascii::kLoadingMarkScript, at, 0.0f, -1, 0, nullptr);
}

void AsciiInf::hideLoadingMark()
{
    interruptSprt(loadingMark.value, 1);
    // Forgetting the id lets showLoadingMark create a new mark, even if the old one is still
    // reacting to the interrupt.
    loadingMark.value = 0;
}

void setMenuItemColor(Vec3Inf* pos, int row, const MenuSelectInf& select, int timer, int nudge)
{
    AsciiInf* a = g_asciiInf;
    if (!a)
        return;
    // Being disabled wins over the cursor, so a disabled row under the cursor neither blinks nor
    // moves.
    if (select.isDisabled(row)) {
        a->color = 0xFF808080;
        a->outlineColor = 0x40FFFFFF;
        return;
    }
    if (row != select.cursor) {
        a->color = 0xFF808060;
        a->outlineColor = 0xFF404040;
        return;
    }
    // A timer of 0 holds the steady look. Otherwise the colours swap every two counts: 2 and 3 are
    // light, 4 and 5 dark.
    if (timer == 0 || timer % 4 >= 2) {
        a->color = 0xFFFFFF80;
        a->outlineColor = timer == 0 ? 0xFF000000 : 0xFFFFFFFF;
    } else {
        a->color = 0xFF000000;
        a->outlineColor = 0xFFFFFF80;
    }
    // Ten nudges exist; any other does nothing.
    static constexpr int kNudge[10] = {2, -1, 0, 3, -3, 2, -2, 0, 2, 2};
    // Nudge 4 reads -3 and shifts both coordinates by -1.5. The shift adds to the caller's
    // position, so a position kept between frames would drift.
    if (pos && nudge > 0 && nudge < 10) {
        pos->x += kNudge[nudge] / 2.0f;
        pos->y += kNudge[nudge] / 2.0f;
    }
}
