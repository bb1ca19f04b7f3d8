#pragma once
// SurfaceTables (ServiceFactory LevelSoundManager147, slot 147): the two surface tables of the
// level sound data, read by the vehicle sounds. Table A is matched against the ground under a
// wheel, table B against the surface a vehicle skids on.
#include <cstdint>

#include "audio/LevelSoundData.h"
#include "audio/LevelSoundService.h"

class SurfaceTables : public LevelSoundService {
public:
    static constexpr std::uint8_t kNoBank = 255;

    // Data already checked by the root (level_sound::Check).
    void Load(const void* levelSoundData) override;
    void Shutdown() override;

    bool IsLoaded() const { return loaded_; }
    std::uint32_t CountA() const { return countA_; }
    std::uint32_t CountB() const { return countB_; }
    // Copies of the entries (the tables need not be aligned in the file); i below the count.
    level_sound::SurfaceEntry EntryA(std::uint32_t i) const { return Entry(tableA_, i); }
    level_sound::SurfaceEntry EntryB(std::uint32_t i) const { return Entry(tableB_, i); }
    // The bank of the first entry, for the whole table; kNoBank when the table is empty.
    std::uint8_t BankA() const { return countA_ ? tableA_[8] : kNoBank; }
    std::uint8_t BankB() const { return countB_ ? tableB_[8] : kNoBank; }

private:
    static level_sound::SurfaceEntry Entry(const std::uint8_t* table, std::uint32_t i);

    bool loaded_ = false;
    std::uint32_t countA_ = 0;
    const std::uint8_t* tableA_ = nullptr;
    std::uint32_t countB_ = 0;
    const std::uint8_t* tableB_ = nullptr;
};
