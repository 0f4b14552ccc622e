/*
 * Keeps what is known of a player and lets a MutablePlayer pass a change of name on to its client.
 * Received properties go through cacheProperties, which reads the well-known byte keys into fields
 * and merges the string keys into a table. Copying goes through assign and assignFrom, where
 * MutablePlayer adds its client to what Player copies, so copies share the same room and client.
 */
#include "Matchmaking/Player.h"

#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"
#include "Matchmaking/Room.h"
#include "Text.h"
#include "Matchmaking/Client.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
namespace Key = Internal::PlayerProperty;

Player::Player(int number, const Hashtable& properties, MutableRoom* room)
    : mNumber(number), mRoom(room), mIsInactive(false)
{
    cacheProperties(properties);
}

Player::Player(const Player& other) : ToString(), mNumber(0), mRoom(nullptr), mIsInactive(false)
{
    // A MutablePlayer copied as a Player is still only a Player here.
    assign(other);
}

Player::~Player() = default;

JString& Player::toString(JString& out, bool withTypes) const
{
    return toString(out, withTypes, false);
}

JString& Player::toString(JString& out, bool withTypes, bool withCustomProperties) const
{
    Internal::appendNumber(out, mNumber);
    out += L"={";
    toStringDetails(out, withTypes, withCustomProperties);
    return out += L"}";
}

Player& Player::assign(const Player& other)
{
    return assignFrom(other);
}

Player& Player::assignFrom(const Player& other)
{
    mNumber = other.mNumber;
    mName = other.mName;
    mUserID = other.mUserID;
    mCustomProperties = other.mCustomProperties;
    mRoom = other.mRoom;
    return *this;
}

// Takes partial updates: a byte key that is missing leaves its field as it was.
void Player::cacheProperties(const Hashtable& properties)
{
    if (const Common::Object* name = Internal::findByteKey(properties, Key::PLAYER_NAME))
        mName = Internal::readString(*name);
    if (const Common::Object* inactive = Internal::findByteKey(properties, Key::IS_INACTIVE))
        mIsInactive = Internal::readBool(*inactive);
    if (const Common::Object* userID = Internal::findByteKey(properties, Key::USER_ID))
        mUserID = Internal::readString(*userID);
    // Merging must come before dropping, because a null value is what removes a key. With {a:1,
    // b:2} cached and {a:null} arriving, putAll gives {a:null, b:2} and dropNullValues leaves
    // {b:2}.
    mCustomProperties.putAll(keepStringKeys(properties));
    mCustomProperties = dropNullValues(mCustomProperties);
}

JString& Player::toStringDetails(JString& out, bool withTypes, bool withCustomProperties) const
{
    Internal::appendNumber(out, L"num: ", mNumber);
    out += L" name: ";
    out += mName;
    out += L" userID: ";
    out += mUserID;
    if (withCustomProperties && mCustomProperties.getSize()) {
        out += L" props: ";
        mCustomProperties.toString(out, withTypes);
    }
    return out;
}

// A player without a room is never the master client.
bool Player::isMasterClient() const
{
    return mRoom && mRoom->getMasterClientID() == mNumber;
}

MutablePlayer::MutablePlayer(int number, const Hashtable& properties, MutableRoom* room,
                             Client* client)
    : Player(number, properties, room), mClient(client)
{
}

MutablePlayer::MutablePlayer(const MutablePlayer& other)
    : Player(0, Hashtable(), nullptr), mClient(nullptr)
{
    assign(other);
}

MutablePlayer::~MutablePlayer() = default;

MutablePlayer& MutablePlayer::assign(const MutablePlayer& other)
{
    assignFrom(other);
    return *this;
}

Player& MutablePlayer::assignFrom(const Player& other)
{
    Player::assignFrom(other);
    // The cast holds only for a real MutablePlayer, hence the question first. A plain Player has
    // no client to offer, so the present one stays.
    if (other.isMutable())
        mClient = static_cast<const MutablePlayer&>(other).mClient;
    return *this;
}

// The local name changes at once, before any answer from the server. Setting the same name again
// sends nothing, and without a client the change stays local.
void MutablePlayer::setName(const JString& name, const WebFlags& webFlags)
{
    if (name == mName)
        return;
    mName = name;
    if (!mClient)
        return;
    Hashtable properties;
    properties.put(Common::nByte(Key::PLAYER_NAME), name);
    mClient->opSetPropertiesOfPlayer(mNumber, properties, Hashtable(), webFlags);
}

} // namespace Corvane::Matchmaking
