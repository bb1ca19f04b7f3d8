/*
 * Builds a scene section and an instance section in memory, then registers both with the world
 * manager and activates the instances. Destruction undoes these steps in reverse, so the manager
 * lets go of the sections before they are freed.
 */
#include "characters/kit/ObjectScene.h"

#include "core/Factory.h"

namespace charkit {

namespace {

constexpr int32_t kObjectSceneKey = -4;

// Gives 0 to n - 1, so three instances yield {0, 1, 2} and the one cell refers to them all.
std::vector<int32_t> ObjectSceneIndices(size_t n) {
    std::vector<int32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(int32_t(i));
    return v;
}

}  // namespace

ObjectScene::ObjectScene(const std::vector<citykit::InstanceDesc>& instances)
    : scene_(citykit::SceneSection(kObjectSceneKey, kObjectSceneKey, 4096.0f, -2048.0f, -2048.0f,
                                   {{0, 0, 0, ObjectSceneIndices(instances.size())}})),
      instances_(citykit::InstanceSection(kObjectSceneKey, kObjectSceneKey, instances)) {
    ServiceTable::Set(ServiceId::WorldManager, &world);
    world.RegisterChunk(&scene_, WorldManager::kSceneSection);
    world.RegisterChunk(&instances_, WorldManager::kInstanceSection);
    world.ActivateSector(&instances_, 1);
    // Read only after activation; Break does nothing when this is null.
    sector = world.Active(0);
}

ObjectScene::~ObjectScene() {
    world.DeactivateSector(&instances_);
    world.UnregisterChunk(&instances_, WorldManager::kInstanceSection);
    world.UnregisterChunk(&scene_, WorldManager::kSceneSection);
    ServiceTable::Clear(ServiceId::WorldManager);
}

void ObjectScene::Break(int32_t i) {
    if (sector != nullptr) sector->broken.set(size_t(i));
}

}  // namespace charkit
