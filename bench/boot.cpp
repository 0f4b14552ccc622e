// Boot, on-screen text and a game. The boot: from the boot scene to the title
// and on to its main menu on the demo data, every frame calculated and drawn
// as the game does (without its pacing), in milliseconds and frames; then the
// title's own frame at 640x480 and, in a second run of this program (the
// device and the frame's surfaces take their size at start), at 1280x960. The text overlay at its
// cap: 320 texts of 40 glyphs queued every frame; the glyph quads it lays out and pushes per
// millisecond, and the draw time of such a frame (until the device has drawn it) beside an empty
// one. A versus game: its build-up from the title's request to its first frame of play, and its
// teardown back to the title; the head-up display and the bonus pop-ups at their caps (full life
// and bomb icons, the boss timer, ten 10-digit numbers a side), their calc
// and draw callbacks per frame. A game of two CPU sides: frames of play
// calculated per second (the calc step alone; every frame is drawn too).

#include "benchutil.h"
#include "core/device.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/scene/mother.h"
#include "game/base/render.h"
#include "game/field/smallscore.h"
#include "game_start.h"
#include "game/base/status.h"
#include "game/front/title.h"

#include "demo/demo_data.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void drawFrame()
{
    IDirect3DDevice9* d = g_mother.device;
    d->BeginScene();
    beginSprtFrame();
    g_sprtCtrl->flushBatch();
    g_mother.selectView(kViewFull);
    runDrawChain(g_funcCtrl);
    g_sprtCtrl->flushBatch();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

bool setUp(int width)
{
    const int height = width * 3 / 4;
    g_funcCtrl = new FuncCtrlInf;
    if (!benchSpriteSetup("boot", static_cast<UINT>(width), static_cast<UINT>(height)))
        return false;
    MotherInf& m = g_mother;
    m.presentParams.BackBufferWidth = static_cast<UINT>(width);
    m.presentParams.BackBufferHeight = static_cast<UINT>(height);
    g_mainWindow.renderScale = g_displayScale = static_cast<float>(width) / 640.0f;
    g_mainWindow.fullScreenWidth = width;
    g_mainWindow.fullScreenHeight = height;
    updateViewports();
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    createFrameSprites();
    for (int p : kRenderPhasePriorities)
        newEnabledDrawNode(&renderPhase, p, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    newEnabledCalcNode(&MotherInf::update, kCalcSupervisor, &m);
    ArchiveWriter w;
    addDemoMembers(w);
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    // Each run its own archive: the first keeps its own open.
    const std::string archive = "bench_boot_" + std::to_string(width) + ".dat";
    return w.write(dir + archive) && g_arcMngr.open(archive.c_str());
}

// This program again, for the title at another size; its figures go to the
// same output.
void runAgainAt(int width)
{
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
        return;
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" " + std::to_wstring(width);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::fflush(stdout);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::printf("title at %dx%d: the second run could not be started\n", width, width * 3 / 4);
        return;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// Frames from the boot scene until the title is current; false on a quit.
bool bootToTitle(int& frames, double& ms)
{
    g_mother.currentScene = -2;
    g_mother.nextScene = kSceneBoot;
    frames = 0;
    const double t0 = benchNow();
    while (g_mother.currentScene != kSceneTitle && frames < 100000) {
        ++frames;
        if (runCalcChain(g_funcCtrl) == 0)
            return false;
        drawFrame();
    }
    ms = (benchNow() - t0) * 1000.0;
    return g_mother.currentScene == kSceneTitle;
}

// Waits until the device has done everything sent so far.
void finishDevice()
{
    IDirect3DQuery9* q = nullptr;
    if (FAILED(g_mother.device->CreateQuery(D3DQUERYTYPE_EVENT, &q)) || !q)
        return;
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        SwitchToThread();
    q->Release();
}

// One frame with 320 texts of 40 glyphs queued (or none): the time the text
// pass takes to lay its glyphs out and push them into the sprite batch, and
// the whole frame's time until the device has drawn it.
void textFrame(double& layoutMs, double& frameMs, bool queue)
{
    AsciiInf* a = g_asciiInf;
    runCalcChain(g_funcCtrl);
    if (queue) {
        a->resetStyle();
        for (int i = 0; i < AsciiInf::kEntries; ++i)
            a->print(Vec3Inf{4.0f + (i % 2) * 320, 2.0f + 1.5f * (i / 2), 0},
                     "Text%03d-abcdefghijklmnopqrstuvwxyzABCDEF", i);
    }
    IDirect3DDevice9* d = g_mother.device;
    finishDevice();
    const double t0 = benchNow();
    d->BeginScene();
    beginSprtFrame();
    g_mother.selectView(kViewFull);
    const double p0 = benchNow();
    for (int i = 0; i < a->count; ++i)
        a->drawEntry(a->entries[i]);
    layoutMs = (benchNow() - p0) * 1000.0;
    g_sprtCtrl->flushBatch();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    finishDevice();
    frameMs = (benchNow() - t0) * 1000.0;
    a->count = 0;
}

// Frames (calculated and drawn) until `done` holds; false on a quit or after
// `limit` frames.
template <typename F> bool runFrames(F done, int limit)
{
    for (int i = 0; i < limit; ++i) {
        if (done())
            return true;
        if (runCalcChain(g_funcCtrl) == 0)
            return false;
        drawFrame();
        // The main loop rests out every frame; a job on the shared worker
        // needs the locks the frame holds.
        if (g_mother.sharedWorker.running)
            Sleep(1);
    }
    return done();
}

// From the title scene until the main menu reads its keys (the logo's intro
// played out), in frames and milliseconds.
bool titleToMainMenu(int& frames, double& ms)
{
    frames = 0;
    const double t0 = benchNow();
    const bool ok = runFrames(
        [&] {
            ++frames;
            return g_titleInf && g_titleInf->state == kTitleMainMenu && g_titleInf->subState == 2;
        },
        20000);
    ms = (benchNow() - t0) * 1000.0;
    return ok;
}

// The title's own frame: its update (with the background mesh of 42 x 32
// vertices) and the draw of a whole title frame until the device is done.
void titleFrames(int rounds, double& updateMs, double& drawMs)
{
    updateMs = drawMs = 0;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = benchNow();
        g_titleInf->frame();
        updateMs += (benchNow() - t0) * 1000.0;
        finishDevice();
        const double t1 = benchNow();
        drawFrame();
        finishDevice();
        drawMs += (benchNow() - t1) * 1000.0;
    }
    updateMs /= rounds;
    drawMs /= rounds;
}

// A versus game from the title: build-up (until its first frame of play) and
// teardown (the frame that goes back to the title), in milliseconds.
bool gameBuildAndTeardown(double& buildMs, double& builtMs, int& frames, double& teardownMs)
{
    prepareVersusGame();
    dealAllCardClasses();
    g_mother.nextScene = kSceneGame;
    const double t0 = benchNow();
    double built = 0;
    frames = 0;
    const bool played = runFrames(
        [&] {
            ++frames;
            if (built == 0 && g_gameInf && !g_mother.sharedWorker.running)
                built = benchNow();
            return g_gameInf && g_gameInf->frameTimer.current > 0;
        },
        20000);
    if (!played)
        return false;
    buildMs = (built - t0) * 1000.0;
    builtMs = (benchNow() - t0) * 1000.0;
    g_mother.nextScene = kSceneTitle;
    const double t1 = benchNow();
    if (runCalcChain(g_funcCtrl) == 0)
        return false;
    teardownMs = (benchNow() - t1) * 1000.0;
    drawFrame();
    return g_mother.currentScene == kSceneTitle && !g_gameInf;
}

// The display and the pop-ups at their caps, frame after frame: the calc and
// draw callbacks of both (the rest of the game runs as usual around them).
bool hudAtCaps(double& calcMs, double& drawMs, int& rounds)
{
    prepareVersusGame();
    dealAllCardClasses();
    g_mother.nextScene = kSceneGame;
    if (!runFrames([] { return g_gameInf && g_gameInf->frameTimer.current > 0; }, 20000))
        return false;
    FrontInf* f = g_frontInf;
    for (int s = 0; s < 2; ++s) {
        SideStatusInf& st = *getSideStatus(s);
        st.livesCap = 7;
        st.lives = 7;
        st.bombs = 7;
        f->refreshLives(f->hud[s]);
        f->refreshBombs(f->hud[s]);
        f->hud[s].bossSeconds = 42;
        f->hud[s].bossHundredths = 50;
        sideTaskRow(s)->enemyCtrl->linkedIds[0] = 1;
    }
    getGameStatus()->timeLimit = getGameStatus()->timeLeft = 356400;
    calcMs = drawMs = 0;
    rounds = 0;
    IDirect3DDevice9* d = g_mother.device;
    for (int refill = 0; refill < 8; ++refill) {
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < SmallScoreInf::kRing; ++k) {
                const Vec3Inf at{-100.0f + 20 * k, 100.0f + 20 * k, 0};
                sideTaskRow(s)->smallScore->addNumber(&at, 1234567890);
            }
        // Numbers of ten digits are drawn whole until frame 32.
        for (int t = 0; t < 30; ++t) {
            if (runCalcChain(g_funcCtrl) == 0)
                return false;
            const double c0 = benchNow();
            FrontInf::update(f);
            for (int s = 0; s < 2; ++s)
                SmallScoreInf::update(sideTaskRow(s)->smallScore);
            calcMs += (benchNow() - c0) * 1000.0;
            finishDevice();
            d->BeginScene();
            beginSprtFrame();
            const double d0 = benchNow();
            for (int s = 0; s < 2; ++s)
                SmallScoreInf::draw(sideTaskRow(s)->smallScore);
            FrontInf::drawTexts(f);
            g_sprtCtrl->flushBatch();
            g_asciiInf->drawPass(0);
            g_sprtCtrl->flushBatch();
            finishDevice();
            drawMs += (benchNow() - d0) * 1000.0;
            d->EndScene();
            g_asciiInf->count = 0;
            ++rounds;
        }
    }
    g_mother.nextScene = kSceneTitle;
    return runCalcChain(g_funcCtrl) != 0;
}

// A game of two CPU sides as the title's charge button starts it: the calc
// step of `limit` frames of play, each also drawn, timed alone.
bool cpuMatch(int limit, double& calcSeconds, double& worstMs)
{
    prepareCpuVersusGame();
    dealAllCardClasses();
    g_mother.nextScene = kSceneGame;
    if (!runFrames([] { return g_gameInf && g_gameInf->frameTimer.current > 0; }, 20000))
        return false;
    calcSeconds = worstMs = 0;
    for (int i = 0; i < limit; ++i) {
        const double t0 = benchNow();
        if (runCalcChain(g_funcCtrl) == 0)
            return false;
        const double t = benchNow() - t0;
        calcSeconds += t;
        worstMs = std::max(worstMs, t * 1000.0);
        drawFrame();
        if (g_mother.sharedWorker.running)
            Sleep(1);
    }
    g_mother.nextScene = kSceneTitle;
    return runCalcChain(g_funcCtrl) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    // With a width (1280): the boot and the title's frame at that size only.
    const int width = argc > 1 ? std::atoi(argv[1]) : 640;
    const bool titleOnly = width != 640;
    if (width < 640 || !setUp(width)) {
        std::printf("boot: no device or no demo archive\n");
        return 0;
    }
    int frames = 0;
    double ms = 0;
    if (!bootToTitle(frames, ms)) {
        std::printf("boot: the boot ended without the title\n");
        return 0;
    }
    if (!titleOnly)
        std::printf("boot to title: %.1f ms over %d frames (%.2f s at 60 frames a second)\n", ms,
                    frames, frames / 60.0);
    int menuFrames = 0;
    double menuMs = 0;
    if (titleToMainMenu(menuFrames, menuMs)) {
        if (!titleOnly)
            std::printf("title to its main menu: %.1f ms over %d frames\n", menuMs, menuFrames);
        std::printf("boot to the main menu at %dx%d: %d frames, %.1f ms\n", width, width * 3 / 4,
                    frames + menuFrames, ms + menuMs);
        double updateMs = 0, drawMs = 0;
        titleFrames(120, updateMs, drawMs);
        std::printf("title frame at %dx%d (42 x 32 mesh): update %.3f ms, drawn %.3f ms\n", width,
                    width * 3 / 4, updateMs, drawMs);
    } else {
        std::printf("boot: the title's main menu did not come\n");
    }
    if (titleOnly) {
        quitTeardown();
        return 0;
    }

    // Runs of frames of one kind, so that each run's device work is its own.
    const int rounds = 60;
    double pass = 0, frame = 0, empty = 0;
    for (int i = 0; i < rounds; ++i) {
        double p = 0, f = 0;
        textFrame(p, f, false);
        empty += f;
    }
    for (int i = 0; i < rounds; ++i) {
        double p = 0, f = 0;
        textFrame(p, f, true);
        pass += p;
        frame += f;
    }
    const int glyphs = AsciiInf::kEntries * 40;
    std::printf("text at its cap (%d texts, %d glyph quads a frame): %.0f glyph quads per ms "
                "laid out and pushed (%.3f ms)\n",
                AsciiInf::kEntries, glyphs, glyphs / (pass / rounds), pass / rounds);
    std::printf("draw per frame, until the device is done: %.3f ms with the texts, %.3f ms "
                "empty\n",
                frame / rounds, empty / rounds);

    double buildMs = 0, builtMs = 0, teardownMs = 0;
    int buildFrames = 0;
    if (gameBuildAndTeardown(buildMs, builtMs, buildFrames, teardownMs))
        std::printf("versus game on the demo data: build-up %.1f ms (first frame of play at "
                    "%.1f ms, %d frames); teardown to the title %.2f ms\n",
                    buildMs, builtMs, buildFrames, teardownMs);
    else
        std::printf("versus game: the game did not start or end\n");
    double hudCalc = 0, hudDraw = 0;
    int hudRounds = 0;
    if (hudAtCaps(hudCalc, hudDraw, hudRounds) && hudRounds > 0)
        std::printf("display and pop-ups at their caps (7 lives and 7 bombs, boss timers, ten "
                    "10-digit numbers a side): calc %.4f ms, draw %.3f ms per frame (%d frames; "
                    "draw until the device is done)\n",
                    hudCalc / hudRounds, hudDraw / hudRounds, hudRounds);
    else
        std::printf("display and pop-ups: the game did not start\n");
    constexpr int kCpuFrames = 1800;
    double cpuCalc = 0, cpuWorst = 0;
    if (cpuMatch(kCpuFrames, cpuCalc, cpuWorst) && cpuCalc > 0)
        std::printf("CPU against CPU on the demo data: %.0f calc frames per second (%.3f ms a "
                    "frame on average over %d frames, worst %.3f ms)\n",
                    kCpuFrames / cpuCalc, 1000.0 * cpuCalc / kCpuFrames, kCpuFrames, cpuWorst);
    else
        std::printf("CPU against CPU: the game did not start\n");
    quitTeardown();
    runAgainAt(1280);
    return 0;
}
