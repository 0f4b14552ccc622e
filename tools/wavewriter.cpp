/*
 * Packs raw PCM samples into a RIFF wave file, or several tracks into one data buffer with a table
 * of records. Both writers share the little-endian helpers and the same 16-byte format block.
 * Sample data is copied unchanged.
 */
#include "wavewriter.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // The low half goes first, which keeps the whole number little-endian.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

// The 16 bytes of a PCM wave format.
void putFormat(std::vector<uint8_t>& out, const PcmFormat& f)
{
    put16(out, 1);
    put16(out, f.channels);
    put32(out, f.samplesPerSec);
    put32(out, f.samplesPerSec * f.blockAlign());
    put16(out, f.blockAlign());
    put16(out, f.bitsPerSample);
}

} // namespace

std::vector<uint8_t> writeWave(const PcmFormat& format, const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> out;
    out.reserve(44 + pcm.size() + 1);
    putTag(out, "RIFF");
    // Counts all that follows this field, with the padding byte: 5 bytes of samples give 36 + 5 +
    // 1 = 42.
    put32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + pcm.size() + (pcm.size() & 1)));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    putFormat(out, format);
    putTag(out, "data");
    put32(out, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    if (pcm.size() & 1)
        out.push_back(0); // chunks are padded to even sizes
    return out;
}

bool writeBgm(const std::vector<BgmTrack>& tracks, std::vector<uint8_t>* fmt,
              std::vector<uint8_t>* dat)
{
    fmt->clear();
    dat->clear();
    for (const BgmTrack& t : tracks) {
        // A name of up to 15 bytes leaves at least one zero in its 16-byte field.
        if (t.name.empty() || t.name.size() > 15)
            return false;
        char name[16] = {};
        std::memcpy(name, t.name.data(), t.name.size());
        fmt->insert(fmt->end(), name, name + 16);
        // Taken before the samples are appended, so it is where this track starts.
        put32(*fmt, static_cast<uint32_t>(dat->size()));
        put32(*fmt, static_cast<uint32_t>(t.pcm.size()));
        put32(*fmt, static_cast<uint32_t>(t.loopStart));
        put32(*fmt, static_cast<uint32_t>(t.loopEnd));
        putFormat(*fmt, t.format);
        put16(*fmt, 0); // extra size
        put16(*fmt, 0); // not read
        dat->insert(dat->end(), t.pcm.begin(), t.pcm.end());
    }
    // A track's record is 16 + 16 + 16 + 4 = 52 bytes; one record of zeros follows the last.
    fmt->resize(fmt->size() + 52, 0);
    return true;
}
