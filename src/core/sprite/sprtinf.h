// One sprite script instance: a script of a loaded .anm file running on one
// sprite, with its transform, colours, interpolators, variables, timers and
// family links. Instances live in the sprite manager's pool or inside the game
// objects that embed them; game objects that do not embed one keep its
// SprtID and resolve it every frame.
#pragma once

#include "core/interp.h"
#include "core/listlink.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstddef>
#include <cstdint>

struct SprtInf;
struct SprtGroupInf;
struct SprtDataInf;
struct SprtListInf;

// The 32-bit handle of an instance: bits 0-14 the pool slot, bits 15-31 a
// serial from 1 to 131071; 0 is no instance. Slot bits 0x7fff mean "search the
// lists" (heap instances, and pool slot 32767). The handle operations take the
// caller's variable and clear it where they say so.
struct SprtID {
    uint32_t value = 0;

    static constexpr uint32_t kSlotMask = 0x7fff;
    static constexpr int kSerialShift = 15;

    explicit operator bool() const { return value != 0; }
    uint32_t slot() const { return value & kSlotMask; }

    SprtInf* get();           // null (and cleared) when the instance is gone
    SprtInf* getOrDefault();  // the manager's default instance when gone
    void deleteSprt();        // marks the family for deletion; always clears
    void setInterrupt(int n); // interrupt to the instance and its children
    void interrupt1() { setInterrupt(1); }
    void interruptNow(int n); // the same, ticking each receiver at once
    void hide();
    void show();
    SprtInf* findDescendant(int script, int n);
    void findDescendantId(SprtID* out, int script);
    void replaceScript(int script);
    void setSprite(int n);
    int tick();
    void getWorldPos(Vec3Inf* out);
    uint8_t getAlpha();
    void setColour(uint32_t argb);
    void setScale(float x, float y);
    void setScale2(float x, float y);
    void setPosition(const Vec3Inf& v);
    void setEntityPos(const Vec3Inf& v);
    void setRotationZ(float angle);
};
static_assert(sizeof(SprtID) == 4);

// A plain 4x4 matrix with the layout of the Direct3D one.
struct SprtMatrix {
    float m[4][4];
    void identity();
};

// The sixteen script variable words, in the order the parent-copy instruction
// copies them.
struct SprtVarsInf {
    int32_t i[4];         // I0-I3 (10000-10003)
    float f[4];           // F0-F3 (10004-10007)
    float f2[3];          // F4-F6 (10033-10035)
    int32_t i4, i5;       // 10008, 10009
    float randRange;      // 10027
    float randAngleRange; // 10028
    int32_t randIntRange; // 10029
};
static_assert(sizeof(SprtVarsInf) == 64);

// Flag word bits.
enum : uint32_t {
    kSprtNoDepthWrite = 0x1,
    kSprtTurnWithParent = 0x2,
    kSprtUseOffset = 0x4,
    kSprtFlag8 = 0x8,
    kSprtIgnoreSpeed = 0x10,
    kSprtMadeByManager = 0x20,
    kSprtNoTextShadow = 0x40,
    kSprtScreenUv = 0x80,
    kSprtDetached = 0x100,
    kSprtInUiList = 0x4000,
    kSprtAutoMotion = 0x8000,
    kSprtNearFade = 0x10000,
    kSprtStripOnScreen = 0x20000,
    kSprtScaleWithParent = 0x40000,
    kSprtDisplayScaleSet = 0x80000,
    kSprtParentColour = 0x100000,
};

// Render types: what an instance is drawn as. Types from 47 on draw nothing
// either.
enum SprtRenderType : uint8_t {
    kRenderQuad = 0, // axis-aligned quad, pixel-snapped
    kRenderQuadRotated = 1,
    kRenderQuadUnsnapped = 2,
    kRenderQuadRotatedToo = 3, // drawn as type 1
    kRenderBillboard = 4,      // the 3D position projected to the screen
    kRender3DSprite = 5,
    kRenderBillboardFog = 6,
    kRender3DSpriteFog = 7, // vertices coloured with distance fog
    kRender3DQuad = 8,
    // Screen strips (9, 12, 13, 14) and the 3D strips (24, 25) draw the
    // vertices in the extra data.
    kRenderRing = 9,
    kRenderWobbleDisc = 10, // drawn by its draw callback
    kRenderFan = 11,        // vertices handed over by the owner
    kRenderStrip = 12,
    kRenderArc = 13,     // centred on rotation z
    kRenderArcFrom = 14, // starting at rotation z
    kRender3DQuadFog = 15,
    // Geometric shapes: 16 to 22 and 26 to 46.
    kRenderRect = 16,
    kRenderDisc = 17,
    kRenderCircle = 18,
    kRenderRingBand = 19, // centred on the radius
    kRenderRectGradient = 20,
    kRenderSoftRect = 21,
    kRenderSoftRectGradient = 22,
    kRenderNothing = 23,
    kRenderCylinderBand = 24,
    kRenderFlatRing = 25,
    kRenderLine = 26,
    kRenderRectOutline = 27,
    kRenderTriangle = 28,
    kRenderRingBandOutside = 29,
    kRenderRingBandInside = 30,
    kRenderEllipse = 31,
    kRenderPoint = 32,
    kRenderEllipseOutline = 33,
    kRenderEllipseBand = 34, // centred, outside, inside
    kRenderEllipseBandOutside = 35,
    kRenderEllipseBandInside = 36,
    kRenderRoundRect = 37,
    kRenderRoundRectOutline = 38,
    kRenderRoundRectBand = 39, // centred, outside, inside
    kRenderRoundRectBandOutside = 40,
    kRenderRoundRectBandInside = 41,
    kRenderStar = 42,
    kRenderStarOutline = 43,
    kRenderStarBand = 44, // centred, outside, inside
    kRenderStarBandOutside = 45,
    kRenderStarBandInside = 46,
};

// The part of an instance that a script template carries; starting an
// instance on a script copies exactly this part.
struct SprtTmplInf {
    TimerInf interruptReturnTime;
    int32_t interruptReturnOffset;
    int32_t layer;
    int32_t spriteSlot; // .anm slot whose sprites and textures are drawn
    int32_t spriteIndex;
    int32_t spriteChangeTime;
    uint16_t scriptNumber;
    float nearFade[2];
    Vec3Inf pos;
    Vec3Inf rotation;
    Vec3Inf angularVelocity;
    Vec2Inf scale;
    Vec2Inf scale2;
    Vec2Inf scaleVelocity;
    Vec2Inf texScale;
    float width, height;
    Vec2Inf texScroll;
    Vec2Inf pivot;
    // Code that starts one of these sets interpsMayRun as well.
    InterpInf<Vec3Inf> posInterp;
    InterpInf<Color3Inf> colorInterp;
    InterpInf<int> alphaInterp;
    InterpInf<Vec3Inf> rotInterp;
    InterpInf<float> rotZInterp;
    InterpInf<Vec2Inf> scaleInterp;
    InterpInf<Vec2Inf> scale2Interp;
    InterpInf<Vec2Inf> texScaleInterp;
    InterpInf<Color3Inf> color2Interp;
    InterpInf<int> alpha2Interp;
    InterpInf<float> uScrollInterp;
    InterpInf<float> vScrollInterp;
    Vec2Inf uv[4]; // top left, top right, bottom left, bottom right
    Vec2Inf texScrollSpeed;
    SprtMatrix modelMatrix;
    SprtMatrix texMatrix;
    SprtVarsInf vars;
    Vec3Inf posOffset;
    uint32_t color;  // ARGB
    uint32_t color2; // ARGB
    // From `drawable` to `interpsMayRun` the bytes and the flag word are one
    // block that the defaults clear. The block ends with what every tick
    // reads, and the script position follows it: with the instance's own
    // tick fields right after the template, a frame's tick of an instance
    // whose script waits touches two or three cache lines of the record.
    uint8_t drawable;
    uint8_t visible;
    uint8_t rotationChanged;
    uint8_t scaleChanged;
    uint8_t texScaleChanged;
    uint8_t blendMode;
    uint8_t filter;
    uint8_t stageMode;
    uint8_t flipState;
    uint8_t stopped;
    uint8_t colorMode;
    uint8_t hAnchor, vAnchor;
    uint8_t vAddress, uAddress;
    uint8_t rotationOrder;
    uint8_t originMode;
    uint8_t displayScaleMode;
    uint8_t side;
    uint8_t renderType;
    uint8_t pauseMode; // 1 holds while the game is paused; templates carry 2
    uint8_t followScroll;
    uint8_t userByte;
    uint32_t flags;
    // 0 only while every interpolator above has ended, so that a frame's
    // step passes them over; whatever starts one sets it.
    uint8_t interpsMayRun;
    int32_t scriptSlot; // .anm slot whose script runs
    int32_t scriptIndex;
    int32_t offset; // next instruction, from the script start; negative = ended
    int32_t pendingInterrupt;
};

struct SprtInf : SprtTmplInf {
    // What a frame's tick and its owner's update read comes first, right
    // after the template's tick fields.
    SprtID id;
    TimerInf scriptTime;
    TimerInf ageTimer;
    int32_t deleteState; // 0 live, 1 delete requested, 2 being freed
    int32_t tickFunc;
    float slowdown;
    SprtInf* posParent; // the family root
    Vec3Inf entityPos;
    ListLinkInf listNode;
    int32_t drawFunc, destroyFunc, interruptFunc, selectFunc;
    int32_t poolIndex; // 0x7fff outside the pool
    SprtListInf* listSet;
    ListLinkInf drawNode;
    ListLinkInf childNode;    // in the direct parent's children list
    ListLinkInf childrenHead; // sentinel of this instance's children
    ListLinkInf freeNode;     // in a collection of instances being freed
    SprtInf* parent;          // the creator
    void* extraData;          // ring vertices or a special effect's state
    int32_t extraSize;
    // 1 while the extra-data block is the vertex room of a ring render type,
    // so that ring geometry is never written over an effect's state.
    uint8_t vertexRoom;
    uint32_t createFlags;
    Vec2Inf lastCorners[4];
    uint32_t finalColor;
    SprtMatrix modelMatrixWork;
    void* owner; // the game object that embeds the instance
    Vec3Inf worldRotation;

    SprtInf();
    ~SprtInf();
    SprtInf(const SprtInf&) = delete;
    SprtInf& operator=(const SprtInf&) = delete;

    // Every byte of the record zero (constructed, unlinked, no extra data).
    void zeroAll();
    void initDefaults();
    // Empties the five list nodes (owner = this instance).
    void resetNodes();
    void resetTimers(int previous, int current, float fraction);
    // Gives the instance an extra-data block of `size` zero bytes, releasing
    // the one it held.
    void* allocExtra(int size);
    void freeExtra();

    int update(); // one tick; 1 = finished
    // Script variables by id: reads, and the destination rules (the variable,
    // or else the argument word itself inside the loaded script).
    int32_t getIntVar(int32_t id);
    float getFloatVar(float number);
    void* getIntVarPtr(void* arg, uint32_t mask);
    void* getFloatVarPtr(void* arg, uint32_t mask, int k);
    void applyVelocities();
    void stepInterpolators();
    void buildRingGeometry();
    void setInterrupt(int n);
    void triggerInterrupt3() { setInterrupt(3); }
    int interruptAndTick(int n);
    void setEntityPos(const Vec3Inf& v) { entityPos = v; }
    void setBlendAdditive() { blendMode = 1; }
    void startAlphaInterp(int duration, int mode, uint8_t from, uint8_t to);
    void startColor2Interp(int duration, int mode, const uint8_t from[3], const uint8_t to[3]);
    SprtDataInf* getSpriteData();
    SprtGroupInf* getScriptGroup();
    float getRotationZ() const { return rotation.z; }
    void setRotationZ(float angle);
    float getSlowdown();
    void toWorldPos(Vec3Inf& v);
    void getWorldPos(Vec3Inf* out);
    void getRawWorldPos(Vec3Inf* out);
    Vec3Inf* getWorldRotation();
    float getWorldScaleX();
    float getWorldScaleY();
    float getWorldScale2X();
    float getWorldWidth();
    float getWorldHeight();

    // Family and handle companions (the manager's side).
    void hide();
    void show();
    SprtInf* findDescendant(int script, int n);
    SprtID findDescendantId(int script);
    void setSprite(int n);
    void setSpriteFrom(SprtGroupInf* group, int n);
    void setLayer(int layer);

    // The drawing's corner computations: they fill the renderer's scratch
    // quad (top left, top right, bottom left, bottom right).
    void calcQuad();
    void calcQuadRotated();
    void calcQuadCorners();
    // Type 4: projects the instance into the current view; false when it
    // lies outside the depth range.
    bool projectBillboard();
    int draw();
};

// The template part is copied as plain bytes.
static_assert(sizeof(SprtTmplInf) % 4 == 0);
// The tick fields end the template, next to the instance's own.
static_assert(offsetof(SprtTmplInf, pendingInterrupt) + sizeof(int32_t) == sizeof(SprtTmplInf));
