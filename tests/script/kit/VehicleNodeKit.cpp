/*
 * Puts kit actors and wire probes behind the object factory's create calls and places plain
 * vehicles in a physics scene, so that script nodes run against objects a test controls. A
 * KitNodeRun remembers the two creators it displaces and registers them again when it ends, so
 * overlapping runs must end in reverse order. The probe's counts are static and go back to zero
 * when a run begins.
 */
#include "script/kit/VehicleNodeKit.h"

#include <algorithm>

#include "physics/kit/PhysKit.h"
#include "script/MissionSections.h"
#include "script/kit/LeldWriter.h"
#include "vehicles/kit/VariantKit.h"

namespace testkit {

// The cast to the named base comes before the conversion to void*, because the bases sit at
// different offsets in the object; a caller must cast back to that same base type.
void* KitVehicleEntity::GetInterface(int32_t kind) {
    switch (kind) {
    case InterfaceKind::kEntity: return static_cast<MissionEntity*>(this);
    case InterfaceKind::kVehicleControl: return static_cast<VehicleControlInterface*>(this);
    case InterfaceKind::kDamageQuery: return static_cast<DamageQuery*>(this);
    case InterfaceKind::kAnimatedProp: return static_cast<AnimatedPropControl*>(this);
    case InterfaceKind::kPositioned: return vehicle ? static_cast<PositionedObject*>(vehicle) : moving;
    default: return nullptr;
    }
}

KitVehicleActor::KitVehicleActor() : MissionEntityTemplate(0xffffffffu) {}

void KitNodePorts::GiveWeapon(Character*, int32_t kind, int32_t clips, bool limited) {
    Note("weapon " + std::to_string(kind) + " " + std::to_string(clips) + (limited ? " limited" : ""));
}

int KitWireProbe::ons = 0;
int KitWireProbe::offs = 0;

namespace {
constexpr ObjectId kKitVehicleActorClass = ObjectId(91);  // actor type 2
constexpr ObjectId kKitProbeClass = ObjectId(53);         // node code 2
RootObject* CreateKitVehicleActor() { return new KitVehicleActor(); }
RootObject* CreateKitWireProbe() { return new KitWireProbe(); }
}  // namespace

// The initialisers read the old creators before the body registers the kit ones; reading them
// afterwards would save the kit creators instead.
KitNodeRun::KitNodeRun()
    : savedActor_(ObjectFactory::Entry(int(kKitVehicleActorClass)).create),
      savedProbe_(ObjectFactory::Entry(int(kKitProbeClass)).create) {
    ObjectFactory::Register(&CreateKitVehicleActor, kKitVehicleActorClass);
    ObjectFactory::Register(&CreateKitWireProbe, kKitProbeClass);
    KitWireProbe::ons = KitWireProbe::offs = 0;
}

KitNodeRun::~KitNodeRun() {
    ObjectFactory::Register(savedActor_, kKitVehicleActorClass);
    ObjectFactory::Register(savedProbe_, kKitProbeClass);
}

// The cast is unchecked: it relies on the entry having been created while a KitNodeRun was alive.
KitVehicleActor* KitNodeRun::Actor(uint32_t index) {
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    return table ? static_cast<KitVehicleActor*>(table->GetAt(index)) : nullptr;
}

uint32_t KitNodeRun::ProbeWires(LeldWriter& w, uint16_t probeIndex) { return w.WireBlock({{1, probeIndex}, {4, probeIndex}}); }

int KitNodePorts::Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }

KitMovingDynamics* PlaceCoreCar(KitVariantScene& scene, CoreVehicle& car, KitVariantModel& model, const Vec4& at,
                                float yaw) {
    // The scene owns the dynamics. The raw pointer stays good when the vector grows, since the
    // object itself does not move.
    scene.dynamics.push_back(std::make_unique<KitMovingDynamics>(scene.world.world, at));
    KitMovingDynamics* d = scene.dynamics.back().get();
    if (yaw != 0.0f) {
        const Quat q = KitQuat(Vec4(0, 1, 0, 0), yaw);
        PhysBody::SetPositionOrientation(d->body, &at, &q);
    }
    car.Setup(nullptr, d, model.body.get());
    d->owner = &car;
    car.rules = &scene.rules;
    return d;
}

}  // namespace testkit
