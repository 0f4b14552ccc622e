// Stand-ins for the title's sub-pages not built yet: options, key
// configuration, the manual and the unlock notices open and close at once.
#pragma once

#include "core/funcchain.h"
#include "core/vecmath.h"

#include <cstdint>

class OptionTaskInf : public TaskInf {
public:
    // Closes at once: no task stays, g_optionTaskInf stays clear.
    static OptionTaskInf* create(const Vec3Inf& pos);
};
class KeyConfigTaskInf : public TaskInf {
public:
    static KeyConfigTaskInf* create(const Vec3Inf& pos);
};
class HelpInf : public TaskInf {
public:
    static HelpInf* create();
    int32_t closed = 1;
    float position = 0.0f;
};
class NoticeInf : public TaskInf {
public:
    static NoticeInf* create(int notice);
    int32_t notice = 0;
    int32_t finished = 1;
};
extern OptionTaskInf* g_optionTaskInf;
extern KeyConfigTaskInf* g_keyConfigTaskInf;
extern HelpInf* g_helpInf;
extern NoticeInf* g_noticeInf;
// How often each was opened, for tests.
extern int32_t g_standinOptionOpens, g_standinKeyConfigOpens, g_standinHelpOpens,
    g_standinNoticeOpens;
