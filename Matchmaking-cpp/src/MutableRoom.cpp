/*
 * Maintains the client's record of a room: its properties, its player list and its master client.
 * Players other than the local one are allocated and freed here, while the local player belongs to
 * the client and is only pointed at. Property tables pass through cacheProperties, which reads the
 * keys of this class and then hands the table to Room. A changed master client is reported to the
 * client through setMasterClientID.
 */
#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Player.h"
#include "Matchmaking/Properties.h"
#include "Matchmaking/Room.h"
#include "Text.h"
#include "Matchmaking/Client.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::Object;
namespace MM = Common::MemoryManagement;
namespace Key = Internal::RoomProperty;

// mClient and mMasterClientID must be set before the body runs, because a non-zero master id in
// the properties calls the client from within this constructor. An expected-users entry in the
// table replaces the constructor argument.
MutableRoom::MutableRoom(const JString& name, const Hashtable& properties, Client* client,
                         const Names& propsListedInLobby, int playerTtl, int emptyRoomTtl,
                         bool suppressRoomEvents, const Names* plugins, bool publishUserID,
                         const Names& expectedUsers)
    : Room(name, properties), mClient(client), mIsVisible(true), mPlayers(0, 1), mMasterClientID(0),
      mPropsListedInLobby(propsListedInLobby), mLocalPlayerNumber(-1), mPlayerTtl(playerTtl),
      mEmptyRoomTtl(emptyRoomTtl), mSuppressRoomEvents(suppressRoomEvents),
      mPlugins(RoomOptions::copyNames(plugins)), mPublishUserID(publishUserID),
      mExpectedUsers(expectedUsers)
{
    // The Room part cached the room keys; now the keys only this room reads.
    cacheProperties(properties);
}

MutableRoom::~MutableRoom()
{
    destroyNonLocalPlayers();
}

// The pointer to the local player is cleared after the loop, so isLocal still runs with it in
// place.
void MutableRoom::destroyNonLocalPlayers()
{
    for (unsigned i = 0; i < mPlayers.getSize(); ++i)
        if (!isLocal(mPlayers[i]))
            destroyPlayer(mPlayers[i]);
    mPlayers.removeAllElements();
    mLocalPlayer = nullptr;
}

Room& MutableRoom::assignFrom(const Room& other)
{
    // Without this check, assigning a room to itself would free the very players it is about to
    // copy.
    if (&other == this)
        return *this;
    Room::assignFrom(other);
    // A plain Room has only the shared part, so players and other members stay as they are. The
    // check also makes the cast below valid.
    if (!other.isMutable())
        return *this;
    const MutableRoom& from = static_cast<const MutableRoom&>(other);
    mClient = from.mClient;
    mIsVisible = from.mIsVisible;
    // The players this room held are not part of the copy: free them (the
    // local one belongs to the client).
    destroyNonLocalPlayers();
    for (unsigned i = 0; i < from.mPlayers.getSize(); ++i) {
        Player* source = from.mPlayers[i];
        // Other players are cloned so that each room frees its own. The local player is shared,
        // because the client owns the single object.
        Player* player = from.isLocal(source) ? source : MM::allocateObject<Player>(*source);
        if (!player)
            continue;
        // Makes each player point at this room. The shared local player thereby moves over from
        // the source room.
        player->setRoom(this);
        mPlayers.addElement(player);
    }
    mLocalPlayer = from.mLocalPlayer;
    // Copied directly and not through setMasterClientID, so an assignment triggers no callback.
    mMasterClientID = from.mMasterClientID;
    mPropsListedInLobby = from.mPropsListedInLobby;
    mLocalPlayerNumber = from.mLocalPlayerNumber;
    mPlayerTtl = from.mPlayerTtl;
    mEmptyRoomTtl = from.mEmptyRoomTtl;
    mSuppressRoomEvents = from.mSuppressRoomEvents;
    mPlugins.reset(RoomOptions::copyNames(from.getPlugins()));
    mPublishUserID = from.mPublishUserID;
    mExpectedUsers = from.mExpectedUsers;
    return *this;
}

MutableRoom& MutableRoom::assign(const MutableRoom& other)
{
    assignFrom(other);
    return *this;
}

// Keys missing from the table leave their members unchanged, so partial updates work.
void MutableRoom::cacheProperties(const Hashtable& properties)
{
    if (const Object* value = Internal::findByteKey(properties, Key::IS_VISIBLE))
        mIsVisible = Internal::readBool(*value);
    if (const Object* value = Internal::findByteKey(properties, Key::EXPECTED_USERS))
        mExpectedUsers = Internal::readStrings(*value);
    if (const Object* value = Internal::findByteKey(properties, Key::MASTER_CLIENT_ID))
        setMasterClientID(Internal::readInt(*value));
    if (const Object* value = Internal::findByteKey(properties, Key::PROPS_LISTED_IN_LOBBY))
        mPropsListedInLobby = Internal::readStrings(*value);
    Room::cacheProperties(properties);
}

JString& MutableRoom::toString(JString& out, bool withTypes, bool withCustomProperties,
                               bool withPlayers) const
{
    out += mName;
    out += L"={";
    toStringDetails(out, withTypes, withCustomProperties, withPlayers);
    return out += L"}";
}

JString& MutableRoom::toStringDetails(JString& out, bool withTypes, bool withCustomProperties,
                                      bool withPlayers) const
{
    Internal::appendNumber(out, L"masterClient: ", mMasterClientID);
    out += L" ";
    // Both flags are off because the custom properties are printed further down, and would
    // otherwise appear twice.
    Room::toStringDetails(out, false, false);
    Internal::appendBool(out, L" visible: ", mIsVisible);
    out += L" expectedUsers: ";
    mExpectedUsers.toString(out);
    if (mPropsListedInLobby.getSize()) {
        out += L" propsListedInLobby: ";
        mPropsListedInLobby.toString(out, withTypes);
    }
    if (withCustomProperties && mCustomProperties.getSize()) {
        out += L" props: ";
        mCustomProperties.toString(out, withTypes);
    }
    if (withPlayers && mPlayers.getSize()) {
        out += L" players: ";
        for (unsigned i = 0; i < mPlayers.getSize(); ++i) {
            if (i)
                out += L", ";
            mPlayers[i]->toString(out, withTypes, withCustomProperties);
        }
    }
    return out;
}

// The method is const but a player needs a changeable pointer to its room, hence the cast.
Player* MutableRoom::createPlayer(int number, const Hashtable& properties) const
{
    return MM::allocateObject<Player>(number, properties, const_cast<MutableRoom*>(this));
}

void MutableRoom::destroyPlayer(const Player* player) const
{
    MM::destroyAndDeallocate(player);
}

Player* MutableRoom::findPlayer(int number) const
{
    for (unsigned i = 0; i < mPlayers.getSize(); ++i)
        if (mPlayers[i]->getNumber() == number)
            return mPlayers[i];
    return nullptr;
}

// Takes no ownership. The number is copied now, so the player must already have its room number.
void MutableRoom::addLocalPlayer(Player* player)
{
    if (!player)
        return;
    mLocalPlayerNumber = player->getNumber();
    mLocalPlayer = player;
    mPlayers.addElement(player);
}

// Does not look for an existing entry; addOrRejoinPlayer does that first.
void MutableRoom::addPlayer(int number, const Hashtable& properties)
{
    if (Player* player = createPlayer(number, properties))
        mPlayers.addElement(player);
}

// A returning player keeps the same object, so pointers to it stay valid. If 4 is listed as
// inactive it is reactivated and updated; if absent, it is appended.
void MutableRoom::addOrRejoinPlayer(int number, const Hashtable& properties)
{
    if (findPlayer(number)) {
        setPlayerIsInactive(number, false);
        cachePlayerProperties(number, properties);
    } else {
        addPlayer(number, properties);
    }
}

void MutableRoom::cachePlayerProperties(int number, const Hashtable& properties)
{
    for (unsigned i = 0; i < mPlayers.getSize(); ++i)
        if (mPlayers[i]->getNumber() == number)
            mPlayers[i]->cacheProperties(properties);
}

bool MutableRoom::setPlayerIsInactive(int number, bool inactive)
{
    Player* player = findPlayer(number);
    if (player)
        player->setIsInactive(inactive);
    return player != nullptr;
}

bool MutableRoom::removePlayer(int number)
{
    bool removed = false;
    // Runs backwards so that a removal shifts only entries already visited. With three players the
    // indexes are 2, 1, 0; counting i down to 1 also keeps the unsigned value from wrapping.
    for (unsigned i = mPlayers.getSize(); i > 0; --i) {
        Player* player = mPlayers[i - 1];
        if (player->getNumber() != number)
            continue;
        // The local player leaves the list, but the client still owns it.
        if (isLocal(player))
            mLocalPlayer = nullptr;
        else
            destroyPlayer(player);
        mPlayers.removeElementAt(i - 1);
        removed = true;
    }
    return removed;
}

void MutableRoom::removeAllPlayers()
{
    destroyNonLocalPlayers();
}

// Returns whether the id changed. Going from 1 to 3 calls the client with (3, 1) and returns true;
// setting 3 again returns false with no call.
bool MutableRoom::setMasterClientID(int id)
{
    if (id == mMasterClientID)
        return false;
    const int previous = mMasterClientID;
    // Stored before the callback, so a handler that reads the room already sees the new master.
    mMasterClientID = id;
    if (mClient)
        mClient->onMasterClientChanged(id, previous);
    return true;
}

} // namespace Corvane::Matchmaking
