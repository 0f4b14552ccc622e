#pragma once
// The codes of the matchmaking operations, their parameters and the
// well-known room and player properties. All of them are wire format.

#include "Common/Object.h"

namespace Corvane::Matchmaking::Internal {

using Common::nByte;

namespace OperationCode {
enum : nByte {
    GET_ROOM_LIST = 217,
    WEB_RPC = 219,
    GET_REGIONS = 220,
    LOBBY_STATS = 221,
    FIND_FRIENDS = 222,
    JOIN_RANDOM_ROOM = 225,
    JOIN_ROOM = 226,
    CREATE_ROOM = 227,
    LEAVE_LOBBY = 228,
    JOIN_LOBBY = 229,
    AUTHENTICATE = 230,
    AUTHENTICATE_ONCE = 231,
    CHANGE_GROUPS = 248,
    SET_PROPERTIES = 252,
    RAISE_EVENT = 253,
    LEAVE_ROOM = 254,
};
}

namespace ParameterCode {
enum : nByte {
    FIND_FRIENDS_REQUEST_LIST = 1,
    ENCRYPTION_MODE = 193,
    LOBBY_STATS_SETTINGS = 194,
    EXPECTED_PROTOCOL = 195,
    PLUGINS = 204,
    CACHE_SLICE_INDEX = 205,
    WEB_RPC_PARAMETERS = 208,
    WEB_RPC_URI_PATH = 209,
    REGION = 210,
    LOBBY_STATS = 211,
    LOBBY_TYPE = 212,
    LOBBY_NAME = 213,
    CLIENT_AUTHENTICATION_DATA = 214,
    JOIN_MODE = 215,
    CLIENT_AUTHENTICATION_PARAMETERS = 216,
    CLIENT_AUTHENTICATION_TYPE = 217,
    APPLICATION_VERSION = 220,
    SECRET = 221,
    MATCHMAKING_TYPE = 223,
    APPLICATION_ID = 224,
    USER_ID = 225,
    EXPECTED_VALUES = 231,
    CHECK_USER_ON_JOIN = 232,
    IS_COMING_BACK = 233,
    WEB_FLAGS = 234,
    PLAYER_TTL = 235,
    EMPTY_ROOM_TTL = 236,
    SUPPRESS_ROOM_EVENTS = 237,
    ADD = 238,    // expected users in room creation, groups to add in 248
    REMOVE = 239, // publish user ids in room creation, groups to remove in 248
    INTEREST_GROUP = 240,
    CLEANUP_CACHE_ON_LEAVE = 241,
    CODE = 244,
    DATA = 245, // event content in 253, SQL lobby filter in 217 and 225
    RECEIVER_GROUP = 246,
    CACHE = 247,
    GAME_PROPERTIES = 248,
    PLAYER_PROPERTIES = 249,
    BROADCAST = 250,
    PROPERTIES = 251,
    ACTOR_LIST = 252,
    ACTOR_NR = 254,
    ROOM_NAME = 255,
};
}

namespace JoinMode {
enum : nByte { CREATE_IF_NOT_EXISTS = 1, REJOIN_ONLY = 3 };
}

namespace LobbyType {
enum : nByte { DEFAULT = 0, SQL_LOBBY = 2 };
}

namespace RoomProperty {
enum : nByte {
    DIRECT_MODE = 244,
    EXPECTED_USERS = 247,
    MASTER_CLIENT_ID = 248,
    PROPS_LISTED_IN_LOBBY = 250,
    PLAYER_COUNT = 252,
    IS_OPEN = 253,
    IS_VISIBLE = 254,
    MAX_PLAYERS = 255,
};
}

namespace PlayerProperty {
enum : nByte { USER_ID = 253, IS_INACTIVE = 254, PLAYER_NAME = 255 };
}

// Event caching values that work on the cache slices instead of sending an event.
namespace EventCache {
enum : nByte {
    SLICE_INC_INDEX = 10,
    SLICE_SET_INDEX = 11,
    SLICE_PURGE_INDEX = 12,
    SLICE_PURGE_UP_TO_INDEX = 13
};
}

} // namespace Corvane::Matchmaking::Internal
