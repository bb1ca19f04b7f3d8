/*
 * Packs a subtitle file into a string: a fixed header with one offset slot per track, then the
 * tracks themselves. Each slot is filled just before its track is appended, so the string's
 * current size is the track's offset. Overrides replace stored numbers without moving any data.
 */
#include "audio/kit/MovieKit.h"

#include <cstring>

namespace moviekit {
namespace {
void Put32(std::string& out, std::size_t at, std::uint32_t value) { std::memcpy(&out[at], &value, 4); }
void Append32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void AppendFloat(std::string& out, float value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void Append16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
}  // namespace

std::string WriteSubtitleFile(const SubtitleFile& file) {
    // The magic at 4 and twelve 4-byte offsets from 8 make up the 56 bytes.
    std::string out(56, '\0');
    Put32(out, 4, file.magic);
    for (std::size_t t = 0; t < file.tracks.size() && t < 12; ++t) {
        if (!file.tracks[t] && !file.offsetOverride[t]) continue;
        // An absent track with an override gets an offset but no data. Entries are 28 bytes, so a
        // first track of two starts at 56 and the next at 56 + 8 + 56 = 120.
        Put32(out, 8 + 4 * t, file.offsetOverride[t].value_or(static_cast<std::uint32_t>(out.size())));
        if (!file.tracks[t]) continue;
        const std::vector<Entry>& entries = *file.tracks[t];
        Append32(out, file.countOverride[t].value_or(static_cast<std::uint32_t>(entries.size())));
        Append32(out, 0);
        for (const Entry& e : entries) {
            AppendFloat(out, e.start);
            AppendFloat(out, e.end);
            Append16(out, e.flags);
            Append16(out, e.textId);
            out.append(reinterpret_cast<const char*>(e.colour), 4);
            Append32(out, 0xDDDDDDDDu);
            Append32(out, e.styleA);
            Append32(out, e.styleB);
        }
    }
    return out;
}

}  // namespace moviekit
