// Stage backgrounds in tests: stages made from the writer's files with the
// demo sprite file of a world in the stage's slot, run frame by frame and
// drawn through the render pipeline.
#pragma once

#include "game/stage/background.h"
#include "screen_support.h"
#include "writers/stdwriter.h"

#include <memory>
#include <string>
#include <vector>

struct StageDeleter {
    void operator()(BackGroundInf* bg) const { delete bg; }
};
using StagePtr = std::unique_ptr<BackGroundInf, StageDeleter>;

class StageTest : public ScreenTest {
protected:
    void SetUp() override;

    // A stage initialised from `bytes` (not enabled): the sprite file of
    // demo world `world` waits in the stage's slot. Null when init refused
    // the file.
    StagePtr load(const std::vector<uint8_t>& bytes, int world = 1);
    // The same, enabled.
    StagePtr start(const std::vector<uint8_t>& bytes, int world = 1);
    // A stage of one object (a white 3D quad of w x w on draw key `key`)
    // placed at each of `at`, running `script`.
    static std::vector<uint8_t> quadStage(const std::string& script,
                                          const std::vector<StdVec3>& at = {}, int key = 0,
                                          float w = 64);
    // `frames` calc steps.
    static void run(BackGroundInf& bg, int frames);
};

// The camera record a stage draws with, made current without a device:
// centred in a viewport of w x h at (x, y), looking along +z from (0, 0, -600).
CameraInf stageCamera(int x, int y, int w, int h, float fov = 0.6435011f);
// Where on the screen a world point lands in that camera, and the world
// point `depth` in front of the eye that lands on screen point (sx, sy).
D3DXVECTOR3 projectPoint(const CameraInf& c, const D3DXVECTOR3& p);
D3DXVECTOR3 pointAt(const CameraInf& c, float sx, float sy, float depth);
