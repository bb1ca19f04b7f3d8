#include "animation/kit/RawFixtures.h"

#include <cstring>

namespace animkit {

RawBytes& RawBytes::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
}

RawBytes& RawBytes::F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
}

RawBytes& RawBytes::Floats(std::initializer_list<float> values) {
    for (float f : values) F32(f);
    return *this;
}

RawBytes& RawBytes::Name(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.push_back(i < text.size() ? uint8_t(text[i]) : 0);
    return *this;
}

RawBytes& RawBytes::Fill(size_t n, uint8_t value) {
    bytes.insert(bytes.end(), n, value);
    return *this;
}

std::vector<uint8_t> RawFiveBoneUpcb(float rootInverseY) {
    RawBytes r;
    r.U32(1).Fill(12, 0x5A);
    r.Name("RAW5", 44).U32(5);
    auto bone = [&](const char* name, std::initializer_list<float> local, std::initializer_list<float> inverse) {
        r.Name(name, 44).U32(0xCDCDCDCD).Floats(local).Floats(inverse);
    };
    const std::initializer_list<float> junk = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    bone("Root", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, rootInverseY, 0, 1});
    bone("Spine", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1}, junk);
    bone("Head", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1}, junk);
    bone("ArmL", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0.5f, 0, 0, 1}, junk);
    bone("HandL", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.4f, 1}, junk);
    r.U32(0x7FFFFFFF).U32(0).U32(1).U32(0).U32(3).U32(0xAAAAAAAA).U32(0xAAAAAAAA).U32(0xAAAAAAAA);
    return r.bytes;
}

std::vector<uint8_t> RawOneAttachPointUpxd() {
    RawBytes r;
    r.U32(1).Fill(12, 0xA5);
    r.U32(0x11223344).U32(77).U32(1).U32(1).U32(0xFFFFFFFF).U32(0x55).Fill(8, 0xEE);
    r.U32(0x873F08AF).U32(7).Fill(8, 0xEE).Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1});
    return r.bytes;
}

}  // namespace animkit
