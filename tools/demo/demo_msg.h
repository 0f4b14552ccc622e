#pragma once
// The demo data set's dialogue files: "pl00st.msg".."pl18st.msg" for story
// play and "pl00vs.msg".."pl18vs.msg" for versus play. Each story file names
// the rivals and backgrounds of stages 0..6; the entries for any rival
// (character 19) cover every kind, a few characters have their own, and the
// story's dialogues together run every opcode of the dialogue script and one
// above them.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

namespace demomsg {
inline constexpr int kFiles = 19;
inline constexpr int kStoryStages = 7;
// The final stage's rival of a story file, whose win ends the stage from
// inside its dialogue.
constexpr int finalRival(int character)
{
    return (character + 7) % 19;
}
} // namespace demomsg

std::string demoMsgName(int character, bool versus);
std::vector<uint8_t> demoMsgFile(int character, bool versus);
void addDemoMsgMembers(ArchiveWriter& archive);
