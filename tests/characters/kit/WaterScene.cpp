#include "characters/kit/WaterScene.h"

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace charkit {

WaterScene::WaterScene() {
    water = KitCreateBody(world.world, shapes.Get(4), Vec4(0.0f, -1.0f, 0.0f, 1.0f));
    if (water != nullptr) PhysBody::SetFlags(water, 1);
    // One step without gravity enters the body into the broadphase where it stands.
    PhysWorld::Step(world.world, 1.0f / 120.0f);
    area.Set(0.0f, 20.0f, 60.0f, 20.0f, 60.0f);
    ServiceTable::Set(ServiceId::WaterSystem, &sea);
}

WaterScene::~WaterScene() { ServiceTable::Clear(ServiceId::WaterSystem); }

}  // namespace charkit
