/*
 * Serialises banks and archives in little-endian order whatever the host's byte order. A string
 * from WriteBank can serve as one entry of Archive::banks, which WriteArchive then places and
 * indexes. Overrides alter only the header or entry value written; the layout still follows the
 * real sizes, so a test can make files that contradict themselves.
 */
#include "audio/kit/SoundArchiveWriter.h"

namespace soundkit {
namespace {
void PutU32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void PutU16(std::string* out, std::uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}
}  // namespace

std::string WriteBank(const Bank& bank) {
    const std::uint32_t n = static_cast<std::uint32_t>(bank.samples.size());
    // 12 header bytes and 20 per entry: 8 samples put the data area at 172.
    const std::uint32_t dataArea = 12 + 20 * n;
    std::string out;
    PutU32(&out, bank.count.value_or(n));
    PutU32(&out, bank.dataOffset.value_or(dataArea));
    PutU32(&out, 0);
    std::uint32_t at = 0;
    for (const Sample& s : bank.samples) {
        PutU32(&out, s.offset.value_or(at));
        PutU32(&out, s.length.value_or(s.bytes));
        PutU16(&out, s.rate);
        out.push_back(static_cast<char>(s.flags));
        out.push_back(static_cast<char>(s.priority));
        PutU32(&out, static_cast<std::uint32_t>(s.loop));
        PutU32(&out, 0);
        at += s.bytes;
    }
    for (const Sample& s : bank.samples) out.append(s.bytes, static_cast<char>(s.fill));
    return out;
}

std::string WriteArchive(const Archive& archive) {
    const std::uint32_t n = static_cast<std::uint32_t>(archive.banks.size());
    std::string out = archive.magic.substr(0, 4);
    PutU32(&out, archive.count.value_or(n));
    std::uint32_t at = 2048;
    std::vector<std::uint32_t> offsets;
    for (const std::string& b : archive.banks) {
        offsets.push_back(at);
        // Rounds up to the next boundary: a 3000-byte bank takes 4096, so a second one starts at
        // 6144.
        at += (static_cast<std::uint32_t>(b.size()) + 2047) / 2048 * 2048;
    }
    // One offset more than there are banks, giving the end of the last one.
    offsets.push_back(at);
    for (std::uint32_t o : offsets) PutU32(&out, o);
    // The offset table must fit in these 2048 bytes, which holds for up to 509 banks; beyond that
    // the resize would cut it.
    out.resize(2048, '\0');
    for (const std::string& b : archive.banks) {
        out += b;
        out.resize((out.size() + 2047) / 2048 * 2048, '\0');
    }
    return out;
}

std::string ArchivePath(const char* language) {
    return std::string("TERRITORY/EUROPE/LOCALE/") + language + "/SOUNDS/SOUND.GSD";
}

}  // namespace soundkit
