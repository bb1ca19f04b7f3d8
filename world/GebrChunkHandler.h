#pragma once
// "GEBR" sections for the AI route planner. GebrProvider (ServiceFactory 72) keeps them in ten
// slots filled from the top: the used slots stay contiguous at the high end.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/Offset.h"
#include "world/FactoryProvider.h"

class GebrProvider;

class GebrChunkHandler : public RootObject, public ChunkHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler141;

    // Version 0 only; the section is used as a whole.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    const uint8_t* Section() const { return section_; }
    BlockView SectionView() const { return view_; }
    void SetProvider(GebrProvider* provider) { provider_ = provider; }

private:
    const uint8_t* section_ = nullptr;
    BlockView view_;
    GebrProvider* provider_ = nullptr;
};

class GebrProvider : public FactoryProvider<GebrChunkHandler> {
public:
    static constexpr int kSlots = 10;

    ChunkHandler* CreateHandler() override;
    // Into the highest empty slot with its size in bytes and the name of the file holding it
    // (copied); false (with a debug message) when all ten are used.
    bool AddSection(const uint8_t* section, uint32_t size = 0, const char* source = "an unnamed file");
    // Found scanning from slot 9 down; the entries below it move up one slot. False when it
    // is not listed.
    bool RemoveSection(const uint8_t* section);
    const uint8_t* const* Sections() const { return slots_; }
    // Byte sizes by slot (0 for an empty slot or one added without a size).
    const uint32_t* SectionSizes() const { return sizes_; }
    // The file a slot's section came from (null for an empty slot).
    const char* SectionSource(int slot) const { return slots_[slot] ? sources_[slot].text : nullptr; }

private:
    const uint8_t* slots_[kSlots] = {};
    uint32_t sizes_[kSlots] = {};
    ChunkSourceName sources_[kSlots];
};
