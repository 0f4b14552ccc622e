/*
 * Holds settings and query results as small value records that share one pattern. A constructor
 * fills every field, getters read them, and on some records setters change single fields and
 * return the record so that calls can be chained. The inline setters store what they are given
 * without checking it, so a bad value shows up only where the record is used. Fields without a
 * setter can be chosen only at construction or by assigning a whole record. RoomOptions differs
 * from the rest in owning a separately allocated list, which is why it declares its own copy
 * operations.
 */
#pragma once
// The value records an application passes to the client (how it is built,
// how it authenticates and connects, how rooms are made and events sent) and
// the records friend and lobby queries answer with.

#include "Common/Hashtable.h"
#include "Common/JVector.h"
#include "Common/SmartPointer.h"

namespace Corvane::Matchmaking {

using Common::nByte;

// Has no default constructor, so the caller must decide all five settings. Only the lobby
// statistics switch and the region selection mode can be changed afterwards.
class ClientConstructOptions : public Common::ToString {
public:
    ClientConstructOptions(nByte connectionProtocol, bool autoLobbyStats, nByte regionSelectionMode,
                           bool useAlternativePorts, nByte serializationProtocol);

    nByte getConnectionProtocol() const { return mConnectionProtocol; }
    bool getAutoLobbyStats() const { return mAutoLobbyStats; }
    nByte getRegionSelectionMode() const { return mRegionSelectionMode; }
    bool getUseAlternativePorts() const { return mUseAlternativePorts; }
    nByte getSerializationProtocol() const { return mSerializationProtocol; }

    // The comma operator runs the assignment first and then yields *this, so the return statement
    // gives back the record and not the assigned value. The other one-line setters work the same
    // way, which allows options.setAutoLobbyStats(true).setRegionSelectionMode(mode).
    ClientConstructOptions& setAutoLobbyStats(bool on) { return mAutoLobbyStats = on, *this; }
    ClientConstructOptions& setRegionSelectionMode(nByte mode)
    {
        return mRegionSelectionMode = mode, *this;
    }

    using ToString::toString;
    // Declaring this overload would hide the inherited toString overloads; the using line above
    // keeps them callable on the record. Each record here repeats that pair.
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    nByte mConnectionProtocol;
    bool mAutoLobbyStats;
    nByte mRegionSelectionMode;
    bool mUseAlternativePorts;
    nByte mSerializationProtocol;
};

class AuthenticationValues : public Common::ToString {
public:
    // Type 255 means no custom authentication: then neither type, parameters
    // nor data are sent.
    AuthenticationValues(nByte type = 255, const Common::JString& parameters = Common::JString(),
                         const Common::Object& data = Common::Object(),
                         const Common::JString& secret = Common::JString(),
                         const Common::JString& userID = Common::JString());

    nByte getType() const { return mType; }
    const Common::JString& getParameters() const { return mParameters; }
    const Common::Object& getData() const { return mData; }
    const Common::JString& getSecret() const { return mSecret; }
    const Common::JString& getUserID() const { return mUserID; }

    // Only the user ID and the secret can be replaced on an existing record. Type, parameters and
    // data belong together and are fixed by the constructor, so changing one of them means
    // building a new record.
    AuthenticationValues& setUserID(const Common::JString& userID)
    {
        return mUserID = userID, *this;
    }
    AuthenticationValues& setSecret(const Common::JString& secret)
    {
        return mSecret = secret, *this;
    }

    using ToString::toString;
    // Never shows the secret.
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    nByte mType;
    Common::JString mParameters;
    Common::Object mData;
    Common::JString mSecret;
    Common::JString mUserID;
};

class ConnectOptions : public Common::ToString {
public:
    // Not explicit, and every parameter has a default, so an AuthenticationValues converts
    // silently to ConnectOptions wherever one is expected. The server address and server type have
    // no setter and must be given here.
    ConnectOptions(const AuthenticationValues& authenticationValues = AuthenticationValues(),
                   const Common::JString& username = Common::JString(),
                   const Common::JString& serverAddress = Common::JString(), nByte serverType = 0,
                   bool tryUseDatagramEncryption = false);

    const AuthenticationValues& getAuthenticationValues() const { return mAuthenticationValues; }
    const Common::JString& getUsername() const { return mUsername; }
    const Common::JString& getServerAddress() const { return mServerAddress; }
    nByte getServerType() const { return mServerType; }
    bool getTryUseDatagramEncryption() const { return mTryUseDatagramEncryption; }

    // Replaces the whole nested record, so a user ID or secret held in the earlier values is lost
    // unless the new values carry it too.
    ConnectOptions& setAuthenticationValues(const AuthenticationValues& values)
    {
        return mAuthenticationValues = values, *this;
    }
    ConnectOptions& setUsername(const Common::JString& name) { return mUsername = name, *this; }
    ConnectOptions& setTryUseDatagramEncryption(bool on)
    {
        return mTryUseDatagramEncryption = on, *this;
    }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    AuthenticationValues mAuthenticationValues;
    Common::JString mUsername;
    Common::JString mServerAddress;
    nByte mServerType;
    bool mTryUseDatagramEncryption;
};

// The constructor takes thirteen positional arguments, and bool and the number types convert into
// each other, so a misplaced one still compiles. RoomOptions(true, 8) gives isVisible true and
// isOpen true (from the 8) and leaves maxPlayers at 0; RoomOptions(true, true, 8) or
// setMaxPlayers(8) sets the limit.
class RoomOptions : public Common::ToString {
public:
    typedef Common::JVector<Common::JString> Names;

    // plugins: the record keeps its own copy of the list; null for none.
    RoomOptions(bool isVisible = true, bool isOpen = true, nByte maxPlayers = 0,
                const Common::Hashtable& customRoomProperties = Common::Hashtable(),
                const Names& propsListedInLobby = Names(),
                const Common::JString& lobbyName = Common::JString(), nByte lobbyType = 0,
                int playerTtl = 0, int emptyRoomTtl = 0, bool suppressRoomEvents = false,
                const Names* plugins = nullptr, bool publishUserID = false, nByte directMode = 0);
    // Written out because mPlugins has a single owner, and each record needs a plugin list of its
    // own. A field added to the class must also be handled here and in the assignment operator, or
    // copies will silently miss it.
    RoomOptions(const RoomOptions& other);
    // Replaces this record's plugin list, so a pointer taken from getPlugins before the assignment
    // must not be used after it.
    RoomOptions& operator=(const RoomOptions& other);

    bool getIsVisible() const { return mIsVisible; }
    bool getIsOpen() const { return mIsOpen; }
    nByte getMaxPlayers() const { return mMaxPlayers; }
    const Common::Hashtable& getCustomRoomProperties() const { return mCustomRoomProperties; }
    const Names& getPropsListedInLobby() const { return mPropsListedInLobby; }
    const Common::JString& getLobbyName() const { return mLobbyName; }
    nByte getLobbyType() const { return mLobbyType; }
    int getPlayerTtl() const { return mPlayerTtl; }
    int getEmptyRoomTtl() const { return mEmptyRoomTtl; }
    bool getSuppressRoomEvents() const { return mSuppressRoomEvents; }
    // Null when the record holds no plugin list.
    const Names* getPlugins() const { return mPlugins.get(); }
    bool getPublishUserID() const { return mPublishUserID; }
    nByte getDirectMode() const { return mDirectMode; }

    // The setters cover seven fields. Visibility, openness, lobby type, event suppression, plugins
    // and publishing of user IDs can be chosen only in the constructor.
    RoomOptions& setMaxPlayers(nByte n) { return mMaxPlayers = n, *this; }
    RoomOptions& setCustomRoomProperties(const Common::Hashtable& properties)
    {
        return mCustomRoomProperties = properties, *this;
    }
    // Replaces the list and does not add to it; to extend it, copy the current names, append, and
    // set the result.
    RoomOptions& setPropsListedInLobby(const Names& names)
    {
        return mPropsListedInLobby = names, *this;
    }
    // Leaves the lobby type alone. A default record stays at type 0 (LobbyType::DEFAULT) under its
    // new name, so an SQL lobby, type 2, has to be chosen in the constructor.
    RoomOptions& setLobbyName(const Common::JString& name) { return mLobbyName = name, *this; }
    // In milliseconds, so 30000 is half a minute. The value is stored as given, even a negative
    // one.
    RoomOptions& setPlayerTtl(int ms) { return mPlayerTtl = ms, *this; }
    RoomOptions& setEmptyRoomTtl(int ms) { return mEmptyRoomTtl = ms, *this; }
    RoomOptions& setDirectMode(nByte mode) { return mDirectMode = mode, *this; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

    // A new list copied from names, or null for null.
    static Names* copyNames(const Names* names);

private:
    bool mIsVisible;
    bool mIsOpen;
    nByte mMaxPlayers;
    Common::Hashtable mCustomRoomProperties;
    Names mPropsListedInLobby;
    Common::JString mLobbyName;
    nByte mLobbyType;
    int mPlayerTtl;
    int mEmptyRoomTtl;
    bool mSuppressRoomEvents;
    // Owns the list and frees it with the record. It must hold a list made by copyNames and not
    // the caller's pointer, which would then have two owners.
    Common::Helpers::UniquePointer<Names> mPlugins;
    bool mPublishUserID;
    nByte mDirectMode;
};

class SendDirectOptions : public Common::ToString {
public:
    // The targets and the receiver group have no setters, so both must be given here; only the
    // relay fallback can be switched later.
    SendDirectOptions(const Common::JVector<int>& targetPlayers = Common::JVector<int>(),
                      bool fallbackRelay = false, nByte receiverGroup = 0);

    const Common::JVector<int>& getTargetPlayers() const { return mTargetPlayers; }
    bool getFallbackRelay() const { return mFallbackRelay; }
    nByte getReceiverGroup() const { return mReceiverGroup; }

    SendDirectOptions& setFallbackRelay(bool on) { return mFallbackRelay = on, *this; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    Common::JVector<int> mTargetPlayers;
    bool mFallbackRelay;
    nByte mReceiverGroup;
};

class WebFlags : public Common::ToString {
public:
    // Each flag is one bit, so they combine with |: HTTP_FORWARD | SEND_AUTH_COOKIE is 0x03. A new
    // flag needs an unused bit.
    enum : nByte {
        HTTP_FORWARD = 0x01,
        SEND_AUTH_COOKIE = 0x02,
        SEND_SYNC = 0x04,
        SEND_STATE = 0x08
    };

    // Not explicit, so a plain number can stand where WebFlags is expected. Bits without a name
    // above are kept as they are.
    WebFlags(nByte flags = 0) : mFlags(flags) {}

    nByte getFlags() const { return mFlags; }
    bool getHttpForward() const { return (mFlags & HTTP_FORWARD) != 0; }
    // Changes only the cookie bit: 0x05 becomes 0x07 when on, and 0x07 goes back to 0x05 when off.
    // The operators promote to int, so the cast brings the result back to nByte.
    WebFlags& setSendAuthCookie(bool on)
    {
        mFlags = on ? nByte(mFlags | SEND_AUTH_COOKIE) : nByte(mFlags & ~SEND_AUTH_COOKIE);
        return *this;
    }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    nByte mFlags;
};

class RaiseEventOptions : public Common::ToString {
public:
    // targets: count player numbers, copied; a null pointer or a count
    // below 1 gives no targets.
    RaiseEventOptions(nByte channelID = 0, nByte eventCaching = 0, const int* targets = nullptr,
                      short numTargets = 0, nByte receiverGroup = 0, nByte interestGroup = 0,
                      const WebFlags& webFlags = WebFlags(), int cacheSliceIndex = 0);

    nByte getChannelID() const { return mChannelID; }
    nByte getEventCaching() const { return mEventCaching; }
    // Null when there are no targets.
    const int* getTargetPlayers() const { return mTargetPlayers.getDataPointer(); }
    // The cast loses nothing, since the constructor and setTargetPlayers both take the count as a
    // short.
    short getNumTargetPlayers() const { return short(mTargetPlayers.getSize()); }
    nByte getReceiverGroup() const { return mReceiverGroup; }
    nByte getInterestGroup() const { return mInterestGroup; }
    const WebFlags& getWebFlags() const { return mWebFlags; }
    int getCacheSliceIndex() const { return mCacheSliceIndex; }

    // Replaces the earlier targets. A pointer obtained from getTargetPlayers before this call may
    // no longer be valid, so fetch it again.
    RaiseEventOptions& setTargetPlayers(const int* targets, short numTargets);

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    nByte mChannelID;
    nByte mEventCaching;
    // Holds copies of the numbers, so the caller's array need not outlive the call that passed it.
    Common::JVector<int> mTargetPlayers;
    nByte mReceiverGroup;
    nByte mInterestGroup;
    WebFlags mWebFlags;
    int mCacheSliceIndex;
};

// Has no setters: a friend's state changes only by assigning a new record over the old one.
class FriendInfo : public Common::ToString {
public:
    FriendInfo(const Common::JString& userID = Common::JString(), bool isOnline = false,
               const Common::JString& room = Common::JString());

    const Common::JString& getUserID() const { return mUserID; }
    bool getIsOnline() const { return mIsOnline; }
    const Common::JString& getRoom() const { return mRoom; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    Common::JString mUserID;
    bool mIsOnline;
    Common::JString mRoom;
};

class LobbyStatsRequest : public Common::ToString {
public:
    // A lone JString converts to a request with type 0, so a lobby of another type needs the
    // second argument.
    LobbyStatsRequest(const Common::JString& name = Common::JString(), nByte type = 0);

    const Common::JString& getName() const { return mName; }
    nByte getType() const { return mType; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    Common::JString mName;
    nByte mType;
};

// Carries the lobby's name and type beside the counts, so a handler can tell which lobby an entry
// describes without relying on list order.
class LobbyStatsResponse : public Common::ToString {
public:
    // The two counts are neighbouring ints, peers first, so swapping them compiles without a
    // warning.
    LobbyStatsResponse(const Common::JString& name = Common::JString(), nByte type = 0,
                       int peerCount = 0, int roomCount = 0);

    const Common::JString& getName() const { return mName; }
    nByte getType() const { return mType; }
    int getPeerCount() const { return mPeerCount; }
    int getRoomCount() const { return mRoomCount; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

private:
    Common::JString mName;
    nByte mType;
    int mPeerCount;
    int mRoomCount;
};

} // namespace Corvane::Matchmaking
