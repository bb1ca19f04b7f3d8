/*
 * Copies the kit city's terrain into storage of its own, attaches a block that reads it in place
 * and puts that block in the terrain list. Construction goes from storage to services to
 * callbacks; destruction starts from the callbacks and works back. The world is kept as a raw
 * pointer and used again at destruction, so it must outlive this object.
 */
#include "kit/city/MiniCityGround.h"

#include <cstring>

#include "core/Factory.h"
#include "kit/city/MiniCity.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "world/GrtdChunkHandler.h"
#include "world/TerrainHeight.h"
#include "world/ThdBlock.h"

MiniCityGround::MiniCityGround(PhysWorld* world) : world_(world) {
    const citykit::Bytes bytes = citykit::ThdBlockBytes(MiniCity::Terrain());
    // The block is read in place: keep it 16-aligned.
    storage_.resize((bytes.size() + 15) / 16);
    // 33 bytes take three 16-byte elements; the view below still gets the exact size.
    std::memcpy(storage_.data(), bytes.data(), bytes.size());
    block_ = new ThdBlock();
    auto* list = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList);
    if (!list) {
        list = CreateService<TerrainBlockList>(ServiceId::TerrainBlockList);
        ownsList_ = list != nullptr;
    }
    auto* height = ServiceTable::Get<TerrainHeight>(ServiceId::TerrainHeight);
    if (!height) {
        height = CreateService<TerrainHeight>(ServiceId::TerrainHeight);
        ownsHeight_ = height != nullptr;
    }
    // The block is listed only once attached, and neither is tried without both services.
    ready_ = list && height && block_->Attach(BlockView(storage_.data(), bytes.size())) == ThdBlock::kAttached &&
             list->AddBlock(block_);
    if (world_) {
        PhysWorld::SetGroundCallback(world_, &TerrainHeight::GroundCallback);
        PhysWorld::SetSurfaceCallback(world_, &PhysicsWorldSetup::SurfaceResponse);
    }
}

MiniCityGround::~MiniCityGround() {
    if (world_) {
        PhysWorld::SetGroundCallback(world_, nullptr);
        PhysWorld::SetSurfaceCallback(world_, nullptr);
    }
    // Unlisted before it is deleted; storage_, being a member, goes after this body.
    if (auto* list = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList)) list->RemoveBlock(block_);
    if (ownsHeight_) ServiceTable::Destroy(ServiceId::TerrainHeight);
    if (ownsList_) ServiceTable::Destroy(ServiceId::TerrainBlockList);
    delete block_;
}

float MiniCityGround::HeightAt(float x, float z) { return TerrainHeight::GetGroundHeight(Vec4(x, 100.0f, z, 1.0f)); }
