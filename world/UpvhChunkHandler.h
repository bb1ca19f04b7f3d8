#pragma once
// UpvhChunkHandler (ObjectFactory 145): hands the vehicle model records ("UPVH") of a loaded
// chunk to the model bank and releases them again on unload, the last handed first.
#include <climits>
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/RootObject.h"

class ModelBank;

class UpvhChunkHandler : public RootObject, public ChunkHandler {
public:
    static constexpr int kStackCapacity = 32;
    static constexpr uint32_t kTag = MakeTag("UPVH");
    // The record's fields the bank reads.
    static constexpr uint32_t kVersionOffset = 0x0C;
    static constexpr uint32_t kModelIdOffset = 0x14;
    static constexpr uint32_t kMinRecordSize = kModelIdOffset + 4;
    // Stacked for a record that gave no model, so its unload releases nothing.
    static constexpr int32_t kNothing = INT32_MIN;

    explicit UpvhChunkHandler(ModelBank* bank = nullptr) : m_bank(bank) {}
    void SetBank(ModelBank* bank) { m_bank = bank; }

    void LoadKeyed(uint32_t key, ChunkFile& file, int index) override;
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override { return kTag; }

    int Depth() const { return m_count; }
    int32_t Top() const { return m_count > 0 ? m_ids[m_count - 1] : -1; }

private:
    // The model id of the record, or false (logged) for a record too short to hold one.
    static bool ReadId(ChunkFile& file, int index, int32_t* id);
    bool Push(int32_t id);

    ModelBank* m_bank;
    int32_t m_ids[kStackCapacity] = {};
    int m_count = 0;
    int m_refused = 0;  // records handed over past the stack's end: unloaded first, release nothing
};
