#pragma once
// Writes ".acp" personality images for tests, seeds and benchmarks: either mode (implicit entry
// lengths or explicit size words), any number of personalities, groups and entries. Counts, an
// entry's size word and any word of the finished image can be overridden to break the limits.
#include <cstddef>
#include <cstdint>
#include <vector>

class AcpWriter {
public:
    explicit AcpWriter(bool explicitSizes = false) : explicit_(explicitSizes) {}

    // Starts a personality built `instances` times.
    AcpWriter& Personality(uint32_t instances);
    // Starts a group in the current personality.
    AcpWriter& Group();
    // An entry of the current group: type, weight, then the parameter words as given. With
    // explicit sizes the size word is 4 * (3 + params), or sizeOverride when not negative.
    AcpWriter& Entry(uint32_t type, float weight, std::vector<uint32_t> params = {}, int64_t sizeOverride = -1);
    // Written in place of the counted value.
    AcpWriter& CountOverride(uint32_t count);
    AcpWriter& GroupCountOverride(uint32_t count);
    AcpWriter& EntryCountOverride(uint32_t count);

    std::vector<uint8_t> Bytes() const;

    static uint32_t F(float value);
    // Overwrites the 32-bit word at a byte offset of an image.
    static void PatchWord(std::vector<uint8_t>& image, size_t offset, uint32_t value);

private:
    struct EntryData {
        uint32_t type;
        float weight;
        std::vector<uint32_t> params;
        int64_t size;
    };
    struct GroupData {
        std::vector<EntryData> entries;
        int64_t countOverride = -1;
    };
    struct PersonalityData {
        uint32_t instances;
        std::vector<GroupData> groups;
        int64_t groupCountOverride = -1;
    };

    bool explicit_;
    int64_t countOverride_ = -1;
    std::vector<PersonalityData> personalities_;
};
