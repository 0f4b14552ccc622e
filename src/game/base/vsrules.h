// The versus rules: three words of the configuration (copied into the game
// status at every game start). Word 0 holds the time limit (bits 0-3), the
// rounds (bits 4-5) and the ability-card rule (bits 6-7); words 1 and 2 hold
// a player's life (bits 0-2) and barrier recovery (bits 3-5). Bits above the
// fields belong to nobody here and are always kept. One record per editable
// field serves the rules menu, the game start and the tests. Plain C++.
#pragma once

#include <cstdint>

namespace vsrules {

// Texts of the values (Shift-JIS).
inline constexpr const char* kTimeTexts[] = {
    "\x96\xb3\x82\xb5 (None)", "3 min", "5 min", "7 min", "10 min", "15 min", "20 min"};
inline constexpr const char* kRoundTexts[] = {
    "\x82P\x96{\x8f\x9f\x95\x89", "\x82Q\x96{\x90\xe6\x8e\xe6", "\x82R\x96{\x90\xe6\x8e\xe6"};
inline constexpr const char* kCardTexts[] = {
    "\x96\xb3\x82\xb5 (no use)", "\x83\x89\x83\x93\x83_\x83\x80 (Random)",
    "\x8e\xa9\x95\xaa\x82\xcc\x83J\x81[\x83h\x82\xcc\x82\xdd (Self Card)",
    "\x91S\x82\xc4\x82\xcc\x83J\x81[\x83h\x82\xa9\x82\xe7\x91I\x91\xf0 (All Card)"};
inline constexpr const char* kLifeTexts[] = {"1", "2", "3", "4", "5"};
inline constexpr const char* kBarrierTexts[] = {
    // Split where a hex escape would swallow the letter after it.
    ("\x8f\xed\x82\xc9\x83o\x83\x8a\x83"
     "A\x96\xb3\x82\xb5 (No Barrier)"),
    "\x8e\xe8\x93\xae\x89\xf1\x95\x9c\x82\xcc\x82\xdd (Manual Only)",
    "\x8e\x9e\x8a\xd4\x92\xb7\x82\xdf (Long Time)",
    "\x8e\x9e\x8a\xd4\x91\x81\x82\xdf (Short Time)"};

// What each value means in play: the time limit in frames, the wins a match
// takes, the lives; the barrier's recovery (frames until it returns by
// itself, 0 never).
inline constexpr int32_t kTimeValues[] = {0, 10800, 18000, 25200, 36000, 54000, 72000};
inline constexpr int32_t kRoundValues[] = {1, 2, 3};
inline constexpr int32_t kCardValues[] = {0, 1, 2, 3};
inline constexpr int32_t kLifeValues[] = {1, 2, 3, 4, 5};
inline constexpr int32_t kBarrierValues[] = {0, 3596400, 1800, 900};

struct Field {
    int word;  // 0 the rules word, 1 player 1's, 2 player 2's
    int shift; // the field's lowest bit
    int bits;  // the field's width
    int count; // values with a text
    int defaultValue;
    const char* const* texts;
    const int32_t* values;

    uint32_t mask() const { return ((1u << bits) - 1u) << shift; }
    // The stored value as it stands (it may lie outside the table).
    int stored(uint32_t w) const { return static_cast<int>((w & mask()) >> shift); }
    // The stored value kept within the table: the value cursor's clamp.
    int clamped(uint32_t w) const
    {
        const int v = stored(w);
        return v < count ? v : count - 1;
    }
    const char* text(uint32_t w) const { return texts[clamped(w)]; }
    uint32_t with(uint32_t w, int v) const
    {
        return (w & ~mask()) | ((static_cast<uint32_t>(v) << shift) & mask());
    }
};

// The seven editable rows of the rules menu, in row order.
enum FieldRow { kTime, kRounds, kCards, kLife1, kLife2, kBarrier1, kBarrier2, kFields };
inline constexpr Field kFieldTable[kFields] = {
    {0, 0, 4, 7, 4, kTimeTexts, kTimeValues},       {0, 4, 2, 3, 1, kRoundTexts, kRoundValues},
    {0, 6, 2, 4, 1, kCardTexts, kCardValues},       {1, 0, 3, 5, 1, kLifeTexts, kLifeValues},
    {2, 0, 3, 5, 1, kLifeTexts, kLifeValues},       {1, 3, 3, 4, 1, kBarrierTexts, kBarrierValues},
    {2, 3, 3, 4, 1, kBarrierTexts, kBarrierValues},
};

// The ability-card rule of a rules word.
constexpr int cardRule(uint32_t rulesWord)
{
    return static_cast<int>((rulesWord >> 6) & 3u);
}

} // namespace vsrules
