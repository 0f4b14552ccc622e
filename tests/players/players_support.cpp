/*
 * Measures drawn pictures and recorded sound for the player tests. Sound is timed by the size of
 * the sink's file: a test notes a byte offset, lets the game play, then looks for the loudest
 * sample from that offset on. The waiting functions poll that size and give up after a bounded
 * number of rounds, so a stalled mixer cannot hang a test.
 */
#include "players_support.h"

#include "core/locktable.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/effect.h"
#include "game/stage/background.h"
#include "test_support.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

int countColour(const ImageArgb& img, int x0, int y0, int x1, int y1, uint32_t rgb, int tolerance)
{
    int n = 0;
    // Clipped to the picture, right and bottom edges excluded: x from 636 to 652 in a 640 wide
    // picture counts columns 636 to 639.
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x)
            n += nearColour(img.at(x, y), rgb, tolerance);
    return n;
}

float sinkPeakFrom(long long from)
{
    float peak = 0;
    for (float s : sinkSamples(from))
        peak = std::max(peak, std::fabs(s));
    return peak;
}

long long sinkBytes()
{
    WIN32_FILE_ATTRIBUTE_DATA a{};
    // A file that cannot be queried counts as empty.
    if (!GetFileAttributesExW(sinkPath().c_str(), GetFileExInfoStandard, &a))
        return 0;
    return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

namespace {
constexpr long long kSinkBytesPerSecond = static_cast<long long>(kSinkRate) * kSinkFrameBytes;
} // namespace

long long sinkGrowth(double seconds)
{
    const long long until = sinkBytes() + static_cast<long long>(seconds * kSinkBytesPerSecond);
    for (int i = 0; i < 10000 && sinkBytes() < until; ++i)
        Sleep(1);
    return sinkBytes();
}

long long sinkSilence()
{
    for (int tries = 0; tries < 50; ++tries) {
        const long long from = sinkBytes();
        const long long to = sinkGrowth(0.1);
        float peak = 0;
        for (float v : sinkSamples(from, to))
            peak = std::max(peak, std::fabs(v));
        // A sink that did not grow has no samples and a peak of 0, so growth is required before it
        // counts as silence.
        if (to > from && peak < 0.001f)
            return to;
    }
    return -1;
}

float sinkPeakWithin(long long from, float level)
{
    const long long until = sinkBytes() + 3 * kSinkBytesPerSecond;
    float peak = 0;
    // The peak is tested before the size, so a loud sample already written ends the loop without a
    // wait.
    for (int i = 0; i < 60 && (peak = sinkPeakFrom(from)) <= level && sinkBytes() < until; ++i)
        sinkGrowth(0.05);
    return peak;
}

OnlySound::OnlySound(int id)
{
    if (CStreamingSound* music = g_soundCtrl.currentStream()) {
        LockGuard guard(kLockStream);
        music->Stop(0);
    }
    // The chosen sound is stopped too but stays in its channel, so it can be started again.
    for (int i = 0; i < kSeIdCount; ++i) {
        kept[i] = g_soundCtrl.channels[i].buffer;
        if (kept[i])
            kept[i]->Stop();
        if (i != id)
            g_soundCtrl.channels[i].buffer = nullptr;
    }
}

OnlySound::~OnlySound()
{
    // Only the buffers return; nothing stopped is restarted.
    for (int i = 0; i < kSeIdCount; ++i)
        g_soundCtrl.channels[i].buffer = kept[i];
}

void SoundMatchTest::SetUp()
{
    soundConfig[kCfgMusicMode] = 0;
    soundConfig[kCfgSoundEffects] = 1;
    soundConfig[kCfgSeVolume] = 100;
    soundConfig[kCfgBgmVolume] = 100;
    // Set before the base set-up runs, so that it already finds these settings.
    globals.set(g_soundCtrl.config, soundConfig);
    MatchTest::SetUp();
}

void hideScreenCopies()
{
    auto hide = [](MeshInf* m) {
        for (int i = 0; m && m->stripIds && i < m->columns - 1; ++i)
            m->stripIds[i].hide();
    };
    for (int side = 0; side < 2; ++side) {
        if (EnemyCtrlInf* c = sideTaskRow(side)->enemyCtrl)
            for (ListLinkInf* l = c->enemies.head.next; l; l = l->next)
                hide(static_cast<EnemyInf*>(l->node)->m_bossRMesh);
        if (g_backGroundInf)
            hide(g_backGroundInf->script.meshes[side]);
    }
}
