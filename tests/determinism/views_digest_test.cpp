// The digest of the 16-bit input views: one field of one record's view
// changed at a time, offline (the four global records) and while the online
// task exists (its two records and the four global ones, six in all). Each
// change shows in the slot that covers that record and in no other; of the
// two, only the views play reads are compared between the two machines of a
// match.
#include "kind_digests.h"
#include "kept_globals.h"

#include "core/input.h"
#include "core/pad.h"
#include "game/net/network.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

namespace {

struct ViewField {
    const char* name;
    void (*nudge)(PadStateInf& pad);
};

const ViewField kFields[] = {
    {"current", [](PadStateInf& p) { p.altCurrent ^= kButtonShot; }},
    {"previous", [](PadStateInf& p) { p.altPrevious ^= kButtonBomb; }},
    {"repeat", [](PadStateInf& p) { p.altRepeat ^= kButtonUp; }},
    {"pressed", [](PadStateInf& p) { p.altPressed ^= kButtonDown; }},
    {"released", [](PadStateInf& p) { p.altReleased ^= kButtonLeft; }},
    {"held", [](PadStateInf& p) { p.altHeld ^= kButtonRight; }},
    {"a repeat count", [](PadStateInf& p) { ++p.altRepeatCount[15]; }},
    {"a hold counter", [](PadStateInf& p) { ++p.altHoldFrames[0]; }},
};

class ViewsDigest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_padState);
        globals.keep(g_padStates);
        globals.set(g_networkInf, nullptr);
        // Without the input task each side reads record 0 or 1 of the set
        // the side pointers name.
        globals.set(g_inputTask, nullptr);
        globals.atEnd([] { setLocalPadStates(); });
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        setLocalPadStates();
    }

    // The slots whose digest differs after `change`, by name.
    template <class Change> std::string changedBy(Change change)
    {
        const FrameDigest before = digestNow();
        change();
        const FrameDigest after = digestNow();
        std::string names;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                names += (names.empty() ? "" : ", ") + slotName(i);
        return names;
    }
};

TEST_F(ViewsDigest, EachOfTheFourRecordsShowsOffline)
{
    for (int r = 0; r < 4; ++r)
        for (const ViewField& f : kFields) {
            SCOPED_TRACE(std::string(f.name) + " of record " + std::to_string(r));
            const char* want[] = {"input views, side 0 view", "input views, side 1 view",
                                  "input views", "input views"};
            EXPECT_EQ(changedBy([&] { f.nudge(g_padState[r]); }), want[r]);
        }
}

TEST_F(ViewsDigest, EachOfTheSixRecordsShowsWithTheOnlineTask)
{
    auto net = std::make_unique<NetworkInf>();
    g_networkInf = net.get();
    setNetworkPadStates(net->pads);
    for (int r = 0; r < 6; ++r)
        for (const ViewField& f : kFields) {
            SCOPED_TRACE(std::string(f.name) + " of record " + std::to_string(r));
            PadStateInf& pad = r < 4 ? g_padState[r] : net->pads[r - 4];
            // The online task's records are the sides' and the same on both
            // machines; the global ones hold this machine's own devices.
            const char* want[] = {"own input views",          "own input views",
                                  "own input views",          "own input views",
                                  "input views, side 0 view", "input views, side 1 view"};
            EXPECT_EQ(changedBy([&] { f.nudge(pad); }), want[r]);
        }
    g_networkInf = nullptr;
}

TEST_F(ViewsDigest, OnlyTheMachinesOwnViewsStayOutOfTheMachinesComparison)
{
    for (size_t i = 0; i < slots().size(); ++i)
        EXPECT_EQ(sharedByMachines(i), slotName(i) != "own input views") << slotName(i);
    EXPECT_LT(slotOf("own input views", -1), slots().size());
}

} // namespace
