/*
 * Holds the values that callers hand over to connect, authenticate, set up rooms, raise events and
 * ask about lobbies or friends, and renders each group as text. The constructors store what they
 * get without range checks. RoomOptions makes its own copy of the plugin list behind a pointer,
 * and RaiseEventOptions turns an array and a count into a vector. Every toString appends to the
 * given string and returns it, so the texts nest: ConnectOptions writes its AuthenticationValues
 * inside its own braces, and RaiseEventOptions does the same with its WebFlags.
 */
#include "Matchmaking/Options.h"

#include "Text.h"

namespace Corvane::Matchmaking {

using Common::JString;
using Internal::appendBool;
using Internal::appendNumber;

ClientConstructOptions::ClientConstructOptions(nByte connectionProtocol, bool autoLobbyStats,
                                               nByte regionSelectionMode, bool useAlternativePorts,
                                               nByte serializationProtocol)
    : mConnectionProtocol(connectionProtocol), mAutoLobbyStats(autoLobbyStats),
      mRegionSelectionMode(regionSelectionMode), mUseAlternativePorts(useAlternativePorts),
      mSerializationProtocol(serializationProtocol)
{
}

// Adds to whatever out already holds, and the opening brace is part of the first label, so the
// order of the calls is the order of the text. The second parameter stays unnamed because only
// bytes and flags are written, and none of them takes a switch for types.
JString& ClientConstructOptions::toString(JString& out, bool) const
{
    appendNumber(out, L"{connectionProtocol=", mConnectionProtocol);
    appendBool(out, L", autoLobbyStats=", mAutoLobbyStats);
    appendNumber(out, L", regionSelectionMode=", mRegionSelectionMode);
    appendBool(out, L", useAlternativePorts=", mUseAlternativePorts);
    appendNumber(out, L", serializationProtocol=", mSerializationProtocol);
    return out += L"}";
}

AuthenticationValues::AuthenticationValues(nByte type, const JString& parameters,
                                           const Common::Object& data, const JString& secret,
                                           const JString& userID)
    : mType(type), mParameters(parameters), mData(data), mSecret(secret), mUserID(userID)
{
}

// The secret is a member but is not part of this text; keep it that way when adding fields, since
// such texts tend to end up in logs. Keys are followed by a colon and parted by spaces, unlike the
// equals signs and commas of ConnectOptions. withTypes matters only to data, the one member that
// can hold a value of varying type.
JString& AuthenticationValues::toString(JString& out, bool withTypes) const
{
    appendNumber(out, L"{type: ", mType);
    out += L" parameters: ";
    mParameters.toString(out);
    out += L" data: ";
    mData.toString(out, withTypes);
    out += L" userID: ";
    mUserID.toString(out);
    return out += L"}";
}

ConnectOptions::ConnectOptions(const AuthenticationValues& authenticationValues,
                               const JString& username, const JString& serverAddress,
                               nByte serverType, bool tryUseDatagramEncryption)
    : mAuthenticationValues(authenticationValues), mUsername(username),
      mServerAddress(serverAddress), mServerType(serverType),
      mTryUseDatagramEncryption(tryUseDatagramEncryption)
{
}

// The nested part brings its own braces, which gives {authenticationValues={type: ...},
// username=...}. withTypes is passed to that part alone, as the remaining members are strings, a
// byte and a flag.
JString& ConnectOptions::toString(JString& out, bool withTypes) const
{
    out += L"{authenticationValues=";
    mAuthenticationValues.toString(out, withTypes);
    out += L", username=";
    mUsername.toString(out);
    out += L", serverAddress=";
    mServerAddress.toString(out);
    appendNumber(out, L", serverType=", mServerType);
    appendBool(out, L", tryUseDatagramEncryption=", mTryUseDatagramEncryption);
    return out += L"}";
}

// plugins is a pointer so that null can mean no list at all, as distinct from an empty list.
// copyNames gives this object its own copy, so the caller still owns the list it passed in and may
// free it once the constructor returns.
RoomOptions::RoomOptions(bool isVisible, bool isOpen, nByte maxPlayers,
                         const Common::Hashtable& customRoomProperties,
                         const Names& propsListedInLobby, const JString& lobbyName, nByte lobbyType,
                         int playerTtl, int emptyRoomTtl, bool suppressRoomEvents,
                         const Names* plugins, bool publishUserID, nByte directMode)
    : mIsVisible(isVisible), mIsOpen(isOpen), mMaxPlayers(maxPlayers),
      mCustomRoomProperties(customRoomProperties), mPropsListedInLobby(propsListedInLobby),
      mLobbyName(lobbyName), mLobbyType(lobbyType), mPlayerTtl(playerTtl),
      mEmptyRoomTtl(emptyRoomTtl), mSuppressRoomEvents(suppressRoomEvents),
      mPlugins(copyNames(plugins)), mPublishUserID(publishUserID), mDirectMode(directMode)
{
}

// Written by hand because mPlugins owns its list through a pointer: the copy needs a list of its
// own, or two objects would release the same one. ToString() spells out that the base is freshly
// constructed, which would also happen if it were left out. A new field has to be added both here
// and in the assignment operator, since neither picks it up by itself.
RoomOptions::RoomOptions(const RoomOptions& other)
    : ToString(), mIsVisible(other.mIsVisible), mIsOpen(other.mIsOpen),
      mMaxPlayers(other.mMaxPlayers), mCustomRoomProperties(other.mCustomRoomProperties),
      mPropsListedInLobby(other.mPropsListedInLobby), mLobbyName(other.mLobbyName),
      mLobbyType(other.mLobbyType), mPlayerTtl(other.mPlayerTtl),
      mEmptyRoomTtl(other.mEmptyRoomTtl), mSuppressRoomEvents(other.mSuppressRoomEvents),
      mPlugins(copyNames(other.getPlugins())), mPublishUserID(other.mPublishUserID),
      mDirectMode(other.mDirectMode)
{
}

RoomOptions& RoomOptions::operator=(const RoomOptions& other)
{
    // Assigning an object to itself changes nothing, so this spares copying the strings, the
    // tables and the plugin list.
    if (this == &other)
        return *this;
    mIsVisible = other.mIsVisible;
    mIsOpen = other.mIsOpen;
    mMaxPlayers = other.mMaxPlayers;
    mCustomRoomProperties = other.mCustomRoomProperties;
    mPropsListedInLobby = other.mPropsListedInLobby;
    mLobbyName = other.mLobbyName;
    mLobbyType = other.mLobbyType;
    mPlayerTtl = other.mPlayerTtl;
    mEmptyRoomTtl = other.mEmptyRoomTtl;
    mSuppressRoomEvents = other.mSuppressRoomEvents;
    // The new copy is made before reset releases the old list. If other has no list, reset
    // receives null and this object ends up without one too.
    mPlugins.reset(copyNames(other.getPlugins()));
    mPublishUserID = other.mPublishUserID;
    mDirectMode = other.mDirectMode;
    return *this;
}

// Copies the whole list, or passes null through so that a missing list stays missing. The copy
// comes from the Common library's allocator, so whoever takes the returned pointer owns it and
// must release it through the same library. Both constructors and the assignment operator rely on
// this to keep the lists of two objects apart.
RoomOptions::Names* RoomOptions::copyNames(const Names* names)
{
    return names ? Common::MemoryManagement::allocateObject<Names>(*names) : nullptr;
}

JString& RoomOptions::toString(JString& out, bool withTypes) const
{
    appendBool(out, L"{isVisible=", mIsVisible);
    appendBool(out, L", isOpen=", mIsOpen);
    appendNumber(out, L", maxPlayers=", mMaxPlayers);
    out += L", customRoomProperties=";
    mCustomRoomProperties.toString(out, withTypes);
    out += L", propsListedInLobby=";
    mPropsListedInLobby.toString(out);
    out += L", lobbyName=";
    mLobbyName.toString(out);
    // The lobby type's key has no equals sign; readers of the text expect it so.
    appendNumber(out, L", lobbyType", mLobbyType);
    appendNumber(out, L", playerTtl=", mPlayerTtl);
    appendNumber(out, L", emptyRoomTtl=", mEmptyRoomTtl);
    appendBool(out, L", suppressRoomEvents=", mSuppressRoomEvents);
    out += L", plugins=";
    // Without a list nothing follows the equals sign, and the text runs on as plugins=,
    // publishUserID=...
    if (mPlugins.get())
        mPlugins->toString(out);
    appendBool(out, L", publishUserID=", mPublishUserID);
    appendNumber(out, L", directMode=", mDirectMode);
    return out += L"}";
}

SendDirectOptions::SendDirectOptions(const Common::JVector<int>& targetPlayers, bool fallbackRelay,
                                     nByte receiverGroup)
    : mTargetPlayers(targetPlayers), mFallbackRelay(fallbackRelay), mReceiverGroup(receiverGroup)
{
}

JString& SendDirectOptions::toString(JString& out, bool) const
{
    out += L"{targetPlayers=";
    mTargetPlayers.toString(out);
    appendBool(out, L", fallbackRelay=", mFallbackRelay);
    appendNumber(out, L", receiverGroup=", mReceiverGroup);
    return out += L"}";
}

JString& WebFlags::toString(JString& out, bool) const
{
    // The raw number comes first, without a label and outside the braces. A set bit that matches
    // none of the masks below therefore still shows in the text, though only as part of this
    // number.
    appendNumber(out, mFlags);
    // Masking leaves either zero or the bits of the mask, and comparing with zero turns that into
    // a plain bool. Each flag is tested on its own, so they can be set in any combination.
    appendBool(out, L" {httpForward: ", (mFlags & HTTP_FORWARD) != 0);
    appendBool(out, L", SendAuthCookie: ", (mFlags & SEND_AUTH_COOKIE) != 0);
    appendBool(out, L", sendSync: ", (mFlags & SEND_SYNC) != 0);
    appendBool(out, L", sendState: ", (mFlags & SEND_STATE) != 0);
    return out += L"}";
}

RaiseEventOptions::RaiseEventOptions(nByte channelID, nByte eventCaching, const int* targets,
                                     short numTargets, nByte receiverGroup, nByte interestGroup,
                                     const WebFlags& webFlags, int cacheSliceIndex)
    : mChannelID(channelID), mEventCaching(eventCaching), mReceiverGroup(receiverGroup),
      mInterestGroup(interestGroup), mWebFlags(webFlags), mCacheSliceIndex(cacheSliceIndex)
{
    // Goes through the setter so that its rules for a null array or a bad count hold for newly
    // built objects as well.
    setTargetPlayers(targets, numTargets);
}

// Replaces the earlier targets instead of adding to them, and returns the object so that calls can
// be chained.
RaiseEventOptions& RaiseEventOptions::setTargetPlayers(const int* targets, short numTargets)
{
    // A count without an array (or below 1) names nobody rather than reading
    // from nowhere.
    const unsigned count = targets && numTargets > 0 ? unsigned(numTargets) : 0;
    // count is already cut to 0 where needed: a null array with numTargets at 3 gives 0, and so
    // does numTargets at -1, which a bare cast to unsigned would turn into 4294967295.
    mTargetPlayers = Common::JVector<int>(targets, count, count, 1);
    return *this;
}

JString& RaiseEventOptions::toString(JString& out, bool withTypes) const
{
    appendNumber(out, L"{channelID=", mChannelID);
    appendNumber(out, L", eventCaching=", mEventCaching);
    out += L", targetPlayers=";
    mTargetPlayers.toString(out);
    appendNumber(out, L", receiverGroup=", mReceiverGroup);
    // No equals sign after this key either.
    appendNumber(out, L", interestGroup", mInterestGroup);
    out += L", webFlags=";
    mWebFlags.toString(out, withTypes);
    appendNumber(out, L", cacheSliceIndex=", mCacheSliceIndex);
    return out += L"}";
}

FriendInfo::FriendInfo(const JString& userID, bool isOnline, const JString& room)
    : mUserID(userID), mIsOnline(isOnline), mRoom(room)
{
}

// Gives one of three forms, for example {ann on, in room r1}, {ann on, not in a room} or {ann
// off}.
JString& FriendInfo::toString(JString& out, bool) const
{
    out += L"{";
    out += mUserID;
    out += L" ";
    // The room is looked at only for a friend who is online, so a room stored with an offline
    // friend does not show in the text.
    if (mIsOnline) {
        out += L"on, ";
        if (mRoom.length()) {
            out += L"in room ";
            out += mRoom;
        } else {
            out += L"not in a room";
        }
    } else {
        out += L"off";
    }
    return out += L"}";
}

LobbyStatsRequest::LobbyStatsRequest(const JString& name, nByte type) : mName(name), mType(type) {}

JString& LobbyStatsRequest::toString(JString& out, bool) const
{
    out += L"{name=";
    out += mName;
    appendNumber(out, L", type=", mType);
    return out += L"}";
}

LobbyStatsResponse::LobbyStatsResponse(const JString& name, nByte type, int peerCount,
                                       int roomCount)
    : mName(name), mType(type), mPeerCount(peerCount), mRoomCount(roomCount)
{
}

JString& LobbyStatsResponse::toString(JString& out, bool) const
{
    out += L"{name=";
    mName.toString(out);
    appendNumber(out, L", type=", mType);
    appendNumber(out, L", peerCount=", mPeerCount);
    appendNumber(out, L", roomCount=", mRoomCount);
    return out += L"}";
}

} // namespace Corvane::Matchmaking
