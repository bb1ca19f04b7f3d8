/*
 * Turns channel values into n-bit codes and packs them into the 32-bit words of a byte area. The
 * writer keeps its position in the area's own header words, so attaching to a stored section needs
 * no other state. A reader copies its start and end position when the writer makes it, then moves
 * on its own and does not see later writes. Words are loaded and stored byte by byte, so the
 * stored form does not depend on the host's byte order or alignment.
 */
#include "input/InputStreamBits.h"

#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"

#include <cmath>
#include <cstring>

VELKOR_REGISTER_OBJECT(BitWriter, CreateOnHeap<BitWriter>);
VELKOR_REGISTER_OBJECT(BitReader, CreateOnHeap<BitReader>);

namespace {

uint32_t LowMask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// Scale of an n-bit channel (n = 1 ... 31).
uint32_t ChannelScale(int n, bool isUnsigned) {
    uint32_t mask = LowMask(n);
    return isUnsigned ? mask : mask >> 1;
}

}  // namespace

uint32_t LoadStoredWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void StoreStoredWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t QuantiseValue(float x, int bits, bool isUnsigned) {
    if (bits >= 32) {
        uint32_t pattern;
        std::memcpy(&pattern, &x, sizeof pattern);
        return pattern;
    }
    if (bits <= 0) return 0;
    uint32_t mask = LowMask(bits);
    uint32_t scale = ChannelScale(bits, isUnsigned);
    float p = x * static_cast<float>(scale);
    // Rounding away from zero keeps a small input from vanishing: on a 1-bit button 0.01 becomes
    // code 1. On a signed 8-bit axis the scale is 127, so 0.5 gives 63.5 and code 64, while -0.5
    // gives -64, stored as 192.
    float rounded = (!isUnsigned && x < 0.0f) ? std::floor(p) : std::ceil(p);
    // Saturate to the codes the channel can carry, so full right never reads back as left.
    double lowest = isUnsigned ? 0.0 : -static_cast<double>(scale) - 1.0;
    double highest = static_cast<double>(scale);
    double code = rounded;
    // Comparisons with NaN are false, so the two clamps below would let it through; it has to
    // become 0 first.
    if (std::isnan(rounded)) code = 0.0;
    if (code < lowest) code = lowest;
    if (code > highest) code = highest;
    return static_cast<uint32_t>(WholePartOr<int64_t>(code, 0)) & mask;
}

float DequantiseCode(uint32_t code, int bits, bool isUnsigned) {
    if (bits >= 32) {
        float value;
        std::memcpy(&value, &code, sizeof value);
        return value;
    }
    if (bits <= 0) return 0.0f;
    uint32_t mask = LowMask(bits);
    uint32_t scale = ChannelScale(bits, isUnsigned);
    if (scale == 0) return 0.0f;  // a 1-bit signed channel carries nothing
    code &= mask;
    // Codes above the scale are negative: on a signed 8-bit axis 192 exceeds 127, gets its upper
    // bits filled and becomes -64, which reads back as about -0.504. An unsigned code cannot
    // exceed its scale, so buttons skip this.
    int32_t signedCode = code > scale ? static_cast<int32_t>(code | ~mask) : static_cast<int32_t>(code);
    return static_cast<float>(signedCode) / static_cast<float>(scale);
}

InputSectionState InputSectionState::Read(const uint8_t* section, uint32_t size) {
    InputSectionState s{};
    s.words = section ? size / 4 : 0;
    // A 20-byte section has 5 words and capacity 3. Below 8 bytes the unsigned subtraction would
    // wrap, so the capacity is set to 0.
    s.capacity = size >= 8 ? static_cast<int32_t>((size - 8) / 4) : 0;
    if (s.words >= 1) s.length = LoadStoredWord(section);
    if (s.words >= 2) s.fillIndex = LoadStoredWord(section + 4);
    if (s.words >= 3) s.bitsUsed = LoadStoredWord(section + 8);
    return s;
}

bool InputSectionState::IsConsistent() const {
    if (fillIndex == 0) return true;
    return capacity >= kMinCapacity && bitsUsed <= 31 && fillIndex >= static_cast<uint32_t>(kFirstDataIndex) &&
           fillIndex <= static_cast<uint32_t>(capacity);
}

// --- BitWriter ----------------------------------------------------------------------------

uint32_t BitWriter::Word(uint32_t index) const { return LoadStoredWord(words_ + 4 * index); }
void BitWriter::SetWord(uint32_t index, uint32_t value) { StoreStoredWord(words_ + 4 * index, value); }

uint32_t BitWriter::FillIndex() const { return words_ ? Word(0) : 0; }
uint32_t BitWriter::BitsUsed() const { return words_ && capacity_ >= 1 ? Word(1) : 0; }

void BitWriter::SetUp(uint8_t* words, uint32_t bytes) {
    words_ = words && bytes >= 4 ? words : nullptr;
    // The capacity is also the last valid index, because the word at index 0 is not counted: 16
    // bytes give capacity 3 and indices 0 to 3.
    capacity_ = words_ ? static_cast<int32_t>((bytes - 4) / 4) : 0;
}

void BitWriter::InitEmpty(uint8_t* words, uint32_t bytes) {
    SetUp(words, bytes);
    if (words_) SetWord(0, 0);
    full_ = capacity_ < InputSectionState::kMinCapacity || FillIndex() == static_cast<uint32_t>(capacity_);
}

void BitWriter::Attach(uint8_t* words, uint32_t bytes) {
    SetUp(words, bytes);
    InputSectionState state{};
    state.capacity = capacity_;
    state.fillIndex = FillIndex();
    state.bitsUsed = BitsUsed();
    if (!state.IsConsistent()) {
        platform::DebugPrintf("BitWriter::Attach: fill index %u, %u bits used do not fit %d words; nothing recorded\n",
                              state.fillIndex, state.bitsUsed, capacity_);
        words_ = nullptr;
        capacity_ = 0;
    }
    full_ = capacity_ < InputSectionState::kMinCapacity || FillIndex() == static_cast<uint32_t>(capacity_);
}

void BitWriter::WriteBits(uint32_t value, int n) {
    if (n <= 0 || full_) return;
    if (n > 32) n = 32;
    value &= LowMask(n);
    uint32_t index = Word(0);
    uint32_t used = Word(1);
    if (index == 0) {
        used = 0;
        index = InputSectionState::kFirstDataIndex;
        // Later bits are ORed into the word, so a new data word must start at zero or its old
        // contents would mix in.
        SetWord(index, 0);
    }
    uint32_t free = 32 - used;
    if (static_cast<uint32_t>(n) > free) {
        // With 30 bits used, the 4-bit value 1011 has free 2 and spill 2: 10 ends this word and 11
        // starts the next, whose other bits become 0. The stored count stays at 31 or less, so
        // spill lies between 1 and 31 and both shifts are valid.
        uint32_t spill = n - free;
        SetWord(index, Word(index) | value >> spill);
        ++index;
        SetWord(index, value << (32 - spill));
        used = spill;
    } else {
        SetWord(index, Word(index) | value << (free - n));
        used += n;
        if (used == 32) {
            used = 0;
            ++index;
            SetWord(index, 0);
        }
    }
    SetWord(0, index);
    SetWord(1, used);
    // One write advances the index by at most one word, so it cannot jump over the capacity
    // without being noticed here.
    full_ = index == static_cast<uint32_t>(capacity_);
}

BitReader* BitWriter::MakeReader() const {
    auto* reader = static_cast<BitReader*>(ObjectFactory::Create(ObjectId::BitReader));
    if (!reader) return nullptr;
    uint32_t fill = FillIndex();
    reader->Init(words_, InputSectionState::kFirstDataIndex, 0, fill, fill ? BitsUsed() : 0);
    return reader;
}

// --- BitReader ----------------------------------------------------------------------------

uint32_t BitReader::Word(uint32_t index) const { return LoadStoredWord(words_ + 4 * index); }

void BitReader::Init(const uint8_t* words, uint32_t first, uint32_t bitPosition, uint32_t last, uint32_t lastBitsUsed) {
    words_ = words;
    current_ = first;
    bitPosition_ = bitPosition;
    last_ = words ? last : 0;
    lastBitsUsed_ = words ? lastBitsUsed : 0;
}

int64_t BitReader::Remaining() const {
    // From index 2, bit 0, to index 3 with 8 bits used this gives 32 + 8 = 40. An empty recording
    // has last_ 0 and gives -64, so ReadBits returns before it touches words_, which may be null
    // then.
    return (static_cast<int64_t>(last_) - static_cast<int64_t>(current_)) * 32 - bitPosition_ + lastBitsUsed_;
}

uint32_t BitReader::ReadBits(int n) {
    if (n <= 0 || n > 32 || Remaining() < n) return 0;
    uint32_t free = 32 - bitPosition_;
    uint32_t mask = LowMask(n);
    if (static_cast<uint32_t>(n) > free) {
        uint32_t spill = n - free;
        uint32_t value = (Word(current_) << spill | Word(current_ + 1) >> (32 - spill)) & mask;
        ++current_;
        bitPosition_ = spill;
        return value;
    }
    uint32_t value = (Word(current_) >> (free - n)) & mask;
    bitPosition_ += n;
    if (bitPosition_ == 32) {
        bitPosition_ = 0;
        ++current_;
    }
    return value;
}
