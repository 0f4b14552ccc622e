// Smoke tests of the real platform pieces the game stands on: if one of these
// fails, the machine (or the Wine prefix) is not fit to run anything else.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mmsystem.h>
#include <d3d9.h>
#include <dsound.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <imgui.h>
#include <imgui_impl_dx9.h>
#include <imgui_impl_win32.h>

#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a hidden window and a 64 x 64 Direct3D 9 device for one test. A constructor cannot use
// ASSERT, so a failed step just leaves its pointer null; tests must check dev before they use it
// or call pixel().
struct Device {
    HWND wnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;

    Device()
    {
        wnd = makeHiddenWindow(64, 64);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        // With DISCARD the back buffer's content is undefined after Present, so the tests read
        // their pixels without presenting.
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.hDeviceWindow = wnd;
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
    }
    ~Device()
    {
        // Released in the reverse order of creation: the device goes first, as it still uses the
        // window and the Direct3D object.
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
        DestroyWindow(wnd);
    }

    // Colour of one back-buffer pixel, read through a system-memory copy.
    DWORD pixel(int x, int y)
    {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* sys = nullptr;
        DWORD c = 0;
        // GetBackBuffer adds a reference, which the Release at the end gives back.
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DSURFACE_DESC d;
        back->GetDesc(&d);
        // GetRenderTargetData copies only into a system-memory surface of the same size and
        // format, so both are taken from the back buffer's description.
        dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys,
                                         nullptr);
        if (SUCCEEDED(dev->GetRenderTargetData(back, sys))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                // Rows are Pitch bytes apart, which may be more than width * 4. With a pitch of
                // 256, pixel (10, 10) starts at byte 10 * 256 + 10 * 4 = 2600.
                std::memcpy(&c, static_cast<const char*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                sys->UnlockRect();
            }
        }
        sys->Release();
        back->Release();
        // The top byte of X8R8G8B8 has no defined value and is masked off. If the copy or the lock
        // fails, the result is 0, the same as black.
        return c & 0xFFFFFF;
    }
};

TEST(Platform, Direct3DClearReadsBack)
{
    Device d;
    ASSERT_NE(d.d3d, nullptr);
    ASSERT_NE(d.dev, nullptr);
    ASSERT_EQ(d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x80, 0xC0), 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(d.pixel(10, 10), 0x2080C0u);
}

TEST(Platform, ImGuiFrameRendersThroughDx9)
{
    Device d;
    ASSERT_NE(d.dev, nullptr);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Without a file name ImGui neither loads nor saves window settings, so earlier runs cannot
    // influence this one.
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplWin32_Init(d.wnd));
    ASSERT_TRUE(ImGui_ImplDX9_Init(d.dev));
    ImGui_ImplDX9_NewFrame();
    ImGui_ImplWin32_NewFrame();
    // The Win32 backend sets DisplaySize from the window's client area, so this override has to
    // come after its NewFrame and before ImGui's own.
    ImGui::GetIO().DisplaySize = ImVec2(64, 64);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(64, 64));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Text("hi");
    ImGui::End();
    ImGui::Render();
    d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xFF, 0, 0xFF), 1.0f, 0);
    // Direct3D 9 draw calls have to lie between BeginScene and EndScene.
    ASSERT_EQ(d.dev->BeginScene(), D3D_OK);
    ImGui_ImplDX9_RenderDrawData(ImGui::GetDrawData());
    d.dev->EndScene();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    // The window background covers the magenta clear colour.
    EXPECT_NE(d.pixel(40, 40), 0xFF00FFu);
    // The backends keep their state in the ImGui context and hold device objects, so they shut
    // down before the context goes and before Device releases the device.
    ImGui_ImplDX9_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
}

TEST(Platform, DirectSoundToneReachesTheSink)
{
    if (sinkPath().empty())
        GTEST_SKIP() << "VEMO_ALSA_FILE is not set (run through scripts/test)";
    HWND wnd = makeHiddenWindow(32, 32);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(wnd, DSSCL_PRIORITY), DS_OK);

    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes per frame, so the half second of 22050 frames takes
    // 88200 bytes.
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 44100 * 4;
    const DWORD frames = 44100 / 2;
    DSBUFFERDESC bd{};
    bd.dwSize = sizeof bd;
    // The window is hidden and never has the focus; without GLOBALFOCUS DirectSound would mute the
    // buffer.
    bd.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    bd.dwBufferBytes = frames * 4;
    bd.lpwfxFormat = &wf;
    IDirectSoundBuffer* buf = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&bd, &buf, nullptr), DS_OK);
    void* p1;
    DWORD n1;
    // Locking from offset 0 for the full length cannot wrap round, so one pointer is enough and
    // the second pair is null.
    ASSERT_EQ(buf->Lock(0, bd.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    std::vector<short> tone(frames * 2);
    for (DWORD i = 0; i < frames; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            static_cast<short>(8000 * std::sin(2 * 3.14159265 * 440.0 * i / 44100.0));
    std::memcpy(p1, tone.data(), n1);
    buf->Unlock(p1, n1, nullptr, 0);

    // Played once, without looping, so the PLAYING status clears at the end and the loop below can
    // finish.
    ASSERT_EQ(buf->Play(0, 0, 0), DS_OK);
    // The sink starts anew when a program opens the device, so all of it is
    // ours. The mixer writes as it plays: poll until the buffer has played
    // through and the tone shows, however slowly a busy machine mixes (the
    // deadline only bounds a hang).
    auto sinkPeak = [] {
        float peak = 0;
        for (float s : sinkSamples(0))
            peak = std::max(peak, std::fabs(s));
        return peak;
    };
    auto playing = [&] {
        DWORD st = 0;
        return SUCCEEDED(buf->GetStatus(&st)) && (st & DSBSTATUS_PLAYING);
    };
    const DWORD t0 = GetTickCount();
    // Waits for both the end of playback and a visible tone. The unsigned subtraction stays right
    // when the tick count wraps to 0.
    while ((playing() || sinkPeak() <= 0.2f) && GetTickCount() - t0 < 60000)
        Sleep(10);
    buf->Release();
    ds->Release();
    DestroyWindow(wnd);

    ASSERT_FALSE(sinkSamples(0).empty()) << "nothing reached the sound sink";
    const float peak = sinkPeak();
    // The tone's amplitude is 8000 / 32768.
    EXPECT_GT(peak, 0.2f);
    // The expected peak is about 0.244; a tone mixed in at double strength would reach 0.49 and
    // fail here.
    EXPECT_LT(peak, 0.3f);
}

TEST(Platform, UdpRoundTripOnLoopback)
{
    WSADATA wd;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wd), 0);
    SOCKET a = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET b = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // The port stays 0, so bind() picks a free one and getsockname() then writes it into addr for
    // the sender.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int len = sizeof addr;
    getsockname(b, reinterpret_cast<sockaddr*>(&addr), &len);
    // Winsock takes this timeout as a DWORD in milliseconds. A lost datagram then fails a receive
    // after five seconds instead of hanging the run.
    DWORD timeout = 5000;
    setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(a, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);

    const char ping[] = "ping";
    // Sends 4 bytes, without the terminating zero. Sending also binds a to a port of its own,
    // which b learns through from and answers to.
    ASSERT_EQ(sendto(a, ping, 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
    char buf[16];
    sockaddr_in from{};
    int fromLen = sizeof from;
    ASSERT_EQ(recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 4);
    EXPECT_EQ(std::memcmp(buf, "ping", 4), 0);
    ASSERT_EQ(sendto(b, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), fromLen), 4);
    ASSERT_EQ(recv(a, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::memcmp(buf, "pong", 4), 0);
    closesocket(a);
    closesocket(b);
    WSACleanup();
}

TEST(Platform, LibcryptoModExp)
{
    // 4^13 mod 497 = 445 (the textbook example of square-and-multiply).
    BN_CTX* ctx = BN_CTX_new();
    // BN_dec2bn allocates a number when the pointer is null, while BN_mod_exp needs r to exist
    // already.
    BIGNUM *r = BN_new(), *b = nullptr, *e = nullptr, *m = nullptr;
    BN_dec2bn(&b, "4");
    BN_dec2bn(&e, "13");
    BN_dec2bn(&m, "497");
    ASSERT_EQ(BN_mod_exp(r, b, e, m, ctx), 1);
    EXPECT_EQ(BN_get_word(r), 445u);
    // And a big one: 2^(2^64) mod (2^127 - 1) = 2^(2^64 mod 127) = 2^2 since 2^7 = 1 mod 127.
    BN_dec2bn(&e, "18446744073709551616");
    // From here the same numbers are overwritten, so each is still freed once. As 64 = 9 * 7 + 1,
    // 2^64 leaves 2 when divided by 127.
    BN_hex2bn(&m, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    BN_dec2bn(&b, "2");
    ASSERT_EQ(BN_mod_exp(r, b, e, m, ctx), 1);
    EXPECT_EQ(BN_get_word(r), 4u);
    BN_free(r);
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_CTX_free(ctx);
}

TEST(Platform, ShiftJisConvertsThroughCodePage932)
{
    // "二つ" in Shift-JIS.
    const char sjis[] = "\x93\xf1\x82\xc2";
    wchar_t w[8] = {};
    // The length of 4 leaves out the terminating zero, so two double-byte characters give n = 2.
    // With MB_ERR_INVALID_CHARS a bad byte makes the call return 0 instead of a substitute
    // character.
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis, 4, w, 8);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(w[0], 0x4E8C);
    EXPECT_EQ(w[1], 0x3064);
}

} // namespace
