#pragma once
// Stand-in for the client until its state machine exists: only the two calls
// the room and player records make, each recorded for the caller to read.

#include <vector>

#include "Matchmaking/Options.h"

namespace Corvane::Matchmaking {

class Client {
public:
    struct PropertiesOfPlayer {
        int playerNr;
        Common::Hashtable properties;
        Common::Hashtable expectedProperties;
        nByte webFlags;
    };
    struct MasterClientChange {
        int id;
        int oldID;
    };

    virtual ~Client();
    virtual bool opSetPropertiesOfPlayer(int playerNr, const Common::Hashtable& properties,
                                         const Common::Hashtable& expectedProperties,
                                         const WebFlags& webFlags);
    virtual void onMasterClientChanged(int id, int oldID);

    std::vector<PropertiesOfPlayer> propertiesOfPlayer;
    std::vector<MasterClientChange> masterClientChanges;
};

} // namespace Corvane::Matchmaking
