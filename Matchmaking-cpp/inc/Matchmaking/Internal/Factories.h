#pragma once
// How the client makes and ends its local player and its current room, both
// from the library allocator.

#include "Matchmaking/Player.h"
#include "Matchmaking/Room.h"

namespace Corvane::Matchmaking::Internal {

class MutablePlayerFactory {
public:
    virtual ~MutablePlayerFactory();
    virtual MutablePlayer* create(int number, const Common::Hashtable& properties,
                                  MutableRoom* room, Client* client);
    // Nothing for null.
    virtual void destroy(const MutablePlayer* player);
};

class MutableRoomFactory {
public:
    typedef MutableRoom::Names Names;

    virtual ~MutableRoomFactory();
    virtual MutableRoom* create(const Common::JString& name, const Common::Hashtable& properties,
                                Client* client, const Names& propsListedInLobby, int playerTtl,
                                int emptyRoomTtl, bool suppressRoomEvents, const Names* plugins,
                                bool publishUserID, const Names& expectedUsers);
    // Nothing for null.
    virtual void destroy(const MutableRoom* room);
};

} // namespace Corvane::Matchmaking::Internal
