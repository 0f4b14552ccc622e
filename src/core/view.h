// The supervisor's four camera views through which everything is drawn:
// 0 the screen in pixels, 1 the playfields (per side), 2 full-screen 2D
// drawing, 3 the centred game area (the stage background's camera).
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>

// A fog setting: start and end distance, the colour as four float channels in
// the byte order of the packed word (blue, green, red, alpha) and packed.
struct BackGroundFogInf {
    float start, end;
    float channels[4];
    uint32_t color; // ARGB; each byte the truncated channel
};

// One camera view. The sprite views look at their viewport so that one unit
// is one pixel at depth 0, x to the right and y downwards on the screen; the
// stage background replaces view 3 with a camera of its own every frame.
struct ViewInf {
    // The camera itself: where it stands and where it looks.
    D3DXVECTOR3 position;
    D3DXVECTOR3 facing; // the look vector, not normalised
    D3DXVECTOR3 up;
    D3DXVECTOR3 direction; // facing normalised
    D3DXVECTOR3 right;
    D3DXVECTOR3 eyeOffset;
    D3DXVECTOR3 facingOffset;
    D3DXVECTOR3 frameMovement;     // the last position change, cleared every frame
    float fov;                     // vertical field of view, radians
    D3DVIEWPORT9 fullViewportDesc; // the viewport the camera is built from
    D3DVIEWPORT9 fullViewport;
    D3DVIEWPORT9 sideViewports[2];
    int screenOffsetX, screenOffsetY;
    float origins[3][2];       // side 0, side 1, whole screen (screen shakes)
    float spriteOffsets[2][2]; // per side
    D3DXVECTOR3 eye;
    D3DXVECTOR3 billboardRef;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    float cullViewport[4]; // x, y, width, height: the viewport the camera was built for
    int viewportOriginX, viewportOriginY;
    float fogStart, fogEnd;
    float fogChannels[4];
    D3DCOLOR fogColor;

    BackGroundFogInf fog() const;
    void setFog(const BackGroundFogInf& f);
};
// The supervisor's and the stage background's name for the same record.
using CameraInf = ViewInf;

enum : int { kViewScreen = 0, kViewPlayfield = 1, kViewFull = 2, kViewGameArea = 3 };
enum : int { kOriginSide0 = 0, kOriginSide1 = 1, kOriginWhole = 2 };

// Sets up the four views for a back buffer of W x H at display scale s.
void initViews(int backWidth, int backHeight, float scale);
// Recomputes the playfield viewports and the full-screen views after a
// change of window size or display scale.
void updateViewports();
// Where the top-left corner of the game picture lies in the back buffer:
// (0, 0) but in the borderless modes, whose back buffer shows it centred.
struct PictureCorner {
    int x, y;
};
PictureCorner pictureCorner();
// While the back buffer is the target the views hand out their viewports and
// sprite origins moved to the picture's corner; the off-screen surfaces are
// picture-sized and take them as they are.
void placePictureOnBackBuffer(bool on);
// A view's viewport where the picture is placed now.
D3DVIEWPORT9 placedViewport(const D3DVIEWPORT9& vp);
PictureCorner placedCorner();
// The camera of a sprite view: it looks at the centre of `vp`, one unit one
// pixel at depth 0.
void buildCameraMatrices(CameraInf& view, const D3DVIEWPORT9& vp);
void applyCamera(CameraInf& view);
// The stage camera's matrices: eye = position + eye offset looking along the
// direction with the camera's up, perspective with its field of view and the
// viewport's aspect, near 30, far 8000; right = direction x up, normalised.
void buildStageCameraMatrices(CameraInf& camera);
// Makes view `view` current with the viewport of one side: playfield
// coordinates (origin on the field's centre line) land on that side's field.
void selectViewSide(int view, int side);
// The horizontal shift from the middle of the game picture to the centre of a
// side's field at the current display scale (0 for a negative side).
float sideShiftX(int side);
// Hands view 3's camera to the sprite script machine.
void publishSceneView();
