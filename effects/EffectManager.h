#pragma once
// The level's effects service (ServiceFactory EffectManager, slot 156). The WorldSession
// creates it at level start, calls Init and then Update once per game tick; each viewport calls
// BeginViewLights before the world's submission and Draw after it. Vehicles, characters,
// weapons, the impact resolver and the debris take effects from its 18 fixed pools.
//
// It owns three packages from the display device: the dust store (dust puffs), the main
// particle store (every other pool) and the trail package (four skid-mark trails); a refused
// package leaves its effects unmade and their acquires find nothing. It reads no files.
#include <cstdint>
#include <memory>

#include "core/RootObject.h"
#include "effects/DebrisRing.h"
#include "effects/EffectKinds.h"
#include "effects/EffectPools.h"
#include "effects/ExplosionEffect.h"
#include "effects/GroundShadows.h"
#include "effects/SkidMarkTrail.h"
#include "effects/WeatherEffects.h"
#include "effects/NightLights.h"
#include "vehicles/RenderBufferMarks.h"
#include "vehicles/SurfaceMarks.h"

class RenderPackage;
class RenderView;
struct Mat44;

namespace effects {

class BorrowedServices;

class EffectManager final : public RootObject {
public:
    static constexpr int32_t kNight = 3;
    static constexpr int32_t kRain = 2;
    static constexpr int32_t kDustPuffs = 16;
    static constexpr uint32_t kTrailTexture = 0x1F000D;
    static constexpr uint32_t kTrailElements = 1600;
    static constexpr int32_t kTrailContainer = 63;
    static constexpr uint32_t kTrailIds[4] = {0xFC03, 0xFC02, 0xFC01, 0xFC00};
    // The shots' surface marks: 50 marks of at most 0.2 units, drawn with the effects package's
    // bullet-mark texture.
    static constexpr int32_t kTracerEntries = 50;
    static constexpr float kTracerScale = 0.2f;
    static constexpr uint32_t kTracerTexture = 0x1F000B;
    static constexpr float kLightReach = 30.0f;
    static constexpr int32_t kRoofTestInterval = 10;

    EffectManager();
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The live manager of slot 156, or null.
    static EffectManager* Live();

    void Init();
    void Update();
    void BeginViewLights(RenderView* view);
    void Draw(RenderView* view);
    // Night lighting at the transform's translation row: flag, ambient, light (direction, colour).
    void QueryLighting(const Mat44& transform, int32_t* flag, Vec4* ambient, Vec4 light[2]);
    DebrisRing* GetDebrisRing() { return &debrisRing_; }
    FlareHolder* GetFlareHolder() { return flareHolder_; }
    // A shot's mark at the position, lying on the surface of the normal, of the size.
    void AddTracer(const Vec4& position, const Vec4& normal, float size) { tracers_.AddMark(position, normal, size); }
    // Nothing by day: the beams exist only at night.
    void AddLightBeam(const LightBeamRecord& record) {
        if (beams_) beams_->Add(record);
    }
    void AddCorona(const LightQuadRecord& record) {
        if (lightQuads_) lightQuads_->AddQuad(record);
    }
    void ClearVehicleManager() { vehicleManager_ = nullptr; }
    RootObject* VehicleManagerRef() const { return vehicleManager_; }

    // ---- Owner pools ----
    void AcquireWheelEmitterSet(EffectOwner* owner, ::WheelEmitterSet** slot) { wheelSets_.Acquire(owner, slot); }
    void ReleaseWheelEmitterSet(::WheelEmitterSet** slot) { wheelSets_.Release(slot); }
    void AcquireVehicleSmokeSet(EffectOwner* owner, ::VehicleSmokeSet** slot) { smokeSets_.Acquire(owner, slot); }
    void ReleaseVehicleSmokeSet(::VehicleSmokeSet** slot) { smokeSets_.Release(slot); }
    void AcquireWheelEmitter(EffectOwner* owner, ::WheelEmitter** slot) { wheelEmitters_.Acquire(owner, slot); }
    void ReleaseWheelEmitter(::WheelEmitter** slot) { wheelEmitters_.Release(slot); }
    void AcquireSkidMarkTrail(EffectOwner* owner, ::SkidMarkTrail** slot) { trails_.Acquire(owner, slot); }
    void ReleaseSkidMarkTrail(::SkidMarkTrail** slot) { trails_.Release(slot); }
    void AcquireWheelToggleEmitter(EffectOwner* owner, ::WheelEmitter** slot) { toggles_.Acquire(owner, slot); }
    void ReleaseWheelToggleEmitter(::WheelEmitter** slot) { toggles_.Release(slot); }
    void AcquireDebrisTrail(EffectOwner* owner, ::DebrisTrail** slot) { debrisTrails_.Acquire(owner, slot); }
    void ReleaseDebrisTrail(::DebrisTrail** slot) { debrisTrails_.Release(slot); }
    void AcquireBoatWake(EffectOwner* owner, ::BoatWake** slot) { wakes_.Acquire(owner, slot); }
    void ReleaseBoatWake(::BoatWake** slot) { wakes_.Release(slot); }
    void AcquireCharacterEmitter(EffectOwner* owner, CharacterEmitter** slot) { characters_.Acquire(owner, slot); }
    void ReleaseCharacterEmitter(CharacterEmitter** slot) { characters_.Release(slot); }

    // ---- Simple pools ----
    DustPuff* AcquireDustPuff() { return dustPuffs_.Acquire(); }
    GroundBurst* AcquireGroundBurst() { return groundBursts_.Acquire(); }
    ImpactPuffEffect* AcquireImpactPuff() { return impactPuffs_.Acquire(); }
    ExplosionEffect* AcquireExplosion() { return explosions_.Acquire(); }
    MuzzleBurst* AcquireMuzzleBurst() { return muzzleBursts_.Acquire(); }
    ContactEffect* AcquireContactEffect() { return contacts_.Acquire(); }
    ContactBurst* AcquireContactBurst() { return contactBursts_.Acquire(); }
    LightPartBurst* AcquireLightPartBurst() { return lightBursts_.Acquire(); }
    VehicleBurst* AcquireVehicleBurst() { return vehicleBursts_.Acquire(); }
    MuzzlePuff* AcquireMuzzlePuff() { return muzzlePuffs_.Acquire(); }

    // ---- What the level built (for tests and the benchmark) ----
    RenderPackage* DustPackage() const { return dustPackage_; }
    RenderPackage* MainPackage() const { return mainPackage_; }
    RenderPackage* TrailPackage() const { return trailPackage_; }
    NightLightList* NightLights() const { return nightLights_.get(); }
    LightBeamBatch* Beams() const { return beams_.get(); }
    LightQuadBatch* LightQuads() const { return lightQuads_.get(); }
    GroundShadows* Shadows() const { return shadows_.get(); }
    const SurfaceMarks& Tracers() const { return tracers_; }
    // Rain, splash and lightning: made together on rainy levels, else null.
    RainEffect* Rain() const { return rain_.get(); }
    SplashEffect* Splash() const { return splash_.get(); }
    LightningTimer* Lightning() const { return lightning_.get(); }
    int32_t RoofCountdown() const { return roofCountdown_; }
    // How often each store was finished (dust, main, trail).
    uint32_t Finishes(int store) const { return finishes_[store]; }

    // f (ParticleEmitter&) for every emitter of every pool, active or spare.
    template <class F>
    void ForEachEmitter(F f) {
        ForEachPool([&](auto& pool) { pool.ForEachInstance([&](auto& effect) { ForEachEmitterOf(effect, f); }); });
    }

    OwnerPool<WheelEmitterSet, ::WheelEmitterSet, 6>& WheelSets() { return wheelSets_; }
    SimplePool<DustPuff, 16>& DustPuffs() { return dustPuffs_; }
    SimplePool<MuzzleBurst, 16>& MuzzleBursts() { return muzzleBursts_; }
    OwnerPool<SkidMarkTrail, ::SkidMarkTrail, 4>& Trails() { return trails_; }

private:
    void BuildMainPools(BorrowedServices& services);
    // Places, steps and draws the rain for the view, then the roof test.
    void DrawWeather(RenderView* view, float fraction);
    void SweepSimplePools();
    void DestroyPools();
    template <class F>
    void ForEachPool(F f);

    RootObject* vehicleManager_ = nullptr;
    RenderPackage* dustPackage_ = nullptr;
    RenderPackage* mainPackage_ = nullptr;
    RenderPackage* trailPackage_ = nullptr;
    int32_t roofCountdown_ = 1;
    std::unique_ptr<NightLightList> nightLights_;
    std::unique_ptr<GroundShadows> shadows_;
    std::unique_ptr<LightBeamBatch> beams_;
    std::unique_ptr<LightQuadBatch> lightQuads_;
    FlareHolder* flareHolder_ = nullptr;  // ObjectFactory's, destroyed pool-aware
    DebrisRing debrisRing_;
    std::unique_ptr<RainEffect> rain_;
    std::unique_ptr<SplashEffect> splash_;
    std::unique_ptr<LightningTimer> lightning_;

    OwnerPool<WheelEmitterSet, ::WheelEmitterSet, 6> wheelSets_;
    OwnerPool<VehicleSmokeSet, ::VehicleSmokeSet, 3> smokeSets_;
    OwnerPool<WheelEmitter, ::WheelEmitter, 6> wheelEmitters_;
    OwnerPool<SkidMarkTrail, ::SkidMarkTrail, 4> trails_;
    OwnerPool<WheelToggleEmitter, ::WheelEmitter, 6> toggles_;
    SimplePool<DustPuff, 16> dustPuffs_;
    SimplePool<GroundBurst, 4> groundBursts_;
    SimplePool<ImpactPuffEffect, 16> impactPuffs_;
    SimplePool<ExplosionEffect, 2> explosions_;
    SimplePool<MuzzleBurst, 16> muzzleBursts_;
    SimplePool<ContactEffect, 4> contacts_;
    SimplePool<ContactBurst, 1> contactBursts_;
    SimplePool<LightPartBurst, 16> lightBursts_;
    SimplePool<VehicleBurst, 2> vehicleBursts_;
    OwnerPool<DebrisTrail, ::DebrisTrail, 2> debrisTrails_;
    OwnerPool<BoatWake, ::BoatWake, 4> wakes_;
    OwnerPool<CharacterEmitter, CharacterEmitter, 4> characters_;
    SimplePool<MuzzlePuff, 16> muzzlePuffs_;

    // Its buffer set comes from the render-buffer manager in its slot.
    RenderBufferMarkSource markSource_;
    SurfaceMarks tracers_{&markSource_};
    uint32_t finishes_[3] = {};
};

template <class F>
void EffectManager::ForEachPool(F f) {
    f(wheelSets_);
    f(smokeSets_);
    f(wheelEmitters_);
    f(trails_);
    f(toggles_);
    f(dustPuffs_);
    f(groundBursts_);
    f(impactPuffs_);
    f(explosions_);
    f(muzzleBursts_);
    f(contacts_);
    f(contactBursts_);
    f(lightBursts_);
    f(vehicleBursts_);
    f(debrisTrails_);
    f(wakes_);
    f(characters_);
    f(muzzlePuffs_);
}

}  // namespace effects
