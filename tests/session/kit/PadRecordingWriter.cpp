/*
 * Builds the bytes of a pad recording. Samples are quantised channel by channel and appended as
 * bit codes to a section that itself remembers how far it is filled. Write then puts out a header,
 * an offset table, the sample block as entry 0 and the added byte entries after it. Values set
 * through EndPoint, EntryCount and EntryOffset replace only the written numbers, not the layout,
 * so a recording can contradict its own contents.
 */
#include "session/kit/PadRecordingWriter.h"

#include <cstring>

#include "input/InputStreamBits.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

namespace {

constexpr uint32_t kSectionWords = 1u << 17;

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

const std::vector<PadChannel>& PadCarChannels() {
    // Order and widths set the bit layout: a car sample takes 16 + 8 + 3 + 1 + 8 + 1 + 1 = 38
    // bits, a bike sample 43 with the 5 bits of action 31.
    static const std::vector<PadChannel> channels = {{30, 16, false}, {34, 8, true}, {35, 3, true}, {36, 1, true},
                                                     {37, 8, true},   {38, 1, true}, {39, 1, true}};
    return channels;
}

const std::vector<PadChannel>& PadBikeChannels() {
    static const std::vector<PadChannel> channels = {{30, 16, false}, {31, 5, false}, {34, 8, true}, {35, 3, true},
                                                     {36, 1, true},   {37, 8, true},  {38, 1, true}, {39, 1, true}};
    return channels;
}

float PadControls::Value(int action) const {
    switch (action) {
        case 30: return steer;
        case 31: return aim;
        case 34: return accelerate;
        case 35: return brake;
        case 36: return handbrake;
        case 37: return reverse;
        case 38: return leave;
        case 39: return horn;
        default: return 0.0f;
    }
}

PadRecordingWriter::PadRecordingWriter() : section_(8 + 4 * kSectionWords, 0) {}

PadRecordingWriter& PadRecordingWriter::Code(uint32_t code, int bits) {
    BitWriter writer;
    // A new writer carries on where the last one stopped, because the fill index and bit position
    // are stored in the section itself, at bytes 4 and 8, ahead of the data at byte 12.
    writer.Attach(section_.data() + 4, static_cast<uint32_t>(section_.size() - 4));
    writer.WriteBits(code, bits);
    return *this;
}

PadRecordingWriter& PadRecordingWriter::Sample(const PadControls& controls, bool bike) {
    for (const PadChannel& c : bike ? PadBikeChannels() : PadCarChannels())
        Code(QuantiseValue(controls.Value(c.action), c.bits, c.isUnsigned), c.bits);
    return *this;
}

PadRecordingWriter& PadRecordingWriter::Samples(int count, const PadControls& controls, bool bike) {
    for (int i = 0; i < count; ++i) Sample(controls, bike);
    return *this;
}

PadRecordingWriter& PadRecordingWriter::Entry(std::vector<uint8_t> bytes) {
    entries_.push_back(std::move(bytes));
    return *this;
}

PadRecordingWriter& PadRecordingWriter::EndPoint(uint32_t endWord, uint32_t endBit) {
    endWord_ = endWord;
    endBit_ = endBit;
    return *this;
}

PadRecordingWriter& PadRecordingWriter::EntryCount(uint32_t count) {
    count_ = count;
    return *this;
}

PadRecordingWriter& PadRecordingWriter::EntryOffset(uint32_t entry, uint32_t offset) {
    offsets_.emplace_back(entry, offset);
    return *this;
}

uint32_t PadRecordingWriter::EndWord() const {
    // The section's fill index counts data words from 2, as the entry's sample words do.
    const uint32_t fill = LoadStoredWord(section_.data() + 4);
    // An untouched section holds 0 here, which becomes 2, the index of the first data word.
    return fill == 0 ? 2 : fill;
}

uint32_t PadRecordingWriter::EndBit() const {
    return LoadStoredWord(section_.data() + 4) == 0 ? 0 : LoadStoredWord(section_.data() + 8);
}

std::string PadRecordingWriter::Write() const {
    const uint32_t tableEntries = static_cast<uint32_t>(entries_.size() + 1);
    const uint32_t w = EndWord();
    const uint32_t e = EndBit();
    // A partly filled word counts as a whole one: end word 3 with end bit 6 gives 3 - 2 + 1 = 2
    // words.
    const uint32_t sampleWords = w - 2 + (e ? 1 : 0);

    // With 2 sample words and one 5-byte entry the table has 2 offsets: the sample block at 8 + 8
    // = 16 and the entry at 16 + 8 + 8 = 32.
    std::vector<uint32_t> offsets(tableEntries);
    uint32_t at = 8 + 4 * tableEntries;
    offsets[0] = at;
    at += 8 + 4 * sampleWords;
    for (size_t i = 0; i < entries_.size(); ++i) {
        offsets[i + 1] = at;
        at += static_cast<uint32_t>((entries_[i].size() + 3) & ~size_t{3});
    }
    for (const auto& [entry, offset] : offsets_)
        if (entry < tableEntries) offsets[entry] = offset;

    std::string out;
    Put32(out, 0);
    const uint32_t count = count_ >= 0 ? static_cast<uint32_t>(count_) : tableEntries;
    Put32(out, rate_ | (count << 16));
    for (uint32_t offset : offsets) Put32(out, offset);
    Put32(out, endWord_ >= 0 ? static_cast<uint32_t>(endWord_) : w);
    Put32(out, endBit_ >= 0 ? static_cast<uint32_t>(endBit_) : e);
    out.append(reinterpret_cast<const char*>(section_.data() + 12), 4 * sampleWords);
    for (const auto& entry : entries_) {
        out.append(reinterpret_cast<const char*>(entry.data()), entry.size());
        // Must round up as the offsets did: 5 bytes get 3 zeros, 8 get none.
        out.append((4 - entry.size() % 4) % 4, '\0');
    }
    return out;
}

std::vector<uint8_t> SaveCarSnapshot(VehicleEntityBase* car) {
    const int32_t size = car->GetSnapshotSize();
    // A size of zero or less gives an empty vector, and WriteSnapshot is not called.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) car->WriteSnapshot(bytes.data());
    return bytes;
}

}  // namespace testkit
