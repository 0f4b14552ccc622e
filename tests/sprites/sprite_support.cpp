/*
 * Gives sprite tests a Direct3D device, a data archive and a new manager per test. The device is
 * made on first use and shared by the whole program. load adds the bytes to the archive, rewrites
 * and reopens it, then has the file loaded by name into a slot. SetUp points the engine's globals
 * at that device before it creates the manager; TearDown unloads the slots before deleting it.
 */
#include "sprite_support.h"

#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"
#include "pack/arcmngr.h"

#include "writers/archive_writer.h"

#include <cstdio>

namespace {

HWND makeHiddenWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"sprite_test";
    RegisterClassW(&wc);
    return CreateWindowW(L"sprite_test", L"sprites", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

} // namespace

TestDevice& testDevice()
{
    // The initialiser runs on the first call only, so a failed attempt is not repeated: later
    // callers get the same null dev.
    static TestDevice d = [] {
        TestDevice t;
        g_lockTable.init();
        t.wnd = makeHiddenWindow();
        t.d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!t.d3d)
            return t;
        t.pp.Windowed = TRUE;
        t.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        t.pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        t.pp.BackBufferWidth = 640;
        t.pp.BackBufferHeight = 480;
        t.pp.hDeviceWindow = t.wnd;
        t.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, t.wnd,
                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &t.pp, &t.dev);
        return t;
    }();
    return d;
}

void putDiskFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(f) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Every member put so far, so that files of one test can live side by side.
std::map<std::string, std::vector<uint8_t>>& members()
{
    // Nothing is removed between tests: a name put again replaces its old bytes, and other earlier
    // files are written again too.
    static std::map<std::string, std::vector<uint8_t>> m;
    return m;
}

void putDataFiles(const std::map<std::string, std::vector<uint8_t>>& files)
{
    for (const auto& [name, bytes] : files)
        members()[name] = bytes;
    ArchiveWriter w;
    for (const auto& [name, bytes] : members())
        w.add(name, bytes);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    // Keeps the folder with its backslash: in C:\t\a.exe the last one is at index 4, so five
    // characters stay.
    dir.resize(dir.find_last_of('\\') + 1);
    // An earlier call may have left the archive open, so it is closed before its file is
    // overwritten.
    g_arcMngr.close();
    ASSERT_TRUE(w.write(dir + "sprites_test.dat"));
    ASSERT_TRUE(g_arcMngr.open("sprites_test.dat"));
}

void SprtTest::SetUp()
{
    globals.set(g_mother.device, testDevice().dev);
    globals.set(g_mainWindow.renderScale, 1.0f);
    globals.set(g_mainWindow.fullScreenWidth, 640);
    globals.set(g_mainWindow.fullScreenHeight, 480);
    globals.set(g_mother.runFlags, 0u);
    globals.keep(g_mother.currentView);
    globals.keep(g_mother.views);
    globals.keep(g_mother.fogCache);
    globals.keep(g_mother.zWriteCache);
    g_sprtCtrl = new SprtCtrlInf;
}

void SprtTest::TearDown()
{
    for (int s = 0; s < SprtCtrlInf::kGroupSlots; ++s)
        g_sprtCtrl->unloadAnim(s);
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
}

SprtGroupInf* SprtTest::load(int slot, const std::string& name, const std::vector<uint8_t>& bytes)
{
    putDataFiles({{name, bytes}});
    return loadAnimNow(slot, name.c_str());
}

SprtGroupInf* SprtTest::load(int slot, const std::string& name, const AnmBuilder& b)
{
    // EXPECT, because gtest's ASSERT macros return no value and would not compile here.
    EXPECT_EQ(b.error(), "");
    return load(slot, name, b.build());
}

int SprtTest::freeSlots() const
{
    int n = 0;
    // Counting starts after the list's head, so an empty list gives 0.
    for (ListLinkInf* l = g_sprtCtrl->freeList.head.next; l; l = l->next)
        ++n;
    return n;
}
