// The button tracker of the logical button records.
#include "core/pad.h"

#include <gtest/gtest.h>

#include <cstring>

// Feeds the button tracker one frame at a time and checks what update() derives from the previous
// and current masks; the caller must move current into previous before each update, or presses and
// releases go unseen. The second test maps raw pad buttons and stick values to the dialog's button
// bits.
TEST(PadTracker, HoldRepeatAndRelease)
{
    PadStateInf p;
    std::memset(&p, 0, sizeof p);
    const uint32_t b = kButtonDown;
    for (int frame = 1; frame <= 60; ++frame) {
        p.previous = p.current;
        p.current = b;
        p.update();
        SCOPED_TRACE(frame);
        EXPECT_EQ(p.pressed, frame == 1 ? b : 0u);
        EXPECT_EQ(p.held, frame >= 8 ? b : 0u);
        // Both repeats start at frame 26: the fast one fires again at 34, 42, 50 and 58, the slow
        // one at 38 and 50.
        const bool fast = frame >= 26 && (frame - 26) % 8 == 0;
        const bool slow = frame >= 26 && (frame - 26) % 12 == 0;
        EXPECT_EQ(p.repeatFast, fast ? b : 0u);
        EXPECT_EQ(p.repeatSlow, slow ? b : 0u);
        EXPECT_EQ(p.holdFrames[5], static_cast<uint32_t>(frame));
    }
    p.previous = p.current;
    p.current = 0;
    p.update();
    EXPECT_EQ(p.released, b);
    EXPECT_EQ(p.pressed, 0u);
    EXPECT_EQ(p.holdFrames[5], 0u);
    EXPECT_EQ(p.repeatCountFast[5], 0u);
    EXPECT_EQ(p.repeatCountSlow[5], 0u);
}

TEST(PadTracker, DialogPadBits)
{
    struct Case {
        uint16_t buttons;
        int16_t x, y;
        uint32_t bits;
    };
    // The stick counts from 7849 on; 7848 still gives nothing. Positive y is up.
    const Case cases[] = {
        {0, 0, 7849, kButtonUp},      {0, 0, 7848, 0},
        {0, 0, -7849, kButtonDown},   {0, -7849, 0, kButtonLeft},
        {0, 7849, 0, kButtonRight},   {0x0001, 0, 0, kButtonUp},
        {0x0002, 0, 0, kButtonDown},  {0x0004, 0, 0, kButtonLeft},
        {0x0008, 0, 0, kButtonRight}, {0x1000, 0, 0, kButtonShot},
        {0x8000, 0, 0, kButtonShot},  {0x0010, 0, 0, 0}, // START is not confirm
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogPadBits(c.buttons, c.x, c.y), c.bits)
            << std::hex << c.buttons << " " << std::dec << c.x << "," << c.y;
}
