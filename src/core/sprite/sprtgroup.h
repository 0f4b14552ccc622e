// One loaded .anm file in one of the sprite manager's 64 slots: the file image,
// its textures (made on the main thread, one entry per post-load step), its
// sprite records and one script template per script.
#pragma once

#include "core/sprite/anmformat.h"
#include "core/sprite/sprtinf.h"

#include <atomic>
#include <cstdint>

struct IDirect3DTexture9;

// One sprite rectangle, ready for drawing.
struct SprtDataInf {
    int32_t slot;
    int32_t entry;
    int32_t key;                    // slot * 256 + entry
    float left, top, right, bottom; // in texels
    float texHeight, texWidth;      // the texture's real size in texels
    float drawOffsetX, drawOffsetY;
    float drawScaleX, drawScaleY;
    float drawRotation;
    float u0, v0, u1, v1; // texture coordinates
    float height, width;  // in image pixels
    float texelsPerPixelX, texelsPerPixelY;
};

enum : uint32_t { kTexRenderTarget = 0x1 };

// One entry's texture.
struct SprtGroupTexInf {
    IDirect3DTexture9* texture;
    uint8_t* imageData; // a separate image file as read, owned
    uint32_t imageSize;
    int32_t bytesPerPixel;
    const anm::Entry* entry;
    uint32_t flags;
    // The size an "@R" entry was made at (the screen size of the mode).
    int32_t targetWidth, targetHeight;

    void clearPixels();
};

struct SprtGroupInf {
    int32_t slot;
    char fileName[260]; // with extension
    char stem[260];     // without extension
    uint8_t* data;      // the whole file, owned
    uint32_t size;
    SprtInf* templates; // one per script once the last step has run
    int32_t entryCount;
    int32_t scriptCount;
    int32_t spriteCount;
    SprtDataInf* sprites;
    const uint8_t** scripts; // into `data`
    SprtGroupTexInf* textures;
    // 0: all textures made; n >= 1: the next step makes entry n-1. Loader
    // threads poll it while the main thread lowers it.
    std::atomic<int> pending;
    // Set when a texture step failed; the file then never gets templates.
    std::atomic<int> failed;
    anm::Layout layout;

    SprtGroupInf();
    ~SprtGroupInf();
    SprtGroupInf(const SprtGroupInf&) = delete;
    SprtGroupInf& operator=(const SprtGroupInf&) = delete;

    // Ready: every texture and template made.
    bool ready() const { return templates != nullptr; }
    bool hasScript(int n) const { return n >= 0 && n < scriptCount && scripts && scripts[n]; }
    // Bytes of script n from its start to its end instruction.
    size_t scriptLength(int n) const;

    int readAnmFile(const char* name);
    void release();
    void destroy();

    void setupSprt(SprtInf* s, int n);
    void startSprt(SprtInf* s, int n);
    void restartSprt(SprtInf* s, int n);
    int initScript(SprtInf* s, int n);
    int setSprite(SprtInf* s, int i);
    void prepareTemplates();

    SprtID* createSprt(SprtID* out, int script, const float* pos, float rotZ, int layer,
                       uint32_t flags, SprtInf** outSprt);
    SprtID* createSprtSimple(SprtID* out, int script, int layer);
    SprtID* createSprtEx(SprtID* out, int script, const float* pos, float rotZ, int layer,
                         SprtInf** outSprt);
    SprtID* createChildSprt(SprtID* out, int script, SprtInf* parent, uint32_t flags);
    SprtID* createSprtAtSource(SprtID* out, int script, SprtInf* source);
};

// Replaces an entry's pixels from an image file in memory; always 0.
int loadImageIntoTexture(SprtGroupTexInf* tex, const void* data, uint32_t size);
// Gives fully transparent texels the colour of their opaque neighbours, so
// that filtering at sprite edges does not bleed black in.
void bleedTransparentTexels(IDirect3DTexture9* texture);
