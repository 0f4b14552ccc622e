// Reading and saving vemo.cfg in the user folder.
#include "game/scene/mother.h"

#include "core/coremsg.h"
#include "core/log.h"
#include "core/fileio.h"
#include "core/window.h"
#include "game/base/gamemsg.h"

#include <cstdlib>
#include <string>

namespace {

void logFlagLines(MotherInf& m)
{
    const uint32_t flags = m.config.flags;
    if (flags & ConfigInf::kFlagNoFog)
        logPrintf(kMsgNoFog);
    if (m.presentParams.Windowed)
        logPrintf(kMsgWindowed);
    if (flags & ConfigInf::kFlagRefRast)
        logPrintf(kMsgReferenceRasterizer);
    if (flags & ConfigInf::kFlagNoDirectInput)
        logPrintf(kMsgDirectInputOff);
    if (flags & ConfigInf::kFlagBgmInMemory)
        logPrintf(kMsgBgmInMemory);
    // Unlike the other flags, this one also changes state, so loadConfig clears noVsync before the
    // call.
    if (flags & ConfigInf::kFlagNoVsync) {
        logPrintf(kMsgNoVsync);
        m.noVsync = 1;
    }
    if (flags & ConfigInf::kFlagNoFontDetect)
        logPrintf(kMsgNoFontDetect);
}

// The file name is appended directly, so appDataPath has to end with a separator.
std::string configPath()
{
    return std::string(g_mainWindow.appDataPath) + "vemo.cfg";
}

} // namespace

int MotherInf::loadConfig()
{
    MotherInf& m = g_mother;
    const WindowInf& w = g_mainWindow;
    m.config.setDefaults();

    w.enterUserFolder();
    size_t size = 0;
    uint8_t* data = loadFile("vemo.cfg", &size, 1);
    // The read uses a bare file name and so needs the user folder as current; the exe folder is
    // restored before anything else runs.
    w.enterExeFolder();
    if (!data) {
        logPrintf(kMsgConfigDefaults);
        m.config.setDefaults();
    } else {
        // A damaged file (length, version or a byte out of range) gives the
        // defaults without a word.
        m.config.accept(data, size);
        std::free(data);
    }

    m.noVsync = 0;
    logFlagLines(m);

    // The settings are written back on every start, even when they were read without trouble, so a
    // folder that cannot be written shows up here and gives -1.
    if (writeConfigFile(configPath().c_str(), &m.config) != 0) {
        logError(kMsgCannotWrite, "vemo.cfg");
        logError(kMsgFolderReadOnly);
        return -1;
    }
    return 0;
}

// Uses the full path, so the current folder does not matter. Returns 0, or -1 after logging a
// failed write.
int saveConfig()
{
    if (writeConfigFile(configPath().c_str(), &g_mother.config) != 0) {
        logError(kMsgCannotWrite, "vemo.cfg");
        return -1;
    }
    return 0;
}
