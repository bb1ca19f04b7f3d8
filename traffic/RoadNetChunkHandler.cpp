#include "traffic/RoadNetChunkHandler.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "traffic/RoadNetLoader.h"
#include "world/LevelSetupQueries.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_SERVICE(RoadNetChunkHandler, CreateOnHeap<RoadNetChunkHandler>);
VELKOR_REGISTER_PROVIDER_FACE(RoadNetChunkHandler, RoadNetChunkHandler);

namespace {
constexpr uint32_t kHandlerTag = MakeTag("GERD");
constexpr uint32_t kRoadNetTag = MakeTag("AIEX");
}  // namespace

RoadNetChunkHandler::RoadNetChunkHandler() : loader_(this) {}

RoadNetChunkHandler::~RoadNetChunkHandler() { Release(); }

int RoadNetChunkHandler::City() const {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level != nullptr ? (level->CityId() - 1) / 2 : city_;
}

void RoadNetChunkHandler::Release() {
    if (owned_) {
        RoadNet_Free(&net_);
    } else {
        RoadNet_ForgetBlock(net_.Block().Data());
        net_ = RoadNet();
    }
    owned_ = 0;
}

uint32_t RoadNetChunkLoader::Tag() const { return kHandlerTag; }

void RoadNetChunkLoader::Unload() { owner_->Release(); }

void RoadNetChunkLoader::Load(ChunkFile& file, int index) {
    RoadNetChunkHandler& h = *owner_;
    const uint8_t* image = file.GetChunkData(index);
    const uint32_t imageSize = file.GetChunkSize(index);
    ChunkFile nested;
    nested.SetName(file.Name());
    if (image == nullptr || !nested.OpenFromMemory(image, imageSize, true)) {
        platform::DebugPrintf("RoadNet: the GERD chunk of %s holds no chunk container\n", file.Name());
        return;
    }
    for (int i = 0; i < nested.GetChunkCount(); ++i) {
        if (nested.GetChunkId(i) != kRoadNetTag) continue;
        // Each road network entry replaces the one before (the exporter writes one).
        h.Release();
        if (nested.GetChunkVersion(i) != kRoadNetInPlaceVersion) {
            RoadNet_Load(h.City(), &h.net_);
            h.owned_ = 1;
            continue;
        }
        const uint8_t* data = nested.GetChunkData(i);
        const uint32_t size = nested.GetChunkSize(i);
        // Used where it lies only when that memory outlives the load: inside the level
        // container's chunk (not a copy the temporary reader made) and resident, and aligned
        // for its records (an entry of a packed container may start anywhere): else a copy.
        const bool inImage = data != nullptr && data >= image && size <= imageSize && data - image <= imageSize - size;
        const bool aligned = reinterpret_cast<uintptr_t>(data) % alignof(RoadNetHeader) == 0;
        if (inImage && aligned && ChunkDataResident != 0) {
            // The signal states change in the block at run time: the level container's memory is writable.
            RoadNet::Open(const_cast<uint8_t*>(data), size, &h.net_, file.Name());
            continue;
        }
        void* copy = data ? platform::AlignedAlloc(size, 32) : nullptr;
        if (copy == nullptr) {
            h.owned_ = 1;
            continue;
        }
        std::memcpy(copy, data, size);
        if (RoadNet::Open(copy, size, &h.net_, file.Name())) {
            h.owned_ = 1;
        } else {
            platform::AlignedFree(copy);
            h.owned_ = 1;
        }
    }
}
