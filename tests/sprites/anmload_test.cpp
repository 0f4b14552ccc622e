// Loading .anm files on a real device: embedded and separate images, the
// transparent-texel fill, low-resolution entries, "@" and "@R" entries across a
// device reset, slot rules, failures, and a loader thread waiting for the
// main thread's texture pump.
#include "sprite_support.h"

#include "core/log.h"
#include "core/mother.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"
#include "core/sprite/sprtmsg.h"
#include "pack/arcmngr.h"

#include "writers/archive_writer.h"
#include "demo/demo_screen.h"
#include "demo/demo_loading.h"

#include <d3dx9.h>

#include <cstring>
#include <random>
#include <thread>

namespace {

constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff, kHalfGreen = 0x8000ff00;

// The top row is half red, half translucent green over a two-colour checkerboard, so lost alpha,
// swapped channels or flipped rows change some texel.
ImageArgb testImage(int w, int h)
{
    return ImageArgb::generate(w, h, [&](int x, int y) {
        if (y == 0)
            return x < w / 2 ? kRed : kHalfGreen;
        return (x + y) % 2 ? kBlue : 0xff102030u;
    });
}

// Texels of level 0, read through a lock.
struct Texels {
    // px is stored row by row without padding. It stays empty when the lock fails, so check the
    // size or format before calling at.
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t at(int x, int y) const { return px[size_t(y) * width + x]; }
};

Texels readTexels(IDirect3DTexture9* tex)
{
    Texels t;
    D3DSURFACE_DESC d;
    EXPECT_TRUE(tex && SUCCEEDED(tex->GetLevelDesc(0, &d)));
    if (!tex)
        return t;
    t.width = int(d.Width);
    t.height = int(d.Height);
    t.format = d.Format;
    D3DLOCKED_RECT lr;
    if (FAILED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
        return t;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            uint32_t v;
            // Rows are Pitch bytes apart, which may be more than width * 4. The copy takes four
            // bytes per texel, so only 32-bit formats can be read.
            std::memcpy(&v, static_cast<const char*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
            t.px.push_back(v);
        }
    tex->UnlockRect(0);
    return t;
}

size_t count(const std::string& text, const char* what)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class AnmLoad : public SprtTest {
protected:
    void SetUp() override
    {
        SprtTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        // Tests count messages in the log, so what the set-up wrote has to go first.
        g_logBuffer.text.clear();
    }
};

TEST_F(AnmLoad, EmbeddedPngAndBmpKeepColourAndAlpha)
{
    ImageArgb img = testImage(32, 16);
    AnmBuilder b;
    b.embedded(img, true).sprite(8, 4, 16, 8).script("0: sprite 0\nend");
    b.embedded(img, false).sprite(0, 0, 32, 16);
    SprtGroupInf* g = load(0, "embedded.anm", b);
    ASSERT_TRUE(g);
    // The same picture is stored as PNG in one entry and as BMP in the other; both must come out
    // identical, texel for texel.
    for (int e = 0; e < 2; ++e) {
        Texels t = readTexels(g->textures[e].texture);
        ASSERT_EQ(t.width, 32) << e;
        ASSERT_EQ(t.height, 16) << e;
        EXPECT_EQ(t.format, D3DFMT_A8R8G8B8);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(t.at(x, y), img.at(x, y)) << "entry " << e << " at " << x << "," << y;
    }
    const SprtDataInf& s = g->sprites[0];
    EXPECT_EQ(s.key, 0);
    // Edges divided by the texture's size: 8/32 and 4/16 on the near side, 24/32 and 12/16 on the
    // far side.
    EXPECT_EQ(s.u0, 0.25f);
    EXPECT_EQ(s.v0, 0.25f);
    EXPECT_EQ(s.u1, 0.75f);
    EXPECT_EQ(s.v1, 0.75f);
    EXPECT_EQ(g->sprites[1].key, 1);
    EXPECT_EQ(g_sprtCtrl->getTexture(1), g->textures[1].texture);
    // A texture number is slot * 256 plus the entry, so 64 * 256 is the first number behind the 64
    // slots. Number 5 belongs to slot 0 but to no entry of this file.
    EXPECT_EQ(g_sprtCtrl->getTexture(64 * 256), nullptr);
    EXPECT_EQ(g_sprtCtrl->getTexture(5), nullptr);
}

TEST_F(AnmLoad, SeparateImageThroughItsSourceRectangleWithTransparentTexelsFilled)
{
    // Right half of a 32x8 picture; in it, transparent texels next to opaque
    // ones, with one, two and no opaque neighbours.
    ImageArgb img(32, 8, 0x00000000);
    // The left half lies outside the source rectangle; blue in the wrong place would show that the
    // rectangle was ignored.
    img.fill(0, 0, 16, 8, kBlue);
    img.at(16, 0) = kRed;  // (0,0) of the source rectangle
    img.at(18, 0) = kBlue; // (2,0)
    img.at(20, 4) = 0xff204060;
    putDiskFile("half.png", encodePng(img));
    AnmBuilder b;
    b.file("half.png", 16, 8).source(16, 0, 16, 8).sprite(0, 0, 16, 8);
    SprtGroupInf* g = load(1, "file.anm", b);
    ASSERT_TRUE(g);
    Texels t = readTexels(g->textures[0].texture);
    ASSERT_EQ(t.width, 16);
    EXPECT_EQ(t.at(0, 0), kRed);
    EXPECT_EQ(t.at(2, 0), kBlue);
    // Only the colour is filled in and the alpha stays 0. Red 255 averaged with 0 gives 127, or
    // 0x7f, and blue likewise.
    EXPECT_EQ(t.at(1, 0), 0x007f007fu);  // average of red and blue, alpha 0
    EXPECT_EQ(t.at(0, 1), 0x00ff0000u);  // one neighbour: red
    EXPECT_EQ(t.at(4, 3), 0x00204060u);  // above the opaque texel
    EXPECT_EQ(t.at(10, 7), 0x00000000u); // none
    // imageSize is the length of the encoded picture in bytes, not the size of its texels.
    EXPECT_EQ(g->textures[0].imageSize, encodePng(img).size());
}

TEST_F(AnmLoad, LowResolutionEntryFollowsTheRenderScale)
{
    putDiskFile("wide.png", encodePng(testImage(512, 256)));
    struct Case {
        float scale;
        int w, h;
    } cases[] = {{1.0f, 256, 128}, {1.5f, 384, 192}, {2.0f, 512, 256}};
    // Textures take half their stated size times the render scale: 512 at scale 1.5 becomes 384.
    // The scale is set before each load because the size is settled there.
    for (const Case& c : cases) {
        g_mainWindow.renderScale = c.scale;
        AnmBuilder b;
        b.file("wide.png", 512, 256).lowres().sprite(100, 0, 64, 32);
        b.embedded(testImage(64, 32)).lowres().sprite(0, 0, 64, 32);
        SprtGroupInf* g = load(2, "lowres.anm", b);
        ASSERT_TRUE(g);
        Texels t = readTexels(g->textures[0].texture);
        EXPECT_EQ(t.width, c.w) << c.scale;
        EXPECT_EQ(t.height, c.h) << c.scale;
        const SprtDataInf& s = g->sprites[0];
        // The left edge moves with the texture, 100 * 384 / 512 = 75 at scale 1.5, while the
        // sprite's drawn width stays 64.
        EXPECT_EQ(s.left, 100.0f * c.w / 512) << c.scale;
        EXPECT_EQ(s.u0, 100.0f / 512) << c.scale; // 0.1953125 at every scale
        EXPECT_EQ(s.width, 64.0f);
        // The embedded picture is 64 wide, an eighth of the other, and so is its texture: 32, 48
        // and 64.
        EXPECT_EQ(readTexels(g->textures[1].texture).width, c.w / 8) << c.scale;
    }
}

TEST_F(AnmLoad, EmptyAndRenderTargetEntriesAndADeviceReset)
{
    // A render target entry gives no size of its own; it takes the full-screen size, which must be
    // set before the load.
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    AnmBuilder b;
    b.empty(64, 32, "@blank").sprite(0, 0, 64, 32);
    b.renderTarget("@R").sprite(0, 0, 320, 240);
    SprtGroupInf* g = load(4, "targets.anm", b);
    ASSERT_TRUE(g);
    D3DSURFACE_DESC d;
    ASSERT_TRUE(g->textures[0].texture);
    g->textures[0].texture->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    IDirect3DTexture9* rt = g->textures[1].texture;
    ASSERT_TRUE(rt);
    rt->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Height, 480u);
    EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_TRUE(g->textures[1].flags & kTexRenderTarget);
    // The sprite is 320 wide on a 640 target.
    EXPECT_EQ(g->sprites[1].u1, 0.5f);

    // Direct3D 9 refuses a reset while a default-pool texture such as a render target still
    // exists, so the targets are released before it and made anew after it. Managed textures
    // survive.
    releaseAnimRenderTargets();
    EXPECT_EQ(g->textures[1].texture, nullptr);
    TestDevice& dev = testDevice();
    ASSERT_EQ(dev.dev->Reset(&dev.pp), D3D_OK);
    recreateAnimRenderTargets();
    ASSERT_TRUE(g->textures[1].texture);
    g->textures[1].texture->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Height, 480u);
    EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(g->textures[0].texture != nullptr, true); // managed: untouched

    // A change of screen mode: the target takes the new size and its sprite
    // covers the same part of the picture.
    g_mainWindow.fullScreenWidth = 1280;
    g_mainWindow.fullScreenHeight = 960;
    releaseAnimRenderTargets();
    // Recreating reads the full-screen size again and works out the sprite's texture coordinates
    // anew: 320/1280 and 240/960.
    recreateAnimRenderTargets();
    ASSERT_TRUE(g->textures[1].texture);
    g->textures[1].texture->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 1280u);
    EXPECT_EQ(d.Height, 960u);
    EXPECT_EQ(g->sprites[1].u1, 0.25f);
    EXPECT_EQ(g->sprites[1].v1, 0.25f);
}

TEST_F(AnmLoad, SlotsOutsideTheTableAreRejected)
{
    // Valid slots are 0 to 63. The log is cleared for each slot, so the count of 2 is one message
    // from each of the two calls.
    for (int slot : {64, -1, 1000}) {
        g_logBuffer.text.clear();
        EXPECT_EQ(g_sprtCtrl->loadAnim(slot, "x.anm"), nullptr) << slot;
        EXPECT_EQ(preloadAnim(slot, "x.anm"), nullptr) << slot;
        EXPECT_EQ(count(g_logBuffer.text, kMsgNoSlot), 2u) << slot;
    }
    // Unloading a slot outside the table must simply return.
    g_sprtCtrl->unloadAnim(-1);
    g_sprtCtrl->unloadAnim(64);
}

TEST_F(AnmLoad, FailedLoadsAreFailures)
{
    AnmBuilder v7;
    v7.embedded(testImage(8, 8)).script("0: end");
    v7.empty(8, 8).script("0: end");
    // Only the second entry has the wrong version, yet the whole file is refused and the slot
    // stays empty.
    v7.entries[1].version = 7;
    putDataFiles({{"v7.anm", v7.build()}});
    EXPECT_EQ(g_sprtCtrl->loadAnim(6, "v7.anm"), nullptr);
    EXPECT_EQ(g_sprtCtrl->group(6), nullptr);
    EXPECT_EQ(count(g_logBuffer.text, kMsgVersion), 1u);
    EXPECT_EQ(g_logBuffer.error, 1);

    AnmBuilder missing;
    missing.file("nowhere.png", 8, 8);
    putDataFiles({{"missing.anm", missing.build()}});
    EXPECT_EQ(g_sprtCtrl->loadAnim(6, "missing.anm"), nullptr);
    // The log must name the picture that was missing, not just the .anm file.
    EXPECT_NE(g_logBuffer.text.find("nowhere.png"), std::string::npos);

    EXPECT_EQ(g_sprtCtrl->loadAnim(6, "not-in-the-archive.anm"), nullptr);
    EXPECT_EQ(g_sprtCtrl->group(6), nullptr);

    // A damaged embedded picture fails its texture step: the pump reports it
    // and the file never becomes ready.
    AnmBuilder bad;
    bad.embedded(testImage(8, 8)).script("0: end");
    // 64 bytes that are no picture. The file's layout is still sound, so loadAnim accepts it and
    // the fault shows only when the texture is made.
    bad.entries[0].image.assign(64, 0x5a);
    putDataFiles({{"bad.anm", bad.build()}});
    SprtGroupInf* g = g_sprtCtrl->loadAnim(7, "bad.anm");
    ASSERT_TRUE(g);
    // A value above 0 asks the pump for work, counting entries from 1. loadAnim alone does not
    // ask, so the test does.
    g->pending = 1;
    EXPECT_EQ(postloadAnim(), -1);
    // pending returns to 0 on failure too, which lets a waiting thread go on; ready() is what
    // tells success from failure.
    EXPECT_EQ(g->pending.load(), 0);
    EXPECT_FALSE(g->ready());
    EXPECT_EQ(preloadAnim(7, "bad.anm"), nullptr);
    SprtID id;
    g->createSprtSimple(&id, 0, -1);
    // A file that is not ready creates no sprite, and the id stays 0.
    EXPECT_EQ(id.value, 0u);
}

TEST_F(AnmLoad, LoadingIntoAnOccupiedSlotReleasesTheOldFile)
{
    AnmBuilder a;
    a.embedded(testImage(8, 8)).sprite(0, 0, 8, 8).script("0: sprite 0\n0: stop\nend");
    SprtGroupInf* first = load(9, "first.anm", a);
    ASSERT_TRUE(first);
    SprtID id;
    first->createSprtSimple(&id, 0, -1);
    // The pointer is kept because the sprite is only marked for deletion by the second load; its
    // memory is still there to be read below.
    SprtInf* s = id.get();
    ASSERT_TRUE(s);
    SprtGroupInf* second = load(9, "first.anm", a);
    ASSERT_TRUE(second);
    EXPECT_EQ(g_sprtCtrl->group(9), second);
    EXPECT_EQ(s->deleteState, 1); // marked with its file
    // preloadAnim answers with what the slot holds, whatever the name.
    EXPECT_EQ(preloadAnim(9, "other.anm"), second);
}

// A loader thread waits in preloadAnim while the main thread makes one
// texture per frame.
TEST_F(AnmLoad, WorkerPreloadWaitsForTheMainThreadPump)
{
    AnmBuilder b;
    // Sprite numbers run through the whole file, so script i names sprite i, the one in its own
    // entry.
    for (int i = 0; i < 5; ++i)
        b.embedded(testImage(16, 16))
            .sprite(0, 0, 16, 16)
            .script("0: sprite " + std::to_string(i) + "\nend");
    putDataFiles({{"five.anm", b.build()}});
    // Shared with the worker. result is stored before done, so once done is seen the result is
    // there.
    std::atomic<SprtGroupInf*> result{nullptr};
    std::atomic<int> done{0};
    std::thread worker([&] {
        result = preloadAnim(11, "five.anm");
        done = 1;
    });
    // The worker publishes the file and then waits for the pump; pumping
    // before the file is seen here would take a step this loop cannot count.
    while (!done.load() && !g_sprtCtrl->group(11))
        SwitchToThread();
    // However long a busy machine keeps the worker waiting; the deadline
    // only ends a worker that hangs.
    int steps = 0, lastPending = -1;
    const ULONGLONG t0 = GetTickCount64();
    while (!done.load() && GetTickCount64() - t0 < 300000) {
        SprtGroupInf* g = g_sprtCtrl->group(11);
        // pending is read on both sides of one pump call, which shows what that single step did.
        int before = g ? g->pending.load() : 0;
        ASSERT_EQ(postloadAnim(), 0);
        int after = g ? g->pending.load() : 0;
        // Pump calls made while nothing is pending are not steps. For five entries the value goes
        // 1, 2, 3, 4, 5 and then 0, which makes five steps.
        if (before > 0) {
            ++steps;
            // One entry per frame: pending moves on by one, or ends.
            EXPECT_TRUE(after == before + 1 || after == 0) << before << " -> " << after;
            lastPending = after;
        }
        Sleep(0);
    }
    // The worker uses the test's local variables, so it has to end before they do.
    worker.join();
    ASSERT_TRUE(result.load());
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(lastPending, 0);
    EXPECT_TRUE(result.load()->ready());
    EXPECT_EQ(result.load()->templates[4].scriptNumber, 4);
}

TEST_F(AnmLoad, PreloadGivesUpWhenQuitIsRequested)
{
    AnmBuilder b;
    b.embedded(testImage(8, 8)).script("0: end");
    putDataFiles({{"quit.anm", b.build()}});
    // With the quit flag set beforehand preloadAnim still loads and publishes the file, but it
    // returns without waiting for the textures.
    g_mother.runFlags = kRunQuit2;
    SprtGroupInf* g = preloadAnim(12, "quit.anm");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pending.load(), 1); // nobody pumped
}

// Whole loads of randomly damaged files: each is loaded or refused cleanly.
TEST_F(AnmLoad, RandomlyDamagedFilesNeverCrashTheLoader)
{
    AnmBuilder b;
    b.embedded(testImage(16, 16)).grid(8, 8, 4).script("-1: 600 3\n0: sprite 1\n0: stop\nend");
    // Sprites 0 to 3 are the grid of the first entry and 4 is this entry's own, so the second
    // script refers across entries.
    b.empty(16, 16).sprite(0, 0, 16, 16).script("0: sprite 4\n3: sprite 0\nend");
    std::vector<uint8_t> good = b.build();
    std::mt19937 rng(99);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> f = good;
        for (int k = 0; k < 3; ++k)
            f[rng() % f.size()] = uint8_t(rng());
        if (round % 5 == 0)
            f.resize(rng() % f.size());
        // The load helper returns a file or null; both are fine here as long as nothing crashes.
        SprtGroupInf* g = load(13, "damaged.anm", f);
        if (g && g->ready()) {
            ++loaded;
            SprtID id;
            // Starts every script of a file that did load, so that damaged instructions are met by
            // the code that runs them and not only by the parser.
            for (int s = 0; s < g->scriptCount; ++s)
                g->createSprtSimple(&id, s, -1);
        }
        g_sprtCtrl->unloadAnim(13);
    }
    // If no damaged file loaded, the sprite creation above would never have been tried.
    EXPECT_GT(loaded, 0);
}

} // namespace

namespace {

// The demo data set's sprite files load like any other.
TEST_F(AnmLoad, DemoSpriteFilesLoad)
{
    ArchiveWriter w;
    addDemoLoadingMembers(w);
    addDemoScreenMembers(w);
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    // Keeps the last backslash, so the archive's name can be appended to the program's folder.
    dir.resize(dir.find_last_of('\\') + 1);
    ASSERT_TRUE(w.write(dir + "sprites_demo.dat"));
    // The archive manager may still have another archive open, so it is closed before the demo
    // archive takes its place.
    g_arcMngr.close();
    ASSERT_TRUE(g_arcMngr.open("sprites_demo.dat"));
    for (auto [slot, name] : {std::pair{1, "sig.anm"}, std::pair{0, "text.anm"}}) {
        SprtGroupInf* g = g_sprtCtrl->loadAnim(slot, name);
        ASSERT_TRUE(g) << name;
        g->pending = 1;
        // Plays the main thread's part without the pump: each step makes one entry's texture, and
        // the loop ends when pending falls to 0.
        while (g->pending.load())
            ASSERT_TRUE(g_sprtCtrl->postloadStep(g)) << name;
        EXPECT_TRUE(g->ready()) << name;
        SprtID id;
        g->createSprtSimple(&id, 0, -1);
        ASSERT_TRUE(id.get()) << name;
        EXPECT_EQ(id.get()->drawable, 1) << name;
    }
    SprtGroupInf* text = g_sprtCtrl->group(0);
    // The scripts of all entries in text.anm, counted together. Its first two textures are render
    // targets.
    EXPECT_EQ(text->scriptCount, 142);
    EXPECT_TRUE(text->textures[0].flags & kTexRenderTarget);
    EXPECT_TRUE(text->textures[1].flags & kTexRenderTarget);
    EXPECT_TRUE(text->textures[2].texture);
    g_arcMngr.close();
}

} // namespace
