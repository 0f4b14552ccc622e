// The client's handling of the events servers push: room lists, statistics,
// players joining and leaving, property changes, secrets and relayed punch
// packets; every other event goes on to the application.

#include "ClientLog.h"
#include "ClientRead.h"
#include "Matchmaking/Client.h"
#include "Matchmaking/Internal/Codes.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::JVector;
using Common::Object;
using Nimbra::EventData;
using namespace Common::DebugLevel;
using namespace Internal;
namespace PC = Internal::ParameterCode;

namespace EventCode {
// Codes that onEvent has a case for. A code without a case falls to its default branch and reaches
// the application through customEventAction, so adding a value here alone changes nothing.
enum : nByte {
    RELAYED_PUNCH = 220,
    SECRET = 223,
    LOBBY_STATS = 224,
    APP_STATS = 226,
    ROOM_LIST_UPDATE = 229,
    ROOM_LIST = 230,
    CACHE_SLICE_CHANGED = 250,
    PROPERTIES_CHANGED = 253,
    LEAVE = 254,
    JOIN = 255,
};
}

// Dispatches by event code. Values are read with readParameter, so an absent or wrongly typed one
// turns into 0, false or an empty string or table and the handler still runs.
void Client::onEvent(const EventData& event)
{
    const nByte code = event.getCode();
    const Nimbra::Parameters& parameters = event.getParameters();
    // Codes up to 200, plus 203 and 220, are logged at ALL and the others at INFO: 200 gives ALL,
    // 201 gives INFO.
    CLIENT_LOG(mLogger, code <= 200 || code == 203 || code == 220 ? ALL : INFO, L"onEvent", L"%ls",
               event.toString().cstr());
    switch (code) {
    case EventCode::ROOM_LIST:
        handleRoomListEvent(event);
        break;
    case EventCode::ROOM_LIST_UPDATE:
        handleRoomListUpdateEvent(event);
        break;
    case EventCode::APP_STATS:
        // All three slots are written before the listener is told. A count missing from the event
        // becomes 0; the previous value is not kept.
        mAppStatsCounts[0] = readParameter<int>(parameters, nByte(229));
        mAppStatsCounts[1] = readParameter<int>(parameters, nByte(228));
        mAppStatsCounts[2] = readParameter<int>(parameters, nByte(227));
        mListener.onAppStatsUpdate();
        break;
    case EventCode::LOBBY_STATS:
        // False makes readLobbyStats take the lobby names from the event itself, never from the
        // list of requested lobbies.
        mListener.onLobbyStatsUpdate(readLobbyStats(parameters, false));
        break;
    case EventCode::JOIN:
        handleJoinEvent(event);
        break;
    case EventCode::LEAVE:
        handleLeaveEvent(event);
        break;
    case EventCode::PROPERTIES_CHANGED:
        handlePropertiesEvent(event);
        break;
    case EventCode::CACHE_SLICE_CHANGED:
        mListener.onCacheSliceChanged(readParameter<int>(parameters, PC::CACHE_SLICE_INDEX));
        break;
    case EventCode::SECRET:
        storeSecret(readParameter<JString>(parameters, PC::SECRET));
        break;
    case EventCode::RELAYED_PUNCH: {
        const int sender = readParameter<int>(parameters, PC::ACTOR_NR);
        CLIENT_LOG(mLogger, ALL, L"onEvent", L"Punch event from player %d", sender);
        const JVector<nByte> bytes = readArrayParameter<nByte>(parameters, PC::DATA);
        const nByte* data = bytes.getDataPointer();
        // The puncher gets its own vector because bytes is gone at the end of this block.
        mPuncherClient->onRelayReceive(std::vector<nByte>(data, data + bytes.getSize()), sender);
        break;
    }
    default: {
        const Object* content = parameters.getValue(PC::DATA);
        // An event without DATA still reaches the application, with an empty Object as its
        // content.
        mListener.customEventAction(readParameter<int>(parameters, PC::ACTOR_NR), code,
                                    content ? *content : Object());
    }
    }
}

// mRoomList holds raw pointers, so each room is destroyed before its pointer is dropped. Both
// lists are emptied together because an index in one must name the same room in the other.
void Client::clearRoomList()
{
    for (unsigned i = 0; i < mRoomList.getSize(); ++i)
        destroyRoomObject(mRoomList[i]);
    mRoomList.removeAllElements();
    mRoomNameList.removeAllElements();
}

// Replaces the whole list. The old rooms go first, so an event without a readable table leaves the
// list empty, and the listener is told even then.
void Client::handleRoomListEvent(const EventData& event)
{
    clearRoomList();
    const Hashtable table = readParameter<Hashtable>(event.getParameters(), nByte(222));
    for (unsigned i = 0; i < table.getSize(); ++i) {
        const JString name = readValue<JString>(&table.getKeys()[i]);
        Room* room = createRoomObject(name, readValue<Hashtable>(&table.getValues()[i]));
        // Skipping both additions when no room was created keeps mRoomList and mRoomNameList at
        // equal length.
        if (!room)
            continue;
        mRoomList.addElement(room);
        mRoomNameList.addElement(name);
    }
    mListener.onRoomListUpdate();
}

// Applies a change set to the list kept by handleRoomListEvent. With rooms A and B listed, an
// update marking B as removed and describing C destroys B and appends C, leaving A and C.
void Client::handleRoomListUpdateEvent(const EventData& event)
{
    const Hashtable table = readParameter<Hashtable>(event.getParameters(), nByte(222));
    for (unsigned i = 0; i < table.getSize(); ++i) {
        const JString name = readValue<JString>(&table.getKeys()[i]);
        const Hashtable properties = readValue<Hashtable>(&table.getValues()[i]);
        const Object* removedValue = properties.getValue(Common::KeyObject<nByte>(nByte(251)));
        // An entry without key 251, or with a value there that is not a bool, counts as still
        // listed.
        const bool removed = readValue<bool>(removedValue);
        // Stays -1 for a name not in the list; the loop condition ends the search at the first
        // match.
        int index = -1;
        for (unsigned n = 0; n < mRoomNameList.getSize() && index < 0; ++n)
            if (mRoomNameList[n] == name)
                index = int(n);
        // An unknown room is added, a known one keeps its object and takes the new properties, and
        // a known one marked as removed is destroyed. A removal for an unknown name matches no
        // branch and is ignored.
        if (!removed && index < 0) {
            if (Room* room = createRoomObject(name, properties)) {
                mRoomList.addElement(room);
                mRoomNameList.addElement(name);
            }
        } else if (!removed) {
            mRoomList[unsigned(index)]->cacheProperties(properties);
        } else if (index >= 0) {
            destroyRoomObject(mRoomList[unsigned(index)]);
            mRoomList.removeElementAt(unsigned(index));
            mRoomNameList.removeElementAt(unsigned(index));
        }
    }
    mListener.onRoomListUpdate();
}

void Client::handleJoinEvent(const EventData& event)
{
    const Nimbra::Parameters& parameters = event.getParameters();
    const int number = readParameter<int>(parameters, PC::ACTOR_NR);
    MutableRoom& room = getJoinedRoom();
    const int localNr = getLocalPlayer().getNumber();
    // The local player is not added here: handleRoomResponseOnGameServer already put it in the
    // room.
    if (number != localNr)
        room.addOrRejoinPlayer(number, readParameter<Hashtable>(parameters, PC::PLAYER_PROPERTIES));
    const JVector<int> numbers = readArrayParameter<int>(parameters, PC::ACTOR_LIST);
    const bool localIsMaster = room.getMasterClientID() == localNr;
    bool punch = false;
    // Modes 1 and 2 never punch on the client's own join, while 3 does and 4 does if the client is
    // master. When player 3 joins, master client 1 punches in all four modes, but client 2, not
    // being master, only in modes 1 and 3.
    switch (room.getDirectMode()) {
    case 1:
        punch = number != localNr;
        break;
    case 2:
        punch = localIsMaster && number != localNr;
        break;
    case 3:
        punch = true;
        break;
    case 4:
        punch = localIsMaster;
        break;
    default:
        break;
    }
    if (punch)
        mPuncherClient->startPunch(number);
    mListener.joinRoomEventAction(number, numbers, room.findPlayer(number));
}

void Client::handleLeaveEvent(const EventData& event)
{
    const Nimbra::Parameters& parameters = event.getParameters();
    const int number = readParameter<int>(parameters, PC::ACTOR_NR);
    const bool inactive = readParameter<bool>(parameters, PC::IS_COMING_BACK);
    MutableRoom& room = getJoinedRoom();
    // An inactive player stays in the room's list and is only marked; otherwise the player is
    // removed. A number that is not found is logged and the rest of the event is still handled.
    const bool found =
        inactive ? room.setPlayerIsInactive(number, true) : room.removePlayer(number);
    if (!found)
        CLIENT_LOG(mLogger, WARNINGS, L"onEvent",
                   L"EventCode::LEAVE - player %d who is leaving the room, has not been found in "
                   L"list of players, who are currently in the room",
                   number);
    // 0 means the event names no new master, and the current one stays. A new one is set before
    // the listener runs, so the callback already sees it.
    const int newMaster = readParameter<int>(parameters, nByte(203));
    if (newMaster)
        room.setMasterClientID(newMaster);
    mListener.leaveRoomEventAction(number, inactive);
}

void Client::handlePropertiesEvent(const EventData& event)
{
    const Nimbra::Parameters& parameters = event.getParameters();
    // Target 0 means the changes belong to the room, any other number to that player. The table
    // not concerned stays empty, which makes applyPropertyChanges skip it.
    const int target = readParameter<int>(parameters, nByte(253));
    const Hashtable changes = readParameter<Hashtable>(parameters, PC::PROPERTIES);
    Hashtable roomProperties = target ? Hashtable() : changes;
    Hashtable playerProperties = target ? changes : Hashtable();
    // Both tables are passed by reference and come back filtered, so the listeners below get the
    // filtered form and not the raw changes.
    applyPropertyChanges(roomProperties, playerProperties, false, target);
    if (target)
        mListener.onPlayerPropertiesChange(target, playerProperties);
    else
        mListener.onRoomPropertiesChange(roomProperties);
}

// In mode 2 each client except the new master punches towards it; in mode 4 the new master does so
// too. Without a current room the mode is 0 and no punch starts.
void Client::onMasterClientChanged(int id, int oldID)
{
    const nByte mode = mCurrentRoom ? mCurrentRoom->getDirectMode() : 0;
    if ((mode == 2 && id != getLocalPlayer().getNumber()) || mode == 4)
        mPuncherClient->startPunch(id);
    mListener.onMasterClientChanged(id, oldID);
}

} // namespace Corvane::Matchmaking
