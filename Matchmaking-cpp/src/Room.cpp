/*
 * Holds what the client knows about one room: its name, a few built-in values and the custom
 * properties. Both constructors set defaults first and then fill them in, one through
 * cacheProperties from a property table, the other through assign from another room. Further calls
 * of cacheProperties merge changes into the present values, and the toString forms render the
 * result.
 */
#include "Matchmaking/Room.h"

#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"
#include "Text.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::Object;
namespace Key = Internal::RoomProperty;

Room::Room(const JString& name, const Hashtable& properties)
    : mName(name), mPlayerCount(0), mMaxPlayers(0), mIsOpen(true), mDirectMode(0)
{
    cacheProperties(properties);
}

Room::Room(const Room& other)
    : ToString(), mPlayerCount(0), mMaxPlayers(0), mIsOpen(true), mDirectMode(0)
{
    assign(other);
}

Room::~Room() = default;

Room* Room::create(const JString& name, const Hashtable& properties)
{
    return Common::MemoryManagement::allocateObject<Room>(name, properties);
}

JString& Room::toString(JString& out, bool withTypes) const
{
    return toString(out, withTypes, false);
}

JString& Room::toString(JString& out, bool withTypes, bool withCustomProperties) const
{
    out += mName;
    out += L"={";
    toStringDetails(out, withTypes, withCustomProperties);
    return out += L"}";
}

Room& Room::assign(const Room& other)
{
    return assignFrom(other);
}

Room& Room::assignFrom(const Room& other)
{
    mName = other.mName;
    mPlayerCount = other.mPlayerCount;
    mMaxPlayers = other.mMaxPlayers;
    mIsOpen = other.mIsOpen;
    mDirectMode = other.mDirectMode;
    mCustomProperties = other.mCustomProperties;
    return *this;
}

void Room::cacheProperties(const Hashtable& properties)
{
    // A built-in value changes only when its byte key is present, so a partial update leaves the
    // others as they were.
    if (const Object* value = Internal::findByteKey(properties, Key::MAX_PLAYERS))
        mMaxPlayers = Internal::readByte(*value);
    if (const Object* value = Internal::findByteKey(properties, Key::IS_OPEN))
        mIsOpen = Internal::readBool(*value);
    if (const Object* value = Internal::findByteKey(properties, Key::PLAYER_COUNT))
        mPlayerCount = Internal::readByte(*value);
    if (const Object* value = Internal::findByteKey(properties, Key::DIRECT_MODE))
        mDirectMode = Internal::readByte(*value);
    mCustomProperties.putAll(keepStringKeys(properties));
    // Must come after the merge: a null value is how an update deletes a property. Merging {b:
    // null} into {a: 1, b: 2} leaves {a: 1}.
    mCustomProperties = dropNullValues(mCustomProperties);
}

JString& Room::toStringDetails(JString& out, bool withTypes, bool withCustomProperties) const
{
    // For a room "r" with 2 of 4 players, toString gives: r={r pl: 2 max: 4 open: true direct: 0}.
    out += mName;
    Internal::appendNumber(out, L" pl: ", mPlayerCount);
    Internal::appendNumber(out, L" max: ", mMaxPlayers);
    Internal::appendBool(out, L" open: ", mIsOpen);
    Internal::appendNumber(out, L" direct: ", mDirectMode);
    if (withCustomProperties && mCustomProperties.getSize()) {
        out += L" props:";
        mCustomProperties.toString(out, withTypes);
    }
    return out;
}

} // namespace Corvane::Matchmaking
