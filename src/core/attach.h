#pragma once
// The places the netplay add-on patches in the running game. Each is a small
// function of its own that is never inlined, merged with a twin or analysed
// across calls, so that the link map names it and its bytes stay as written.
// A build tool reads them back from the map and the image and fails the build
// when one has a shape the add-on cannot patch.

// Five bytes of no-operation at the very start of a code place: the add-on
// writes a jump into its own code over them.
#define VEMO_ATTACH_PAD() asm volatile(".byte 0x0f, 0x1f, 0x44, 0x00, 0x00")

// Code places, each called at the point its name says.
[[gnu::noipa]] void randSeedsTaken();
[[gnu::noipa]] void matchBuildStarts();
[[gnu::noipa]] void playerDropped();
[[gnu::noipa]] void playerUpdateStarts();
[[gnu::noipa]] void titleFilesLoaded();
[[gnu::noipa]] void uiListsStart();

// Value places: each returns the value it is given or remembers; the add-on
// makes it return a constant instead.
[[gnu::noipa]] int initialVsMenuCursor();
[[gnu::noipa]] int cancelledVsMenuCursor();
[[gnu::noipa]] int initialLevelCursor();
[[gnu::noipa]] int firstSideCharacter(int remembered);
[[gnu::noipa]] int secondSideCharacter(int remembered);
[[gnu::noipa]] int openingStartCard(int remembered);
