/*
 * Keeps scores, play counts and unlocks in memory; load() and saveScoreFiles() only count their
 * calls. Character, difficulty and similar indexes pass through bound(), so an out-of-range value
 * lands on the nearest entry instead of outside the array.
 */
#include "game/standin/standin_score.h"

ScoreInf* g_scoreInf = nullptr;

namespace {
int bound(int v, int n)
{
    // With n = 5, -1 becomes 0 and 7 becomes 4; n has to be at least 1.
    return v < 0 ? 0 : (v >= n ? n - 1 : v);
}
} // namespace

int ScoreInf::load()
{
    ++loads;
    return 0;
}

void ScoreInf::markReached(int c, int d, int w)
{
    reached[bound(c, kCharacters)][bound(d, kDifficulties)][bound(w, kWorlds)] = 1;
}

bool ScoreInf::isReached(int c, int d, int w) const
{
    return reached[bound(c, kCharacters)][bound(d, kDifficulties)][bound(w, kWorlds)] != 0;
}

uint64_t& ScoreInf::hiScore(int c, int d)
{
    return hiScores[bound(c, kCharacters)][bound(d, kDifficulties)];
}

int32_t& ScoreInf::hiScoreContinues(int c, int d)
{
    return hiContinues[bound(c, kCharacters)][bound(d, kDifficulties)];
}

void ScoreInf::countPlay(int c)
{
    uint32_t& n = playCount[bound(c, kCharacters)];
    // The count stops at the cap instead of growing until it wraps to 0.
    if (n < kPlayCountCap)
        ++n;
}

void ScoreInf::addPlayTime(int c, uint64_t hundredths)
{
    totalPlayTime += hundredths;
    characterPlayTime[bound(c, kCharacters)] += hundredths;
}

void ScoreInf::markMusicHeard(int entry)
{
    musicHeard[bound(entry, 32)] = 1;
}

int saveScoreFiles()
{
    if (g_scoreInf)
        ++g_scoreInf->saves;
    return 0;
}

void ScoreInf::unlockVsChara(int n)
{
    calls.push_back({'v', n});
    vsUnlocked[bound(n, kCharacters)] = 1;
}

bool ScoreInf::isVsSelectable(int c) const
{
    return vsUnlocked[bound(c, kCharacters)] != 0;
}

void unlockStoryChara(int n)
{
    if (!g_scoreInf)
        return;
    g_scoreInf->calls.push_back({'s', n});
    g_scoreInf->storyUnlocked[bound(n, ScoreInf::kCharacters)] = 1;
}

void queueUnlockNotice(int n)
{
    if (!g_scoreInf)
        return;
    ScoreInf& s = *g_scoreInf;
    s.calls.push_back({'n', n});
    uint8_t& booked = s.noticeBooked[bound(n, ScoreInf::kNotices)];
    // A repeated notice is still logged in calls above, but it enters the queue only the first
    // time.
    if (booked)
        return;
    booked = 1;
    s.noticeQueue.push_back(n);
}
