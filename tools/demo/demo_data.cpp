/*
 * Gathers the demo data of every subsystem into one archive and writes it to a folder.
 * writeDemoData fills an ArchiveWriter through addDemoMembers, then writes the archive and,
 * separately, the music file beside it.
 */
#include "demo/demo_data.h"

#include "writers/archive_writer.h"
#include "demo/demo_ability.h"
#include "demo/demo_aura.h"
#include "demo/demo_ending.h"
#include "demo/demo_enemies.h"
#include "demo/demo_front.h"
#include "demo/demo_ghost.h"
#include "demo/demo_loading.h"
#include "demo/demo_trophy.h"
#include "demo/demo_msg.h"
#include "demo/demo_pages.h"
#include "demo/demo_network.h"
#include "demo/demo_players.h"
#include "demo/demo_screen.h"
#include "demo/demo_scripts.h"
#include "demo/demo_shots.h"
#include "demo/demo_sound.h"
#include "demo/demo_sprtscene.h"
#include "demo/demo_stages.h"
#include "demo/demo_text.h"
#include "demo/demo_title.h"

// A group reaches the archive only through its call here, so a new demo module needs both its
// include and a line in this list.
void addDemoMembers(ArchiveWriter& archive)
{
    // The data version file that the supervisor looks for at start-up.
    archive.add("vemo_100a.ver", std::string("vemo data 1.00a\r\n"));
    addDemoSoundMembers(archive);
    addDemoLoadingMembers(archive);
    addDemoTrophyMembers(archive);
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
    addDemoEndingMembers(archive);
    addDemoAuraMembers(archive);
    addDemoGhostMembers(archive);
    addDemoAbilityMembers(archive);
    addDemoTitleMembers(archive);
    addDemoPageMembers(archive);
    addDemoNetworkMembers(archive);
}

bool writeDemoData(const std::string& folder)
{
    ArchiveWriter archive;
    addDemoMembers(archive);
    std::string dir = folder;
    // "out" becomes "out\", while "out/" stays as it is. An empty folder stays empty, which leaves
    // the bare file names relative to the current directory.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') {
        dir += '\\';
    }
    // The music file is attempted only once the archive has been written; if the music then fails,
    // the result is false although vemo.dat was written.
    return archive.write(dir + "vemo.dat") && writeDemoMusicFile(dir + "xqbgm.dat");
}
