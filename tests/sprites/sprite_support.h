// Shared fixtures of the sprite tests: a real Direct3D device on a hidden
// window for the whole program, .anm files put where the loader reads them,
// and a fresh sprite manager per test.
#pragma once

#include "core/sprite/sprtctrl.h"

#include "writers/anmwriter.h"
#include "kept_globals.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct TestDevice {
    HWND wnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    D3DPRESENT_PARAMETERS pp{};
};

// The device made for this test program (null when none could be made).
TestDevice& testDevice();

// Makes the files readable by the loader under their names: .anm files as
// members of the data archive, images as files on disk.
void putDataFiles(const std::map<std::string, std::vector<uint8_t>>& files);
void putDiskFile(const std::string& name, const std::vector<uint8_t>& bytes);

// A fresh manager in g_sprtCtrl for each test; render scale 1.0, 640x480.
// The window and supervisor fields the sprite engine reads come back after
// each test.
class SprtTest : public GlobalsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads `bytes` as `name` into `slot` and runs its post-load steps on this
    // thread; the file, or null.
    SprtGroupInf* load(int slot, const std::string& name, const std::vector<uint8_t>& bytes);
    SprtGroupInf* load(int slot, const std::string& name, const AnmBuilder& b);
    // Free pool slots left.
    int freeSlots() const;
};
