// The three-dimensional scenery behind both playfields: a stage file's
// objects (groups of sprite quads) drawn at its placed instances through the
// stage camera, with fog and culling, and its timed stage script moving the
// camera, the fog, eight stage sprites, camera sway and the wave meshes over
// the playfields. The game task makes one per game; enemy scripts jump its
// script to labels and fade its fog.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/view.h"
#include "game/stage/stdformat.h"

#include <cstdint>
#include <string>
#include <vector>

struct SprtGroupInf;
class MeshInf;
class BackGroundInf;

// The fog as one interpolated value: start and end distance and the four
// channels, stepped together on one timer.
struct FogInterpInf {
    InterpInf<Vec3Inf> startEndBlue; // start, end, blue
    InterpInf<Vec3Inf> greenRedAlpha;

    int duration() const { return startEndBlue.duration; }
    // Starts at rest, as every move of the stage camera does.
    void start(int frames, int mode, const BackGroundFogInf& from, const BackGroundFogInf& to);
    BackGroundFogInf step();
};

// The stage-sprite numbers op 14 takes.
constexpr int kStageSprts = 8;

struct StageScriptInf {
    TimerInf stageTimer;
    int32_t scriptOffset; // bytes from the script start, always a record boundary
    uint8_t effectMode;
    TimerInf effectTimerA, effectTimerB;
    InterpInf<Vec3Inf> facingInterp, positionInterp, upInterp;
    FogInterpInf fogInterp;
    InterpInf<float> fovInterp;
    CameraInf camera;
    BackGroundInf* owner;
    SprtInf sprts[kStageSprts];
    int32_t sprtKeys[kStageSprts];
    uint8_t sprtShown[kStageSprts]; // op 14 gave it a script to draw
    float drawDistanceSq;
    MeshInf* meshes[2];
    float wavePhases[2][2];
    int32_t meshMode;
    // Set when one frame ran more records than the script could legitimately
    // hold (a jump whose target is already due): the script stays where it is.
    uint8_t halted;

    StageScriptInf();
    ~StageScriptInf();
    StageScriptInf(const StageScriptInf&) = delete;
    StageScriptInf& operator=(const StageScriptInf&) = delete;

    void update();
    void updateMeshes();
    void drawSprites(int key);
    void applyEffect();
    void setEffect(int mode);
    void deleteMeshes();
};

class BackGroundInf : public TaskInf {
public:
    // Made, then initialised: create does both and deletes a task whose init
    // failed.
    static BackGroundInf* create(const char* name);
    BackGroundInf() = default;
    ~BackGroundInf() override;

    // Reads the stage file unless cachedFile already holds it (a block of
    // std::malloc that the task then owns), loads its sprite file and
    // registers the task's nodes, disabled. 0, or -1 with the reason logged.
    int init(const char* name);
    void enable() override;
    // Moves the script to the record of the first label n (op 16) and the
    // stage time to its time; nothing when no label n exists.
    void jumpToLabel(int n);
    // Fades the fog to `target` over `frames` frames in interpolation mode
    // `mode`.
    void startFogFade(int frames, int mode, const BackGroundFogInf& target);

    static int update(void* owner);
    static int draw(void* owner);
    static int drawOverlay(void* owner);
    void drawInstances(int key);
    // The instances of the file, for tests and tools.
    const StageFileInf& stage() const { return file; }

    StageScriptInf script;
    SprtInf* quadSprts = nullptr; // one per quad of the file, in file order
    int32_t quadSprtCount = 0;
    StageFileInf file; // the checked tables of the stage file
    StageBytes bytes;  // over cachedFile
    SprtGroupInf* sprtGroup = nullptr;
    int32_t sprtSlot = -1;
    // Of the last draw.
    int32_t objectsDrawn = 0;
    int32_t instancesCulled = 0;
    int32_t quadsDrawn = 0;
    uint32_t stateFlags = 0;
    int32_t backgroundNumber = 0;
    int32_t frameCounter = 0;
    uint8_t* cachedFile = nullptr; // the stage file as read
    size_t cachedSize = 0;
    funcChainInf* overlayNode = nullptr;
    std::string fileName;
    // Instances per draw key, in list order.
    std::vector<uint32_t> keyInstances[kStdDrawKeys];

private:
    int loadTables(const char* name);
    void bindQuadSprites();
    void runScriptFault(const char* what);
    friend struct StageScriptInf;
};

// State flag bits.
enum : uint32_t { kBackGroundDrawObjects = 0x1 };

// The stage background while one exists.
extern BackGroundInf* g_backGroundInf;

// A fog setting from its six floats; each colour byte the truncated channel.
BackGroundFogInf makeFogParam(float start, float end, float c0, float c1, float c2, float c3);

// Whether an instance of `object` at `p` lies beyond the draw distance or
// outside the camera's viewport.
bool isStageInstanceCulled(const StageObjectInf& object, float drawDistanceSq, const float p[3],
                           const CameraInf& camera);
