#include "script/kit/LevelPlayerMission.h"

#include <cmath>
#include <cstring>

#include "kit/ChunkWriter.h"

namespace testkit {

namespace {

void LevelPlayerPut32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void LevelPlayerPutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    LevelPlayerPut32(out, bits);
}

void LevelPlayerPadTo(std::vector<uint8_t>& out, size_t multiple) {
    while (out.size() % multiple) out.push_back(0);
}

uint32_t LevelPlayerFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

constexpr uint32_t kLevelPlayerVehicleObject = 1;
constexpr uint32_t kLevelPlayerCharacterObject = 2;
constexpr uint8_t kLevelPlayerCharacterActor = 2;
constexpr uint8_t kLevelPlayerVehicleActor = 3;
constexpr uint32_t kLevelPlayerRecordAlignment = 4;
constexpr uint32_t kLevelPlayerIdHigh = 0x4C50;

}  // namespace

std::vector<uint8_t> ParkedCarRecord(const Vec4& at, float heading) {
    std::vector<uint8_t> out;
    // Container: format 4, header length 12, the state record's header length + 12, the state
    // record's offset, the appearance section's offset (12 + 64), a zero word.
    out.push_back(4);
    out.push_back(12);
    out.push_back(28 + 12);
    out.push_back(0);
    out.push_back(12);
    out.push_back(0);
    out.push_back(12 + 64);
    out.push_back(0);
    LevelPlayerPut32(out, 0);
    // Car state header: format 1, length 28, no velocity, six wheel values.
    out.push_back(1);
    out.push_back(28);
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 6; ++i) LevelPlayerPutFloat(out, 0.0f);
    // Pose: format 1, length 36, position, 1.0, orientation (x, y, z, w).
    out.push_back(1);
    out.push_back(36);
    out.push_back(0);
    out.push_back(0);
    LevelPlayerPutFloat(out, at.x);
    LevelPlayerPutFloat(out, at.y);
    LevelPlayerPutFloat(out, at.z);
    LevelPlayerPutFloat(out, 1.0f);
    LevelPlayerPutFloat(out, 0.0f);
    LevelPlayerPutFloat(out, std::sin(heading * 0.5f));
    LevelPlayerPutFloat(out, 0.0f);
    LevelPlayerPutFloat(out, std::cos(heading * 0.5f));
    return out;
}

std::vector<uint8_t> SeatedCharacterRecord(const Vec4& seat, int32_t driveMode, uint8_t category) {
    std::vector<uint8_t> out;
    // Flags (bit 0: attached), condition 7 (sitting), category, offset, drive mode.
    out.push_back(1);
    out.push_back(0);
    out.push_back(7);
    out.push_back(category);
    LevelPlayerPutFloat(out, seat.x);
    LevelPlayerPutFloat(out, seat.y);
    LevelPlayerPutFloat(out, seat.z);
    LevelPlayerPut32(out, uint32_t(driveMode));
    return out;
}

int32_t LevelPlayerMission::Vehicle(const Vec4& at, float heading, int32_t model) {
    const auto index = int32_t(entries_.size());
    entries_.push_back({kLevelPlayerVehicleObject, ParkedCarRecord(at, heading),
                        {LevelPlayerFloatBits(at.x), LevelPlayerFloatBits(at.y), LevelPlayerFloatBits(at.z),
                         uint32_t(model)}});
    logic.Actor(kLevelPlayerVehicleActor, uint32_t(index), kLevelPlayerIdHigh, uint32_t(index + 1))
        .Word("pFlags", kStartedAtSpawn);
    return index;
}

int32_t LevelPlayerMission::Rider(int32_t vehicle, uint32_t model, int32_t role, const Vec4& seat, int32_t driveMode) {
    const auto index = int32_t(entries_.size());
    const Entry& car = entries_[size_t(vehicle)];
    // The category the role gives (1-4: 0-3, 6-13: 4-11, else 12), as the record names it.
    const int32_t category = role >= 1 && role <= 4 ? role - 1 : (role >= 6 && role <= 13 ? role - 2 : 12);
    entries_.push_back({kLevelPlayerCharacterObject, SeatedCharacterRecord(seat, driveMode, uint8_t(category)),
                        {car.words[0], car.words[1], car.words[2], model, uint32_t(vehicle)}});
    logic.Actor(kLevelPlayerCharacterActor, uint32_t(index), kLevelPlayerIdHigh, uint32_t(index + 1))
        .Word("pRole", uint32_t(role))
        .Word("pFlags", kStartedAtSpawn);
    return index;
}

std::vector<uint8_t> LevelPlayerMission::ObjectStream() const {
    std::vector<uint8_t> out;
    LevelPlayerPut32(out, uint32_t(entries_.size()));
    for (const Entry& entry : entries_) {
        LevelPlayerPadTo(out, 4);
        LevelPlayerPut32(out, entry.type);
        LevelPlayerPadTo(out, 2);
        LevelPlayerPut32(out, uint32_t(entry.record.size()) | kLevelPlayerRecordAlignment << 24);
        LevelPlayerPadTo(out, kLevelPlayerRecordAlignment);
        out.insert(out.end(), entry.record.begin(), entry.record.end());
        LevelPlayerPadTo(out, 4);
        for (uint32_t word : entry.words) LevelPlayerPut32(out, word);
    }
    return out;
}

std::vector<uint8_t> LevelPlayerMission::Section() const {
    ChunkWriter em;
    em.AddContainer("LELD", logic.Build());
    em.Add("EMOB", ObjectStream(), 0, {}, 6);
    if (!props.empty()) {
        std::vector<uint8_t> empr;
        LevelPlayerPut32(empr, 0);
        for (const auto& record : props)
            for (uint32_t word : record) LevelPlayerPut32(empr, word);
        em.Add("EMPR", empr, 0, {}, 2);
    }
    return em.BuildImageV3();
}

}  // namespace testkit
