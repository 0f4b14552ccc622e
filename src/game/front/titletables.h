// The title's tables: the main menu's texts and the tints behind each page.
#pragma once

#include <cstdint>

namespace titletables {

inline constexpr const char* kMenuTexts[8] = {"Story Mode",  "VS Mode",    "Online VS Mode",
                                              "Achievement", "Music Room", "Option",
                                              "Manual",      "Quit"};

// Blue, green, red, alpha (a vertex colour's byte order). Entries 0-7 follow
// the main menu's cursor, 8 the character page, 9 the VS, level and online
// pages.
inline constexpr int32_t kTints[10][4] = {
    {0, 128, 224, 160},   {255, 64, 64, 160},  {255, 64, 64, 160}, {128, 128, 128, 160},
    {224, 96, 240, 160},  {224, 224, 64, 160}, {96, 224, 96, 160}, {64, 64, 64, 160},
    {128, 128, 128, 224}, {64, 64, 64, 192},
};
inline constexpr int kTintCharaPage = 8;
inline constexpr int kTintMenuPage = 9;

// The logo's colour (red, green, blue) for each tint entry.
inline constexpr int32_t kSpriteColours[10][3] = {
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {128, 128, 128},
};

// Scripts of title.anm.
enum Script : int {
    kLogoBack = 0,
    kLogoFront = 1,
    kLogoTinted = 2, // the logo's descendant that takes the tint's colour
    kMenuFrame = 4,
    kLevelMenu = 19,
    kSideLabel1P = 21,
    kSideLabel2P = 22,
    kSideLabelCpu1 = 23,
    kSideLabelCpu2 = 24,
    kIconFirst = 26, // character k's icon in the list
    kCharaList = 75,
    kFrameLeft = 76,
    kFrameRight = 77,
    kFrameStory = 78,
    kClearMark = 79,
    kVsMenu = 186,
    kManualPage = 203,
    kCharaBackdrop = 205,
};

} // namespace titletables
