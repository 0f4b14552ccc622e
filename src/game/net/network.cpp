/*
 * Runs the connection side of an online match as a state machine that advances with each
 * updateState call. init loads the sprites, hooks the calc, send and draw nodes, creates the logic
 * object and queues a connect command. The request functions push further commands under the
 * network lock; runState takes them and follows the logic object's state, with frame counts as
 * time limits. The same pass keeps the pad records and message rows up to date. The destructor
 * removes the nodes, then drives the machine itself towards its exit state before it deletes the
 * logic object.
 */
#include "game/net/network.h"

#include "core/frameorder.h"
#include "core/input.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/gamemsg.h"
#include "game/base/progress.h"
#include "game/net/netnames.h"
#include "game/net/networklogic.h"

#include <windows.h>

#include <cstring>

NetworkInf* g_networkInf = nullptr;

const char* const g_networkStateNames[kNetStateCount] = {
    "Init",
    "Connecting...",
    "Connected",
    "JoiningRoom...",
    "JoinedRoom",
    "LeavingRoom...",
    "Disconnecting...",
    "ExitLeavingRoom...",
    "ExitDisconnecting...",
    "Exit",
    "ConnectError",
};

namespace {

constexpr int kSpriteSlot = 63;
constexpr int kRunsAtTeardown = 3000;

Corvane::Matchmaking::Client* client()
{
    return g_networkLogicInf ? &g_networkLogicInf->getClient() : nullptr;
}

bool inGameRoom()
{
    Corvane::Matchmaking::Client* c = client();
    return c && c->isInGameRoom();
}

// Without a logic object this is kLogicInit, which is none of the states runState waits on, so its
// waits end.
int logicState()
{
    return g_networkLogicInf ? g_networkLogicInf->getState() : kLogicInit;
}

// The assignment words of the input task: which record drives each side.
void assignSides(int side)
{
    if (!g_inputTask)
        return;
    // The own side gets 2 and the rival's gets 1: side 0 gives {2, 1}, side 1 gives {1, 2}.
    g_inputTask->sideSlot[0] = side == 0 ? 2 : 1;
    g_inputTask->sideSlot[1] = side == 0 ? 1 : 2;
}

// At most `limit` bytes of a text; always terminated.
void copyName(char* to, const char* from, size_t limit = 255)
{
    // strnlen stops at limit, so a source without an end mark is not read past it. The target
    // needs limit + 1 bytes, 256 by default.
    const size_t n = strnlen(from, limit);
    std::memcpy(to, from, n);
    to[n] = 0;
}

} // namespace

// Code page 932 is Windows' Shift-JIS. The length -1 converts up to and including the terminator;
// a text that needs more than 256 wide characters makes the call return 0, which gives an empty
// string and not a cut one.
Corvane::Common::JString sjisToJString(const char* text)
{
    wchar_t wide[256];
    const int n = MultiByteToWideChar(932, 0, text, -1, wide, 256);
    if (n <= 0)
        return Corvane::Common::JString();
    wide[255] = 0;
    return Corvane::Common::JString(wide);
}

void jstringToSjis(const Corvane::Common::JString& text, char* out, size_t size)
{
    if (!size)
        return;
    const int n = WideCharToMultiByte(932, 0, text.cstr(), -1, out, int(size), nullptr, nullptr);
    if (n <= 0)
        out[0] = 0;
    out[size - 1] = 0;
}

NetworkInf::NetworkInf()
{
    commands.count = 0;
    commands.capacity = 0;
}

// The sprites come first: a failed load returns -1 before a node or global points at this object,
// so createNetwork can just delete it. The command queue gets its capacity before the connect
// command is pushed.
int NetworkInf::init()
{
    sprites = g_sprtCtrl ? loadAnimNow(kSpriteSlot, "network.anm") : nullptr;
    if (!sprites) {
        // Logged as an error, so that the log is shown when the program ends.
        logError("network.anm %s", kMsgDataBroken);
        return -1;
    }
    side = 0;
    calcNode = newEnabledCalcNode(&NetworkInf::updateState, kCalcNetworkState, this);
    sendNode = newEnabledCalcNode(&NetworkInf::sendFrame, kCalcNetworkSend, this);
    drawNode = newEnabledDrawNode(&NetworkInf::drawStatus, kDrawNetworkStatus, this);
    commands.capacity = 10;
    g_networkInf = this;
    g_networkLogicInf =
        g_makeNetworkLogic ? g_makeNetworkLogic() : new NetworkLogicInf(&Console::get());
    // The names kept in the progress record (its fields may lack the end mark).
    if (const ProgressChunkInf* p = liveProgress()) {
        copyName(roomName, p->roomName, kProgressNameSize - 1);
        copyName(editRoomName, p->roomName, kProgressNameSize - 1);
        copyName(playerName, p->playerName, kProgressNameSize - 1);
    }
    state = kNetInit;
    if (!exitRequested)
        commands.push(kNetCmdConnect);
    for (int i = 0; i < 5; ++i) {
        SprtID id;
        sprites->createSprtSimple(&id, i, -1);
        SprtInf* s = findSprt(id.value);
        // The id is kept, not the pointer, and 0 marks a row without a sprite; renderRows looks
        // the sprite up again at each use.
        rowSprts[i] = s ? id.value : 0;
        if (s)
            g_sprtCtrl->printTextAt(s, 0xffffff, 0, 0, 0, 0, "%s", " ");
    }
    receiveQueue.capacity = kNetQueueSize;
    delayLevel = 1;
    return 0;
}

NetworkInf* createNetwork()
{
    if (g_networkInf)
        return g_networkInf;
    NetworkInf* n = new NetworkInf();
    if (n->init() != 0) {
        delete n;
        return nullptr;
    }
    return n;
}

NetworkInf::~NetworkInf()
{
    // The slot is unloaded only while it still holds the group this object loaded.
    if (g_sprtCtrl && sprites && g_sprtCtrl->group(kSpriteSlot) == sprites) {
        for (uint32_t id : rowSprts)
            if (id)
                g_sprtCtrl->deleteSprtTree(SprtID{id});
        g_sprtCtrl->unloadAnim(kSpriteSlot);
    }
    sprites = nullptr;
    // The nodes go first, so that the chains cannot call into an object being taken apart; from
    // here the loop below calls updateState directly.
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, sendNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = sendNode = drawNode = nullptr;
    entryThread.stop();
    setLocalPadStates();
    commands.push(kNetCmdExit);
    // Set before the loop: updateState then reports the exit without deleting the object a second
    // time, and a connect error exits without its wait.
    beingDestroyed = 1;
    if (g_networkLogicInf && g_networkInf == this) {
        // Leave the room and disconnect before the client goes.
        for (int i = 0; i < kRunsAtTeardown && updateState(this) != 0; ++i)
            g_networkPollSleep();
    }
    // The records the readers pointed at go with this object.
    setLocalPadStates();
    clearReceiveQueue();
    if (g_networkInf == this) {
        g_networkInf = nullptr;
        delete g_networkLogicInf;
        g_networkLogicInf = nullptr;
    }
}

void destroyNetwork()
{
    delete g_networkInf;
}

// Deletes nothing itself: updateState does so on reaching kNetExit. The command ends a connected
// or joined state; the flag serves kNetInit and kNetConnectError, which test it directly, and
// makes requestRoom refuse further requests.
void requestNetworkExit()
{
    NetworkInf* n = g_networkInf;
    if (!n)
        return;
    LockGuard lock(kLockNetwork);
    n->commands.push(kNetCmdExit);
    n->exitRequested = 1;
}

namespace {

void requestRoom(int command)
{
    NetworkInf* n = g_networkInf;
    if (!n || n->exitRequested)
        return;
    LockGuard lock(kLockNetwork);
    // The leave must go in ahead of the new command, because the joined state acts on leave and
    // exit alone and discards another command it pops. The room request is then taken in
    // kNetConnected, once the cooldown after leaving has run out.
    if (command != kNetCmdLeave && inGameRoom())
        n->commands.push(kNetCmdLeave);
    n->commands.push(command);
}

} // namespace

void requestCreateRoom()
{
    requestRoom(kNetCmdJoinOrCreate);
}

void requestRandomRoom()
{
    requestRoom(kNetCmdRandom);
}

void requestLeaveRoom()
{
    requestRoom(kNetCmdLeave);
}

void NetworkInf::applyRoomName()
{
    copyName(roomName, editRoomName);
}

void NetworkInf::setPlayerName(const char* text)
{
    copyName(playerName, text ? text : "");
}

// Not the opposite of isRivalInRoom: without a client both are false, and only isRivalInRoom also
// asks for a game room.
bool NetworkInf::aloneInRoom() const
{
    Corvane::Matchmaking::Client* c = client();
    return c && c->getJoinedRoom().getPlayerCount() == 1;
}

bool isAloneInRoom()
{
    return g_networkInf && g_networkInf->aloneInRoom();
}

bool isRivalInRoom()
{
    Corvane::Matchmaking::Client* c = client();
    return c && c->isInGameRoom() && c->getJoinedRoom().getPlayerCount() != 1;
}

// Returns the first listed number that differs from the own one: with own number 1 and players 1
// and 2 it gives 2. Empty entries are skipped, and -1 means there is no rival to name.
int getRivalPlayerNumber()
{
    Corvane::Matchmaking::Client* c = client();
    if (!c)
        return -1;
    Corvane::Matchmaking::MutableRoom& room = c->getJoinedRoom();
    const auto& players = room.getPlayers();
    unsigned n = players.getSize();
    if (n > room.getPlayerCount())
        n = room.getPlayerCount();
    const int own = c->getLocalPlayer().getNumber();
    for (unsigned i = 0; i < n; ++i)
        if (players[i] && players[i]->getNumber() != own)
            return players[i]->getNumber();
    return -1;
}

const char* NetworkInf::getOwnName()
{
    nameBuffer[0] = 0;
    Corvane::Matchmaking::Client* c = client();
    // The comparison relies on joining, joined and leaving being neighbours in the state order.
    // The result lies in the shared nameBuffer and lasts until the next name getter runs.
    if (c && state >= kNetJoiningRoom && state <= kNetLeavingRoom)
        jstringToSjis(c->getLocalPlayer().getName(), nameBuffer, sizeof nameBuffer);
    return nameBuffer;
}

const char* NetworkInf::getRivalName()
{
    nameBuffer[0] = 0;
    Corvane::Matchmaking::Client* c = client();
    const int rival = getRivalPlayerNumber();
    if (!c || rival < 0)
        return nameBuffer;
    const auto& players = c->getJoinedRoom().getPlayers();
    for (unsigned i = 0; i < players.getSize(); ++i)
        if (players[i] && players[i]->getNumber() == rival)
            jstringToSjis(players[i]->getName(), nameBuffer, sizeof nameBuffer);
    return nameBuffer;
}

const char* NetworkInf::getRoomName()
{
    nameBuffer[0] = 0;
    Corvane::Matchmaking::Client* c = client();
    if (c && state >= kNetJoiningRoom && state <= kNetLeavingRoom)
        jstringToSjis(c->getJoinedRoom().getName(), nameBuffer, sizeof nameBuffer);
    return nameBuffer;
}

// Restarts the frame count that the time limits read. updateState adds 1 after runState, so a
// state set in one pass sees 1 in the next.
void NetworkInf::setState(int s)
{
    state = s;
    stateFrames = 0;
}

// Takes one command per call and leaves the queue untouched during the cooldown. A leave outside a
// room is dropped, while an exit inside one goes through kNetExitLeavingRoom first, so that the
// room is left before the disconnect.
void NetworkInf::takeConnectedCommand()
{
    if (cooldown > 0 || commands.count <= 0)
        return;
    switch (commands.pop()) {
    case kNetCmdJoinOrCreate:
        if (g_networkLogicInf)
            g_networkLogicInf->joinOrCreateRoom();
        setState(kNetJoiningRoom);
        rivalGoneFrames = 0;
        break;
    case kNetCmdRandom:
        joinRandomNetworkRoom();
        setState(kNetJoiningRoom);
        rivalGoneFrames = 0;
        break;
    case kNetCmdLeave:
        if (inGameRoom()) {
            leaveNetworkRoom();
            setState(kNetLeavingRoom);
        }
        break;
    case kNetCmdExit:
        if (inGameRoom()) {
            leaveNetworkRoom();
            setState(kNetExitLeavingRoom);
        } else {
            disconnectNetwork();
            setState(kNetExitDisconnecting);
        }
        break;
    default:
        break;
    }
}

// One state of the machine; the caller handles the exit state.
void NetworkInf::runState()
{
    switch (state) {
    case kNetInit:
        if (exitRequested) {
            setState(kNetExit);
            return;
        }
        if (commands.count > 0) {
            const int c = commands.pop();
            if (c == kNetCmdConnect) {
                connectNetwork();
                setState(kNetConnecting);
            } else if (c == kNetCmdExit) {
                setState(kNetExit);
            }
        }
        return;
    case kNetConnecting:
        if (logicState() == kLogicConnected) {
            if (Corvane::Matchmaking::Client* c = client())
                c->setDisconnectTimeout(3000);
            setState(kNetConnected);
        } else if (logicState() != kLogicConnecting || stateFrames >= kTimeConnect) {
            // Reached at once when the logic object has given up, or after kTimeConnect frames
            // when it is still trying.
            setState(kNetConnectError);
        }
        return;
    case kNetConnected:
        // Clears the rival's input words, so that buttons held when a match ended do not stay
        // down.
        received.input = 0;
        newest[3] = 0;
        setLocalPadStates();
        takeConnectedCommand();
        return;
    case kNetJoiningRoom:
        if (logicState() == kLogicJoined) {
            setState(kNetJoinedRoom);
            resetExchange();
            // Whoever finds the room otherwise empty becomes side 0 (1P); a player who joins
            // someone there becomes side 1.
            side = aloneInRoom() ? 0 : 1;
        } else if (logicState() == kLogicJoining) {
            if (stateFrames >= kTimeJoin) {
                // On a timeout the logic object is put back to connected by hand, as no answer has
                // done it, and the result is set to failed for the status page.
                if (g_networkLogicInf)
                    g_networkLogicInf->setState(kLogicConnected);
                setState(kNetConnected);
                resultCode = kNetResultFailed;
            }
        } else {
            // The operation's answer was a failure; its result code stands.
            setState(kNetConnected);
        }
        // Runs after the logic state was handled, so a leave or exit overrides the state just set.
        // Other commands popped here are lost.
        if (commands.count > 0) {
            const int c = commands.pop();
            if (c == kNetCmdLeave || c == kNetCmdExit) {
                leaveNetworkRoom();
                setState(c == kNetCmdLeave ? kNetLeavingRoom : kNetExitLeavingRoom);
            }
        }
        return;
    case kNetJoinedRoom:
        setNetworkPadStates(pads);
        exchangeFrame();
        // exchangeFrame may have changed the state, so it is checked again before a command is
        // taken.
        if (state == kNetJoinedRoom && commands.count > 0) {
            const int c = commands.pop();
            if (c == kNetCmdLeave || c == kNetCmdExit) {
                clearReceiveQueue();
                leaveNetworkRoom();
                setState(c == kNetCmdLeave ? kNetLeavingRoom : kNetExitLeavingRoom);
            }
        }
        return;
    case kNetLeavingRoom:
        assignSides(side);
        setLocalPadStates();
        // Once the leave is answered or kTimeLeave frames have passed, the state goes back to
        // connected either way.
        if (logicState() == kLogicLeaving && stateFrames < kTimeLeave)
            return;
        setState(kNetConnected);
        cooldown = kCooldown;
        return;
    case kNetDisconnecting:
    case kNetExitDisconnecting:
        setLocalPadStates();
        // Still connected means the disconnect has to be asked for, and the state is kept; an
        // answer or the time limit then leads to kNetInit or, on the way out, to kNetExit.
        if (logicState() == kLogicConnected)
            disconnectNetwork();
        else if (logicState() == kLogicDisconnecting && stateFrames < kTimeDisconnect)
            return;
        else
            setState(state == kNetDisconnecting ? kNetInit : kNetExit);
        return;
    case kNetExitLeavingRoom:
        setLocalPadStates();
        // A leave that is never answered must not keep the exit waiting.
        if (logicState() == kLogicLeaving && stateFrames < kTimeLeave)
            return;
        disconnectNetwork();
        setState(kNetExitDisconnecting);
        return;
    case kNetConnectError:
        if (exitRequested || beingDestroyed) {
            setState(kNetExit);
            return;
        }
        if (stateFrames >= kConnectErrorWait) {
            setState(kNetDisconnecting);
            disconnectNetwork();
            // Queued for the retry: kNetDisconnecting ends in kNetInit, which pops this command
            // and connects again.
            commands.push(kNetCmdConnect);
        }
        return;
    default:
        return;
    }
}

// Calc node callback, also called by the destructor. The lock must admit the thread that already
// holds it: the delete below runs the destructor inside the lock, and its loop enters this method
// again.
int NetworkInf::updateState(void* owner)
{
    NetworkInf* n = static_cast<NetworkInf*>(owner);
    lockEnter(kLockNetwork);
    n->sentThisFrame = 0;
    if (n->delayLevel == 0)
        sendFrame(n);
    setNetworkPadStates(n->pads);
    // With nobody to exchange records with, the own input is taken straight from the pad, cut to
    // the bits a record may carry.
    if (!inGameRoom() || n->aloneInRoom())
        n->ownInputApplied = int32_t(g_padState[2].current & kNetInputMask);
    if (n->state != kNetExit)
        n->runState();
    if (n->state == kNetExit) {
        setLocalPadStates();
        if (!n->beingDestroyed) {
            // The runner frees the running node; the destructor must not.
            n->calcNode = nullptr;
            // After this n is gone, so nothing below may touch it; the lock is released by its
            // constant.
            delete n;
        }
        lockLeave(kLockNetwork);
        return kChainRemove;
    }
    if (n->rowsChanged)
        n->renderRows();
    if (n->entryThread.running)
        n->snapshotKeyboard();
    ++n->stateFrames;
    if (n->cooldown > 0)
        --n->cooldown;
    serviceNetwork();
    // In play the own record moves only on a frame that took new words.
    if (!n->inPlay() || n->playAppliedNow) {
        // The old value moves to previous before current is replaced, so update() sees both.
        // Without new words in play the record stands still, and a press is not counted over
        // again.
        PadStateInf& local = n->pads[0];
        local.previous = local.current;
        local.current = uint32_t(n->ownInputApplied);
        local.update();
    }
    lockLeave(kLockNetwork);
    return kChainNext;
}

// Called from updateState under the network lock, so drawStatus cannot change a row halfway. A row
// whose sprite is gone is skipped, and an empty row is printed as one blank to wipe the old text.
void NetworkInf::renderRows()
{
    rowsChanged = 0;
    if (!g_sprtCtrl)
        return;
    for (int i = 0; i < 5; ++i) {
        SprtInf* s = rowSprts[i] ? findSprt(rowSprts[i]) : nullptr;
        if (s)
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 0, 0, "%s", rows[i][0] ? rows[i] : " ");
    }
}
