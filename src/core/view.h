// The supervisor's four camera views through which everything is drawn:
// 0 the screen in pixels, 1 the playfields (per side), 2 full-screen 2D
// drawing, 3 the centred 640x480 game area.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

struct ViewInf {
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
    float cullViewport[4]; // x, y, width, height
    int viewportOriginX, viewportOriginY;
    float fogStart, fogEnd;
    D3DCOLOR fogColor;
};

enum : int { kViewScreen = 0, kViewPlayfield = 1, kViewFull = 2, kViewGameArea = 3 };
enum : int { kOriginSide0 = 0, kOriginSide1 = 1, kOriginWhole = 2 };

// Sets up the four views for a back buffer of W x H at display scale s.
void initViews(int backWidth, int backHeight, float scale);
// Recomputes the playfield viewports and the full-screen views after a
// change of window size or display scale.
void updateViewports();
void buildCameraMatrices(ViewInf& view, const D3DVIEWPORT9& vp);
void applyCamera(ViewInf& view);
void selectViewSide(int view, int side);
