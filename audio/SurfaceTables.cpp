/*
 * Points into the level sound data and copies surface entries out on request. Nothing is copied at
 * Load, so the data must stay in memory until Shutdown.
 */
#include "audio/SurfaceTables.h"

#include <cstring>

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager147, CreateOnHeap<SurfaceTables>);

void SurfaceTables::Load(const void* levelSoundData) {
    // Dropping the old tables first means null data leaves both empty.
    Shutdown();
    if (!levelSoundData) return;
    const auto* bytes = static_cast<const std::uint8_t*>(levelSoundData);
    const level_sound::Header* header = level_sound::HeaderOf(levelSoundData);
    countA_ = header->surfaceACount;
    tableA_ = bytes + header->surfaceAOffset;
    countB_ = header->surfaceBCount;
    tableB_ = bytes + header->surfaceBOffset;
    loaded_ = true;
}

void SurfaceTables::Shutdown() {
    loaded_ = false;
    countA_ = countB_ = 0;
    tableA_ = tableB_ = nullptr;
}

level_sound::SurfaceEntry SurfaceTables::Entry(const std::uint8_t* table, std::uint32_t i) {
    level_sound::SurfaceEntry entry;
    // The 64-bit index keeps the byte offset from wrapping.
    std::memcpy(&entry, table + std::uint64_t{i} * level_sound::kSurfaceSize, sizeof entry);
    return entry;
}
