#pragma once
// Rooms: an entry of the lobby's room list, and the room the client is in
// with its players. Both cache the well-known room properties and keep the
// string-keyed ones as custom properties.

#include "Common/Hashtable.h"
#include "Common/JVector.h"
#include "Common/SmartPointer.h"

namespace Corvane::Matchmaking {

class Client;
class Player;

class Room : public Common::ToString {
public:
    Room(const Common::JString& name, const Common::Hashtable& properties);
    Room(const Room& other);
    Room& operator=(const Room& other) { return assign(other); }
    ~Room() override;

    // A Room from the library allocator (ends with destroyAndDeallocate).
    static Room* create(const Common::JString& name, const Common::Hashtable& properties);

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;
    virtual Common::JString& toString(Common::JString& out, bool withTypes,
                                      bool withCustomProperties) const;
    virtual Room& assign(const Room& other);
    virtual Common::nByte getPlayerCount() const { return mPlayerCount; }
    virtual bool isMutable() const { return false; }

protected:
    virtual Room& assignFrom(const Room& other);

public:
    virtual void cacheProperties(const Common::Hashtable& properties);
    virtual Common::JString& toStringDetails(Common::JString& out, bool withTypes,
                                             bool withCustomProperties) const;

    const Common::JString& getName() const { return mName; }
    Common::nByte getMaxPlayers() const { return mMaxPlayers; }
    bool getIsOpen() const { return mIsOpen; }
    Common::nByte getDirectMode() const { return mDirectMode; }
    const Common::Hashtable& getCustomProperties() const { return mCustomProperties; }

protected:
    Common::JString mName;
    Common::nByte mPlayerCount;
    Common::nByte mMaxPlayers;
    bool mIsOpen;
    Common::nByte mDirectMode;
    Common::Hashtable mCustomProperties;
};

class MutableRoom : public Room {
public:
    typedef Common::JVector<Common::JString> Names;

    MutableRoom(const Common::JString& name, const Common::Hashtable& properties, Client* client,
                const Names& propsListedInLobby = Names(), int playerTtl = 0, int emptyRoomTtl = 0,
                bool suppressRoomEvents = false, const Names* plugins = nullptr,
                bool publishUserID = false, const Names& expectedUsers = Names());
    MutableRoom(const MutableRoom&) = delete;
    MutableRoom& operator=(const MutableRoom& other)
    {
        assign(other);
        return *this;
    }
    // Destroys every player but the local one, which the client owns.
    ~MutableRoom() override;

    Common::nByte getPlayerCount() const override { return Common::nByte(mPlayers.getSize()); }
    bool isMutable() const override { return true; }

protected:
    Room& assignFrom(const Room& other) override;

public:
    void cacheProperties(const Common::Hashtable& properties) override;

    using Room::toString;
    using Room::toStringDetails;
    virtual Common::JString& toString(Common::JString& out, bool withTypes,
                                      bool withCustomProperties, bool withPlayers) const;
    using Room::assign;
    virtual MutableRoom& assign(const MutableRoom& other);
    virtual Common::JString& toStringDetails(Common::JString& out, bool withTypes,
                                             bool withCustomProperties, bool withPlayers) const;

protected:
    virtual Player* createPlayer(int number, const Common::Hashtable& properties) const;
    virtual void destroyPlayer(const Player* player) const;

public:
    const Common::JVector<Player*>& getPlayers() const { return mPlayers; }
    // The first player with that number, or null.
    Player* findPlayer(int number) const;
    // The client's own player: listed, but never destroyed by the room.
    void addLocalPlayer(Player* player);
    void addPlayer(int number, const Common::Hashtable& properties);
    // A known number comes back active with its properties merged.
    void addOrRejoinPlayer(int number, const Common::Hashtable& properties);
    void cachePlayerProperties(int number, const Common::Hashtable& properties);
    bool setPlayerIsInactive(int number, bool inactive);
    // Removes every entry of that number; false when there was none.
    bool removePlayer(int number);
    void removeAllPlayers();
    // Tells the client when the master client really changes.
    bool setMasterClientID(int id);

    Client* getClient() const { return mClient; }
    int getMasterClientID() const { return mMasterClientID; }
    bool getIsVisible() const { return mIsVisible; }
    const Names& getPropsListedInLobby() const { return mPropsListedInLobby; }
    int getLocalPlayerNumber() const { return mLocalPlayerNumber; }
    int getPlayerTtl() const { return mPlayerTtl; }
    int getEmptyRoomTtl() const { return mEmptyRoomTtl; }
    bool getSuppressRoomEvents() const { return mSuppressRoomEvents; }
    // Null when the room holds no plugin list.
    const Names* getPlugins() const { return mPlugins.get(); }
    bool getPublishUserID() const { return mPublishUserID; }
    const Names& getExpectedUsers() const { return mExpectedUsers; }

private:
    bool isLocal(const Player* player) const { return player && player == mLocalPlayer; }
    void destroyNonLocalPlayers();
    void changeMasterClient(int id);

    Client* mClient;
    bool mIsVisible;
    Common::JVector<Player*> mPlayers;
    int mMasterClientID;
    Names mPropsListedInLobby;
    int mLocalPlayerNumber;
    int mPlayerTtl;
    int mEmptyRoomTtl;
    bool mSuppressRoomEvents;
    Common::Helpers::UniquePointer<Names> mPlugins;
    bool mPublishUserID;
    Names mExpectedUsers;
    // The entry added as the local player; the client owns it.
    Player* mLocalPlayer = nullptr;
};

} // namespace Corvane::Matchmaking
