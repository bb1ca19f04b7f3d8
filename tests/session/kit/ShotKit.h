#pragma once
// Stand-ins for everything the impact resolver reaches: characters in the 13 category lists,
// the weapon data, the shot and voice sound tables, the HUD, pursuit, traffic, the effect
// manager (impact puffs, explosions, bullet marks, the debris ring) and the debris manager's
// charges, each a service in its slot with its face registered, all logging to one SessionLog
// in call order; and a scripted world below (rays answered from a list, water, ground, parts,
// nearby vehicles). ShotStandIns puts the slots and faces back when it goes.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Vec4.h"
#include "physics/PhysQuery.h"
#include "session/ImpactFaces.h"
#include "session/ImpactResolver.h"
#include "session/ImpactWorld.h"
#include "session/kit/SessionStandIns.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleMarkEffects.h"
#include "world/ContactListener.h"

std::string KitPoint(const Vec4& v);

class KitShotCharacter : public HittableCharacter {
public:
    struct Hit {
        float amount;
        Vec4 position;
        HittableCharacter* object;
        uint8_t oneShot;
    };
    KitShotCharacter(SessionLog* log, std::string name, const Vec4& position, int32_t category = 1)
        : position(position), category(category), name(std::move(name)), log_(log) {}
    Vec4 GetPosition() override { return position; }
    float GetHeading() override { return heading; }
    bool IsDead() override { return dead; }
    void ApplyDamage(float amount, const Vec4& at, HittableCharacter* object, uint8_t oneShot) override;
    int32_t GetCategory() override { return category; }

    Vec4 position;
    float heading = 0.0f;
    bool dead = false;
    int32_t category;
    std::string name;
    std::vector<Hit> hits;

private:
    SessionLog* log_;
};
// The kit character's name, "none" for null.
std::string KitName(HittableCharacter* character);

class KitImpactPuff : public VehicleImpactEffect {
public:
    explicit KitImpactPuff(SessionLog* log) : log_(log) {}
    void SetSurfacePreset(int32_t value) override { preset = value; }
    void Start(const Vec4& point, const Vec4& direction) override;
    int32_t preset = -1;

private:
    SessionLog* log_;
};

class KitDebrisRing : public DebrisRing {
public:
    struct Spawned {
        Vec4 point, direction;
        float speed;
        int32_t count;
        uint8_t jitter;
    };
    void Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) override {
        spawns.push_back({point, direction, speed, count, jitter});
    }
    void SetTint(float, float, float) override {}
    std::vector<Spawned> spawns;
};

// A vehicle that logs the resolver's point hits and wrecking; point hits pass through when set.
class KitShotVehicle : public CoreVehicle {
public:
    KitShotVehicle(SessionLog* log, std::string name, const Vec4& position)
        : at(position), name(std::move(name)), log_(log) {}
    void GetPosition(Vec4* out) override { *out = at; }
    bool ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) override;
    void Explode() override;
    Vec4 at;
    bool passThrough = false;
    std::string name;

private:
    SessionLog* log_;
};

// The world below, scripted: rays take their answers from `rays` in order (then nothing hit).
class KitImpactWorld : public ImpactWorld {
public:
    struct Cast {
        PhysRay ray;
        int32_t steps;
    };
    struct Damage {
        const uint8_t* record;
        Vec4 impact;
        float damage;
        PhysBody* body;
    };
    explicit KitImpactWorld(SessionLog* log) : log_(log) {}
    void CastRay(const PhysRay& ray, PhysRayHit* hit, int32_t steps) override;
    void QueueBlast(const Vec4& centre, float radius, float strength) override;
    float WaterLevel() override { return waterLevel; }
    bool WaveHeightAt(Vec4* point) override;
    Vec4 GroundNormal(const Vec4&) override { return groundNormal; }
    bool FindPart(const void* record, WorldPartRef* out) override;
    bool IsExcluded(const void* record) override { return excluded.count(record) != 0; }
    int32_t CollectParts(const Vec4& centre, float radius, WorldPartRef* out, Vec4* positions,
                         int32_t capacity) override;
    void DamagePart(const WorldPartRef& part, const Vec4& impact, float damage, PhysBody* body) override;
    PhysBody* LinkedBody(const WorldPartRef& part) override;
    int32_t NearbyVehicles(const Vec4& point, VehicleEntityBase** out, int32_t capacity, float radius) override;

    // A hit at the distance: of the body (null: static geometry at the placement, or the ground).
    static PhysRayHit Hit(float distance, int32_t surface, PhysBody* body = nullptr, const void* placement = nullptr,
                          const Vec4& normal = Vec4(0, 1, 0, 0), float seeThrough = -1.0f);

    std::deque<PhysRayHit> rays;
    std::vector<Cast> casts;
    float waterLevel = -10.0f;
    bool water = false;  // WaveHeightAt's answer
    Vec4 groundNormal{0, 1, 0, 0};
    // Parts by record: broken flag; positions of the parts CollectParts answers (in order).
    std::map<const void*, bool> parts;
    std::map<const void*, bool> excluded;
    std::vector<std::pair<const uint8_t*, Vec4>> nearParts;
    std::map<const void*, PhysBody*> linked;
    std::vector<Damage> damages;
    std::vector<KitShotVehicle*> vehicles;  // nearest first
    int32_t collectCapacity = 0;
    float vehicleRadius = 0.0f;
    int32_t vehicleCapacity = 0;

private:
    SessionLog* log_;
};

class ShotStandIns;
// One stand-in service in its slot; its face reaches the kit through it.
struct KitShotService : RootObject {
    ShotStandIns* kit = nullptr;
};

// The services above the session in their slots with their faces, logging into `log`.
class ShotStandIns {
public:
    struct DamageQuery {
        int32_t kind;
        float distance;
        bool withShot;
        bool headHit;
    };
    ShotStandIns();
    ~ShotStandIns();
    ShotStandIns(const ShotStandIns&) = delete;
    ShotStandIns& operator=(const ShotStandIns&) = delete;

    // A character in a category list (category list index = the category).
    KitShotCharacter* AddCharacter(const std::string& name, const Vec4& position, int32_t category = 1,
                                   int32_t list = -1);
    // A body whose listener names the vehicle (null: a body of no vehicle).
    PhysBody* BodyOf(KitShotVehicle* vehicle);
    KitShotVehicle* AddVehicle(const std::string& name, const Vec4& position);
    // Empties one service's slot (its calls are skipped from then on).
    void Drop(ServiceId id);

    SessionLog log;
    KitImpactWorld world{&log};
    std::vector<std::unique_ptr<KitShotCharacter>> characters;
    std::vector<HittableCharacter*> lists[CharacterListFace::kLists];
    float range = 100.0f;
    float damage = 0.25f;
    std::vector<DamageQuery> damageQueries;
    int32_t puffsAvailable = 1000;
    std::deque<KitImpactPuff> puffs;
    KitDebrisRing ring;
    bool hasRing = true;

private:
    std::vector<std::unique_ptr<KitShotVehicle>> vehicles_;
    std::vector<std::unique_ptr<OwnerLink>> links_;
    std::vector<std::unique_ptr<PhysBody>> bodies_;
    std::vector<ServiceId> ids_;
    std::deque<KitShotService> services_;
    const ShotSoundFace* savedSounds_ = nullptr;
    const HitCryFace* savedCry_ = nullptr;
};
