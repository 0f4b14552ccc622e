/*
 * Creates and frees player and room objects through the Common memory functions. Objects from
 * create must go back to the destroy of the same kind of factory and not to plain delete, so that
 * allocation and release match.
 */
#include "Matchmaking/Internal/Factories.h"

namespace Corvane::Matchmaking::Internal {

namespace MM = Common::MemoryManagement;

MutablePlayerFactory::~MutablePlayerFactory() = default;

// The room may be null, as it is when the client creates its local player before any room exists.
MutablePlayer* MutablePlayerFactory::create(int number, const Common::Hashtable& properties,
                                            MutableRoom* room, Client* client)
{
    return MM::allocateObject<MutablePlayer>(number, properties, room, client);
}

void MutablePlayerFactory::destroy(const MutablePlayer* player)
{
    MM::destroyAndDeallocate(player);
}

MutableRoomFactory::~MutableRoomFactory() = default;

// plugins may be null. The new room makes its own copy of the names, so the caller keeps its list.
MutableRoom* MutableRoomFactory::create(const Common::JString& name,
                                        const Common::Hashtable& properties, Client* client,
                                        const Names& propsListedInLobby, int playerTtl,
                                        int emptyRoomTtl, bool suppressRoomEvents,
                                        const Names* plugins, bool publishUserID,
                                        const Names& expectedUsers)
{
    return MM::allocateObject<MutableRoom>(name, properties, client, propsListedInLobby, playerTtl,
                                           emptyRoomTtl, suppressRoomEvents, plugins, publishUserID,
                                           expectedUsers);
}

void MutableRoomFactory::destroy(const MutableRoom* room)
{
    MM::destroyAndDeallocate(room);
}

} // namespace Corvane::Matchmaking::Internal
