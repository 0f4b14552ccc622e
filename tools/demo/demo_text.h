#pragma once
// The demo data set's font files of the on-screen text, one per display
// scale: "ascii.anm", "ascii_960.anm" and "ascii1280.anm", with a glyph at
// every sprite number the fourteen font kinds map to, the bonus digits and
// the loading mark.

class ArchiveWriter;

void addDemoTextMembers(ArchiveWriter& archive);
