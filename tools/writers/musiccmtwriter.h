// Writes the music room's comment file "musiccmt.txt": a comment header, then
// per track an "@" line with the music file's name, the title and eight
// comment lines. Line breaks can be mixed (CR LF, LF, CR in turn), as files
// edited on different systems are.
#pragma once

#include <string>
#include <vector>

struct MusicCommentSpec {
    std::string file;  // the name passed to the music loader, no extension
    std::string title; // Shift-JIS
    std::string lines[8];
};

std::string writeMusicComments(const std::vector<MusicCommentSpec>& entries,
                               bool mixedBreaks = true);
