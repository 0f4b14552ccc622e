/*
 * Loads one animation file into a group and starts sprite instances on its scripts. readAnmFile()
 * keeps the file's bytes, parses them into the layout and reads images stored outside it;
 * prepareTemplates() runs each script's load-time part once and keeps the results. startSprt()
 * copies such a template and ticks the copy, while restartSprt() runs the script from offset 0
 * without one. The sprites and scripts arrays must hold their entries before templates are
 * prepared. release() takes everything down, after a partial load too.
 */
#include "core/sprite/sprtgroup.h"

#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtmsg.h"

#include <cstdlib>
#include <cstring>
#include <new>

SprtGroupInf::SprtGroupInf()
    : slot(0), fileName{}, stem{}, data(nullptr), size(0), templates(nullptr), entryCount(0),
      scriptCount(0), spriteCount(0), sprites(nullptr), scripts(nullptr), textures(nullptr),
      pending(0), failed(0)
{
}

SprtGroupInf::~SprtGroupInf()
{
    release();
}

size_t SprtGroupInf::scriptLength(int n) const
{
    return n >= 0 && n < scriptCount ? layout.scripts[n].length : 0;
}

namespace {

void copyName(char* out, const char* in, size_t n)
{
    size_t len = std::strlen(in);
    // The destination needs room for 260 bytes: longer names are cut to 259 characters plus the
    // terminator.
    if (len > 259)
        len = 259;
    std::memcpy(out, in, len);
    out[len] = 0;
    (void)n;
}

} // namespace

int SprtGroupInf::readAnmFile(const char* name)
{
    uint32_t got = 0;
    uint8_t* file = sprtLoadFile(name, &got, false);
    if (!file)
        return -1;
    // Stored before parsing, because release() does nothing while data is null; every later
    // failure return leaves its cleanup to release().
    data = file;
    size = got;
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    copyName(fileName, base, sizeof fileName);
    copyName(stem, base, sizeof stem);
    // Only the last extension goes: "a.b.anm" gives the stem "a.b".
    if (char* dot = std::strrchr(stem, '.'))
        *dot = 0;

    if (anm::parse(data, size, layout) != 0) {
        if (layout.error == anm::Error::Version)
            logError("%s", kMsgVersion);
        else
            logError("%s", kMsgBroken);
        logPrintf("%s: %s (entry %d)\r\n", fileName, anm::errorText(layout.error), layout.badEntry);
        return -1;
    }
    entryCount = static_cast<int>(layout.entries.size());
    spriteCount = static_cast<int>(layout.sprites.size());
    scriptCount = static_cast<int>(layout.scripts.size());
    // The trailing () value-initialises the arrays; release() relies on null pointers in entries
    // that were never loaded.
    textures = new (std::nothrow) SprtGroupTexInf[entryCount]();
    sprites = new (std::nothrow) SprtDataInf[spriteCount > 0 ? spriteCount : 1]();
    scripts = new (std::nothrow) const uint8_t*[scriptCount > 0 ? scriptCount : 1]();
    if (!textures || !sprites || !scripts)
        return -1;
    for (int i = 0; i < entryCount; ++i) {
        const anm::Entry& e = layout.entries[i];
        // Points into layout.entries, so the layout must stay unchanged as long as the textures
        // exist.
        textures[i].entry = &e;
        // These entries need no image file. For the others, one unreadable image fails the whole
        // load.
        if (e.embedded || e.renderTarget(data) || e.emptyTexture(data))
            continue;
        const char* image = reinterpret_cast<const char*>(data + e.nameOffset);
        uint32_t imageSize = 0;
        textures[i].imageData = sprtLoadFile(image, &imageSize, true);
        if (!textures[i].imageData) {
            logError(kMsgImageRead, image);
            return -1;
        }
        textures[i].imageSize = imageSize;
    }
    return 0;
}

void SprtGroupInf::release()
{
    if (!data)
        return;
    // Instances go first, while the scripts, sprites and templates they may use still exist.
    if (g_sprtCtrl)
        g_sprtCtrl->deleteSprtsOfGroup(this);
    for (int i = 0; textures && i < entryCount; ++i) {
        if (textures[i].texture)
            textures[i].texture->Release();
        std::free(textures[i].imageData);
    }
    delete[] textures;
    delete[] sprites;
    delete[] scripts;
    std::free(data);
    delete[] templates;
    textures = nullptr;
    sprites = nullptr;
    scripts = nullptr;
    // Nulling data makes a second release() return at once, as when the destructor follows an
    // explicit call.
    data = nullptr;
    templates = nullptr;
    entryCount = scriptCount = spriteCount = 0;
    layout = anm::Layout{};
}

void SprtGroupInf::destroy()
{
    // The group must have been allocated with new.
    delete this;
}

// --- Starting instances on this file's scripts ----------------------------

namespace {

// What starting a script gives an instance besides the template: the script
// identity and a fresh start.
void setScriptIdentity(SprtInf* s, int slot, int n)
{
    s->scriptNumber = static_cast<uint16_t>(n);
    s->scriptSlot = slot;
    s->spriteSlot = slot;
    s->flipState = 0;
    s->pauseMode = 2;
    s->scriptIndex = n;
    s->offset = 0;
    s->resetTimers(-1, 0, 0.0f);
    s->drawable = 0;
}

} // namespace

void SprtGroupInf::setupSprt(SprtInf* s, int n)
{
    // Cleared before the range check, so a bad script number still leaves the instance without
    // callbacks.
    s->tickFunc = s->drawFunc = s->destroyFunc = s->interruptFunc = s->selectFunc = 0;
    s->deleteState = 0;
    s->resetNodes();
    if (!templates || n < 0 || n >= scriptCount)
        return;
    const SprtInf& t = templates[n];
    // Assigning through the base type copies only the template part; the extra block is handled
    // separately below.
    static_cast<SprtTmplInf&>(*s) = static_cast<const SprtTmplInf&>(t);
    s->interpsMayRun = 1; // the template's interpolators are its own business
    // The render type came with the template; its vertex block did not, so
    // the instance gets its own copy (a ring built at load time needs it).
    if (t.extraData) {
        if (s->allocExtra(t.extraSize)) {
            std::memcpy(s->extraData, t.extraData, static_cast<size_t>(t.extraSize));
            s->vertexRoom = t.vertexRoom;
        }
    } else {
        s->freeExtra();
    }
    // The instance begins at script time 0, since the template already ran what lies below 0.
    s->resetTimers(-1, 0, 0.0f);
}

void SprtGroupInf::startSprt(SprtInf* s, int n)
{
    setupSprt(s, n);
    s->posParent = nullptr;
    s->parent = nullptr;
    s->update();
}

void SprtGroupInf::restartSprt(SprtInf* s, int n)
{
    // A group with work still pending is treated like a missing script: the instance is emptied.
    if (!hasScript(n) || pending.load() != 0) {
        s->freeExtra();
        s->zeroAll();
        return;
    }
    setScriptIdentity(s, slot, n);
    // The first tick runs with pauseMode 2. If it is still 2 afterwards it becomes 1; a different
    // value set during the tick stays.
    s->update();
    if (s->pauseMode == 2)
        s->pauseMode = 1;
}

int SprtGroupInf::initScript(SprtInf* s, int n)
{
    if (!hasScript(n)) {
        s->freeExtra();
        s->zeroAll();
        return -1;
    }
    s->initDefaults();
    // Set after the defaults, so the identity has the last word. No tick runs here, unlike in
    // restartSprt().
    setScriptIdentity(s, slot, n);
    return 0;
}

int SprtGroupInf::setSprite(SprtInf* s, int i)
{
    // Sprite numbers come from scripts, so they are checked like any file data.
    if (!sprites || spriteCount == 0 || i < 0 || i >= spriteCount)
        return -1;
    const SprtDataInf& d = sprites[i];
    s->spriteIndex = i;
    s->uv[0] = Vec2Inf{d.u0, d.v0};
    s->uv[1] = Vec2Inf{d.u1, d.v0};
    s->uv[2] = Vec2Inf{d.u0, d.v1};
    s->uv[3] = Vec2Inf{d.u1, d.v1};
    s->width = d.width;
    s->height = d.height;
    s->modelMatrix.identity();
    // One model unit is 256 pixels: a sprite 64 wide gets a scale of 0.25.
    s->modelMatrix.m[0][0] = d.width / 256.0f;
    s->modelMatrix.m[1][1] = d.height / 256.0f;
    s->texMatrix.identity();
    // A width of 64 in a 256-wide texture gives 0.25, doubled to 0.5 at two texels per pixel.
    s->texMatrix.m[0][0] = d.width / d.texWidth * d.texelsPerPixelX;
    s->texMatrix.m[1][1] = d.height / d.texHeight * d.texelsPerPixelY;
    s->modelMatrixWork = s->modelMatrix;
    return 0;
}

// The last post-load step: one template per script. Each template runs one
// tick with its script time at -1, so only instructions whose time is below 0
// take effect at load; instructions at time 0 run in every instance's own
// first tick.
void SprtGroupInf::prepareTemplates()
{
    SprtInf* t = new (std::nothrow) SprtInf[scriptCount > 0 ? scriptCount : 1];
    if (!t) {
        failed = 1;
        return;
    }
    for (int j = 0; j < scriptCount; ++j) {
        t[j].initDefaults();
        if (!scripts[j]) {
            // A missing script keeps a zeroed slot, so template numbers still match script
            // numbers.
            t[j].zeroAll();
            continue;
        }
        setScriptIdentity(&t[j], slot, j);
    }
    for (int j = 0; j < scriptCount; ++j) {
        if (!scripts[j])
            continue;
        // Replaces the start at 0 from setScriptIdentity(), so it must come before update().
        t[j].resetTimers(-2, -1, -1.0f);
        t[j].update();
    }
    // Published only after the last load tick; until then setupSprt() finds null and copies
    // nothing.
    templates = t;
}
