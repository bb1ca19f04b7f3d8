/*
 * Builds a tree of personalities, groups and entries in memory, then flattens it into
 * little-endian 32-bit words. The chained calls append to the last personality and its last group,
 * so call order decides where an entry lands. Bytes() walks the tree and writes each count just
 * ahead of what it counts. An override changes only the number written, not the data behind it, so
 * an image can claim more or less than it holds.
 */
#include "ai/kit/AcpWriter.h"

#include <cstring>

namespace {
// Low byte first whatever the host's order: 0x11223344 goes out as 44 33 22 11.
void Put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

uint32_t AcpWriter::F(float value) {
    uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

void AcpWriter::PatchWord(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    // at() throws std::out_of_range if the word runs past the end of the image.
    for (int i = 0; i < 4; ++i) image.at(offset + size_t(i)) = uint8_t(value >> (8 * i));
}

AcpWriter& AcpWriter::Personality(uint32_t instances) {
    personalities_.push_back(PersonalityData{instances, {}, -1});
    return *this;
}

AcpWriter& AcpWriter::Group() {
    if (personalities_.empty()) Personality(1);
    personalities_.back().groups.emplace_back();
    return *this;
}

AcpWriter& AcpWriter::Entry(uint32_t type, float weight, std::vector<uint32_t> params, int64_t sizeOverride) {
    if (personalities_.empty() || personalities_.back().groups.empty()) Group();
    personalities_.back().groups.back().entries.push_back(EntryData{type, weight, std::move(params), sizeOverride});
    return *this;
}

AcpWriter& AcpWriter::CountOverride(uint32_t count) {
    countOverride_ = count;
    return *this;
}

AcpWriter& AcpWriter::GroupCountOverride(uint32_t count) {
    // Needs a personality already started; unlike Entry(), this call creates none.
    personalities_.back().groupCountOverride = count;
    return *this;
}

AcpWriter& AcpWriter::EntryCountOverride(uint32_t count) {
    personalities_.back().groups.back().countOverride = count;
    return *this;
}

std::vector<uint8_t> AcpWriter::Bytes() const {
    std::vector<uint8_t> out;
    const uint32_t count = countOverride_ >= 0 ? uint32_t(countOverride_) : uint32_t(personalities_.size());
    // The top bit of the first word marks explicit sizes, and it is added to an overridden count
    // too.
    Put(out, count | (explicit_ ? 0x80000000u : 0u));
    for (const PersonalityData& p : personalities_) {
        Put(out, p.instances);
        Put(out, p.groupCountOverride >= 0 ? uint32_t(p.groupCountOverride) : uint32_t(p.groups.size()));
        for (const GroupData& g : p.groups) {
            Put(out, g.countOverride >= 0 ? uint32_t(g.countOverride) : uint32_t(g.entries.size()));
            for (const EntryData& e : g.entries) {
                // The size covers its own word, type and weight: two parameters give 4 * (3 + 2) =
                // 20 bytes.
                if (explicit_) Put(out, e.size >= 0 ? uint32_t(e.size) : uint32_t(4 * (3 + e.params.size())));
                Put(out, e.type);
                Put(out, F(e.weight));
                for (uint32_t w : e.params) Put(out, w);
            }
        }
    }
    return out;
}
