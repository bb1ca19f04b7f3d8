/*
 * Assembles level sound and vehicle sound files in memory. The level writer reserves a zeroed
 * header, appends each section at an 8-byte boundary and patches its count and offset back into
 * the header as it goes. Header overrides are applied last, so a test can spoil any field of an
 * otherwise consistent file. The small record writers supply the strings that are joined into
 * those sections.
 */
#include "audio/kit/LevelSoundWriter.h"

#include <cstring>

namespace soundkit {
namespace {

template <class T>
void PutAt(std::string& out, std::size_t at, T value) {
    // Overwrites in place without a bounds check: at + sizeof(T) must lie within the string.
    std::memcpy(out.data() + at, &value, sizeof(T));
}

void Align(std::string& out) {
    while (out.size() % 8 != 0) out.push_back('\0');
}

// Appends the bytes aligned and answers where they start.
std::uint32_t Section(std::string& out, const std::string& bytes) {
    // Padding goes in before the offset is read, so the offset is that of the first real byte: at
    // size 83 the section starts at 88.
    Align(out);
    const auto at = static_cast<std::uint32_t>(out.size());
    out += bytes;
    return at;
}

std::string Joined(const std::vector<std::string>& records) {
    std::string all;
    for (const std::string& r : records) all += r;
    return all;
}

}  // namespace

std::string WriteLevelSound(const LevelSound& level) {
    std::string out(80, '\0');
    std::memcpy(out.data(), level.magic.data(), std::min<std::size_t>(4, level.magic.size()));
    auto table = [&](std::size_t field, const std::vector<std::string>& records) {
        PutAt<std::uint32_t>(out, field, static_cast<std::uint32_t>(records.size()));
        // Section may reallocate out, but it has finished before PutAt asks for out.data(). An
        // empty table still gets an offset, with count 0.
        PutAt<std::uint32_t>(out, field + 4, Section(out, Joined(records)));
    };
    table(4, level.impacts);
    table(12, level.contacts);
    table(20, level.surfacesA);
    table(28, level.surfacesB);
    PutAt<std::uint32_t>(out, 36, static_cast<std::uint32_t>(level.positionals.size()));
    // The 2D record comes first and is not counted: two positionals store count 2, with the first
    // of them after positional2d.
    PutAt<std::uint32_t>(out, 40, Section(out, level.positional2d + Joined(level.positionals)));
    table(44, level.objectKinds);
    PutAt<std::uint32_t>(out, 52, static_cast<std::uint32_t>(level.banks.size()));
    PutAt<std::uint32_t>(out, 56, Section(out, std::string(level.banks.begin(), level.banks.end())));
    // Optional sections have an offset but no count; when absent, the field keeps the 0 from the
    // initial fill.
    if (level.ambience) PutAt<std::uint32_t>(out, 64, Section(out, *level.ambience));
    PutAt<std::uint32_t>(out, 68, Section(out, level.reverb.empty() ? WriteReverb(-1, 0.0f) : level.reverb));
    if (level.radio) PutAt<std::uint32_t>(out, 72, Section(out, *level.radio));
    if (level.character) PutAt<std::uint32_t>(out, 76, Section(out, *level.character));
    // Must stay last, or the computed values would overwrite the overrides.
    for (const auto& [field, value] : level.header) PutAt<std::uint32_t>(out, field, value);
    return out;
}

std::string WriteSurface(const SurfaceRecord& s) {
    std::string out;
    Put(out, s.mask);
    Put(out, s.bank);
    Put(out, s.sample);
    Put(out, s.volume);
    Put(out, s.altSample);
    Put(out, s.altVolume);
    Put(out, s.vehicleKinds);
    Put(out, s.rainSample);
    // Pads the single-byte fields to offset 16, so the two floats end the record at 24 bytes.
    Put<std::uint8_t>(out, 0);
    Put(out, s.pitch);
    Put(out, s.altPitch);
    return out;
}

std::string WriteReverb(std::int32_t preset, float level) {
    std::string out;
    Put(out, preset);
    Put(out, level);
    return out;
}

std::string EmptyCharacterSection() {
    // General record at 24, player record at 36, no vehicle or voice entries.
    std::string out;
    for (std::uint32_t v : {24u, 36u, 0u, 44u, 0u, 44u}) Put(out, v);
    // 12 general bytes and 8 player bytes, which ends the section at 44, where both empty tables
    // point.
    out.append(20, '\0');
    return out;
}

std::string WriteVsb(const Vsb& vsb) {
    std::string out(16, '\0');
    std::memcpy(out.data(), vsb.magic.data(), std::min<std::size_t>(4, vsb.magic.size()));
    const auto table = static_cast<std::uint32_t>(out.size());
    for (std::int32_t key : vsb.keys) {
        // Key 0x102 gives 288 bytes of 0x02, the first four then replaced by the whole key.
        std::string d(288, static_cast<char>(key & 0xFF));
        std::memcpy(d.data(), &key, 4);
        out += d;
    }
    const auto list = static_cast<std::uint32_t>(out.size());
    // The list's length is a single byte, so it holds at most 255 banks. With two keys the list
    // starts at 16 + 2 * 288 = 592.
    out.push_back(static_cast<char>(vsb.banks.size()));
    out.append(vsb.banks.begin(), vsb.banks.end());
    // Overrides change only the stored numbers; the data stays where it was written.
    PutAt<std::uint32_t>(out, 4, vsb.tableOffset.value_or(table));
    PutAt<std::uint32_t>(out, 8, vsb.count.value_or(static_cast<std::uint32_t>(vsb.keys.size())));
    PutAt<std::uint32_t>(out, 12, vsb.listOffset.value_or(list));
    return out;
}

}  // namespace soundkit
