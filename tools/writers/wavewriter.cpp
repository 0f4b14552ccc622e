/*
 * Writes PCM sound either as a single RIFF/WAVE file or as a music table with one shared data
 * block. Both use the same 16 format bytes.
 */
#include "writers/wavewriter.h"

#include "writers/bytewriter.h"

#include <cstring>

namespace {

// The 16 bytes of a PCM wave format.
void putFormat(ByteWriter& out, const PcmFormat& f)
{
    out.u16le(1);
    out.u16le(f.channels);
    out.u32le(f.samplesPerSec);
    // Bytes per second: 16-bit stereo at 44100 has 4-byte blocks, giving 176400.
    out.u32le(f.samplesPerSec * f.blockAlign());
    out.u16le(f.blockAlign());
    out.u16le(f.bitsPerSample);
}

} // namespace

std::vector<uint8_t> writeWave(const PcmFormat& format, const std::vector<uint8_t>& pcm)
{
    ByteWriter out;
    out.raw("RIFF", 4);
    // Counts everything after this field, padding included: 5 PCM bytes give 4 + 8 + 16 + 8 + 5 +
    // 1 = 42.
    out.u32le(static_cast<uint32_t>(4 + 8 + 16 + 8 + pcm.size() + (pcm.size() & 1)));
    out.raw("WAVE", 4);
    out.raw("fmt ", 4);
    out.u32le(16);
    putFormat(out, format);
    out.raw("data", 4);
    out.u32le(static_cast<uint32_t>(pcm.size()));
    out.raw(pcm);
    out.align(2); // chunks are padded to even sizes
    return out.bytes();
}

bool writeBgm(const std::vector<BgmTrack>& tracks, std::vector<uint8_t>* fmt,
              std::vector<uint8_t>* dat)
{
    ByteWriter table;
    // On failure `dat` may already hold earlier tracks, while `fmt` is set only on success.
    dat->clear();
    for (const BgmTrack& t : tracks) {
        // Leaves room for a terminating zero in the 16-byte field.
        if (t.name.empty() || t.name.size() > 15)
            return false;
        char name[16] = {};
        std::memcpy(name, t.name.data(), t.name.size());
        table.raw(name, sizeof name);
        // The track's start, so it must be read before the samples are appended.
        table.u32le(static_cast<uint32_t>(dat->size()));
        table.u32le(static_cast<uint32_t>(t.pcm.size()));
        table.i32le(t.loopStart);
        table.i32le(t.loopEnd);
        putFormat(table, t.format);
        table.u16le(0); // extra size
        table.u16le(0); // not read
        dat->insert(dat->end(), t.pcm.begin(), t.pcm.end());
    }
    for (int i = 0; i < 52; ++i)
        table.u8(0); // the empty record that ends the table
    *fmt = table.bytes();
    return true;
}
