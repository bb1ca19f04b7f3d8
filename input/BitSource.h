#pragma once
// Where a playing-back channel map takes its bits from: the replay's BitReader or a pad
// recording's RecordingFile (session/). Bits come most significant first; past the end of
// what was recorded every read answers 0 and nothing moves.
#include <cstdint>

#include "core/RootObject.h"

class BitSource : public OneMethodInterface {
public:
    // The next n bits (n = 1 ... 32) as the low bits of the answer; 0 for any other n.
    virtual uint32_t ReadBits(int n) = 0;
};
