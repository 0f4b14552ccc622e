// Reading and saving vemo.cfg in the user folder.
#include "game/mother.h"

#include "core/log.h"
#include "core/fileio.h"
#include "core/window.h"

#include <cstdlib>
#include <string>

namespace {

// Loads the settings, reports the switches that are on, and writes the settings back to the user
// folder. loadConfig fills the shared g_mother.config from defaults or from vemo.cfg, passes it to
// logFlagLines and then saves it, so a load also creates or refreshes the file. logFlagLines does
// more than log: it turns on noVsync, which loadConfig has to clear beforehand. saveConfig writes
// the same shared config again through the same path.
void logFlagLines(MotherInf& m)
{
    const uint32_t flags = m.config.flags;
    if (flags & ConfigInf::kFlagNoFog)
        // "フォグの使用を抑制します\r\n"
        logPrintf("\x83\x74\x83\x48\x83\x4f\x82\xcc\x8e\x67\x97\x70\x82\xf0\x97\x7d\x90\xa7\x82\xb5"
                  "\x82\xdc\x82\xb7\r\n");
    // Window mode is read from the present parameters, not from the config flags like the other
    // lines here.
    if (m.presentParams.Windowed)
        // "ウィンドウモードで起動します\r\n"
        logPrintf("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x82\x81\x5b\x83\x68\x82\xc5\x8b\x4e"
                  "\x93\xae\x82\xb5\x82\xdc\x82\xb7\r\n");
    if (flags & ConfigInf::kFlagRefRast)
        // "リファレンスラスタライザを強制します\r\n"
        logPrintf("\x83\x8a\x83\x74\x83\x40\x83\x8c\x83\x93\x83\x58\x83\x89\x83\x58\x83\x5e\x83\x89"
                  "\x83\x43\x83\x55\x82\xf0\x8b\xad\x90\xa7\x82\xb5\x82\xdc\x82\xb7\r\n");
    if (flags & ConfigInf::kFlagNoDirectInput)
        // "パッド、キーボードの入力に DirectInput を使用しません\r\n"
        logPrintf("\x83\x70\x83\x62\x83\x68\x81\x41\x83\x4c\x81\x5b\x83\x7b\x81\x5b\x83\x68\x82\xcc"
                  "\x93\xfc\x97\xcd\x82\xc9 DirectInput "
                  "\x82\xf0\x8e\x67\x97\x70\x82\xb5\x82\xdc\x82\xb9\x82\xf1\r\n");
    if (flags & ConfigInf::kFlagBgmInMemory)
        // "ＢＧＭをメモリに読み込みます\r\n"
        logPrintf("\x82\x61\x82\x66\x82\x6c\x82\xf0\x83\x81\x83\x82\x83\x8a\x82\xc9\x93\xc7\x82\xdd"
                  "\x8d\x9e\x82\xdd\x82\xdc\x82\xb7\r\n");
    if (flags & ConfigInf::kFlagNoVsync) {
        // "垂直同期を取りません\r\n"
        logPrintf(
            "\x90\x82\x92\xbc\x93\xaf\x8a\xfa\x82\xf0\x8e\xe6\x82\xe8\x82\xdc\x82\xb9\x82\xf1\r\n");
        m.noVsync = 1;
    }
    if (flags & ConfigInf::kFlagNoFontDetect)
        // "文字描画の環境を自動検出しません\r\n"
        logPrintf("\x95\xb6\x8e\x9a\x95\x60\x89\xe6\x82\xcc\x8a\xc2\x8b\xab\x82\xf0\x8e\xa9\x93\xae"
                  "\x8c\x9f\x8f\x6f\x82\xb5\x82\xdc\x82\xb9\x82\xf1\r\n");
}

std::string configPath()
{
    // Nothing is put between the two parts, so appDataPath has to end with its own separator.
    return std::string(g_mainWindow.appDataPath) + "vemo.cfg";
}

} // namespace

int MotherInf::loadConfig()
{
    MotherInf& m = g_mother;
    const WindowInf& w = g_mainWindow;
    m.config.setDefaults();

    // The file is opened by its bare name, so the working folder has to be the user folder for
    // this one read. The switch back comes before the result is tested, so both outcomes go on in
    // the exe folder.
    w.enterUserFolder();
    size_t size = 0;
    uint8_t* data = loadFile("vemo.cfg", &size, 1);
    w.enterExeFolder();
    if (!data) {
        // "コンフィグデータが見つからないので初期化しました\r\n"
        logPrintf("\x83\x52\x83\x93\x83\x74\x83\x42\x83\x4f\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8c\xa9"
                  "\x82\xc2\x82\xa9\x82\xe7\x82\xc8\x82\xa2\x82\xcc\x82\xc5\x8f\x89\x8a\xfa\x89\xbb"
                  "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\r\n");
        m.config.setDefaults();
    } else {
        // A damaged file (length, version or a byte out of range) gives the
        // defaults without a word.
        m.config.accept(data, size);
        // loadFile hands over a heap buffer that belongs to the caller; the config must not be
        // read from it after this.
        std::free(data);
    }

    // logFlagLines can set this to 1 but does not clear it, so the reset has to come first.
    m.noVsync = 0;
    logFlagLines(m);

    // The full path makes the write independent of the working folder. The temporary string lives
    // until the call returns, which keeps its c_str() valid.
    if (writeConfigFile(configPath().c_str(), &m.config) != 0) {
        // "ファイルが書き出せません %s\r\n"
        logError("\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8f\x91\x82\xab\x8f\x6f\x82\xb9\x82\xdc"
                 "\x82\xb9\x82\xf1 %s\r\n",
                 "vemo.cfg");
        // "フォルダが書込み禁止属性になっているか、ディスクがいっぱいいっぱいになってませんか？\r\n"
        logError("\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xaa\x8f\x91\x8d\x9e\x82\xdd\x8b\xd6\x8e\x7e"
                 "\x91\xae\x90\xab\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x82\xa9\x81\x41"
                 "\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xaa\x82\xa2\x82\xc1\x82\xcf\x82\xa2\x82\xa2"
                 "\x82\xc1\x82\xcf\x82\xa2\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xdc\x82\xb9\x82\xf1"
                 "\x82\xa9\x81\x48\r\n");
        // The settings in memory stay loaded and usable; the result tells of the failed write
        // alone.
        return -1;
    }
    return 0;
}

int saveConfig()
{
    if (writeConfigFile(configPath().c_str(), &g_mother.config) != 0) {
        // "ファイルが書き出せません %s\r\n"
        logError("\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8f\x91\x82\xab\x8f\x6f\x82\xb9\x82\xdc"
                 "\x82\xb9\x82\xf1 %s\r\n",
                 "vemo.cfg");
        return -1;
    }
    return 0;
}
