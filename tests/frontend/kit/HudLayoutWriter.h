#pragma once
// Writes overlay layout files byte by byte: the magic, the element count and the offset of the
// first record, then 48-byte element records. Every field can be set, including the header's,
// so that tests and fuzz seeds can write refused files too.
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct HudRecordSpec {
    uint8_t elementClass = 1;  // 1 image, 2 text
    uint8_t group = 0;
    uint8_t visible = 1;
    uint8_t alignment = 0;
    uint8_t textFlags = 0;
    uint8_t owner = 0;
    uint8_t image = 0;
    int16_t type = 0;
    uint16_t textId = 0;
    float x = 0.0f, y = 0.0f;
    float width = 64.0f, height = 16.0f;  // layout pixels; texts: width is the size
    uint32_t clip[2] = {0x3F800000u, 0x3F800000u};
    float values[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // images: texture rectangle; texts: colour

    static HudRecordSpec Image(int16_t type, float x, float y, float width, float height, uint8_t image = 0);
    static HudRecordSpec Text(int16_t type, uint16_t textId, float x, float y);
};

class HudLayoutWriter {
public:
    static constexpr uint32_t kMagic = 0xF1A690B9u;

    HudLayoutWriter& Add(const HudRecordSpec& record) {
        records_.push_back(record);
        return *this;
    }
    HudLayoutWriter& Magic(uint32_t magic) {
        magic_ = magic;
        return *this;
    }
    // The stored count instead of the number of records added.
    HudLayoutWriter& Count(uint32_t count) {
        count_ = count;
        countSet_ = true;
        return *this;
    }
    // The stored offset of the first record (the records are still written there).
    HudLayoutWriter& FirstRecord(uint32_t offset) {
        offset_ = offset;
        return *this;
    }
    std::string Bytes() const;

private:
    std::vector<HudRecordSpec> records_;
    uint32_t magic_ = kMagic;
    uint32_t count_ = 0;
    bool countSet_ = false;
    uint32_t offset_ = 12;
};

// "LANG:TEXT\OVERLAYS.TXT" of the English locale as the folder holds it.
inline constexpr const char* kHudTextFile = "TERRITORY/AMERICAS/LOCALE/ENGLISH/TEXT/OVERLAYS.TXT";

}  // namespace testkit
