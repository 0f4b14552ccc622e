#pragma once
// The demo data set's endings: "end00.msg".."end18.msg", one per character,
// and the staff roll "staff.msg", with the picture files they load
// ("end00.anm".."end18.anm", "staff.anm"). Together they run every opcode of
// the ending script; the ending's text line sprites are scripts 86 to 90 of
// "text.anm" (demo_screen.cpp).

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

namespace demoending {
inline constexpr int kFiles = 20; // 19 endings and the staff roll
// The staff roll's music, and the endings' own.
inline constexpr char kStaffRollTrack[] = "bgm/vemo_21";
inline constexpr char kEndingTrack[] = "bgm/vemo_22";
} // namespace demoending

// A quoted text for an assembler line: '"', '\\' and bytes outside printable
// ASCII become \xNN escapes, so that any Shift-JIS second byte passes.
std::string quoteEndingText(const std::string& text);
// The ending script of an ending index (0..18 a character, 19 the staff roll).
std::vector<uint8_t> demoEndingFile(int index);
// The picture file that script loads.
std::vector<uint8_t> demoEndingPictures(int index);
std::string demoEndingPictureName(int index);
void addDemoEndingMembers(ArchiveWriter& archive);
