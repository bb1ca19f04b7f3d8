#pragma once
// "GAMEDATA.DAT" writer: sections laid out one after another (8-byte aligned) from per-section
// record tables; any header field (by its byte offset) or the magic can be overridden. Record
// helpers pack the entries the tests read.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace soundkit {

// The value's bytes appended as they lie in memory (the stored formats are little-endian).
template <class T>
void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T, std::size_t N>
void PutAll(std::string& out, const std::array<T, N>& values) {
    for (T v : values) Put(out, v);
}

struct LevelSound {
    std::string magic = "32SG";
    std::vector<std::string> impacts, contacts, surfacesA, surfacesB, positionals, objectKinds;
    std::string positional2d = std::string(8, '\0');
    std::vector<std::uint8_t> banks;
    std::optional<std::string> ambience;  // 16 bytes; none: offset 0
    std::string reverb;                   // 8 bytes; empty: preset -1, level 0
    std::optional<std::string> radio;     // 78 bytes; none: offset 0
    std::optional<std::string> character; // the whole section; none: offset 0
    std::map<std::uint32_t, std::uint32_t> header;  // header byte offset -> stored value
};
std::string WriteLevelSound(const LevelSound& level);

struct SurfaceRecord {
    std::uint64_t mask = 1;
    std::uint8_t bank = 7, sample = 1;
    std::int8_t volume = 100;
    std::uint8_t altSample = 2;
    std::int8_t altVolume = 50;
    std::uint8_t vehicleKinds = 0xFF, rainSample = 3;
    float pitch = 1.0f, altPitch = 1.0f;
};
std::string WriteSurface(const SurfaceRecord& s);
std::string WriteReverb(std::int32_t preset, float level);
// A character section with no entries.
std::string EmptyCharacterSection();

// City vehicle sound file ".VSB": a description per key (the rest of its 288 bytes filled with
// the key's low byte), then the bank list.
struct Vsb {
    std::string magic = "81SV";
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> banks;
    std::optional<std::uint32_t> tableOffset, count, listOffset;
};
std::string WriteVsb(const Vsb& vsb);

}  // namespace soundkit
