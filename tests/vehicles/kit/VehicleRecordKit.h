#pragma once
// Configuration records for vehicle tests, written byte by byte: an 8-byte lead whose halfword
// at 6 points at the appearance section, then blocks of any version and length.
#include <cstdint>
#include <cstring>
#include <vector>

class KitConfigWriter {
public:
    KitConfigWriter() : bytes_(8, 0) { bytes_[6] = 8; }
    // A block header word: version, stated length and the upper flag bits.
    KitConfigWriter& Header(uint8_t version, uint8_t length, uint32_t upper = 0) {
        return Word(static_cast<uint32_t>(version) | (static_cast<uint32_t>(length) << 8) | upper);
    }
    KitConfigWriter& Word(uint32_t v) { return Raw(&v, 4); }
    KitConfigWriter& Half(uint16_t v) { return Raw(&v, 2); }
    KitConfigWriter& Float(float v) { return Raw(&v, 4); }
    KitConfigWriter& Byte(uint8_t v) { return Raw(&v, 1); }
    KitConfigWriter& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    const uint8_t* Data() const { return bytes_.data(); }
    int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};
