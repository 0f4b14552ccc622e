// The network task's status pages: what the task is doing, drawn by its draw
// node on the page the title's online page selects, and the five message rows
// (Japanese texts on the task's own text sprites).
#include "core/frameorder.h"
#include "core/lock.h"
#include "game/base/ascii.h"
#include "game/net/netmsg.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Blanks the five rows through setRows; repeating it frame after frame marks no change once they
// are blank, because setRowText skips equal text.
constexpr const char* kNoRows[5] = {"", "", "", "", ""};

const char* stateName(int state)
{
    return state >= 0 && state < kNetStateCount ? g_networkStateNames[state] : "";
}

Corvane::Matchmaking::Client* client()
{
    return g_networkLogicInf ? &g_networkLogicInf->getClient() : nullptr;
}

struct DelayTexts {
    const char* level;
    const char* note;
};
constexpr DelayTexts kDelayTexts[4] = {
    {kMsgNetDelay0, kMsgNetDelay0Note},
    {kMsgNetDelay1, kMsgNetDelay1Note},
    {kMsgNetDelay2, kMsgNetDelay2Note},
    {kMsgNetDelay3, kMsgNetDelay3Note},
};

} // namespace

// Formats into a buffer of a row's own size, so longer text is cut, and compares the result with
// what the row holds. A difference stores the text and sets rowsChanged; the sprite itself is
// redrawn later, by renderRows in the next updateState. A row outside 0 to 4 is ignored.
void NetworkInf::setRowText(int row, const char* format, ...)
{
    if (row < 0 || row >= 5)
        return;
    char text[sizeof rows[0]];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (std::strcmp(text, rows[row]) == 0)
        return;
    std::memcpy(rows[row], text, sizeof text);
    rowsChanged = 1;
}

// Entries a caller leaves out of its five-element initializer are null and become empty rows, so a
// page with one message also clears the other four. The "%s" keeps a percent sign in a message
// from being read as a format.
void NetworkInf::setRows(const char* const (&texts)[5])
{
    for (int i = 0; i < 5; ++i)
        setRowText(i, "%s", texts[i] ? texts[i] : "");
}

// Draw node callback; owner is the object init registered. The network lock is held for the whole
// page, because updateState changes the state under the same lock.
int NetworkInf::drawStatus(void* owner)
{
    NetworkInf* n = static_cast<NetworkInf*>(owner);
    LockGuard lock(kLockNetwork);
    // No page can be drawn without the text drawer, but the rows are still blanked so that an old
    // message does not stay on the sprites.
    if (!g_asciiInf) {
        n->setRows(kNoRows);
        return kChainNext;
    }
    switch (n->statusPage) {
    case 0:
        n->drawPage0();
        break;
    case 1:
        n->drawPage1();
        break;
    case 2:
        n->drawPage2();
        break;
    case 3:
        n->drawPage3();
        break;
    default:
        // The rules menu is open over the page: nothing of ours.
        n->setRows(kNoRows);
        break;
    }
    // Pages 1 to 3 change alignment, colour or kind on the shared text drawer and leave them set;
    // this one reset serves them.
    g_asciiInf->resetStyle();
    return kChainNext;
}

// Diagnostics, one small line under the other.
void NetworkInf::drawPage0()
{
    AsciiInf* a = g_asciiInf;
    constexpr float kLine = 10.0f;
    float y = 0.0f;
    // Returns the current line's position, then moves y on by 10: the first call gives 0, the
    // second 10.
    auto line = [&](float x) {
        Vec3Inf at{x, y, 0.0f};
        y += kLine;
        return at;
    };
    a->printSmall(line(280), "NetworkInf \n");
    const bool editing = entryThread.running != 0;
    // Takes y before line() advances it, so it must be called ahead of the print of its own line.
    // With the cursor at 3, x is 280 + 6 * 3 = 298, and the blanks in the text carry the
    // underscore past the label.
    auto caret = [&](int field, float lineY) {
        if (editing && editedName == field)
            a->printSmall(Vec3Inf{280.0f + 6.0f * float(entryCursor.cursor), lineY + 2.0f, 0.0f},
                          "            _");
    };
    caret(0, y);
    a->printSmall(line(280), "Room Name : %s", editRoomName);
    caret(1, y);
    a->printSmall(line(280), "PlayerName: %s", playerName);
    a->printSmall(line(280), "Status    : %s", stateName(state));
    a->printSmall(line(280), "Join Room : %s", getRoomName());
    Corvane::Matchmaking::Client* c = client();
    const int count = c ? int(c->getJoinedRoom().getPlayerCount()) : 0;
    a->printSmall(line(280), "PlayerNum : %d", count);
    const int own = c ? c->getLocalPlayer().getNumber() : -1;
    a->printSmall(line(280), "Self      : ID: %d  Name: %s  Side:%s", own, getOwnName(),
                  side == 0 ? "1P" : "2P");
    a->printSmall(line(280), "Rival     : ID: %d  Name: %s", getRivalPlayerNumber(),
                  getRivalName());
    char list[256] = "PlayerList: ";
    if (c) {
        const auto& players = c->getJoinedRoom().getPlayers();
        for (unsigned i = 0; i < players.getSize(); ++i) {
            // Extends the list at its own end: "PlayerList: " is 12 characters, so the first
            // number goes to offset 12. The space left bounds the write, so a long list is cut at
            // the end of the buffer.
            const size_t used = std::strlen(list);
            if (players[i])
                std::snprintf(list + used, sizeof list - used, "%d, ", players[i]->getNumber());
        }
    }
    a->printSmall(line(280), "%s", list);
    a->printSmall(line(320), "SendCount :%d \n", exchangeCounter);
    a->printSmall(line(320), "Receive Data : Count:%d \n               Key:%x", received.counter,
                  unsigned(received.input));
}

// Connection and names.
void NetworkInf::drawPage1()
{
    AsciiInf* a = g_asciiInf;
    a->vAlign = 2;
    a->print(Vec3Inf{320.0f, 480.0f, 0.0f}, "Network Status : %s\n", stateName(state));
    if (state == kNetJoinedRoom && client() && client()->isInGameRoom())
        a->print(Vec3Inf{320.0f, 464.0f, 0.0f}, "Joined Room : %s\n", getRoomName());
    a->vAlign = 1;
    a->print(Vec3Inf{160.0f, 200.0f, 0.0f}, "Room Name  :");
    a->print(Vec3Inf{272.0f, 200.0f, 0.0f}, "%s", editRoomName);
    a->print(Vec3Inf{160.0f, 230.0f, 0.0f}, "Player Name:");
    a->print(Vec3Inf{272.0f, 230.0f, 0.0f}, "%s", playerName);
    const bool editing = entryThread.running != 0;
    // Blinks: drawn for 14 frames out of 20. The underscore sits 2 below the line being edited,
    // and with the cursor at 3 its x is 272 + 9 * 3 = 299.
    if (editing && stateFrames % 20 < 14)
        a->print(
            Vec3Inf{272.0f + 9.0f * float(entryCursor.cursor), editedName ? 232.0f : 202.0f, 0.0f},
            "_");
    if (editing && editedName == 0) {
        const char* const texts[5] = {kMsgNetEditRoom, kMsgNetAsciiOnly, kMsgNetTellRoom};
        setRows(texts);
    } else if (editing) {
        const char* const texts[5] = {kMsgNetEditPlayer, kMsgNetAsciiOnly};
        setRows(texts);
    } else if (state == kNetConnected) {
        const char* const texts[5] = {kMsgNetConnected};
        setRows(texts);
    } else {
        setRows(kNoRows);
    }
}

// Matching: the room operation's outcome, the wait for a rival, the delay.
void NetworkInf::drawPage2()
{
    AsciiInf* a = g_asciiInf;
    a->kind = 6;
    a->outlineColor = 0xff000000;
    a->hAlign = 0;
    const Vec3Inf lines[3] = {
        {320.0f, 200.0f, 0.0f}, {320.0f, 232.0f, 0.0f}, {320.0f, 264.0f, 0.0f}};
    switch (state) {
    case kNetConnected:
        // A failed room operation brings runState back to kNetConnected, and resultCode selects
        // the message; a code other than these three leaves the rows blank.
        if (resultCode == kNetResultNoRoom) {
            a->print(lines[0], "\"%s\" doesn't Exist.", roomName);
            a->print(lines[1], "Create is first.");
            const char* const texts[5] = {kMsgNetNoRoom, kMsgNetNoRoomHint};
            setRows(texts);
        } else if (resultCode == kNetResultRoomExists) {
            a->print(lines[0], "\"%s\" already Exist.", roomName);
            const char* const texts[5] = {kMsgNetRoomExists, kMsgNetRoomExistsHint};
            setRows(texts);
        } else if (resultCode == kNetResultFailed) {
            a->print(lines[0], "Failed.");
            const char* const texts[5] = {kMsgNetFailed, kMsgNetTryLater};
            setRows(texts);
        } else {
            setRows(kNoRows);
        }
        break;
    case kNetJoiningRoom: {
        a->print(lines[0], "Joining...");
        const char* const texts[5] = {kMsgNetJoining};
        setRows(texts);
        break;
    }
    case kNetJoinedRoom: {
        a->print(lines[0], "Joined : %s", getRoomName());
        if (!isRivalInRoom()) {
            const char* const texts[5] = {kMsgNetJoined, kMsgNetWaitingRival};
            setRows(texts);
            a->color = stateFrames % 30 < 20 ? 0xffa0a080 : 0xff808080;
            a->print(lines[1], "Waiting for rival player...");
            break;
        }
        // A level outside 0 to 3 is shown as level 1, the value init starts with, instead of
        // indexing past the table.
        const DelayTexts& d = kDelayTexts[delayLevel >= 0 && delayLevel < 4 ? delayLevel : 1];
        // Side 0 is asked to confirm and gets the delay hint; side 1 is told to wait, with the
        // third row empty.
        const char* const texts[5] = {side == 0 ? kMsgNetFound1P : kMsgNetFound2P,
                                      side == 0 ? kMsgNetPressConfirm : kMsgNetWaiting1P,
                                      side == 0 ? kMsgNetDelayHint : "", d.level, d.note};
        setRows(texts);
        a->outlineColor = 0xff808000;
        a->print(lines[1], "Matching complete!");
        a->outlineColor = 0xff000000;
        a->print(lines[2], "Rival Player is \"%s\".", getRivalName());
        break;
    }
    case kNetConnectError: {
        a->print(lines[0], "Connect Error");
        const char* const texts[5] = {kMsgNetConnectFailed, kMsgNetTryLater};
        setRows(texts);
        break;
    }
    default:
        setRows(kNoRows);
        break;
    }
}

// During a match: why the link went, and the two players' names on top.
void NetworkInf::drawPage3()
{
    AsciiInf* a = g_asciiInf;
    // Tested before the rival, since isRivalInRoom is also false outside a room and would report a
    // dropped link as a rival who left.
    if (state != kNetJoinedRoom) {
        const char* const texts[5] = {kMsgNetLost};
        setRows(texts);
    } else if (!isRivalInRoom()) {
        const char* const texts[5] = {kMsgNetRivalLost};
        setRows(texts);
    } else {
        setRows(kNoRows);
    }
    // Both getters return the same nameBuffer, so the own name is copied out before the rival's
    // overwrites it; keeping the two pointers would show one name twice.
    char own[128], rival[128];
    std::snprintf(own, sizeof own, "%s", getOwnName());
    std::snprintf(rival, sizeof rival, "%s", getRivalName());
    a->hAlign = 1;
    a->color = 0xffff8080;
    // The left name is 1P's and the right one 2P's on both machines, whichever of them is the own
    // player.
    a->print(Vec3Inf{8.0f, 2.0f, 0.0f}, "%s", side == 0 ? own : rival);
    a->hAlign = 2;
    a->color = 0xff8080ff;
    a->print(Vec3Inf{632.0f, 2.0f, 0.0f}, "%s", side == 0 ? rival : own);
}
