#pragma once
// What a shot or a blast hits and what follows from it: damage to characters, hits on vehicles,
// breakable world parts and loose bodies, water splashes, impact puffs, bullet marks, sounds,
// and the pursuit and AI notices. Weapons fire through it, aiming asks it what a shot would hit
// first (ClassifyShot), and vehicles, thrown charges, mission entities and script nodes explode
// through it (the app's explosion port reaches Explode through the ExplosionFace it registers).
// ServiceFactory ImpactResolver (slot 155): created by the world root right after the collision
// registry, destroyed before it. Shotgun spread comes from its own generator (seed 123435), so
// a replayed run scatters alike. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class HittableCharacter;
class ImpactWorld;
class LaggedFibRng;
struct PhysBody;
struct PhysRayHit;
struct ProximityChargeParams;

struct ShotRecord {
    Vec4 origin;
    Vec4 direction;  // unit, w = 0
    uint32_t weaponKind = 0;
    HittableCharacter* shooter = nullptr;
    // What a kind-10 proximity charge is thrown with; null throws none.
    const ProximityChargeParams* charge = nullptr;
};

struct BlastRecord {
    Vec4 position;
    float strength = 0.0f;
    float radius = 0.0f;
    uint32_t kind = 0;     // 10 spares vehicles
    uint32_t variant = 0;  // the explosion effect's type
};

class ImpactResolver : public RootObject {
public:
    static constexpr uint32_t kSilentKind = 2;
    static constexpr uint32_t kShotgunKind = 4;
    static constexpr uint32_t kFusedChargeKind = 8;
    static constexpr uint32_t kProximityChargeKind = 10;
    static constexpr uint32_t kSparesVehicles = 10;
    static constexpr int32_t kPellets = 5;
    static constexpr float kSpread = 0.045f;
    static constexpr float kMiss = -6660000.0f;
    static constexpr float kHeadHitBelow = 30.0f;
    static constexpr uint16_t kShotMask = 511;
    static constexpr float kRayStepLength = 10.0f;
    static constexpr float kOpenWaterOffset = 0.125f;
    static constexpr int32_t kWaterSurface = 19;
    static constexpr int32_t kWaterPuffPreset = 2;
    static constexpr int32_t kNoPuff = -1;
    static constexpr float kPartImpactScale = 10.0f;
    static constexpr float kImpulsePerDamage = 8.0f;
    static constexpr float kMaxImpulse = 300.0f;
    static constexpr float kMarkWidth = 0.07f;
    static constexpr int32_t kNoCharacter = 12;
    static constexpr int32_t kBlastSoundKey = 9;
    static constexpr float kBlastPhysicsScale = 10.0f;
    static constexpr int32_t kBlastChunks = 5;
    static constexpr float kChunkSize = 0.015f;
    static constexpr int32_t kBlastParts = 200;
    static constexpr float kPartBlastDamage = 6000.0f;
    static constexpr int32_t kMaxVehicles = 8;
    static constexpr float kVehicleReach = 3.5f;
    static constexpr int32_t kVehicleChunks = 15;
    static constexpr float kVehicleChunkScale = 0.0625f;

    ImpactResolver();
    // Destroys the generator pool-aware; the last resolver takes its face back.
    ~ImpactResolver() override;
    ImpactResolver(const ImpactResolver&) = delete;
    ImpactResolver& operator=(const ImpactResolver&) = delete;

    // Fires one shot (five pellets for the shotgun; kinds 8 and 10 throw a charge instead).
    virtual void Fire(ShotRecord shot);
    // The category index 0-11 of the first character the shot would hit; 12 for none, the
    // player, a wall first or weapon kind 8.
    virtual int32_t ClassifyShot(ShotRecord shot);
    // The number of vehicles caught (none for kind 10). A blast whose position, strength or
    // radius is not finite is refused whole: 0, nothing happens.
    virtual int32_t Explode(BlastRecord blast);

    struct ShotTest {
        float distance;  // kMiss when missed
        bool headHit;
    };
    // The distance along the ray to the character's hit zone, or a miss.
    static ShotTest TestShot(const Vec4& origin, const Vec4& direction, const Vec4& position);
    // The puff preset of a surface type; kNoPuff for none.
    static int32_t PuffPreset(int32_t surface);
    // The HUD marker of a shot heading relative to the player's, in [-pi, pi].
    static int32_t HitDirectionMarker(float relativeHeading);
    // The pellet direction: base plus three draws each mapped to [-1, 1) times the spread,
    // renormalised.
    static Vec4 ScatterPellet(const Vec4& direction, LaggedFibRng& rng);

    uint32_t LastWeaponKind() const { return lastKind_; }
    LaggedFibRng* Generator() const { return rng_; }
    // Not owned; null restores the live world.
    void SetWorld(ImpactWorld* world);

private:
    struct Target {
        HittableCharacter* character = nullptr;
        float distance = 0.0f;
        bool headHit = false;
    };
    // The nearest character within the range that the ray reaches, not the shooter (nor a dead
    // one when skipDead); ties go to the earlier.
    static Target FindTarget(const ShotRecord& shot, float range, bool skipDead);
    void ResolvePellet(const ShotRecord& shot);
    void HitCharacter(const ShotRecord& shot, const Target& target, bool fullNotice);
    // The water hit of the ray, with its sound and puff; false when there is none.
    bool WaterHit(const ShotRecord& shot, const PhysRayHit& hit, float range);
    void ImpactPuffs(const PhysRayHit& hit, const ShotRecord& shot);
    // The vehicle or loose body branch.
    void HitBody(const ShotRecord& shot, const PhysRayHit& hit, const Target& target, bool absorbed);
    void CastShotRay(const ShotRecord& shot, float length, int32_t steps, PhysBody* ignored, PhysRayHit* hit);
    float WeaponRange(uint32_t kind) const;
    float WeaponDamage(uint32_t kind, float distance, const ShotRecord* shot, bool headHit) const;

    uint32_t lastKind_ = 0;
    LaggedFibRng* rng_ = nullptr;
    ImpactWorld* world_;
};
