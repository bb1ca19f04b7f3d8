/*
 * The constructor turns a list of instances into a live sector: it fills the two manager slots,
 * sets up streaming, loads the descriptions and types from one image, registers the sector's two
 * sections and activates it. Tests then advance the objects with Steps and read their records
 * through Record. The destructor stops the objects and takes the sector down before it releases
 * the handlers. The service slots point into this object while it lives.
 */
#pragma once
// One streamed sector keyed (-4, -4) of the kit's animated instances, under the real world
// manager and animated-object manager, with what a moving instance meets (a physics world, a
// streaming region at the origin, the "ANOD" descriptions and collision shapes, a clock and a
// city choice), both managers in their slots and the animated draws recorded.
#include <cstdint>
#include <vector>

#include "kit/city/AnimatedWriters.h"
#include "physics/kit/PhysKit.h"
#include "tests/world/StreamFakes.h"
#include "world/AnimatedObjectManager.h"
#include "world/AnodProvider.h"
#include "world/GepmChunkHandler.h"
#include "world/SectorFakes.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"
#include "world/WorldFakes.h"
#include "world/WorldManager.h"

namespace entitykit {

inline citykit::ChainedInstance AnimatedAt(float x, float y, float z, uint16_t model) {
    return citykit::ChainedInstance{citykit::InstanceDesc{x, y, z, citykit::AnimatedHandle(model)}, -1};
}

class PropWorld {
public:
    static constexpr int32_t kKey = -4;

    // The scene section lists the instances by index, 0 to n-1, so three instances give 0, 1, 2
    // and the list matches the instance section built from the same vector.
    explicit PropWorld(const std::vector<citykit::ChainedInstance>& instances, citykit::InstanceRanges ranges = {})
        : image(citykit::AnimatedImage()),
          scene(citykit::SceneSection(kKey, kKey, 4096.0f, -2048.0f, -2048.0f, {{0, 0, 0, Indices(instances.size())}})),
          section(citykit::ChainedInstanceSection(kKey, kKey, instances, ranges)) {
        // Both slots are filled before the sections are registered and the objects start, so code
        // that looks a manager up through the table finds this one.
        ServiceTable::Set(ServiceId::WorldManager, &world);
        ServiceTable::Set(ServiceId::AnimatedObjectManager, &objects);
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
        // The two handlers read different entries of the same image file, 0 for the descriptions
        // and 1 for the types; only the first is activated, so only it is deactivated at the end.
        anod = descriptions.service->CreateHandler();
        anod->Load(image.file, 0);
        descriptions.service->Activate(anod, 1);
        gepm = types.service->CreateHandler();
        gepm->Load(image.file, 1);
        world.RegisterChunk(&scene, WorldManager::kSceneSection);
        world.RegisterChunk(&section, WorldManager::kInstanceSection);
        objects.Init();
        objects.SetSink(&sink);
        world.ActivateSector(&section, 1);
        // The world is new and has activated one sector, so index 0 is ours; the pointer is not
        // cleared when the destructor deactivates the sector.
        sector = world.Active(0);
        objects.Start();
    }
    ~PropWorld() {
        objects.Stop();
        world.DeactivateSector(&section);
        world.UnregisterChunk(&section, WorldManager::kInstanceSection);
        world.UnregisterChunk(&scene, WorldManager::kSceneSection);
        ServiceTable::Clear(ServiceId::AnimatedObjectManager);
        ServiceTable::Clear(ServiceId::WorldManager);
        descriptions.service->Deactivate(anod);
        anod->Unload();
        descriptions.service->DestroyHandler(anod);
        gepm->Unload();
        types.service->DestroyHandler(gepm);
        // A test may already have unregistered the region itself.
        if (region.Registered()) region.Unregister();
    }
    PropWorld(const PropWorld&) = delete;
    PropWorld& operator=(const PropWorld&) = delete;

    // Records are 32 bytes apart, so Record(2) starts at byte 64; index is not checked against the
    // number of instances.
    const uint8_t* Record(int32_t index) const { return sector->instanceArray + 32 * index; }
    // Counts in whole manager steps, each kTicksPerStep ticks long; zero or a negative n does
    // nothing.
    void Steps(int n) {
        for (int i = 0; i < n * int(AnimatedObjectManager::kTicksPerStep); ++i) objects.Tick();
    }

    KitWorld physics;
    StreamWorld streamWorld;
    FakeSource source;
    StreamScheduler scheduler;
    StreamRegion region;
    OwnedService<AnodProvider> descriptions{ServiceId::WorldChunkHandler73};
    OwnedService<ObjectTypeRegistry> types{ServiceId::ObjectTypeRegistry};
    ImageFile image;
    ChunkHandler* anod = nullptr;
    ChunkHandler* gepm = nullptr;
    BytesSection scene;
    BytesSection section;
    RecordingSink sink;
    WorldManager world;
    AnimatedObjectManager objects;
    WorldSector* sector = nullptr;

private:
    static std::vector<int32_t> Indices(size_t n) {
        std::vector<int32_t> v;
        for (size_t i = 0; i < n; ++i) v.push_back(int32_t(i));
        return v;
    }
};

}  // namespace entitykit
