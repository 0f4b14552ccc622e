// What the benchmarks share: a precise clock and a device on a hidden window.
#pragma once

#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "pack/arcmngr.h"

#include "writers/archive_writer.h"

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Seconds from the performance counter.
inline double benchNow()
{
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(freq.QuadPart);
}

// A windowed device (640x480 unless said) that presents without waiting, or
// null.
inline IDirect3DDevice9* benchDevice(UINT width = 640, UINT height = 480)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vemo_bench";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowW(L"vemo_bench", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* dev = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.hDeviceWindow = wnd;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (d3d)
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
    return dev;
}

// Writes the archive beside the program and opens it as the data archive.
inline bool benchOpenArchive(const ArchiveWriter& w, const char* archive)
{
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    return w.write(dir + archive) && g_arcMngr.open(archive);
}

// Puts one sprite file into an archive beside the program, opens it and loads
// the file into slot 0 with its textures; null on failure.
inline SprtGroupInf* benchLoadAnm(const std::vector<uint8_t>& anm, const char* name,
                                  const char* archive)
{
    ArchiveWriter w;
    w.add(name, anm);
    if (!benchOpenArchive(w, archive))
        return nullptr;
    return loadAnimNow(0, name);
}

// The median of timings in seconds, in microseconds.
inline double benchMedianUs(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2] * 1e6;
}

// What every sprite benchmark starts with: locking on, a device, the sprite
// manager. Prints why and returns false when there is no device.
inline bool benchSpriteSetup(const char* bench, UINT width = 640, UINT height = 480)
{
    g_lockTable.init();
    g_mother.device = benchDevice(width, height);
    if (!g_mother.device) {
        std::printf("%s: no Direct3D device\n", bench);
        return false;
    }
    g_sprtCtrl = new SprtCtrlInf;
    return true;
}
