#pragma once
// The stored formats' fixtures typed byte by byte from their documented layouts, not through
// the writers or the production structs: a 5-bone "UPCB" and a one-attach-point "UPXD".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace animkit {

// Little-endian fields appended one after another.
struct RawBytes {
    std::vector<uint8_t> bytes;
    RawBytes& U32(uint32_t v);
    RawBytes& F32(float f);
    RawBytes& Floats(std::initializer_list<float> values);
    // The text, NUL-padded (or cut) to width.
    RawBytes& Name(const std::string& text, size_t width);
    RawBytes& Fill(size_t n, uint8_t value);
};

// One record "RAW5", 960 bytes: Root (0, 1, 0) whose stored inverse bind has the translation
// (0, rootInverseY, 0); Spine (parent 0, a quarter turn about z, up 0.5); Head (parent 1, 0.25
// along x); ArmL (parent 0, a quarter turn about y, 0.5 along x); HandL (parent 3, 0.4 along z).
// Inverse binds of bones 1-4 hold 9s; the parent table's root entry and padding hold junk.
std::vector<uint8_t> RawFiveBoneUpcb(float rootInverseY = -1.0f);
// Model 0x11223344, draw id 77, skeleton 1, one attach point, no shadow, further word 0x55; the
// gun hand (0x873F08AF) on bone 7 at (0.1, 0.2, 0.3).
std::vector<uint8_t> RawOneAttachPointUpxd();

}  // namespace animkit
