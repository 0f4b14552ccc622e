#pragma once
// Generated sounds for the demo data and the sound tests: tone sequences whose
// phase runs on across notes (so a loop of whole notes joins without a click)
// and short sound effects made from a few parameters.

#include "writers/wavewriter.h"

#include <string>
#include <utility>
#include <vector>

enum class ToneShape { Sine, Square, Triangle, Saw, Noise };

struct Note {
    double freq; // Hz; 0 is a rest
    double seconds;
};

// 8- or 16-bit PCM of the notes in sequence, every channel alike. The phase
// runs on from note to note; notes whose frequency times length is a whole
// number of cycles therefore start and end at phase 0.
std::vector<uint8_t> renderNotes(const PcmFormat& format, const std::vector<Note>& notes,
                                 double amplitude, ToneShape shape = ToneShape::Sine);

// One sound effect: a tone sliding from `freqFrom` to `freqTo` with a decaying
// envelope (decay 0 = steady).
struct EffectRecipe {
    ToneShape shape;
    double freqFrom;
    double freqTo;
    double seconds;
    double decay; // per second
    double amplitude;
};
std::vector<uint8_t> renderEffect(const PcmFormat& format, const EffectRecipe& recipe);

// The sound-effect files of the demo data ("se_*.wav", one per distinct name)
// and the demo music tracks.
std::vector<std::pair<std::string, std::vector<uint8_t>>> makeDemoSoundEffects();
std::vector<BgmTrack> makeDemoMusic();
