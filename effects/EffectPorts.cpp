/*
 * Passes calls from the dynamics, vehicle, world, shot and lighting layers on to the live effect
 * manager, which is looked up afresh on each call so that no pointer to it is kept between levels.
 * Calls arrive in two ways: through faces registered for the manager's service slot, and through
 * the port objects that EffectPortSet installs. With no manager, acquires yield null and handle
 * slots are emptied, so a caller only has to test its handle.
 */
#include "effects/EffectPorts.h"

#include "effects/BorrowedServices.h"
#include "effects/EffectManager.h"
#include "effects/MissionKinds.h"
#include "core/Matrix.h"
#include "render/RenderPackage.h"
#include "session/ImpactFaces.h"
#include "session/SessionFaces.h"
#include "vehicles/CoreVehicle.h"
#include "world/GameplayPorts.h"

namespace effects {
namespace {

EffectManager* Live() { return EffectManager::Live(); }
// The pointer must have been made from a CoreVehicle pointer: the cast back checks nothing, and
// one made from another base could give a wrong address. The result is the rank source that owner
// pools compare, where a higher rank is weaker: an owner of rank 2 can take the instance of one of
// rank 4.
EffectOwner* OwnerOf(void* vehicle) { return vehicle ? static_cast<CoreVehicle*>(vehicle) : nullptr; }

// The manager behind a face call: only the live manager answers (a stand-in in the slot does not).
EffectManager* Of(RootObject* service) {
    // Both sides are compared as RootObject pointers, because that base may sit at another address
    // than the manager itself.
    EffectManager* live = Live();
    return live && service == static_cast<RootObject*>(live) ? live : nullptr;
}

// Entries match the face's members by position, so each null holds a place; adding or dropping one
// shifts those after it.
const SessionServiceFace kSessionFace = {
    [](RootObject* s) {
        if (EffectManager* m = Of(s)) m->Init();
    },
    [](RootObject* s) {
        if (EffectManager* m = Of(s)) m->Update();
    },
    nullptr,
    [](RootObject* s, ViewFrameContext*, RenderView* view) {
        if (EffectManager* m = Of(s)) m->Draw(view);
    },
    [](RootObject* s, RenderView* view) {
        if (EffectManager* m = Of(s)) m->BeginViewLights(view);
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ImpactEffectFace kImpactFace = {
    [](RootObject* s) -> VehicleImpactEffect* {
        EffectManager* m = Of(s);
        return m ? m->AcquireImpactPuff() : nullptr;
    },
    [](RootObject* s, const Vec4& position, int32_t variant) {
        EffectManager* m = Of(s);
        ExplosionEffect* blast = m ? m->AcquireExplosion() : nullptr;
        // With no explosion to be had the request is dropped, and the caller is not told.
        // Otherwise the variant is set first, so the presets are in place before the first update.
        if (!blast) return;
        blast->SetVariant(variant);
        blast->Start(position.x, position.y, position.z);
    },
    [](RootObject* s) -> ::DebrisRing* {
        EffectManager* m = Of(s);
        return m ? m->GetDebrisRing() : nullptr;
    },
    [](RootObject* s, const Vec4& point, const Vec4& normal, float width) {
        if (EffectManager* m = Of(s)) m->AddTracer(point, normal, width);
    },
};

// The mission effects service's kinds, made on its own particle store, which is finished
// (sized for its blocks) at each set-up stage and after each kind made during the mission.
const MissionParticleFace kMissionFace = {
    [](RootObject* s, int32_t family, RenderPackage* resource, const Vec4* endA,
       const Vec4* endB) -> MissionParticleEffect* {
        if (!Of(s) || !resource) return nullptr;
        MissionParticleEffect* made =
            MakeMissionParticleEffect(family, resource, endA, endB, BorrowedServices::Current());
        if (made) resource->RebuildStream();
        return made;
    },
    [](RootObject* s, RenderPackage* resource, int32_t) {
        if (Of(s) && resource) resource->RebuildStream();
    },
};

// The comma expression runs the three registrations during static initialisation; the bool only
// gives them somewhere to run. If this object file sits in a static library and nothing refers to
// it, the linker may leave it out, and the registrations with it.
[[maybe_unused]] const bool kFacesRegistered =
    (LevelFaces<SessionServiceFace>::Set(ServiceId::EffectManager, &kSessionFace),
     LevelFaces<ImpactEffectFace>::Set(ServiceId::EffectManager, &kImpactFace),
     LevelFaces<MissionParticleFace>::Set(ServiceId::EffectManager, &kMissionFace), true);

}  // namespace

// ---- VehicleEffects ----

void VehicleEffects::ClearVehicleManager() {
    if (EffectManager* m = Live()) m->ClearVehicleManager();
}

::DebrisRing* VehicleEffects::GetDebrisRing() {
    EffectManager* m = Live();
    return m ? m->GetDebrisRing() : nullptr;
}

void VehicleEffects::ReleaseVehicleSmokeSet(::VehicleSmokeSet** slot) {
    if (EffectManager* m = Live()) m->ReleaseVehicleSmokeSet(slot);
    else if (slot) *slot = nullptr;
}
VehicleContactEffect* VehicleEffects::AcquireContactEffect() {
    EffectManager* m = Live();
    return m ? m->AcquireContactEffect() : nullptr;
}
VehicleOneShotEffect* VehicleEffects::AcquireDustPuff() {
    EffectManager* m = Live();
    DustPuff* puff = m ? m->AcquireDustPuff() : nullptr;
    return puff ? puff->ForVehicles() : nullptr;
}
VehicleContactBurst* VehicleEffects::AcquireContactBurst() {
    EffectManager* m = Live();
    return m ? m->AcquireContactBurst() : nullptr;
}
void VehicleEffects::AcquireVehicleSmokeSet(void* owner, ::VehicleSmokeSet** slot) {
    if (EffectManager* m = Live()) m->AcquireVehicleSmokeSet(OwnerOf(owner), slot);
    else if (slot) *slot = nullptr;
}
// Takes a puff and starts it in one step. False means no manager, no puff to be had, or a puff
// whose StartIfIdle refused.
bool VehicleEffects::StartWhenIdle(const Vec4& point, const Vec4& direction, float scale) {
    EffectManager* m = Live();
    DustPuff* puff = m ? m->AcquireDustPuff() : nullptr;
    return puff && puff->StartIfIdle(point, direction, scale);
}
VehicleImpactEffect* VehicleEffects::AcquireImpactPuff() {
    EffectManager* m = Live();
    return m ? m->AcquireImpactPuff() : nullptr;
}
VehiclePartBurst* VehicleEffects::AcquireLightPartBurst() {
    EffectManager* m = Live();
    return m ? m->AcquireLightPartBurst() : nullptr;
}
VehiclePartBurst* VehicleEffects::AcquireVehicleBurst() {
    EffectManager* m = Live();
    return m ? m->AcquireVehicleBurst() : nullptr;
}

// ---- EffectPortSet ----

void EffectPortSet::Install() {
    SetDynamicsEffects(this);
    VehicleEffectPort::Install(&vehicles);
    SetBoatWakeSource(this);
    SetShotEffectPort(this);
    NightLightingSource::Install(this);
    VehicleLightEffects::Install(&lights);
    // The ports are installed as a whole, so the current set is copied and only its effects entry
    // is replaced; starting from an empty set would drop the others.
    GameplayPorts ports = GameplayPorts::Installed();
    ports.effects = this;
    GameplayPorts::Install(ports);
}

// Each port is cleared only while it still points here, so a set installed later keeps its places
// and a repeated call changes nothing. The destructor relies on this to leave no port pointing at
// a dead object.
void EffectPortSet::Uninstall() {
    if (DynamicsEffects() == this) SetDynamicsEffects(nullptr);
    if (VehicleEffectPort::Installed() == &vehicles) VehicleEffectPort::Install(nullptr);
    if (GetBoatWakeSource() == this) SetBoatWakeSource(nullptr);
    if (GetShotEffectPort() == this) SetShotEffectPort(nullptr);
    if (&NightLightingSource::Installed() == this) NightLightingSource::Install(nullptr);
    if (VehicleLightEffects::Current() == &lights) VehicleLightEffects::Install(nullptr);
    GameplayPorts ports = GameplayPorts::Installed();
    if (ports.effects == this) {
        ports.effects = nullptr;
        GameplayPorts::Install(ports);
    }
}

// Name is both the port method and the manager method it calls, so the two must be spelled alike.
// With no manager the slot is emptied, so an old handle cannot stay in it.
#define VELKOR_EFFECT_OWNER_ACQUIRE(Name, Handle)                     \
    void EffectPortSet::Name(void* owner, ::Handle** slot) {            \
        if (EffectManager* m = Live()) m->Name(OwnerOf(owner), slot); \
        else if (slot) *slot = nullptr;                               \
    }
// Toggle emitters and wheel emitters share one handle type, so the compiler cannot catch a slot
// that goes back through the other's release; callers must pair the names.
VELKOR_EFFECT_OWNER_ACQUIRE(AcquireWheelToggleEmitter, WheelEmitter)
VELKOR_EFFECT_OWNER_ACQUIRE(AcquireWheelEmitterSet, WheelEmitterSet)
VELKOR_EFFECT_OWNER_ACQUIRE(AcquireSkidMarkTrail, SkidMarkTrail)
VELKOR_EFFECT_OWNER_ACQUIRE(AcquireWheelEmitter, WheelEmitter)
#undef VELKOR_EFFECT_OWNER_ACQUIRE

#define VELKOR_EFFECT_OWNER_RELEASE(Name, Handle)        \
    void EffectPortSet::Name(::Handle** slot) {            \
        if (EffectManager* m = Live()) m->Name(slot);    \
        else if (slot) *slot = nullptr;                  \
    }
VELKOR_EFFECT_OWNER_RELEASE(ReleaseWheelToggleEmitter, WheelEmitter)
VELKOR_EFFECT_OWNER_RELEASE(ReleaseWheelEmitterSet, WheelEmitterSet)
VELKOR_EFFECT_OWNER_RELEASE(ReleaseSkidMarkTrail, SkidMarkTrail)
VELKOR_EFFECT_OWNER_RELEASE(ReleaseWheelEmitter, WheelEmitter)
#undef VELKOR_EFFECT_OWNER_RELEASE

void EffectPortSet::AcquireDustPuff(void*, OneShotEmitterEffect** slot) {
    if (slot) *slot = AcquireDustPuff();
}
void EffectPortSet::AcquireGroundBurst(void*, OneShotEmitterEffect** slot) {
    EffectManager* m = Live();
    if (slot) *slot = m ? m->AcquireGroundBurst() : nullptr;
}
OneShotEmitterEffect* EffectPortSet::AcquireDustPuff() {
    EffectManager* m = Live();
    return m ? m->AcquireDustPuff() : nullptr;
}
void EffectPortSet::AcquireDebrisTrail(::DebrisTrail** out) {
    EffectManager* m = Live();
    // Under the owner pool's rules a null owner gets a spare or a finished instance, but takes
    // none that is running for someone else and loses none of its own while it runs.
    if (m) m->AcquireDebrisTrail(nullptr, out);
    else if (out) *out = nullptr;
}
void EffectPortSet::ReleaseDebrisTrail(::DebrisTrail** trail) {
    if (!trail || !*trail) return;
    if (EffectManager* m = Live()) m->ReleaseDebrisTrail(trail);
    else *trail = nullptr;
}
void EffectPortSet::AcquireBoatWake(CoreVehicle* owner, ::BoatWake** slot) {
    if (EffectManager* m = Live()) m->AcquireBoatWake(owner, slot);
    else if (slot) *slot = nullptr;
}
void EffectPortSet::ReleaseBoatWake(::BoatWake** slot) {
    if (EffectManager* m = Live()) m->ReleaseBoatWake(slot);
    else if (slot) *slot = nullptr;
}
void EffectPortSet::QueryLighting(const Vec4& position, NightLighting* out) {
    *out = NightLighting{};
    EffectManager* m = Live();
    if (!m) return;
    Mat44 at = Mat44::Identity();
    // Row 3 holds the translation. Its w is set to 1 whatever the caller's vector carries.
    at.SetRow(3, Vec4(position.x, position.y, position.z, 1.0f));
    int32_t flag = 0;
    Vec4 light[2];
    // Ambient goes straight into the caller's struct; the pair comes back as direction, then
    // colour. The flag is not passed on.
    m->QueryLighting(at, &flag, &out->ambient, light);
    out->direction = light[0];
    out->colour = light[1];
}

::MuzzleBurst* EffectPortSet::AcquireMuzzleBurst() {
    EffectManager* m = Live();
    return m ? m->AcquireMuzzleBurst() : nullptr;
}
::MuzzlePuff* EffectPortSet::AcquireMuzzlePuff() {
    EffectManager* m = Live();
    return m ? m->AcquireMuzzlePuff() : nullptr;
}

}  // namespace effects
