// Mission "EM__" sections. The input is a chunk image; each "EM__" chunk goes through the mission
// data handler's Load, its objects are made through plain classes that read a length word and
// skip that many bytes, every prop reference is asked for, and Unload frees it all.
#include <cstdlib>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/FuzzKit.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionObjectSet.h"

namespace {

class SkippingEntity : public MissionStreamObject {
public:
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override {
        if (record) FUZZ_CHECK(record->GetData() != nullptr || record->GetSize() == 0);
        uint32_t length = 0;
        return cursor.Read(&length, 4) && cursor.Skip(length);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int id = 199; id <= 210; ++id) ObjectFactory::Register(&CreateOnHeap<SkippingEntity>, ObjectId(id));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    // The mission file's buffer is 64-aligned; the object stream rounds from it.
    auto* image = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 64) / 64 * 64));
    if (size) std::memcpy(image, data, size);
    ChunkFile file;
    if (file.OpenFromMemory(image, static_cast<uint32_t>(size), true)) {
        for (int i = 0; i < file.GetChunkCount(); ++i) {
            if (file.GetChunkId(i) != MakeTag("EM__")) continue;
            auto* handler = CreateService<MissionChunkHandler>(ServiceId::MissionChunkHandler);
            FUZZ_CHECK(handler != nullptr);
            handler->Load(file, i);
            auto* list = CreateService<MissionObjectList>(ServiceId::MissionObjectList);
            if (auto* set = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet)) {
                const uint32_t made = set->CreateObjects();
                FUZZ_CHECK(made <= set->EntryCount() && list->Count() == made);
                set->DestroyObjects();
            }
            for (uint32_t r = 0; r <= handler->EmprCount() + 1 && r < 4096; ++r) {
                const EmprRecord record = handler->GetEmprRecord(r);
                if (r >= handler->EmprCount()) FUZZ_CHECK(record.words[0] == MissionChunkHandler::kNoProp);
            }
            handler->Unload();
            FUZZ_CHECK(ServiceTable::Get(ServiceId::MissionObjectSet) == nullptr);
            FUZZ_CHECK(handler->GetTextHandle() == -1);
            ServiceTable::Destroy(ServiceId::MissionObjectList);
            ServiceTable::Destroy(ServiceId::MissionChunkHandler);
        }
    }
    file.Reset();
    std::free(image);
    return 0;
}
