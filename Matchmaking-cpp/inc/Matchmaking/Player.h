#pragma once
// A player of the room the client is in, and the local player, whose name
// the application may change. Both cache the well-known properties that
// responses and events carry and keep the string-keyed ones as custom
// properties.

#include "Common/Hashtable.h"
#include "Matchmaking/Options.h"

namespace Corvane::Matchmaking {

class Client;
class MutableRoom;

class Player : public Common::ToString {
public:
    Player(int number, const Common::Hashtable& properties, MutableRoom* room);
    Player(const Player& other);
    Player& operator=(const Player& other) { return assign(other); }
    ~Player() override;

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;
    virtual Common::JString& toString(Common::JString& out, bool withTypes,
                                      bool withCustomProperties) const;
    virtual Player& assign(const Player& other);
    virtual bool isMutable() const { return false; }

protected:
    // Copies number, name, user id, custom properties and room (the
    // inactive flag stays).
    virtual Player& assignFrom(const Player& other);

public:
    virtual void setRoom(MutableRoom* room) { mRoom = room; }
    virtual void setIsInactive(bool inactive) { mIsInactive = inactive; }
    // Takes the well-known keys that hold well-typed values, and merges the
    // string-keyed entries into the custom properties (a null value deletes one).
    virtual void cacheProperties(const Common::Hashtable& properties);
    virtual Common::JString& toStringDetails(Common::JString& out, bool withTypes,
                                             bool withCustomProperties) const;

    int getNumber() const { return mNumber; }
    const Common::JString& getName() const { return mName; }
    const Common::JString& getUserID() const { return mUserID; }
    const Common::Hashtable& getCustomProperties() const { return mCustomProperties; }
    bool getIsInactive() const { return mIsInactive; }
    MutableRoom* getRoom() const { return mRoom; }
    bool isMasterClient() const;

protected:
    int mNumber;
    Common::JString mName;
    Common::JString mUserID;
    Common::Hashtable mCustomProperties;
    MutableRoom* mRoom;
    bool mIsInactive;
};

class MutablePlayer : public Player {
public:
    MutablePlayer(int number, const Common::Hashtable& properties, MutableRoom* room,
                  Client* client);
    MutablePlayer(const MutablePlayer& other);
    MutablePlayer& operator=(const MutablePlayer& other)
    {
        assign(other);
        return *this;
    }
    ~MutablePlayer() override;

    bool isMutable() const override { return true; }
    using Player::assign;
    virtual MutablePlayer& assign(const MutablePlayer& other);

    // Stores the name and asks the client to publish it as property 255;
    // the current name again sends nothing.
    void setName(const Common::JString& name, const WebFlags& webFlags = WebFlags());

    Client* getClient() const { return mClient; }

protected:
    // The Player copy, plus the client when other is mutable.
    Player& assignFrom(const Player& other) override;

private:
    Client* mClient;
};

} // namespace Corvane::Matchmaking
