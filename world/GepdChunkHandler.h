#pragma once
// "GEPD" packages: a nested chunk image of render data ("GMC2", "MDXB", "MDGC", "MDPC"), handed to
// a render-package handler of the display device, and one "HRDT" table of collision sub-tables
// whose elements name entries of the sub-table's collision blob. GepdProvider (ServiceFactory 82)
// keeps the activated handlers and finds sub-tables by id across them.
//
// The stored element fields are not rewritten: ElementEntry answers the entry an element names,
// checked against the table, each time it is asked.
#include <cstddef>
#include <cstdint>

#include "core/Offset.h"
#include "world/FactoryProvider.h"

struct PdlBlob;

// Head of one "HRDT" sub-table; the elements follow at 64, then the collision blob.
struct HrdtSubTableHead {
    uint32_t reserved0[4];
    uint32_t elementCount;
    uint16_t id;
    uint16_t reserved22;
    uint32_t arrayOffset;  // of the 80-byte entry array, from the blob start
    uint32_t reserved28[9];
};
static_assert(sizeof(HrdtSubTableHead) == 64);
static_assert(offsetof(HrdtSubTableHead, elementCount) == 16 && offsetof(HrdtSubTableHead, id) == 20);
static_assert(offsetof(HrdtSubTableHead, arrayOffset) == 24);

struct HrdtElement {
    uint16_t reserved0;
    uint16_t entryIndex;  // 0xFFFF: none
    uint32_t entryField;  // stored; the entry is answered by ElementEntry
    uint8_t reserved8[72];
};
static_assert(sizeof(HrdtElement) == 80);
static_assert(offsetof(HrdtElement, entryIndex) == 2 && offsetof(HrdtElement, entryField) == 4);

class GepdChunkHandler : public RootObject, public ChunkHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler146;
    static constexpr uint16_t kNoEntry = 0xFFFF;
    static constexpr uint32_t kEntrySize = 80;

    // Takes a render-package handler from the display device's provider face.
    GepdChunkHandler();
    // Gives it back.
    ~GepdChunkHandler() override;

    // Version 1 only.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    // False while the render package it loaded is not ready.
    bool IsReady() override;
    uint32_t Tag() const override;

    // The first sub-table with that id, or null.
    const HrdtSubTableHead* FindSubTable(uint16_t id) const;
    // The entry element i of a sub-table names: null for 0xFFFF, for an index not below the
    // blob's entry count, or for anything outside the table.
    const uint8_t* ElementEntry(const HrdtSubTableHead* subTable, uint32_t element) const;
    // The entry array of the last sub-table fixed at load, or null.
    const uint8_t* ElementArray() const { return elementArray_; }
    BlockView Table() const { return table_; }
    ChunkHandler* RenderHandler() const { return render_; }
    bool IsLoaded() const { return loaded_ != 0; }

    // The sub-table's elements and resolved blob; false when they do not fit or do not resolve.
    bool SubTableParts(const HrdtSubTableHead* head, const HrdtElement** elements, PdlBlob** blob) const;

private:
    const HrdtSubTableHead* SubTable(uint32_t i) const;
    void FixTable(const char* source);

    BlockView table_;
    ChunkHandlerProvider* renderProvider_ = nullptr;
    ChunkHandler* render_ = nullptr;
    const uint8_t* elementArray_ = nullptr;
    uint8_t loaded_ = 0;
    uint8_t pending_ = 0;
};

class GepdProvider : public FactoryProvider<GepdChunkHandler> {
public:
    static constexpr int kCapacity = 10;

    // Lists the handler with the argument; refused (with a debug message) when ten are listed.
    void Activate(ChunkHandler* handler, int argument) override;
    void Deactivate(ChunkHandler* handler) override;
    // Asks the active handlers in list order; the first sub-table found, or null.
    const HrdtSubTableHead* FindSubTable(uint16_t id) const { return FindSubTable(id, nullptr); }
    // Same, with the handler that holds it (when holder is given).
    const HrdtSubTableHead* FindSubTable(uint16_t id, const GepdChunkHandler** holder) const;
    // ElementEntry of the active handler whose table holds the sub-table; null when none does.
    const uint8_t* ElementEntry(const HrdtSubTableHead* subTable, uint32_t element) const;
    int ActiveCount() const { return count_; }
    int ArgumentAt(int i) const { return i >= 0 && i < count_ ? active_[i].argument : 0; }

private:
    struct Active {
        GepdChunkHandler* handler;
        int argument;
    };
    Active active_[kCapacity] = {};
    int count_ = 0;
};
