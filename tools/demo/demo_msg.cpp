#include "demo/demo_msg.h"

#include "writers/archive_writer.h"
#include "writers/msgwriter.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The opening of every story stage against any rival: portraits, speakers,
// a full box of four lines, a ruby line, waits, expressions, music and the
// sprites the dialogue can place.
const char* const kOpening = R"(
0: skippable 1
portraitleft 0
portraitright 0
title
leftanchor -14 290
rightanchor 0 290
10: left 0
variant 1
text "\x82\xb1\x82\xb1\x82\xa9\x82\xe7\x90\xe6\x82\xcd_\x92\xca\x82\xb3\x82\xc8\x82\xa2\x82\xed"
text "|24,-12,\x82\xbe\x82\xf1\x82\xdc\x82\xad"
text "\x92e\x96\x8b\x82\xcc\x8f\x80\x94\xf5\x82\xcd\x82\xc5\x82\xab\x82\xc4\x82\xe9\x81H"
text "\x83__\x83_\x83b\x83V\x83\x85\x82\xc5_\x8ds\x82\xad\x82\xed\x82\xe6\x81I"
text "\x82\xc5\x82\xcd_\x8f\x9f\x95\x89\x81I"
wait -1
faceleft 1 0
popleft
11: right 0
secondfont
line0 "Line_zero"
line1 "Line_one"
line2 "Line_two"
line3 "Line_three"
lineoffset 4
wait 30
faceright 2 0
popright
dim 0 0
light 1 0
clearbox
12: narration
text "A_narrated_line"
signal
wait 20
closebox
13: boxstyle 1
textpos -16 300
text "Styled"
nobox
text "Without_a_box"
wait 10
14: extra
pending
hudsprite
endextra
music 2
fademusic
fademusicfor 1.5
nop 1 2 3
nop30
nop31 7
57 1 2
leave
return
boss
backdrops
hold
20: endleft 0
endright 0
end
)";

// After a won round: the winner and the loser speak with their portraits.
const char* const kWon = R"(
0: portraitwinner 0
portraitloser 0
5: winner 0
text "\x8f\x9f\x82\xc1\x82\xbd\x82\xcc\x82\xcd_\x82\xed\x82\xbd\x82\xb5"
wait 40
facewinner 1 0
loser 0
text "\x95\x89\x82\xaf\x82\xbf\x82\xe1\x82\xc1\x82\xbd\x81c"
faceloser 2 0
wait 40
endwinner 0
endloser 0
end
)";

// After a lost round.
const char* const kLost = R"(
0: portraitleft 0
portraitright 0
5: right 0
text "\x82\xdc\x82\xbd\x97\x88\x82\xc4\x82\xcb"
wait 40
endleft 0
endright 0
end
)";

// The final rival's own win: the stage ends from inside the dialogue.
const char* const kFinalWon = R"(
0: portraitleft 0
5: left 0
text "Finale"
wait 30
endleft 0
endstage
end
)";

// A rival's own opening, shorter.
const char* const kRivalOpening = R"(
0: portraitright 0
5: right 0
text "Rival"
wait 20
endright 0
end
)";

void add(MsgWriter& w, int weight, int character, int kind, const char* script)
{
    std::string error;
    if (!w.script(w.entry(weight, character, kind), script, &error))
        throw std::runtime_error("demo dialogue: " + error);
}

MsgWriter storyFile(int c)
{
    MsgWriter w;
    for (int s = 0; s < demomsg::kStoryStages; ++s) {
        // Two candidates per stage, never the player's own character; the
        // last stage has one.
        const int a = (c + 1 + s) % 19, b = (c + 8 + s) % 19;
        w.stageWords[s] = s == demomsg::kStoryStages - 1
                              ? MsgWriter::stageWord({demomsg::finalRival(c)}, 16)
                              : MsgWriter::stageWord({a, b}, (2 * s + c) % 17);
    }
    add(w, 1, 19, 0, kOpening);
    add(w, 1, 19, 1, kWon);
    add(w, 1, 19, 2, kLost);
    add(w, 1, demomsg::finalRival(c), 1, kFinalWon);
    add(w, 2, (c + 1) % 19, 0, kRivalOpening);
    add(w, 1, (c + 1) % 19, 0, kOpening);
    return w;
}

MsgWriter versusFile(int c)
{
    MsgWriter w;
    add(w, 1, 19, 0, kWon);
    add(w, 1, 19, 1, kWon);
    add(w, 1, 19, 2, kLost);
    add(w, 3, (c + 1) % 19, 0, kWon);
    add(w, 1, (c + 2) % 19, 1, kLost);
    add(w, 1, (c + 3) % 19, 2, kLost);
    return w;
}

} // namespace

std::string demoMsgName(int character, bool versus)
{
    char name[16];
    std::snprintf(name, sizeof name, "pl%02d%s.msg", character, versus ? "vs" : "st");
    return name;
}

std::vector<uint8_t> demoMsgFile(int character, bool versus)
{
    return (versus ? versusFile(character) : storyFile(character)).build();
}

void addDemoMsgMembers(ArchiveWriter& archive)
{
    for (int c = 0; c < demomsg::kFiles; ++c) {
        archive.add(demoMsgName(c, false), demoMsgFile(c, false));
        archive.add(demoMsgName(c, true), demoMsgFile(c, true));
    }
}
