// World sectors. The input is a flags byte (bit 0: an interior section, else a scene quadtree;
// bit 1: the whole-city key), a camera position and yaw, the length of an instance section, that
// section, then the scene or interior section. Both are registered with the world manager under
// one key, switched on, drawn from the camera (through the quadtree or the portal walk, with
// the physics-free default services), queried in every mode (each answer found again by its sector, tested for contact directly and
// through the pair filter) and for collision objects, and asked for rooms; every walk
// must end and every query stay within its capacity and the sector's own records.
#include <cmath>
#include <cstring>
#include <string>

#include "kit/FuzzKit.h"
#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "platform/Memory.h"
#include "world/SectionHandler.h"
#include "world/WorldManager.h"

namespace {

// A section handler over an exact-size copy of one input part.
class FuzzSection : public TwoSectionHandler {
public:
    FuzzSection(const std::string& bytes, int keyAt, int32_t key) : size_(bytes.size()) {
        data_ = static_cast<uint8_t*>(platform::AlignedAlloc(size_ ? size_ : 1, 16));
        FUZZ_CHECK(data_ != nullptr);
        if (size_) std::memcpy(data_, bytes.data(), size_);
        if (keyAt >= 0 && size_ >= size_t(keyAt) + 8) {
            std::memcpy(data_ + keyAt, &key, 4);
            std::memcpy(data_ + keyAt + 4, &key, 4);
        }
        view_ = BlockView(data_, size_);
        section_ = size_ ? data_ : nullptr;
        second_ = size_ >= 64 ? data_ + 64 : nullptr;
    }
    ~FuzzSection() override { platform::AlignedFree(data_); }
    void Load(ChunkFile&, int) override {}
    void Unload() override {}
    uint32_t Tag() const override { return 0; }
    const uint8_t* Begin() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const float x = input.FloatIn(-600.0f, 600.0f);
    const float y = input.FloatIn(-20.0f, 60.0f);
    const float z = input.FloatIn(-600.0f, 600.0f);
    const float yaw = input.FloatIn(-3.2f, 3.2f);
    const std::uint32_t instanceBytes = input.U32() % 200000u;
    const std::string instances = input.Bytes(instanceBytes);
    const std::string scene = input.Rest();
    const bool interior = (flags & 1) != 0;
    const int32_t key = (flags & 2) ? -2 : 5;

    WorldManager manager;
    FuzzSection instanceSection(instances, 4, key);
    FuzzSection sceneSection(scene, interior ? 0 : 32, key);
    manager.RegisterChunk(&sceneSection, interior ? WorldManager::kInteriorSection : WorldManager::kSceneSection);
    manager.RegisterChunk(&instanceSection, WorldManager::kInstanceSection);
    manager.ActivateSector(&instanceSection, 1);

    Mat44 camera = Mat44::Identity();
    const float c = std::cos(yaw), s = std::sin(yaw);
    camera.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    camera.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    camera.SetRow(3, Vec4(x, y, z, 1.0f));
    manager.Update(camera, nullptr);
    manager.Update(camera, nullptr);
    manager.Tick();
    const float w = manager.LodScale();
    FUZZ_CHECK(w >= 0.5f && w <= 1.0f);

    const uint8_t* first = instanceSection.Begin() + 64;
    const uint8_t* end = instanceSection.Begin() + instanceSection.Size();
    const bool inSection = first <= end;
    auto isRecord = [&](const uint8_t* r) { return inSection && r >= first && r + 32 <= end && (r - first) % 32 == 0; };
    // The contact filter runs with the manager in its service slot.
    ServiceTable::Set(ServiceId::WorldManager, static_cast<WorldSectorRegistry*>(&manager));
    manager.FindSector(key, key);
    bool answered = false;
    for (int32_t mode = 0; mode < 6; ++mode) {
        SectorQueryHit hits[40];
        int32_t count = -1;
        manager.QueryObjects(Vec4(x, y, z, 1.0f), 300.0f, hits, &count, 40, mode);
        FUZZ_CHECK(count >= 0 && count <= 40);
        answered = answered || count > 0;
        for (int32_t i = 0; i < count; ++i) {
            FUZZ_CHECK(isRecord(hits[i].instance));
            // Every answer is a record of an active sector, whose contact test answers ignore
            // (9) or collide (10), directly and through the physics pair filter.
            WorldSector* sector = nullptr;
            int32_t index = -1;
            FUZZ_CHECK(manager.SectorOfInstance(hits[i].instance, &sector, &index));
            FUZZ_CHECK(sector != nullptr && sector->instanceArray + 32 * index == hits[i].instance);
            PhysBody self{};
            self.kind = kPhysKindDynamic;
            PhysBodyHead other{};
            other.kind = kPhysKindStatic;
            other.filterWord = reinterpret_cast<intptr_t>(hits[i].instance);
            const int32_t contact = manager.ObjectContact(&other, &self);
            FUZZ_CHECK(contact == 9 || contact == 10);
            const int32_t filtered = WorldManager::PairFilter(&self, &other, nullptr);
            FUZZ_CHECK(filtered == 9 || filtered == 10);
        }
    }
    if (answered) CountAccepted();
    const uint8_t* objects[40];
    int32_t objectCount = -1;
    manager.QueryCollisionObjects(Vec4(x, y, z, 1.0f), 300.0f, objects, &objectCount, 40);
    FUZZ_CHECK(objectCount >= 0 && objectCount <= 40);
    for (int32_t i = 0; i < objectCount; ++i) FUZZ_CHECK(isRecord(objects[i]));
    WorldSector* sector = nullptr;
    int32_t index = -1;
    FUZZ_CHECK(!manager.SectorOfInstance(nullptr, &sector, &index));
    ServiceTable::Clear(ServiceId::WorldManager);
    manager.IsInInterior(Vec4(x, y, z, 1.0f));
    manager.IsInInteriorRooms(Vec4(x, y, z, 1.0f));
    manager.VisibleRoomMask();
    manager.DeactivateSector(&instanceSection);
    manager.UnregisterChunk(&instanceSection, WorldManager::kInstanceSection);
    return 0;
}
