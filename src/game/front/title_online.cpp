// The online versus page. Until online play can be set up from the title,
// the page refuses and the main menu comes back on its entry.
#include "game/front/title.h"

#include "core/sound.h"

void TitleInf::updateOnlineVs()
{
    g_soundCtrl.playSE(16, 0);
    mainCursor.pop();
    setState(kTitleMainMenu);
    mainCursor.setCursor(kMenuOnline);
}
