// The scene supervisor's record. The engine makes and keeps the Direct3D
// objects and the presentation here, and reads the configuration, the views
// and the run flags; the game layer (src/game) carries out the supervisor's
// own work (start-up, scenes, workers) on the same record.
#pragma once

#include "core/config.h"
#include "core/funcchain.h"
#include "core/thread.h"
#include "core/view.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

struct SprtInf;

// runFlags bits.
enum : uint32_t {
    kRunHardwareVP = 0x1, // the device uses hardware vertex processing
    kRun32BitTextures = 0x4,
    kRunDeviceReset = 0x8, // a device reset happened in this loop turn
    kRunQuit = 0x20,       // quit requested (window closed)
    kRunQuit2 = 0x40,      // cleared with 0x20; also ends a preload wait
    kRunCtor80 = 0x80,
    kRunAltExit = 0x200,
    kRunCtor400 = 0x400,
    kRunJoystick = 0x800, // a multimedia joystick answered
};

// The three render-target surfaces: the two play surfaces and the back buffer
// that screen captures copy from.
enum : int { kSurfaceA = 0, kSurfaceB = 1, kSurfaceBack = 2 };

struct MotherInf {
    // Engine side.
    HINSTANCE hInstance;
    HWND hwnd;
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    RECT savedWindowRect;
    D3DPRESENT_PARAMETERS presentParams;
    D3DDISPLAYMODE desktopMode;
    IDirect3DSurface9* surfaces[3];
    ConfigInf config;
    ViewInf views[4];
    ViewInf* currentView;
    int32_t currentSide;
    uint8_t fogCache;
    uint8_t zWriteCache;
    int32_t runWord;
    uint32_t runFlags;
    uint8_t noVsync;

    // Game side (src/game): scenes, start-up data and workers.
    uint32_t transitionSprt;
    int32_t currentScene;
    int32_t nextScene;
    int32_t previousScene;
    int32_t newRun;
    void* textAnm;
    uint32_t startTime;
    ThreadInf sharedWorker;   // one loading job at a time
    ThreadInf snapshotWorker; // the screenshot writer
    uint8_t* versionData;
    size_t versionSize;
    TaskInf* loadingInf;
    D3DCOLOR clearColor;
    funcChainInf* calcNode;
    SprtInf* frameSprts;     // the eight screen-frame sprites
    int32_t frameSprtsWidth; // the back-buffer width their scripts are set for (0: none)

    MotherInf();
    MotherInf(const MotherInf&) = delete;
    MotherInf& operator=(const MotherInf&) = delete;

    void selectView(int view);
    // The cached fog and depth-write switches: each flushes the sprite batch
    // and changes the device only when the cached flag differs.
    void enableFog();
    void disableFog();
    void enableZWrite();
    void disableZWrite();
    // Makes a stage camera (view 3 carrying the stage background's camera)
    // current: its matrices from its position, look direction and up, then
    // the device transforms, viewport and sprite offsets.
    void applyStageCamera(CameraInf& camera);
    // Flushes the sprite batch and sets one render state.
    void setRenderState(D3DRENDERSTATETYPE state, DWORD value);

    // The supervisor's calc node: start-up (register callback) and frame.
    static int startup(void* owner);
    static int update(void* owner);
    int changeScene();
    static int loadConfig();
};

extern MotherInf g_mother;
