#include "demo_data.h"

#include "archive_writer.h"
#include "demo_ability.h"
#include "demo_aura.h"
#include "demo_enemies.h"
#include "demo_front.h"
#include "demo_ghost.h"
#include "demo_loading.h"
#include "demo_msg.h"
#include "demo_players.h"
#include "demo_screen.h"
#include "demo_scripts.h"
#include "demo_shots.h"
#include "demo_sound.h"
#include "demo_sprtscene.h"
#include "demo_stages.h"
#include "demo_text.h"

void addDemoMembers(ArchiveWriter& archive)
{
    // The data version file that the supervisor looks for at start-up.
    archive.add("vemo_100a.ver", std::string("vemo data 1.00a\r\n"));
    addDemoSoundMembers(archive);
    addDemoLoadingMembers(archive);
    addDemoScreenMembers(archive);
    addDemoTextMembers(archive);
    addDemoSceneMembers(archive);
    addDemoScriptMembers(archive);
    addDemoEnemyMembers(archive);
    addDemoShotMembers(archive);
    addDemoStageMembers(archive);
    addDemoPlayerMembers(archive);
    addDemoFrontMembers(archive);
    addDemoMsgMembers(archive);
    addDemoAuraMembers(archive);
    addDemoGhostMembers(archive);
    addDemoAbilityMembers(archive);
}

bool writeDemoData(const std::string& folder)
{
    ArchiveWriter archive;
    addDemoMembers(archive);
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') {
        dir += '\\';
    }
    return archive.write(dir + "vemo.dat") && writeDemoMusicFile(dir + "xqbgm.dat");
}
