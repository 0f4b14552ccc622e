#include "demo/demo_network.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <string>

// Scripts 0-4: one row of the text texture each, printed by the task at the
// text's full size and shown smaller, so that the longest message fits the
// screen's width. The rows sit low enough that they stay on screen when the
// status page moves them 300 pixels up.
std::vector<uint8_t> demoNetworkAnm()
{
    AnmBuilder net;
    AnmEntryDesc& rows = net.empty(1024, 256, "@network");
    for (int k = 0; k < 5; ++k)
        rows.sprite(0, 32.0f * k, 1024, 32);
    AnmEntryDesc& entry = net.entries[0];
    for (int k = 0; k < 5; ++k)
        entry.script("-1: layer 29\n0: sprite " + std::to_string(k) + "\n0: pos 320 " +
                     std::to_string(330 + 30 * k) + " 0\n0: scale 0.6 0.6\n0: stop\nend");
    return net.build();
}

void addDemoNetworkMembers(ArchiveWriter& archive)
{
    archive.add("network.anm", demoNetworkAnm());
}
