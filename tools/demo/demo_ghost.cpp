#include "demo/demo_ghost.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

namespace {

// A blast: a translucent disc of radius 1 that the controller scales to the
// blast's radius; it fades out when interrupted.
std::string blastScript(const char* rgb)
{
    return std::string("-1: layer 14\n0: sprite 0\n0: shape17 1 32\n0: color ") + rgb +
           "\n0: alpha 112\n0: blend 1\n0: stop\n0: label 1\n0: alphato 10 0 0\n10: stop\nend";
}

// A ghost in flight over the screen: a disc with a pale rim.
std::string ghostScript(const char* rgb)
{
    return std::string("-1: layer 29\n0: sprite 0\n0: shape17 7 20\n0: color ") + rgb +
           "\n0: alpha 224\n0: childat 1 0 0\n0: stop\nend";
}

} // namespace

std::string demoGhostScript(int n)
{
    switch (n) {
    case 0:
        return blastScript("255 160 96");
    case 16:
        return blastScript("96 160 255");
    case 1: // the rim of the ghosts
        return "-1: layer 29\n0: sprite 0\n0: shape18 9 20\n0: color 255 255 255\n0: alpha 160\n0: "
               "stop\nend";
    case 19:
        return ghostScript("230 230 255"); // pure
    case 22:
        return ghostScript("255 90 60"); // wolf
    case 25:
        return ghostScript("60 200 255"); // otter
    case 28:
        return ghostScript("255 220 60"); // eagle
    default:
        return "0: sprite 0\n0: stop\nend";
    }
}

std::vector<uint8_t> demoGhostAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(ImageArgb(16, 16, 0xFFFFFFFFu));
    e.sprite(0, 0, 16, 16);
    for (int n = 0; n < kDemoGhostScripts; ++n)
        e.script(demoGhostScript(n));
    return b.build();
}

std::string demoGhostScriptText()
{
    // The pure ghost is a spirit of kind 1 that bursts by itself after a
    // while (sending a wolf, otter or eagle back) and leaves the three other
    // spirit kinds behind; the others are spirits of kinds 2 to 4 that drift
    // away. Each is gone after eight seconds at most.
    return R"(
.sub GhostPure
0: anmindex 2
slotbody 0 16
spirit 1
dir 1.5707964 0.4
30: childsolo Spirit5 -24.0 0.0 10 0 0
childsolo Spirit6 24.0 0.0 10 0 0
childsolo Spirit7 0.0 24.0 10 0 0
120: die
480: end

.sub GhostWolf
0: anmindex 2
slotbody 0 0
spirit 2
dir 1.5707964 1.2
480: end

.sub GhostOtterR
0: anmindex 2
slotbody 0 8
spiritpure 3
dir 0.0 1.0
480: end

.sub GhostOtterL
0: anmindex 2
slotbody 0 8
spiritpure 3
dir 3.1415927 1.0
480: end

.sub GhostEagle
0: anmindex 2
slotbody 0 24
spirit 4
dir 1.5707964 2.0
480: end

.sub Spirit5
0: anmindex 2
slotbody 0 24
spirit 5
dir 1.5707964 0.8
60: die
480: end

.sub Spirit6
0: anmindex 2
slotbody 0 8
spirit 6
dir 1.5707964 0.8
60: die
480: end

.sub Spirit7
0: anmindex 2
slotbody 0 0
spirit 7
dir 1.5707964 0.8
60: die
480: end
)";
}

void addDemoGhostMembers(ArchiveWriter& archive)
{
    archive.add("ghost.anm", demoGhostAnm());
}
