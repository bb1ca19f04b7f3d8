#pragma once
// Writes pad recording files: header (rate, entry count), entry table, the control stream
// (entry 0: end word W, end bit E, samples packed by the input layer's BitWriter as a channel
// map in record mode would pack them) and the further entries (entry 1 for the traffic
// manager, then motion snapshots). W and E follow from the bits written unless overridden;
// the entry count and any entry offset can be overridden to build damaged files.
#include <cstdint>
#include <string>
#include <vector>

class VehicleEntityBase;

namespace testkit {

// One channel of a vehicle scheme in the order a channel map reads it (by action id).
struct PadChannel {
    int action;
    int bits;
    bool isUnsigned;
};
// The car (266) and bike (267) schemes' channels in read order.
const std::vector<PadChannel>& PadCarChannels();
const std::vector<PadChannel>& PadBikeChannels();

// One sample's channel values by action (unnamed actions read 0).
struct PadControls {
    float steer = 0.0f;       // 30
    float aim = 0.0f;         // 31 (bike only)
    float accelerate = 0.0f;  // 34
    float brake = 0.0f;       // 35
    float handbrake = 0.0f;   // 36
    float reverse = 0.0f;     // 37
    float leave = 0.0f;       // 38
    float horn = 0.0f;        // 39
    float Value(int action) const;
};

class PadRecordingWriter {
public:
    PadRecordingWriter();

    PadRecordingWriter& Rate(uint16_t rate) {
        rate_ = rate;
        return *this;
    }
    // Appends one raw code of n bits to the control stream.
    PadRecordingWriter& Code(uint32_t code, int bits);
    // Appends one sample of the car or bike scheme (QuantiseValue of each channel).
    PadRecordingWriter& Sample(const PadControls& controls, bool bike = false);
    // Appends the same sample count times.
    PadRecordingWriter& Samples(int count, const PadControls& controls, bool bike = false);
    // Entry 1 (the traffic record) and further entries (snapshots), in order.
    PadRecordingWriter& Entry(std::vector<uint8_t> bytes);
    PadRecordingWriter& EndPoint(uint32_t endWord, uint32_t endBit);
    PadRecordingWriter& EntryCount(uint32_t count);
    PadRecordingWriter& EntryOffset(uint32_t entry, uint32_t offset);

    // The end point the bits written give.
    uint32_t EndWord() const;
    uint32_t EndBit() const;
    // The whole file.
    std::string Write() const;

private:
    uint16_t rate_ = 0;
    std::vector<uint8_t> section_;  // a replay input section the BitWriter fills
    std::vector<std::vector<uint8_t>> entries_;
    int64_t endWord_ = -1;
    int64_t endBit_ = -1;
    int64_t count_ = -1;
    std::vector<std::pair<uint32_t, uint32_t>> offsets_;
};

// A car's motion snapshot (its dynamics model's snapshot format) as the file holds it.
std::vector<uint8_t> SaveCarSnapshot(VehicleEntityBase* car);

}  // namespace testkit
