// Screen-mode geometry and the maps between modes.
#include "core/screenmode.h"

#include <gtest/gtest.h>

// Checks the tables and arithmetic behind the screen modes 0 to 9. fitDesktop turns a desktop size
// into a picture scale and a size class; the scale goes into borderlessSize, while altEnterMode
// takes a class to choose its target mode. The dialog tests cover the link between modes, control
// ids and list positions. frameSkipStep is run over whole frame sequences because its counter
// carries state from call to call.
TEST(ScreenMode, AltEnterMap)
{
    struct Case {
        int mode, sizeClass, expected;
    };
    // From mode 2 the class chooses the target: 3 gives 6, 4 gives 7, and 0, 2 or 5 gives 5. From
    // 8 or 9, classes 0 to 4 give 3 to 7, class 5 gives 5, and classes 6 and 7 leave the mode
    // alone. Modes 10 and 31 come back unchanged.
    const Case cases[] = {
        {0, 0, 3}, {1, 0, 4}, {3, 2, 0}, {4, 2, 1}, {5, 0, 2},   {6, 0, 2},   {7, 1, 2}, {2, 4, 7},
        {2, 3, 6}, {2, 2, 5}, {2, 0, 5}, {2, 5, 5}, {8, 0, 3},   {8, 1, 4},   {9, 2, 5}, {9, 3, 6},
        {8, 4, 7}, {9, 5, 5}, {8, 6, 8}, {9, 7, 9}, {10, 0, 10}, {31, 3, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(altEnterMode(c.mode, c.sizeClass), c.expected)
            << "mode " << c.mode << " class " << c.sizeClass;
}

TEST(ScreenMode, MaximiseMap)
{
    const int expected[10] = {2, 2, 2, 0, 1, 2, 2, 2, 2, 2};
    for (int m = 0; m < 10; ++m)
        EXPECT_EQ(maximiseMode(m), expected[m]) << m;
}

TEST(ScreenMode, DesktopFit)
{
    struct Case {
        int w, h;
        float scale;
        int sizeClass;
    };
    // Both sides have to fit: 1920x1080 is wide enough for class 3 but lower than 1440, so it
    // stays in class 2, and 1600x900 misses 960 lines and drops to 1.5.
    const Case cases[] = {
        {2560, 1920, 2.0f, 4}, {3840, 2160, 2.0f, 4}, {1920, 1440, 2.0f, 3}, {1920, 1080, 2.0f, 2},
        {1280, 960, 2.0f, 2},  {1280, 1024, 2.0f, 2}, {1600, 900, 1.5f, 1},  {1024, 768, 1.5f, 1},
        {960, 720, 1.5f, 1},   {800, 600, 1.0f, 0},   {640, 480, 1.0f, 0},
    };
    for (const Case& c : cases) {
        const DesktopFit f = fitDesktop(c.w, c.h);
        EXPECT_EQ(f.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(f.sizeClass, c.sizeClass) << c.w << "x" << c.h;
    }
}

TEST(ScreenMode, BorderlessSizes)
{
    struct Case {
        int mode, w, h, bw, bh;
    };
    // In mode 9 at 1920x1080 the scale is 2, so the height is 480 * 2 = 960 and the width 960 *
    // 1920 / 1080 = 1706.67, cut to 1706. In mode 8, 3840x2160 is halved, since 1080 lines still
    // hold those 960.
    const Case cases[] = {
        // Largest fit widens the picture to the desktop's aspect.
        {9, 1920, 1080, 1706, 960},
        {9, 1920, 1440, 1280, 960},
        {9, 2560, 1440, 1706, 960},
        {9, 1280, 1024, 1280, 1024},
        {9, 800, 600, 640, 480},
        // Dot by dot: the desktop seen at a whole or half multiple.
        {8, 2560, 1440, 2560, 1440},
        {8, 1920, 1080, 1920, 1080},
        {8, 1920, 1440, 1920, 1440},
        {8, 3840, 2160, 1920, 1080},
        {8, 1366, 768, 1366, 768},
        // Narrower than 4:3: the same rule along the width.
        {8, 1280, 1024, 1280, 1024},
    };
    for (const Case& c : cases) {
        const float scale = fitDesktop(c.w, c.h).scale;
        const Size s = borderlessSize(c.mode, scale, c.w, c.h);
        EXPECT_EQ(s.width, c.bw) << "mode " << c.mode << " " << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.bh) << "mode " << c.mode << " " << c.w << "x" << c.h;
        // The back buffer always holds the whole picture.
        EXPECT_GE(s.width, static_cast<int>(640 * scale));
        EXPECT_GE(s.height, static_cast<int>(480 * scale));
    }
}

TEST(ScreenMode, DialogMapsAndDisabledEntries)
{
    for (int m = 0; m < 10; ++m)
        EXPECT_EQ(modeOfDialogId(dialogIdOfMode(m)), m);
    EXPECT_EQ(dialogIdOfMode(8), 207);
    EXPECT_EQ(dialogIdOfMode(0), 211);
    EXPECT_EQ(modeOfDialogId(202), -1);
    const int classes[10] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 5};
    for (int m = 0; m < 10; ++m)
        EXPECT_EQ(sizeClassOfMode(m), classes[m]);

    struct Case {
        int w, h;
        const char* disabled; // '1' per disabled position 0..9 (ids 207..216)
    };
    // An entry goes off only when the desktop is smaller in both directions, a looser rule than
    // fitDesktop's: 1600x900 keeps 1280x960 here but gets scale 1.5 there.
    const Case cases[] = {
        {1280, 1024, "0000011000"}, // both large windows off, the 1280x960 entries stay
        {1600, 900, "0000011000"},  // 1280x960 stays: only one of its sides is too small
        {2000, 1000, "0000010000"}, // 1920x1440 stays: the width is not below 1920
        {1024, 768, "0010011100"},  {800, 600, "0011011110"}, {2560, 1920, "0000000000"},
    };
    for (const Case& c : cases) {
        bool d[10];
        dialogDisabledPositions(c.w, c.h, d);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(d[i], c.disabled[i] == '1') << c.w << "x" << c.h << " position " << i;
    }
}

TEST(ScreenMode, DialogCursorSkipsDisabled)
{
    bool d[10];
    dialogDisabledPositions(1024, 768, d); // positions 2, 5, 6 and 7 disabled
    EXPECT_EQ(dialogMoveCursor(4, +1, d), 8);
    EXPECT_EQ(dialogMoveCursor(8, -1, d), 4);
    EXPECT_EQ(dialogMoveCursor(1, +1, d), 3);
    EXPECT_EQ(dialogMoveCursor(3, -1, d), 1);
    // At either end the cursor stays where it is; it does not wrap round.
    EXPECT_EQ(dialogMoveCursor(9, +1, d), 9);
    EXPECT_EQ(dialogMoveCursor(0, -1, d), 0);
}

TEST(ScreenMode, FrameSkipCounter)
{
    struct Case {
        int frameSkip;
        const char* drawn; // frames 1.. of a run
    };
    // The first drawn frame is number 5 + skip, and from there one frame in skip + 1 is drawn:
    // with a skip of 2, frames 7 and 10.
    const Case cases[] = {
        {0, "0000111111"},
        {1, "0000010101"},
        {2, "0000001001"},
    };
    for (const Case& c : cases) {
        int8_t counter = kFrameSkipStart;
        for (int f = 0; c.drawn[f]; ++f)
            EXPECT_EQ(frameSkipStep(counter, c.frameSkip), c.drawn[f] == '1')
                << "skip " << c.frameSkip << " frame " << f + 1;
    }
}

TEST(ScreenMode, Layout)
{
    int l[22];
    computeScreenLayout(960, 720, 1.5f, l);
    const int want[22] = {640, 480, 296, 448, 160, 120, 176, 488, 176, 176, 324,
                          636, 136, 136, 24,  492, 24,  24,  480, 136, 480, 24};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(l[i], want[i]) << i;
}
