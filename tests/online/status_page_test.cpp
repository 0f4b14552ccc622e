// The network task's status pages: the five message rows of every page by
// state, result code, side and delay level, the texts each page draws (names
// from outside only ever as arguments), and rows written only when changed.
#include "online_fixture.h"

#include "game/base/ascii.h"
#include "game/net/netmsg.h"

#include <memory>
#include <string>
#include <vector>

using namespace onlinetest;

namespace {

// Puts a network task into a joined room as player 1 with a mirroring rival, then treats it as a
// bench: tests write the task's page, state, side and delay fields by hand and call its draw
// routine directly. Frames are run only to reach the room and, in the last test, to let the task
// consume its changed rows. Results are read from two places, the task's row buffers and the text
// queue that g_asciiInf points at.
class StatusPage : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        text = std::make_unique<AsciiInf>();
        text->resetStyle();
        globals.set(g_asciiInf, text.get());
        net = create();
        ASSERT_TRUE(net);
        // joinRoom stops with the scripted replies delivered, and the next frame moves the state
        // on to joined. A failed ASSERT inside that helper only returns from the helper, so the
        // state is asserted again here.
        joinRoom(net, 1);
        frame();
        ASSERT_EQ(net->state, kNetJoinedRoom);
        logic().rivalJoins(2);
        ASSERT_TRUE(isRivalInRoom());
        rival.attach(&logic());
        // The doubled percent signs store the literal name %s%n%x. Were a page to use the name as
        // a format string, the expected text "%s%n%x" doesn't Exist. would not come out.
        std::snprintf(net->roomName, sizeof net->roomName, "%%s%%n%%x");
        std::snprintf(net->editRoomName, sizeof net->editRoomName, "edited");
        std::snprintf(net->playerName, sizeof net->playerName, "me");
        logic().getClient().getLocalPlayer().setName(L"me");
    }
    void TearDown() override
    {
        // The task goes while the text queue still exists: `text` is a member, freed only with the
        // fixture after TearDown.
        destroyNetwork();
        OnlineTest::TearDown();
    }
    // The page drawn once: its queued texts.
    std::vector<std::string> draw()
    {
        // Emptying the queue first means the result holds this draw's texts alone; they are copied
        // out, so a later draw cannot alter them.
        text->count = 0;
        NetworkInf::drawStatus(net);
        std::vector<std::string> out;
        for (int i = 0; i < text->count; ++i)
            out.emplace_back(text->entries[i].text);
        return out;
    }
    bool drew(const std::vector<std::string>& texts, const std::string& t)
    {
        // Whole strings are compared, so an expected text must include any trailing newline, as
        // the "Connecting..." one does.
        for (const std::string& s : texts)
            if (s == t)
                return true;
        return false;
    }
    std::unique_ptr<AsciiInf> text;
    NetworkInf* net = nullptr;
    MirrorRival rival;
};

struct RowCase {
    const char* what;
    int page, state, result, side, delay, editing; // editing: -1 none, 0 room, 1 player
    // Entries left out of an initialiser are null and stand for an empty row. An explicit "" does
    // the same but keeps later entries in place: the guest has no delay hint in row 2, while its
    // delay texts stay in rows 3 and 4.
    const char* rows[5];
    const char* drawn; // one text the page draws, or null
};

TEST_F(StatusPage, EveryRowByPageStateResultSideAndDelay)
{
    // The order matters, since one task runs through all cases and keeps its rows. "page 2 no
    // result" comes after "page 2 failed", so its five empty rows also show that the two earlier
    // messages were cleared.
    const RowCase cases[] = {
        {"page 1 connected", 1, kNetConnected, 0, 0, 1, -1, {kMsgNetConnected}, "Player Name:"},
        {"page 1 room entry",
         1,
         kNetConnected,
         0,
         0,
         1,
         0,
         {kMsgNetEditRoom, kMsgNetAsciiOnly, kMsgNetTellRoom},
         "edited"},
        {"page 1 player entry",
         1,
         kNetJoinedRoom,
         0,
         0,
         1,
         1,
         {kMsgNetEditPlayer, kMsgNetAsciiOnly},
         "me"},
        {"page 1 connecting",
         1,
         kNetConnecting,
         0,
         0,
         1,
         -1,
         {},
         "Network Status : Connecting...\n"},
        {"page 2 no room",
         2,
         kNetConnected,
         kNetResultNoRoom,
         0,
         1,
         -1,
         {kMsgNetNoRoom, kMsgNetNoRoomHint},
         "\"%s%n%x\" doesn't Exist."},
        {"page 2 exists",
         2,
         kNetConnected,
         kNetResultRoomExists,
         0,
         1,
         -1,
         {kMsgNetRoomExists, kMsgNetRoomExistsHint},
         "\"%s%n%x\" already Exist."},
        {"page 2 failed",
         2,
         kNetConnected,
         kNetResultFailed,
         0,
         1,
         -1,
         {kMsgNetFailed, kMsgNetTryLater},
         "Failed."},
        {"page 2 no result", 2, kNetConnected, 0, 0, 1, -1, {}, nullptr},
        {"page 2 joining", 2, kNetJoiningRoom, 0, 0, 1, -1, {kMsgNetJoining}, "Joining..."},
        {"page 2 level 0 host",
         2,
         kNetJoinedRoom,
         0,
         0,
         0,
         -1,
         {kMsgNetFound1P, kMsgNetPressConfirm, kMsgNetDelayHint, kMsgNetDelay0, kMsgNetDelay0Note},
         "Matching complete!"},
        {"page 2 level 1 host",
         2,
         kNetJoinedRoom,
         0,
         0,
         1,
         -1,
         {kMsgNetFound1P, kMsgNetPressConfirm, kMsgNetDelayHint, kMsgNetDelay1, kMsgNetDelay1Note},
         "Rival Player is \"rival\"."},
        {"page 2 level 2 guest",
         2,
         kNetJoinedRoom,
         0,
         1,
         2,
         -1,
         {kMsgNetFound2P, kMsgNetWaiting1P, "", kMsgNetDelay2, kMsgNetDelay2Note},
         "Matching complete!"},
        {"page 2 level 3 guest",
         2,
         kNetJoinedRoom,
         0,
         1,
         3,
         -1,
         {kMsgNetFound2P, kMsgNetWaiting1P, "", kMsgNetDelay3, kMsgNetDelay3Note},
         "Matching complete!"},
        {"page 2 connect error",
         2,
         kNetConnectError,
         0,
         0,
         1,
         -1,
         {kMsgNetConnectFailed, kMsgNetTryLater},
         "Connect Error"},
        {"page 2 leaving", 2, kNetLeavingRoom, 0, 0, 1, -1, {}, nullptr},
        {"page 3 lost", 3, kNetConnected, 0, 0, 1, -1, {kMsgNetLost}, "rival"},
        {"page 3 playing", 3, kNetJoinedRoom, 0, 0, 1, -1, {}, "rival"},
        {"rules open", 4, kNetJoinedRoom, 0, 0, 1, -1, {}, nullptr},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        net->statusPage = c.page;
        net->state = c.state;
        net->resultCode = c.result;
        net->side = c.side;
        net->delayLevel = c.delay;
        // `editing` maps to two flags: -1 gives running 0 and editedName 0, 0 gives 1 and 0, 1
        // gives 1 and 1. The test starts no entry thread; only its flag is raised.
        net->entryThread.running = c.editing >= 0;
        net->editedName = c.editing > 0;
        const std::vector<std::string> drawn = draw();
        for (int r = 0; r < 5; ++r)
            EXPECT_STREQ(net->rows[r], c.rows[r] ? c.rows[r] : "") << "row " << r;
        // A null `drawn` means the texts go unchecked, not that nothing was drawn; only page 4 has
        // to leave the queue empty.
        if (c.drawn) {
            EXPECT_TRUE(drew(drawn, c.drawn)) << c.drawn;
        }
        if (c.page == 4) {
            EXPECT_TRUE(drawn.empty());
        }
        net->entryThread.running = 0;
    }
}

TEST_F(StatusPage, TheRivalLeavingAndThePlayersNamesDuringAMatch)
{
    net->statusPage = 3;
    // Side 1 is forced although the task joined as player 1, so the local name must come second,
    // at the right.
    net->side = 1;
    draw();
    ASSERT_EQ(text->count, 2);
    // The first player (left) is the rival on side 1.
    EXPECT_STREQ(text->entries[0].text, "rival");
    EXPECT_EQ(text->entries[0].hAlign, 1);
    EXPECT_EQ(text->entries[0].color, 0xffff8080u);
    EXPECT_FLOAT_EQ(text->entries[0].x, 8.0f);
    EXPECT_STREQ(text->entries[1].text, "me");
    EXPECT_EQ(text->entries[1].hAlign, 2);
    EXPECT_EQ(text->entries[1].color, 0xff8080ffu);
    EXPECT_FLOAT_EQ(text->entries[1].x, 632.0f);
    // The state field still has its joined value from SetUp, so this message differs from
    // kMsgNetLost, which the table expects on page 3 when the state is merely connected.
    logic().rivalLeaves(2);
    draw();
    EXPECT_STREQ(net->rows[0], kMsgNetRivalLost);
}

TEST_F(StatusPage, RowsAreWrittenOnlyWhenTheyChangeAndTheStyleComesBack)
{
    net->statusPage = 2;
    net->state = kNetJoinedRoom;
    // Cleared by hand so that the 1 after the draw can only come from that draw. The frame then
    // resets it, and a second draw with the same contents must leave it at 0.
    net->rowsChanged = 0;
    draw();
    EXPECT_EQ(net->rowsChanged, 1);
    // Copied before the frame so that a failure can print the row's text before and after.
    const std::string row0 = net->rows[0];
    frame(); // the state node renders them
    EXPECT_EQ(net->rowsChanged, 0);
    draw();
    EXPECT_EQ(net->rowsChanged, 0) << net->state << " " << row0 << " -> " << net->rows[0];
    EXPECT_EQ(text->kind, 0);
    EXPECT_EQ(text->hAlign, 1);
    EXPECT_EQ(text->color, 0xFFFFFFFFu);
    // A text longer than a row is cut, never written past it.
    std::string longName(300, 'n');
    // The two arguments make 600 characters, more than the row takes, so the result must fill the
    // buffer up to its last byte, which holds the terminator.
    net->setRowText(4, "%s%s", longName.c_str(), longName.c_str());
    EXPECT_EQ(std::strlen(net->rows[4]), sizeof net->rows[4] - 1);
}

} // namespace
