#include "game/standin/standin_front.h"

OptionTaskInf* g_optionTaskInf = nullptr;
KeyConfigTaskInf* g_keyConfigTaskInf = nullptr;
HelpInf* g_helpInf = nullptr;
NoticeInf* g_noticeInf = nullptr;
int32_t g_standinOptionOpens = 0, g_standinKeyConfigOpens = 0, g_standinHelpOpens = 0,
        g_standinNoticeOpens = 0;

OptionTaskInf* OptionTaskInf::create(const Vec3Inf&)
{
    ++g_standinOptionOpens;
    return nullptr;
}

KeyConfigTaskInf* KeyConfigTaskInf::create(const Vec3Inf&)
{
    ++g_standinKeyConfigOpens;
    return nullptr;
}

HelpInf* HelpInf::create()
{
    ++g_standinHelpOpens;
    return new HelpInf();
}

NoticeInf* NoticeInf::create(int notice)
{
    ++g_standinNoticeOpens;
    NoticeInf* n = new NoticeInf();
    n->notice = notice;
    return n;
}
