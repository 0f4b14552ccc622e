// Stand-ins for the title's music room and achievement list: each page
// closes at once and the main menu comes back on its entry.
#include "game/front/title.h"

namespace {
void backToMenu(TitleInf& t)
{
    t.mainCursor.pop();
    t.setState(kTitleMainMenu);
    t.logo[0].setInterrupt(2);
    t.logo[1].setInterrupt(2);
}
} // namespace

void TitleInf::updateMusicRoom()
{
    backToMenu(*this);
}

void TitleInf::updateAchievementList()
{
    backToMenu(*this);
}
