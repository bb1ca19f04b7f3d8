/*
 * Builds a level's effects once, steps them each tick and draws them for each view. Init chooses
 * the set by time of day and weather, creates the packages and fills the pools; whatever could not
 * be made stays null, and the later methods test for that. Update then moves the pooled effects,
 * rain and splash forward, and Draw steps them again with the view and the current fraction.
 * BeginViewLights must come before a view's lights are added, since it empties the beam and quad
 * batches that Draw reads. QueryLighting stands apart: it reads the night lights and changes
 * nothing in the manager.
 */
#include "effects/EffectManager.h"

#include <cmath>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "core/TaskList.h"
#include "effects/BorrowedServices.h"
#include "effects/EffectPackages.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "vehicles/CoreVehicle.h"

VELKOR_REGISTER_SERVICE(EffectManager, CreateOnHeap<effects::EffectManager>);

namespace effects {

// A null owner ranks 0, the same as an owner whose recycle flag is 0.
int32_t OwnerRank(EffectOwner* owner) { return owner ? owner->GetRecycleFlag() : 0; }

namespace {

// Not owning. The constructor sets it, and Live checks it against the service slot before giving
// it out.
EffectManager* g_live = nullptr;

// Indexes into finishes_, so the order must stay that of Finishes (dust, main, trail).
enum Store { kDustStore = 0, kMainStore = 1, kTrailStore = 2 };

DisplayDevice* Device() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }

// Hands a package back to the display device once it has run one more task-list turn, so no
// frame in flight still draws from it.
class PackageReleaseTask final : public DeferredTask {
public:
    explicit PackageReleaseTask(RenderPackage* package) : package_(package) {}
    // A task deleted without having run still gives its package back. After a Run this does
    // nothing, because Release has nulled the pointer.
    ~PackageReleaseTask() override { Release(); }
    bool Run() override {
        Release();
        return true;
    }

private:
    void Release() {
        if (!package_) return;
        if (DisplayDevice* device = Device()) device->ReleasePackage(&package_);
        package_ = nullptr;
    }
    RenderPackage* package_;
};

}  // namespace

// Null when there is no device or the device refuses; both cases are logged, and the caller has to
// test the result.
RenderPackage* CreateEffectPackage(int32_t type, const DynamicPackageDescriptor* descriptor) {
    DisplayDevice* device = Device();
    RenderPackage* package = nullptr;
    if (device) device->CreatePackage(&package, type, descriptor);
    if (!package) platform::DebugOutput("EffectManager: the display device refused a package\n");
    return package;
}

// Takes the package over and nulls the caller's pointer, so a second call on the same pointer does
// nothing.
void ReleasePackageLater(RenderPackage** package) {
    if (!*package) return;
    auto* task = new PackageReleaseTask(*package);
    *package = nullptr;
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    // When there is no list, or the list turns the task down, the task is still ours; deleting it
    // releases the package through its destructor.
    if (!tasks || !tasks->AddOwnedTask(task)) delete task;  // released now
}

EffectManager::EffectManager() { g_live = this; }

// Null unless the slot holds this very object. The cast to RootObject makes both sides the same
// pointer type, so the addresses compare correctly.
EffectManager* EffectManager::Live() {
    RootObject* slot = ServiceTable::Get(ServiceId::EffectManager);
    return g_live && slot == static_cast<RootObject*>(g_live) ? g_live : nullptr;
}

EffectManager::~EffectManager() {
    SweepSimplePools();
    // The pools go before the packages are handed over, because their effects were built on those
    // packages.
    DestroyPools();
    ReleasePackageLater(&dustPackage_);
    ReleasePackageLater(&mainPackage_);
    ReleasePackageLater(&trailPackage_);
    RenderPackage* debris = debrisRing_.TakePackage();
    ReleasePackageLater(&debris);
    nightLights_.reset();
    beams_.reset();
    shadows_.reset();
    lightQuads_.reset();
    if (flareHolder_) DestroyPooled(static_cast<RootObject*>(flareHolder_));
    flareHolder_ = nullptr;
    tracers_.Destroy();
    // Cleared only if it still points here, so a manager constructed since then keeps its entry.
    if (g_live == this) g_live = nullptr;
}

void EffectManager::DestroyPools() {
    ForEachPool([](auto& pool) { pool.Destroy(); });
}

void EffectManager::Init() {
    if (dustPackage_ || mainPackage_ || trailPackage_) return;  // a level has one set-up
    BorrowedServices& services = BorrowedServices::Current();
    vehicleManager_ = nullptr;
    // At 1, the first DrawWeather that gets as far as the countdown makes the roof test at once.
    roofCountdown_ = 1;
    const int32_t timeOfDay = services.TimeOfDay();
    // Night gets street lights and beams, any other time gets ground shadows, never both; the null
    // pointers are how later code tells the two apart.
    if (timeOfDay == kNight) {
        nightLights_ = std::make_unique<NightLightList>();
        nightLights_->Init();
        beams_ = std::make_unique<LightBeamBatch>();
        beams_->Init();
    } else {
        shadows_ = std::make_unique<GroundShadows>();
        shadows_->Init();
    }
    lightQuads_ = std::make_unique<LightQuadBatch>();
    lightQuads_->Init();
    const bool rain = services.Weather() == kRain;
    if (rain) lightning_ = std::make_unique<LightningTimer>();

    dustPackage_ = CreateEffectPackage(RenderPackage::kTypeDynamicModel, nullptr);
    if (dustPackage_) {
        if (rain) {
            rain_ = std::make_unique<RainEffect>(dustPackage_, services);
            rain_->emitter.emitting = 1;
            rain_->placed = 0;
        }
        // Everything that lives on this package is built before its one RebuildStream below; the
        // main package keeps the same order.
        for (int i = 0; i < kDustPuffs; ++i) dustPuffs_.AddSpare(new DustPuff(dustPackage_));
        dustPackage_->RebuildStream();
        ++finishes_[kDustStore];
    }
    mainPackage_ = CreateEffectPackage(RenderPackage::kTypeDynamicModel, nullptr);
    if (mainPackage_) {
        if (rain) {
            splash_ = std::make_unique<SplashEffect>(mainPackage_, services);
            splash_->emitter.emitting = 1;
        }
        BuildMainPools(services);
        mainPackage_->RebuildStream();
        ++finishes_[kMainStore];
    }
    // The creation record (container, models, elements, texture, layout) by meaning; the
    // texture goes with each trail's draw.
    const DynamicPackageDescriptor trail{48, 4, kTrailElements, kTrailContainer, 0};
    trailPackage_ = CreateEffectPackage(RenderPackage::kTypeDynamicStream, &trail);
    if (trailPackage_) {
        for (uint32_t id : kTrailIds) trails_.AddSpare(new SkidMarkTrail(trailPackage_, id));
        ++finishes_[kTrailStore];
    }
    tracers_.Init(kTracerEntries, kTracerScale, kTracerTexture);
    flareHolder_ = static_cast<FlareHolder*>(ObjectFactory::Create(ObjectId::FlareHolder));
    if (flareHolder_) flareHolder_->Begin(timeOfDay == kNight);
}

// Fills the sixteen pools on the main store; dust puffs and trails are built in Init. Each count
// equals the size in that pool's declaration, so change the two together.
void EffectManager::BuildMainPools(BorrowedServices& s) {
    RenderPackage* p = mainPackage_;
    for (int i = 0; i < 6; ++i) wheelSets_.AddSpare(new WheelEmitterSet(p, s));
    for (int i = 0; i < 3; ++i) smokeSets_.AddSpare(new VehicleSmokeSet(p, s));
    for (int i = 0; i < 6; ++i) wheelEmitters_.AddSpare(new WheelEmitter(p, s));
    for (int i = 0; i < 6; ++i) toggles_.AddSpare(new WheelToggleEmitter(p, s));
    for (int i = 0; i < 4; ++i) groundBursts_.AddSpare(new GroundBurst(p, s));
    for (int i = 0; i < 16; ++i) impactPuffs_.AddSpare(new ImpactPuffEffect(p, s));
    for (int i = 0; i < 2; ++i) explosions_.AddSpare(new ExplosionEffect(p, s));
    for (int i = 0; i < 16; ++i) muzzleBursts_.AddSpare(new MuzzleBurst(p, s));
    for (int i = 0; i < 4; ++i) contacts_.AddSpare(new ContactEffect(p, s));
    contactBursts_.AddSpare(new ContactBurst(p, s));
    for (int i = 0; i < 16; ++i) lightBursts_.AddSpare(new LightPartBurst(p, s));
    for (int i = 0; i < 2; ++i) vehicleBursts_.AddSpare(new VehicleBurst(p, s));
    for (int i = 0; i < 2; ++i) debrisTrails_.AddSpare(new DebrisTrail(p, s));
    for (int i = 0; i < 4; ++i) wakes_.AddSpare(new BoatWake(p, s));
    for (int i = 0; i < 4; ++i) characters_.AddSpare(new CharacterEmitter(p, s));
    for (int i = 0; i < 16; ++i) muzzlePuffs_.AddSpare(new MuzzlePuff(p, s));
}

// Lists the simple pools by hand: a new one has to be added here as well as to ForEachPool. Owner
// pools are left out, as their effects come back through the Release calls.
void EffectManager::SweepSimplePools() {
    dustPuffs_.Sweep();
    groundBursts_.Sweep();
    impactPuffs_.Sweep();
    explosions_.Sweep();
    muzzleBursts_.Sweep();
    contacts_.Sweep();
    contactBursts_.Sweep();
    lightBursts_.Sweep();
    vehicleBursts_.Sweep();
    muzzlePuffs_.Sweep();
}

void EffectManager::Update() {
    // Looked up again on each tick while null, so ClearVehicleManager only drops the reference
    // until the next Update.
    if (!vehicleManager_) vehicleManager_ = ServiceTable::Get(ServiceId::VehicleManager);
    SweepSimplePools();
    debrisRing_.Update();
    if (shadows_ && shadows_->active) shadows_->Update();
    if (rain_) rain_->emitter.Advance();
    if (splash_) splash_->emitter.Advance();
    if (lightning_) lightning_->Tick();
    ForEachPool([](auto& pool) {
        // The skid-mark trails are fed by their owners.
        if constexpr (!std::is_same_v<std::decay_t<decltype(pool)>, decltype(EffectManager::trails_)>)
            pool.ForEachActive([](auto& effect) { effect.Update(); });
    });
    tracers_.Tick();
}

void EffectManager::BeginViewLights(RenderView* view) {
    if (flareHolder_) flareHolder_->BeginView(view);
    if (lightQuads_ && lightQuads_->ringsMade) lightQuads_->Clear();
    if (beams_ && beams_->ringMade) beams_->Clear();
}

void EffectManager::Draw(RenderView* view) {
    const float fraction = BorrowedServices::Current().Fraction();
    debrisRing_.Draw(view, fraction);
    if (nightLights_ && nightLights_->ringMade) nightLights_->Draw(view, flareHolder_);
    if (beams_ && beams_->ringMade) beams_->Draw(view);
    if (lightQuads_ && lightQuads_->ringsMade) lightQuads_->Draw(view);
    if (shadows_ && shadows_->active) shadows_->Draw(view);
    if (flareHolder_) flareHolder_->Draw(view);
    DrawWeather(view, fraction);
    ForEachPool([view, fraction](auto& pool) { pool.ForEachActive([=](auto& effect) { effect.Draw(view, fraction); }); });
    tracers_.Draw(view);
}

void EffectManager::DrawWeather(RenderView* view, float fraction) {
    // Needs all three parts. If the main package was refused there is no splash, and the rain is
    // then not drawn either.
    if (!rain_ || !splash_ || !lightning_ || !view) return;
    BorrowedServices& services = BorrowedServices::Current();
    const Vec4 camera = view->GetCameraMatrix().Row(3);
    rain_->Place(camera.x, camera.y, camera.z);
    splash_->Place(camera.x, camera.y, camera.z);
    // At game speed 0 nothing is stepped and the lightning does not run, yet the roof countdown
    // below still moves.
    if (services.GameSpeed() != 0.0f) {
        rain_->emitter.Step(view, fraction);
        splash_->emitter.Step(view, fraction);
        lightning_->Run(view);
    }
    // Counts calls, not ticks: with two views drawn per frame, a test every 10 calls comes every 5
    // frames.
    if (--roofCountdown_ >= 1) return;
    roofCountdown_ = kRoofTestInterval;
    if (services.RoofAbove(camera)) {
        // Only emission stops under a roof; the emitters are still stepped above, so drops already
        // in the air are not cut off.
        rain_->emitter.emitting = 0;
        splash_->emitter.emitting = 0;
        lightning_->armed = 0;
    } else {
        rain_->emitter.emitting = 1;
        splash_->emitter.emitting = 1;
        rain_->placed = 0;
        lightning_->armed = 1;
    }
}

void EffectManager::QueryLighting(const Mat44& transform, int32_t* flag, Vec4* ambient, Vec4 light[2]) {
    *flag = 0;
    *ambient = Vec4(0.125f, 0.125f, 0.125f, 0.0f);
    light[0] = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    light[1] = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    // By day the defaults above are the whole answer: dim grey ambient and a black light pointing
    // straight down.
    if (!nightLights_ || !nightLights_->ringMade) return;
    BorrowedServices& services = BorrowedServices::Current();
    const Vec4 s = services.StreetlightColour();
    Vec4 g = services.GreenStreetlightColour();
    // Strengthens the green channel by half, capped at 1: 0.5 becomes 0.75, 0.8 becomes 1.
    g.y = g.y * 1.5f > 1.0f ? 1.0f : g.y * 1.5f;
    const Vec4 p = transform.Row(3);
    float nearest = kLightReach;
    Vec4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    float total = 0.0f, green = 0.0f;
    const NightLightList::Light* lights = nullptr;
    const int count = nightLights_->GetLights(&lights);
    for (int i = 0; i < count && i < NightLightList::kMaxNear; ++i) {
        const NightLightList::Light& l = lights[i];
        Vec4 d;
        d.Sub(p, l.position);
        const float q = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
        // 900 is kLightReach squared, so the two must change together. The lower bound keeps the
        // divisions by r below away from zero.
        if (q > 900.0f || q < 1e-10f) continue;
        const float r = std::sqrt(q);
        if (r < nearest) nearest = r;
        // The weight grows as a light is nearer and more directly overhead. One 15 units straight
        // above gives d.y / r = -1, t = 1 - 15 / 30 = 0.5 and w = 0.75; one at the same height, or
        // at full reach, gives t = 1 and w = 0.
        const float t = 1.0f + (d.y / r) * (kLightReach - r) / kLightReach;
        const float w = 1.0f - t * t;
        // Adds the unit vector from the light to the point, scaled by its weight, so stronger
        // lights pull the common direction towards their own.
        sum.AddInPlace(d.Scale(w / r));
        total += w;
        if (l.kind == NightLightList::kGreenKind) green += w;
    }
    // With no light in reach, or with pulls that cancel out, the direction falls back to straight
    // down, which also avoids dividing by a zero length.
    if (sum.x * sum.x + sum.y * sum.y + sum.z * sum.z < 1e-10f) sum = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    light[0] = Vec4(sum.x / length, sum.y / length, sum.z / length, 0.0f);
    // The same falloff, now for the combined direction and the nearest distance. With no light in
    // reach, nearest is still 30, so t = 1, k = 0 and the colour is black.
    const float t = 1.0f + light[0].y * (kLightReach - nearest) / kLightReach;
    const float k = 1.0f - t * t;
    Vec4 colour;
    if (green > 0.0f && total > 0.0f) {
        // The green lights' share of the weight: 0.25 out of a total of 1 mixes a quarter green
        // with three quarters of the ordinary colour.
        const float mix = green / total;
        colour = Vec4(g.x * mix + s.x * (1.0f - mix), g.y * mix + s.y * (1.0f - mix), g.z * mix + s.z * (1.0f - mix),
                      0.0f)
                     .Scale(k);
    } else {
        colour = s.Scale(k);
    }
    colour.w = 1.0f;
    light[1] = colour;
}

}  // namespace effects
