#include "writers/soundsynth.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Phase in cycles (0..1) to a value in -1..1.
double shapeAt(ToneShape shape, double phase, uint32_t& noise)
{
    switch (shape) {
    case ToneShape::Sine:
        return std::sin(kTwoPi * phase);
    case ToneShape::Square:
        return phase < 0.5 ? 0.6 : -0.6;
    case ToneShape::Triangle:
        return phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
    case ToneShape::Saw:
        return 2 * phase - 1;
    case ToneShape::Noise:
        noise = noise * 1664525u + 1013904223u;
        return static_cast<int32_t>(noise) / 2147483648.0;
    }
    return 0;
}

void putSample(std::vector<uint8_t>& out, const PcmFormat& f, double v)
{
    v = std::fmax(-1.0, std::fmin(1.0, v));
    for (int c = 0; c < f.channels; ++c) {
        if (f.bitsPerSample == 8) {
            out.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
        } else {
            auto s = static_cast<int16_t>(std::lround(v * 32767));
            out.push_back(static_cast<uint8_t>(s));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
}

} // namespace

std::vector<uint8_t> renderNotes(const PcmFormat& format, const std::vector<Note>& notes,
                                 double amplitude, ToneShape shape)
{
    std::vector<uint8_t> out;
    double phase = 0;
    uint32_t noise = 1;
    for (const Note& n : notes) {
        auto frames = static_cast<long>(std::lround(n.seconds * format.samplesPerSec));
        for (long i = 0; i < frames; ++i) {
            double v = n.freq > 0 ? amplitude * shapeAt(shape, phase, noise) : 0.0;
            putSample(out, format, v);
            phase += n.freq / format.samplesPerSec;
            phase -= std::floor(phase);
        }
    }
    return out;
}

std::vector<uint8_t> renderEffect(const PcmFormat& format, const EffectRecipe& r)
{
    std::vector<uint8_t> out;
    auto frames = static_cast<long>(std::lround(r.seconds * format.samplesPerSec));
    double phase = 0;
    uint32_t noise = 0x1234567u;
    for (long i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / format.samplesPerSec;
        double freq = r.freqFrom + (r.freqTo - r.freqFrom) * t / r.seconds;
        double env = std::exp(-r.decay * t);
        // A few milliseconds of fade at both ends keep short effects click-free.
        double edge = std::fmin(1.0, std::fmin(t, r.seconds - t) / 0.003);
        putSample(out, format, r.amplitude * env * edge * shapeAt(r.shape, phase, noise));
        phase += freq / format.samplesPerSec;
        phase -= std::floor(phase);
    }
    return out;
}

namespace {

// Every distinct sound-effect file the game loads, with its wave number's
// place in the list of names giving each a sound of its own.
const char* const kEffectNames[] = {
    "plst00",   "enep00",   "pldead00",   "power0",   "power1",  "tan00",   "tan01",    "tan02",
    "ok00",     "cancel00", "select00",   "gun00",    "cat00",   "lazer00", "lazer01",  "enep01",
    "damage00", "item00",   "kira00",     "kira01",   "kira02",  "timeout", "graze",    "powerup",
    "pause",    "cardget",  "damage01",   "timeout2", "invalid", "slash",   "ch00",     "ch01",
    "extend",   "nep00",    "bonus",      "bonus2",   "enep02",  "lazer02", "nodamage", "boon00",
    "don00",    "boon01",   "ch02",       "ch03",     "extend2", "pin00",   "pin01",    "lgods1",
    "lgods2",   "lgods3",   "lgods4",     "lgodsget", "msl",     "msl2",    "pldead01", "heal",
    "msl3",     "fault",    "noise",      "etbreak",  "tan03",   "wolf",    "bonus4",   "big",
    "item01",   "release",  "changeitem", "trophy",   "warpl",   "warpr",   "notice",
};

// The looping effects repeat their whole file, so they hold whole cycles.
bool loops(const std::string& name)
{
    return name == "lazer02" || name == "ch03";
}

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> makeDemoSoundEffects()
{
    const PcmFormat mono{1, 22050, 16};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    int i = 0;
    for (const char* name : kEffectNames) {
        std::vector<uint8_t> pcm;
        if (loops(name)) {
            // 0.5 s of a steady tone of a whole number of cycles.
            double freq = std::string(name) == "ch03" ? 440.0 : 330.0;
            pcm = renderNotes(mono, {{freq, 0.5}}, 0.4, ToneShape::Triangle);
        } else {
            static const ToneShape shapes[] = {ToneShape::Sine, ToneShape::Square,
                                               ToneShape::Triangle, ToneShape::Saw,
                                               ToneShape::Noise};
            EffectRecipe r;
            r.shape = shapes[i % 5];
            r.freqFrom = 220.0 * std::pow(2.0, (i % 24) / 12.0);
            r.freqTo = r.freqFrom * ((i / 24) % 2 ? 0.5 : 1.5);
            r.seconds = 0.08 + 0.04 * (i % 6);
            r.decay = 4.0 + i % 7;
            r.amplitude = 0.6;
            pcm = renderEffect(mono, r);
        }
        files.emplace_back(std::string("se_") + name + ".wav", writeWave(mono, pcm));
        ++i;
    }
    return files;
}

namespace {

// Frequencies are multiples of 4 Hz and notes last multiples of a quarter
// second, so every note holds whole cycles and any loop of whole notes joins
// smoothly.
std::vector<Note> scaleNotes(const std::vector<int>& freqs, double seconds)
{
    std::vector<Note> notes;
    for (int f : freqs)
        notes.push_back({static_cast<double>(f), seconds});
    return notes;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

std::vector<BgmTrack> makeDemoMusic()
{
    const PcmFormat stereo{2, 44100, 16};
    const int32_t second = 44100 * 4;
    std::vector<BgmTrack> tracks;

    // The title: a one-second intro, then a three-second melody that loops;
    // the half second after the loop end is never heard while it loops.
    BgmTrack title;
    title.name = "vemo_01.wav";
    title.format = stereo;
    title.pcm = renderNotes(stereo, scaleNotes({264, 332, 396, 528}, 0.25), 0.5);
    append(
        title.pcm,
        renderNotes(stereo,
                    scaleNotes({528, 496, 440, 396, 440, 496, 528, 592, 528, 440, 396, 332}, 0.25),
                    0.5));
    append(title.pcm, renderNotes(stereo, {{1000, 0.5}}, 0.3, ToneShape::Square));
    title.loopStart = second;
    title.loopEnd = 4 * second;
    tracks.push_back(title);

    // A triangle-wave tune that loops whole.
    BgmTrack second2;
    second2.name = "vemo_02.wav";
    second2.format = stereo;
    second2.pcm = renderNotes(
        stereo,
        scaleNotes({220, 264, 332, 264, 296, 352, 440, 352, 332, 396, 496, 396, 296, 264, 248, 220},
                   0.375),
        0.5, ToneShape::Triangle);
    second2.loopStart = 0;
    second2.loopEnd = static_cast<int32_t>(second2.pcm.size());
    tracks.push_back(second2);

    // A low bass walk with no loop end given: it repeats from its start.
    BgmTrack third;
    third.name = "vemo_03.wav";
    third.format = stereo;
    third.pcm = renderNotes(stereo, scaleNotes({112, 132, 148, 168, 148, 132, 112, 100}, 0.5), 0.6,
                            ToneShape::Saw);
    tracks.push_back(third);

    // A rising staircase of 32 quarter-second notes.
    BgmTrack fourth;
    fourth.name = "vemo_04.wav";
    fourth.format = stereo;
    std::vector<int> steps;
    for (int k = 0; k < 32; ++k)
        steps.push_back(400 + 24 * k);
    fourth.pcm = renderNotes(stereo, scaleNotes(steps, 0.25), 0.5);
    fourth.loopStart = 0;
    fourth.loopEnd = static_cast<int32_t>(fourth.pcm.size());
    tracks.push_back(fourth);

    // Every other track the game names: three seconds of a short motif each,
    // mono, its pitches set by its number so that each one sounds apart.
    const PcmFormat mono{1, 22050, 16};
    const char* const others[] = {"vemo_05", "vemo_06", "vemo_07", "vemo_08", "vemo_09",
                                  "vemo_10", "vemo_11", "vemo_12", "vemo_13", "vemo_14",
                                  "vemo_15", "vemo_16", "vemo_17", "vemo_18", "vemo_19",
                                  "vemo_20", "vemo_21", "vemo_22", "vemo_90", "vemo_91"};
    int k = 0;
    for (const char* name : others) {
        BgmTrack t;
        t.name = std::string(name) + ".wav";
        t.format = mono;
        const int base = 180 + 23 * k++;
        t.pcm = renderNotes(
            mono,
            scaleNotes({base, base * 5 / 4, base * 3 / 2, base * 2, base * 3 / 2, base * 5 / 4},
                       0.5),
            0.4, k % 2 ? ToneShape::Triangle : ToneShape::Sine);
        t.loopStart = 0;
        t.loopEnd = static_cast<int32_t>(t.pcm.size());
        tracks.push_back(t);
    }
    return tracks;
}
