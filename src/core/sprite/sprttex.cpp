// Textures of loaded .anm files: made on the main thread, one entry per
// post-load step.
#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtmsg.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>

namespace {

// Builds a Direct3D 9 texture for an entry from one of four sources: a screen-sized render target,
// a blank surface, an image held in memory beside the group, or one embedded in the group's data.
// It then measures the entry's sprites against the size the texture really got, so texture
// coordinates stay right when the picture was made smaller. Render targets live in the default
// pool, so they are released before a device reset and made again after it; the flag and target
// size kept in each texture record connect the two passes. Loaded pictures can also have the
// colour of their transparent texels filled from opaque neighbours.
constexpr DWORD kFilterNone = D3DX_FILTER_NONE;
// Triangle filtering that mirrors at the edges, for textures made smaller.
constexpr DWORD kFilterReduce = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR_U | D3DX_FILTER_MIRROR_V;

// Zero lets D3DX choose the pixel format; every other value gives 32-bit colour with alpha.
D3DFORMAT formatOf(uint16_t format)
{
    return format == 0 ? D3DFMT_UNKNOWN : D3DFMT_A8R8G8B8;
}

// Width x height x 4 must fit a signed 32-bit byte count.
bool sizeFits(int w, int h)
{
    // The product is taken in 64 bits, so large sizes cannot wrap before the comparison: 16384 x
    // 32768 x 4 is 2^31, one more than the limit, and is refused.
    return w > 0 && h > 0 && static_cast<int64_t>(w) * h * 4 <= 0x7fffffff;
}

// Makes a texture with a single mip level, or returns null when there is no device, the size is
// refused or D3DX fails. The caller owns the reference.
IDirect3DTexture9* makeTexture(int w, int h, DWORD usage, D3DFORMAT fmt, D3DPOOL pool)
{
    IDirect3DDevice9* dev = sprtDevice();
    IDirect3DTexture9* tex = nullptr;
    if (!dev || !sizeFits(w, h))
        return nullptr;
    if (FAILED(D3DXCreateTexture(dev, static_cast<UINT>(w), static_cast<UINT>(h), 1, usage, fmt,
                                 pool, &tex)))
        return nullptr;
    return tex;
}

IDirect3DTexture9* makeRenderTarget(int w, int h)
{
    return makeTexture(w, h, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
}

int renderTargetBytesPerPixel()
{
    IDirect3DDevice9* dev = sprtDevice();
    IDirect3DSurface9* back = nullptr;
    int bpp = 4;
    if (dev && SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        D3DSURFACE_DESC d;
        if (SUCCEEDED(back->GetDesc(&d)) && d.Format != D3DFMT_A8R8G8B8)
            bpp = 2;
        // GetBackBuffer added a reference. Keeping it would make a later device reset fail.
        back->Release();
    }
    return bpp;
}

// Loads an image file into level 0. A source rectangle goes through a scratch
// copy of the whole picture: the image loader's own rectangle path shifts rows
// on some systems.
bool loadInto(IDirect3DTexture9* tex, const RECT* dst, const void* data, uint32_t size,
              const RECT* src, DWORD filter)
{
    // GetSurfaceLevel adds a reference to the level, so every path after it has to reach the
    // Release at the end.
    IDirect3DSurface9* level = nullptr;
    if (FAILED(tex->GetSurfaceLevel(0, &level)))
        return false;
    // Stays a failure if the device, the image header or the scratch surface is not available, so
    // the caller sees false.
    HRESULT hr = E_FAIL;
    if (!src) {
        hr = D3DXLoadSurfaceFromFileInMemory(level, nullptr, dst, data, size, nullptr, filter, 0,
                                             nullptr);
    } else {
        D3DXIMAGE_INFO info;
        IDirect3DSurface9* whole = nullptr;
        IDirect3DDevice9* dev = sprtDevice();
        if (dev && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, &info)) &&
            SUCCEEDED(dev->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                       D3DPOOL_SCRATCH, &whole, nullptr))) {
            // The scratch surface has exactly the picture's size, so no filter is needed here. The
            // caller's filter applies once, in the copy from the source rectangle to the level.
            hr = D3DXLoadSurfaceFromFileInMemory(whole, nullptr, nullptr, data, size, nullptr,
                                                 D3DX_FILTER_NONE, 0, nullptr);
            if (SUCCEEDED(hr))
                hr =
                    D3DXLoadSurfaceFromSurface(level, nullptr, dst, whole, nullptr, src, filter, 0);
            whole->Release();
        }
    }
    level->Release();
    return SUCCEEDED(hr);
}

// Stores the low 16 bits with the low byte first: 640 (0x0280) becomes 0x80, 0x02.
void putU16(uint8_t* p, int v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The sprite records of one entry, from the real size of its texture.
void buildSprites(SprtGroupInf* g, int index, float entryW, float entryH)
{
    const anm::Entry& e = g->layout.entries[index];
    SprtGroupTexInf& t = g->textures[index];
    D3DSURFACE_DESC d{};
    // With no texture, the description stays zeroed and the entry's own size is used below, which
    // makes both scale factors 1.
    if (t.texture)
        t.texture->GetLevelDesc(0, &d);
    float texW = d.Width ? static_cast<float>(d.Width) : entryW;
    float texH = d.Height ? static_cast<float>(d.Height) : entryH;
    // Ratio of real texels to the entry's units. For a 256-wide entry held in a 128-wide texture
    // fx is 0.5: a sprite at x 64, width 32, gets left 32 and right 48, while u0 0.25 and u1 0.375
    // are the same as at full size.
    float fx = texW / entryW, fy = texH / entryH;
    for (int k = 0; k < e.spriteCount; ++k) {
        const anm::Sprite& s = g->layout.sprites[e.spriteBase + k];
        SprtDataInf& r = g->sprites[e.spriteBase + k];
        r.slot = g->slot;
        r.entry = index;
        // Packs slot and entry into one number that getTexture takes apart again: slot 3, entry 5
        // gives 773. The entry has to stay below 256 or it would run into the slot.
        r.key = g->slot * 256 + index;
        r.left = s.x * fx;
        r.top = s.y * fy;
        r.right = (s.x + s.width) * fx;
        r.bottom = (s.y + s.height) * fy;
        r.texHeight = texH;
        r.texWidth = texW;
        r.drawOffsetX = s.drawOffsetX;
        r.drawOffsetY = s.drawOffsetY;
        r.drawScaleX = s.drawScaleX;
        r.drawScaleY = s.drawScaleY;
        r.drawRotation = s.drawRotation;
        r.u0 = r.left / texW;
        r.v0 = r.top / texH;
        r.u1 = r.right / texW;
        r.v1 = r.bottom / texH;
        // Width and height keep the entry's units, not texels, so a reduced texture does not
        // change the sprite's nominal size.
        r.width = s.width;
        r.height = s.height;
        r.texelsPerPixelX = fx;
        r.texelsPerPixelY = fy;
    }
    // Script offsets count from the start of the group's data. The pointers are only good while
    // that block stays where it is.
    for (int j = 0; j < e.scriptCount; ++j)
        g->scripts[e.scriptBase + j] = g->data + g->layout.scripts[e.scriptBase + j].offset;
}

const char* imageName(const SprtGroupInf* g, const anm::Entry& e)
{
    return reinterpret_cast<const char*>(g->data + e.nameOffset);
}

// Reduced size of a low-resolution texture on screens below render scale 2.
bool reduce(const anm::Entry& e, int& w, int& h)
{
    float scale = sprtRenderScale();
    if (!e.lowRes || scale >= 2.0f)
        return false;
    // Scale 2 is full size, so scale 1.5 gives a factor of 0.75 and 256 becomes 192. Fractions are
    // cut off. The caller's w and h are overwritten, so anything that needs the full size must be
    // worked out first.
    w = static_cast<int>(w * (scale * 0.5f));
    h = static_cast<int>(h * (scale * 0.5f));
    return true;
}

// Logs and returns -1, so callers can return its result directly. Without a name the message is
// printed through "%s" and is not itself read as a format.
int fail(const char* format, const char* name)
{
    if (name)
        logError(format, name);
    else
        logError("%s", format);
    return -1;
}

} // namespace

// Makes the texture of one entry and then its sprite records and script pointers. Returns 0 on
// success and -1 on a bad index or a failed texture or image load; on failure the sprites are not
// built.
int SprtCtrlInf::createEntryTexture(SprtGroupInf* g, int index)
{
    if (!g || index < 0 || index >= g->entryCount)
        return fail(kMsgBroken, nullptr);
    const anm::Entry& e = g->layout.entries[index];
    SprtGroupTexInf& t = g->textures[index];
    t.entry = &e;
    int w = e.width, h = e.height;
    if (e.renderTarget(g->data)) {
        w = sprtScreenWidth();
        h = sprtScreenHeight();
        // The screen size is also written into the entry's header in the loaded data, so the data
        // agrees with the target that is made.
        putU16(g->data + e.offset + anm::kOffWidth, w);
        putU16(g->data + e.offset + anm::kOffHeight, h);
        // Set before the texture is made, together with the target size, because
        // recreateRenderTargets finds its work by this flag and falls back on that size.
        t.flags |= kTexRenderTarget;
        t.targetWidth = w;
        t.targetHeight = h;
        t.texture = makeRenderTarget(w, h);
        t.bytesPerPixel = renderTargetBytesPerPixel();
        if (!t.texture)
            return fail(kMsgTexCreateNamed, imageName(g, e));
    } else if (e.emptyTexture(g->data)) {
        // Managed textures are restored by Direct3D after a device reset, so this branch and the
        // image branches need no part in the release and recreate passes.
        t.texture = makeTexture(w, h, 0, formatOf(e.format), D3DPOOL_MANAGED);
        t.bytesPerPixel = 4;
        if (!t.texture)
            return fail(kMsgTexCreateNamed, imageName(g, e));
    } else if (!e.embedded) {
        // Takes at most the entry's size from the source picture: an entry 256 wide over a source
        // width of 300 reads 256 columns from srcX. This has to come before reduce, which shrinks
        // w and h; the rectangle must stay in full-size source pixels.
        RECT src{e.srcX, e.srcY, e.srcX + (w < e.srcWidth ? w : e.srcWidth),
                 e.srcY + (h < e.srcHeight ? h : e.srcHeight)};
        bool reduced = reduce(e, w, h);
        t.bytesPerPixel = 4;
        t.texture = makeTexture(w, h, 0, formatOf(e.format), D3DPOOL_MANAGED);
        if (!t.texture || !loadInto(t.texture, nullptr, t.imageData, t.imageSize, &src,
                                    reduced ? kFilterReduce : kFilterNone))
            return fail(kMsgTexCreateNamed, imageName(g, e));
        bleedTransparentTexels(t.texture);
    } else {
        // The embedded picture may be smaller than its texture, so it is shrunk by the same factor
        // as the texture. At scale 1 a 400-wide picture in a 512-wide texture becomes 200 in 256,
        // and sprite positions still match.
        int ew = e.embeddedWidth, eh = e.embeddedHeight;
        bool reduced = reduce(e, w, h);
        if (reduced) {
            float f = sprtRenderScale() * 0.5f;
            ew = static_cast<int>(ew * f);
            eh = static_cast<int>(eh * f);
        }
        t.bytesPerPixel = 4;
        t.texture = makeTexture(w, h, 0, formatOf(e.format), D3DPOOL_MANAGED);
        RECT dst{0, 0, ew, eh};
        // A damaged embedded image is as fatal as a texture that cannot be made.
        if (!t.texture || !loadInto(t.texture, &dst, g->data + e.imageOffset, e.imageSize, nullptr,
                                    reduced ? kFilterReduce : kFilterNone))
            return fail(kMsgTexCreate, nullptr);
    }
    // Image entries pass their full size even when the texture was reduced, since buildSprites
    // gets the scale from the difference. Render targets pass the screen size.
    buildSprites(g, index, static_cast<float>(e.renderTarget(g->data) ? w : e.width),
                 static_cast<float>(e.renderTarget(g->data) ? h : e.height));
    return 0;
}

// Drops every flagged target in all group slots. Default-pool resources must be gone before a
// device reset can succeed. The flag and stored size remain, and the null pointer marks the target
// for recreateRenderTargets.
void SprtCtrlInf::releaseRenderTargets()
{
    for (int s = 0; s < kGroupSlots; ++s) {
        SprtGroupInf* g = group(s);
        for (int i = 0; g && g->textures && i < g->entryCount; ++i) {
            SprtGroupTexInf& t = g->textures[i];
            if ((t.flags & kTexRenderTarget) && t.texture) {
                t.texture->Release();
                t.texture = nullptr;
            }
        }
    }
}

// Makes each flagged target that has no texture. Targets that still have one are skipped, so a
// second call does no harm, and one that failed to be made is tried again on the next call.
void SprtCtrlInf::recreateRenderTargets()
{
    for (int s = 0; s < kGroupSlots; ++s) {
        SprtGroupInf* g = group(s);
        for (int i = 0; g && g->textures && i < g->entryCount; ++i) {
            SprtGroupTexInf& t = g->textures[i];
            if (!(t.flags & kTexRenderTarget) || t.texture)
                continue;
            // After a change of screen mode the target takes the new screen's
            // size; its sprites are measured again, or a picture of the new
            // size would wrap round a texture of the old one.
            const int w = sprtScreenWidth(), h = sprtScreenHeight();
            // A screen size of zero or less is ignored and the target keeps its last size.
            if (w > 0 && h > 0 && (w != t.targetWidth || h != t.targetHeight)) {
                const anm::Entry& e = g->layout.entries[i];
                putU16(g->data + e.offset + anm::kOffWidth, w);
                putU16(g->data + e.offset + anm::kOffHeight, h);
                t.targetWidth = w;
                t.targetHeight = h;
            }
            t.texture = makeRenderTarget(t.targetWidth, t.targetHeight);
            buildSprites(g, i, static_cast<float>(t.targetWidth),
                         static_cast<float>(t.targetHeight));
        }
    }
}

// Splits a key built by buildSprites: 773 gives slot 3 and entry 5. Returns null for an empty slot
// or an entry out of range. No reference is added, so the caller must not release the result.
IDirect3DTexture9* SprtCtrlInf::getTexture(int key)
{
    SprtGroupInf* g = group(key >> 8);
    int entry = key & 0xff;
    if (!g || !g->textures || entry >= g->entryCount)
        return nullptr;
    return g->textures[entry].texture;
}

void releaseAnimRenderTargets()
{
    if (g_sprtCtrl)
        g_sprtCtrl->releaseRenderTargets();
}

void recreateAnimRenderTargets()
{
    if (g_sprtCtrl)
        g_sprtCtrl->recreateRenderTargets();
}

namespace {

// Channel layouts of the formats whose transparent texels are filled.
struct TexelFormat {
    D3DFORMAT format;
    int bytes;
    // Nonzero when the texel counts as opaque; even the lowest alpha above zero does.
    uint32_t (*alpha)(uint32_t);
    int shift[3]; // red, green, blue
    // Width of each channel, used with shift to cut it out: 5 bits at shift 10 reads (v >> 10) &
    // 31.
    int bits[3];
};

const TexelFormat kTexelFormats[] = {
    {D3DFMT_A8R8G8B8, 4, [](uint32_t c) { return c >> 24; }, {16, 8, 0}, {8, 8, 8}},
    {D3DFMT_A1R5G5B5, 2, [](uint32_t c) { return c & 0x8000u; }, {10, 5, 0}, {5, 5, 5}},
    {D3DFMT_A4R4G4B4, 2, [](uint32_t c) { return c >= 0x1000u ? 1u : 0u; }, {8, 4, 0}, {4, 4, 4}},
    {D3DFMT_A8R3G3B2, 2, [](uint32_t c) { return c >> 8; }, {5, 2, 0}, {3, 3, 2}},
};

uint32_t readTexel(const uint8_t* p, int bytes)
{
    // Must start at zero, because a 2-byte format fills only the low half.
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

void writeTexel(uint8_t* p, int bytes, uint32_t v)
{
    std::memcpy(p, &v, static_cast<size_t>(bytes));
}

} // namespace

// Gives each fully transparent texel the average colour of its opaque neighbours to the left,
// right, above and below, so that filtered sampling at a picture's edge does not mix in an
// unrelated colour. Formats not in the table and textures that cannot be locked are left as they
// are.
void bleedTransparentTexels(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC d;
    if (!texture || FAILED(texture->GetLevelDesc(0, &d)))
        return;
    const TexelFormat* f = nullptr;
    for (const TexelFormat& k : kTexelFormats)
        if (k.format == d.Format)
            f = &k;
    if (!f)
        return;
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(0, &lr, nullptr, 0)))
        return;
    uint8_t* base = static_cast<uint8_t*>(lr.pBits);
    const int w = static_cast<int>(d.Width), h = static_cast<int>(d.Height);
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = base + y * lr.Pitch + x * f->bytes;
            uint32_t c = readTexel(p, f->bytes);
            // A filled texel keeps zero alpha, so it never serves as a source for the next one.
            // That makes the in-place pass independent of scan order and limits the fill to one
            // texel around opaque areas.
            if (f->alpha(c))
                continue;
            uint32_t sum[3] = {}, n = 0, only = 0;
            for (int k = 0; k < 4; ++k) {
                int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                uint32_t nc = readTexel(base + ny * lr.Pitch + nx * f->bytes, f->bytes);
                if (!f->alpha(nc))
                    continue;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += (nc >> f->shift[ch]) & ((1u << f->bits[ch]) - 1);
                only = nc;
                ++n;
            }
            uint32_t colour = 0;
            if (n == 1) {
                for (int ch = 0; ch < 3; ++ch)
                    colour |= ((only >> f->shift[ch]) & ((1u << f->bits[ch]) - 1)) << f->shift[ch];
            } else if (n > 1) {
                // Channels are averaged separately with the fraction cut off: reds of 200, 100 and
                // 50 give 350 / 3 = 116. With no opaque neighbour the colour stays zero.
                for (int ch = 0; ch < 3; ++ch)
                    colour |= (sum[ch] / n) << f->shift[ch];
            }
            // The alpha stays zero: keep only the colour bits of the texel.
            uint32_t keep = c;
            for (int ch = 0; ch < 3; ++ch)
                keep &= ~(((1u << f->bits[ch]) - 1) << f->shift[ch]);
            writeTexel(p, f->bytes, keep | colour);
        }
    }
    texture->UnlockRect(0);
}

// Replaces the picture of an existing texture, stretching nothing, and fills its transparent
// texels. Clearing the flag takes the record out of both render target passes. Without a texture
// only the record's fields change.
int loadImageIntoTexture(SprtGroupTexInf* t, const void* data, uint32_t size)
{
    t->flags &= ~kTexRenderTarget;
    t->imageSize = size;
    if (t->texture) {
        loadInto(t->texture, nullptr, data, size, nullptr, kFilterNone);
        bleedTransparentTexels(t->texture);
    }
    t->bytesPerPixel = 4;
    return 0;
}

void SprtGroupTexInf::clearPixels()
{
    IDirect3DSurface9* level = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return;
    D3DSURFACE_DESC d;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(level->GetDesc(&d)) && SUCCEEDED(level->LockRect(&lr, nullptr, 0))) {
        // Pitch, not width, is the length of a row in memory, so this covers any padding as well.
        std::memset(lr.pBits, 0, static_cast<size_t>(lr.Pitch) * d.Height);
        level->UnlockRect();
    }
    level->Release();
}
