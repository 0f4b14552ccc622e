/*
 * Builds the whole file in one string, each line passing through a lambda that adds its break.
 */
#include "writers/musiccmtwriter.h"

std::string writeMusicComments(const std::vector<MusicCommentSpec>& entries, bool mixedBreaks)
{
    static const char* const kBreaks[3] = {"\r\n", "\n", "\r"};
    // Counts over the whole file: an entry takes 11 lines, so the next starts on another break.
    int turn = 0;
    auto line = [&](std::string& out, const std::string& text) {
        out += text;
        out += mixedBreaks ? kBreaks[turn++ % 3] : "\r\n";
    };
    std::string out;
    line(out, "# music room comments");
    line(out, "# @file, then the title and eight lines");
    for (const MusicCommentSpec& e : entries) {
        line(out, "@" + e.file);
        line(out, e.title);
        for (const std::string& l : e.lines)
            line(out, l);
        line(out, "");
    }
    return out;
}
