#pragma once
// The recorded input bit stream inside the replay buffer's input section, and the quantisation
// of channel values into it.
//
// Input section (32-bit little-endian words, w = size / 4):
//   word 0      the recording's length in game ticks (set by the play session)
//   word 1      fill index: the data word being filled, counted from word 1 (0 = nothing yet;
//               the first data word is index 2, that is word 3)
//   word 2      bits already used in that data word (0-31)
//   words 3...  data, packed most significant bit first
// The writer's capacity is c = (size - 8) / 4: it is full once the fill index reaches c.
#include "core/RootObject.h"
#include "input/BitSource.h"

#include <cstdint>

// Little-endian 32-bit words of a stored byte area.
uint32_t LoadStoredWord(const uint8_t* at);
void StoreStoredWord(uint8_t* at, uint32_t value);

// The n-bit code of a channel value. 32 bits keep the float's bit pattern; narrower channels
// scale by 2^n - 1 (unsigned) or (2^n - 1) >> 1 (signed) and round away from zero. Values
// outside the channel's range saturate to its ends instead of wrapping.
uint32_t QuantiseValue(float x, int bits, bool isUnsigned);
// The value a code stands for (the inverse of QuantiseValue on in-range values).
float DequantiseCode(uint32_t code, int bits, bool isUnsigned);

// What a stored input section holds, as the reader and the validation of a loaded replay see it.
struct InputSectionState {
    uint32_t words;       // whole words in the section
    int32_t capacity;     // c = (size - 8) / 4; below kMinCapacity the section records nothing
    uint32_t fillIndex;   // word 1
    uint32_t bitsUsed;    // word 2
    uint32_t length;      // word 0

    static constexpr int32_t kFirstDataIndex = 2;
    // Smallest capacity at which a write can never move past the section.
    static constexpr int32_t kMinCapacity = 3;

    // Reads the three header words (all 0 for a section too small to hold them).
    static InputSectionState Read(const uint8_t* section, uint32_t size);
    // Fill index 0 (bits used ignored) or 2 ... capacity with bits used 0-31.
    bool IsConsistent() const;
};

class BitReader;

// Writes bits into an input section (ObjectFactory BitWriter). Holds the address of word 1, the
// capacity and a full flag; the fill index and bits used live in the section itself.
class BitWriter : public RootObject {
public:
    ~BitWriter() override = default;

    // Appends the low n bits of value (n = 1 ... 32). Nothing happens when n is 0 or the writer
    // is full; once the fill index reaches the capacity every later write is dropped.
    void WriteBits(uint32_t value, int n);
    // A new reader over everything written so far (ObjectFactory BitReader), or null.
    BitReader* MakeReader() const;
    bool IsFull() const { return full_; }
    // words = section + 4, bytes = section size - 4. InitEmpty clears the fill index; both set
    // the full flag when the fill index equals the capacity. A section too small to record
    // (capacity below 3) or one whose stored fill state is inconsistent is full from the start.
    void InitEmpty(uint8_t* words, uint32_t bytes);
    void Attach(uint8_t* words, uint32_t bytes);

    int32_t Capacity() const { return capacity_; }
    uint32_t FillIndex() const;
    uint32_t BitsUsed() const;

private:
    uint32_t Word(uint32_t index) const;
    void SetWord(uint32_t index, uint32_t value);
    void SetUp(uint8_t* words, uint32_t bytes);

    uint8_t* words_ = nullptr;  // word 1 of the section
    int32_t capacity_ = 0;
    bool full_ = true;
};

// Reads bits back (ObjectFactory BitReader): the word being read and the bit position in it, up
// to the last word written and the bits used in it.
class BitReader final : public RootObject, public BitSource {
public:
    ~BitReader() override = default;

    // The next n bits (n = 1 ... 32). When fewer than n recorded bits remain the answer is 0 and
    // nothing moves, so past the end of the recording every channel reads 0.
    uint32_t ReadBits(int n) override;
    // words: word 1 of the section (indices count from there); reads from first up to last.
    void Init(const uint8_t* words, uint32_t first, uint32_t bitPosition, uint32_t last, uint32_t lastBitsUsed);
    // Recorded bits not yet read (negative when nothing was recorded).
    int64_t Remaining() const;

private:
    uint32_t Word(uint32_t index) const;

    const uint8_t* words_ = nullptr;
    uint32_t current_ = 0;
    uint32_t bitPosition_ = 0;
    uint32_t last_ = 0;
    uint32_t lastBitsUsed_ = 0;
};
