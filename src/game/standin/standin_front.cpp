#include "game/standin/standin_front.h"

#include "game/standin/standin_score.h"

OptionTaskInf* g_optionTaskInf = nullptr;
KeyConfigTaskInf* g_keyConfigTaskInf = nullptr;
HelpInf* g_helpInf = nullptr;
NoticeInf* g_noticeInf = nullptr;
int32_t g_standinOptionOpens = 0, g_standinKeyConfigOpens = 0, g_standinHelpOpens = 0,
        g_standinNoticeOpens = 0;
int32_t g_standinCardMenusMade = 0, g_standinCardMenusDeleted = 0;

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

int AbilityMenuInf::init(const Vec3Inf& p, int m)
{
    ++g_standinCardMenusMade;
    pos = p;
    mode = m;
    calls.push_back({'i', m});
    return 0;
}

void AbilityMenuInf::setCharacter(int c)
{
    character = c;
    calls.push_back({'c', c});
}

void AbilityMenuInf::setActive(int on)
{
    active = on;
    calls.push_back({'a', on});
}

void AbilityMenuInf::setPad(PadStateInf* p)
{
    pad = p;
    calls.push_back({'p', 0});
}

namespace {
bool inRange(int c)
{
    return c >= 0 && c < ScoreInf::kCharacters;
}
} // namespace

bool isStoryCharaUnlocked(int c)
{
    if (c == 0)
        return true;
    return g_scoreInf && inRange(c) && g_scoreInf->storyUnlocked[c] != 0;
}

bool isVsCharaUnlocked(int c)
{
    if (c >= 0 && c < 10)
        return true;
    return g_scoreInf && inRange(c) && (g_scoreInf->vsUnlocked[c] || g_scoreInf->allVsUnlocked);
}

bool isAllStoryCleared()
{
    if (!g_scoreInf)
        return false;
    for (int c = 0; c < 19; ++c)
        if (!g_scoreInf->storyCleared[c])
            return false;
    return true;
}

int storyClearOf(int c)
{
    return g_scoreInf && inRange(c) ? g_scoreInf->storyCleared[c] : 0;
}

void setCardMenuCursor(int, int) {}

int takeUnlockNotice()
{
    if (!g_scoreInf || g_scoreInf->noticeQueue.empty())
        return -1;
    const int n = g_scoreInf->noticeQueue.back();
    g_scoreInf->noticeQueue.pop_back();
    return n;
}
