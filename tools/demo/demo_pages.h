#pragma once
// The demo data set's title pages: the manual ("help.anm", "help_01.png" to
// "help_13.png"), the unlock notice ("notice.anm") and the music room's
// comments ("musiccmt.txt", one entry per track of the demo music).

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

std::string demoMusicCommentText();
std::vector<uint8_t> demoHelpAnm();
std::vector<uint8_t> demoNoticeAnm();
// Page n (1..13): its number large, in its own colour, 256 x 256.
std::vector<uint8_t> demoHelpPage(int n);
// The colour (RGB) of page n.
uint32_t demoHelpPageColour(int n);
void addDemoPageMembers(ArchiveWriter& archive);
