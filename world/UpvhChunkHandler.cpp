/*
 * Passes vehicle model records from a chunk file to the model bank and stacks the id of each one,
 * because Unload is not told which record is leaving. Each load call therefore adds one stack
 * entry or one refusal, and each Unload takes back the latest of them.
 */
#include "world/UpvhChunkHandler.h"

#include <cstring>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "world/ModelBank.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler145, CreateOnHeap<UpvhChunkHandler>);

bool UpvhChunkHandler::ReadId(ChunkFile& file, int index, int32_t* id) {
    const uint8_t* data = file.GetChunkData(index);
    if (!data || file.GetChunkSize(index) < kMinRecordSize) {
        platform::DebugPrintf("UPVH chunk of %s, entry %d: vehicle model record too short, skipped\n", file.Name(), index);
        return false;
    }
    std::memcpy(id, data + kModelIdOffset, sizeof(*id));
    return true;
}

bool UpvhChunkHandler::Push(int32_t id) {
    if (m_count >= kStackCapacity || m_refused > 0) {
        platform::DebugPrintf("UpvhChunkHandler: more than %d models in one load, model %d refused\n", kStackCapacity,
                              static_cast<int>(id));
        ++m_refused;
        return false;
    }
    m_ids[m_count++] = id;
    return true;
}

void UpvhChunkHandler::LoadKeyed(uint32_t key, ChunkFile& file, int index) {
    int32_t id = 0;
    if (!ReadId(file, index, &id)) {
        // A short record still takes a slot, so its Unload pops kNothing and not the id of an
        // earlier model.
        Push(kNothing);
        return;
    }
    // The slot is secured before the bank is called, so the bank gets no model from here that
    // Unload could not name again.
    if (Push(id) && m_bank)
        m_bank->AddModelKeyed(id, file.GetChunkData(index), file.GetChunkSize(index), static_cast<int32_t>(key),
                              file.Name());
}

void UpvhChunkHandler::Load(ChunkFile& file, int index) {
    int32_t id = 0;
    if (!ReadId(file, index, &id)) {
        Push(kNothing);
        return;
    }
    if (Push(id) && m_bank) m_bank->AddModel(id, file.GetChunkData(index), file.GetChunkSize(index), file.Name());
}

void UpvhChunkHandler::Unload() {
    // Unloads come last-loaded first, so refused records are the first to come back.
    if (m_refused > 0) {
        --m_refused;
        return;
    }
    if (m_count == 0) return;
    int32_t id = m_ids[--m_count];
    if (m_bank && id != kNothing) m_bank->ReleaseModel(id);
}
