#pragma once
// A running FNV-1a hash over exact bits, for tests that pin outputs bit for bit: floats go in
// as their bit patterns, so a negative zero or a last-bit change shows.
#include <cstdint>
#include <cstring>

struct BitHash {
    uint64_t value = 14695981039346656037ull;

    BitHash& Word(uint32_t v) {
        for (int i = 0; i < 4; ++i) value = (value ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
        return *this;
    }
    BitHash& Float(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return Word(bits);
    }
};
