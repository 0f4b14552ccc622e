/*
 * Stores the arguments of each call in a public vector, in call order, and sends nothing; a
 * property change always returns true, and of webFlags only the flags byte is kept.
 */
#include "standin_client.h"

namespace Corvane::Matchmaking {

Client::~Client() = default;

bool Client::opSetPropertiesOfPlayer(int playerNr, const Common::Hashtable& properties,
                                     const Common::Hashtable& expectedProperties,
                                     const WebFlags& webFlags)
{
    propertiesOfPlayer.push_back({playerNr, properties, expectedProperties, webFlags.getFlags()});
    return true;
}

void Client::onMasterClientChanged(int id, int oldID)
{
    masterClientChanges.push_back({id, oldID});
}

} // namespace Corvane::Matchmaking
