#include "core/mother.h"

#include <cstring>

MotherInf g_mother;

MotherInf::MotherInf()
    : hInstance(nullptr), hwnd(nullptr), d3d(nullptr),
      device(nullptr), savedWindowRect{}, presentParams{}, desktopMode{}, surfaces{}, views{},
      currentView(nullptr), currentSide(0), fogCache(0), zWriteCache(0), runWord(0),
      runFlags(kRunCtor80 | kRunCtor400), noVsync(0), transitionSprt(0), currentScene(-2),
      nextScene(0), previousScene(0), newRun(0), textAnm(nullptr), startTime(0),
      versionData(nullptr), versionSize(0), loadingInf(nullptr), clearColor(0xff000000),
      calcNode(nullptr)
{
}
