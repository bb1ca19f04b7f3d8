#pragma once
// Every character of a level (ServiceFactory PedPopulation): the player, ambient pedestrians,
// pedestrians seated at placed points and standing in groups, pursuit foot units, traffic
// drivers and mission characters. 64 characters are made once at Init and handed out by the
// spawns; each live character stands in the list of its category (13 lists of 32, order of
// addition). Update spawns, cleans up bodies, runs the behaviours and the ray queue, animates
// (every second tick), ticks every character and pushes the player clear of pedestrians; Render
// draws them. Characters go back to the pool when released, when their streaming entry leaves
// the range, or when they have lain dead 16 s. All storage is fixed. Main thread only.
#include <cstdint>

#include "characters/CharacterModelTable.h"
#include "characters/RayQueue.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "world/ProximityRegistry.h"

class AiPositionedObject;
struct AtrdPoint;
class Character;
class CharacterModel;
class CharacterModelSet;
class HittableCharacter;
class LaggedFibRng;
class OccupantExitMachine;
class RenderView;

class PedPopulation : public RootObject, public ProximityListener, public ProximityClient {
public:
    static constexpr int32_t kPoolSize = 64;
    static constexpr int32_t kLists = 13;
    static constexpr int32_t kListCapacity = 32;
    static constexpr int32_t kTrackedCapacity = 64;
    static constexpr int32_t kSpawnTypes = 6;
    static constexpr int32_t kPoints = 12;
    // Spawn types: ambient, placed point, group, unused, foot unit, traffic driver.
    enum SpawnType : uint32_t { kAmbient = 0, kPlaced = 1, kGroup = 2, kUnused = 3, kFootUnit = 4, kDriver = 5 };
    static constexpr uint32_t kPedestrianLimit = 8;  // types 0-4 together
    static constexpr uint32_t kFootUnitLimit = 12;
    static constexpr uint32_t kGroupLimit = 6;
    static constexpr uint32_t kSpawnPeriod = 60;
    static constexpr float kSpawnClearance = 10.0f, kPointClearance = 2.0f, kGroupSpacing = 1.2f;
    static constexpr uint32_t kMarkDeathTicks = 1800, kReleaseDeadTicks = 1920;
    // Streaming entry of a spawned pedestrian.
    static constexpr int32_t kEntryWord = 40;
    static constexpr float kLeaveRange = 68.0f, kEnterRange = 60.0f;
    // Player interactions.
    static constexpr float kLookRangeSq = 36.0f, kNearHeight = 1.3f, kPushRangeSq = 0.64000005f;
    static constexpr float kPushReach = 0.8f, kMaxPush = 0.041666668f;
    static constexpr uint8_t kLookCooldown = 30, kBumpCooldown = 132;
    static constexpr float kPickupRange = 1.5f;
    static constexpr uint32_t kPickupMask = 0xffe;

    struct Tracked {
        uint32_t ticks = 0;
        uint32_t spawnType = 0;
        Character* character = nullptr;
    };

    PedPopulation();
    // Gives every character back (despawned, out of the streaming registry) and destroys them.
    ~PedPopulation() override;
    PedPopulation(const PedPopulation&) = delete;
    PedPopulation& operator=(const PedPopulation&) = delete;

    // The live population in its slot, or null.
    static PedPopulation* Live();

    void Init();
    void Update();
    void Render(RenderView* view);

    // ---- Spawning ----

    // Null when the category's list is full, the category is not 0-12 or the pool is empty.
    Character* SpawnAtPosition(uint32_t model, const Vec4& position, float heading, int32_t condition,
                               int32_t firstAction, int32_t category);
    Character* SpawnFromRecord(const uint8_t* record, size_t size, uint32_t model, int32_t category);
    Character* SpawnAttached(uint32_t model, AiPositionedObject* source, const Vec4& offset, int32_t condition,
                             int32_t driveMode, int32_t firstAction, int32_t category);
    Character* SpawnFromAttachedRecord(const uint8_t* record, size_t size, uint32_t model,
                                       AiPositionedObject* source, int32_t category);
    // The population's own spawn: a model chosen when 0, category 8 in the alternative mode.
    Character* SpawnPedestrian(const Vec4& position, float heading, int32_t category, uint32_t spawnType,
                               int32_t personality, uint32_t model);
    void Track(Character* character, uint32_t spawnType);
    uint32_t ChooseModel(uint32_t r, uint32_t want, uint32_t exclude, bool strict, bool uniform) {
        return models_.ChooseModel(r, want, exclude, strict, uniform);
    }
    uint32_t ClassifyModel(uint32_t hash) const { return CharacterModelTable::ClassifyModel(hash); }
    void SetModelWeights(uint32_t high, uint32_t normal, uint32_t low, uint32_t off) {
        models_.SetModelWeights(high, normal, low, off);
    }

    // ---- Release and queries ----

    // The character goes back to the pool (its records dropped); *character is left as it is.
    void Release(Character** character);
    void Release(Character* character) { Release(&character); }
    // Orders the machine's occupant out; a tracked one then walks off along the nearest pavement.
    bool DriverLeaveVehicle(OccupantExitMachine* machine, int32_t exitKind, int32_t exitValue, int32_t reaction,
                            void* target, void* object);
    int32_t CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask, Character** out,
                           int32_t capacity, bool includeDead);
    static bool InRange(Character* self, Character* other, float inner, float outer, float cosine);
    // InRange with self standing at at.
    static bool InRangeOf(Character* self, const Vec4& at, Character* other, float inner, float outer, float cosine);
    // Some character, dead or alive, within the radius (all four components).
    bool AnyWithin(const Vec4& point, float radius);
    // The list of the category (0 for a category outside 0-12) and its count.
    int32_t GetCategoryList(int32_t category, Character* const** out) const;
    // The same list as the impact code takes it (valid until the list changes).
    int32_t GetHittableList(int32_t category, HittableCharacter* const** out);
    // The listed character behind the object, or null.
    Character* FindCharacter(const void* object) const;
    // The listed character whose hittable face this is (the first in list order), or null.
    Character* FindByHittable(const HittableCharacter* hittable) const;
    void SetAlternativeMode() { alternativeMode_ = 1; }
    void SetFootUnitAllowance(uint32_t allowance) { footUnitAllowance_ = allowance; }

    // ---- Ray queue ----

    int32_t SubmitRays(const PhysRay* rays, int32_t n) { return rays_.SubmitRays(rays, n); }
    bool CollectRays(int32_t number, PhysRayHit* out) { return rays_.CollectRays(number, out); }
    void CancelRays(int32_t number) { rays_.CancelRays(number); }

    // ---- Streaming registry ----

    void OnLeave(ProximityTracked* object) override;
    void OnEnter(ProximityTracked*) override {}
    // The placed points and groups near the focus are filled.
    void OnRegionsChanged() override;

    // Steps of Update, public for the tests: the player's pick-up of weapons from bodies, and
    // the player's look and push among pedestrians.
    void WeaponPickup(Character* player);
    void PlayerInteractions(Character* player);
    void SpawnDecision();
    void DeadCleanUp();

    // ---- State ----

    int32_t PoolCount() const { return poolCount_; }
    int32_t TrackedCount() const { return trackedCount_; }
    const Tracked& TrackedAt(int32_t i) const { return tracked_[i]; }
    uint32_t TypeCount(uint32_t type) const { return typeCount_[type]; }
    uint32_t SpawnTimer() const { return spawnTimer_; }
    uint8_t NormalPick() const { return normalPick_; }
    uint8_t AlternativeMode() const { return alternativeMode_; }
    CharacterModelTable& Models() { return models_; }
    RayQueue& Rays() { return rays_; }
    LaggedFibRng* Random() const { return rng_; }
    // Ticks that ran the animation step, counted since Init (for tests and benchmarks).
    uint32_t AnimationSteps() const { return animationSteps_; }
    uint32_t UpdateCount() const { return updates_; }
    uint32_t RenderCount() const { return renders_; }
    // Characters made by Init: in the pool or listed.
    int32_t CharacterCount() const;

private:
    // (character, spawn source) from the pool; false when refused.
    bool TakeFromPool(uint32_t model, int32_t category, Character** character, const CharacterModel** source);
    void Append(Character* character, int32_t category);
    void AddEntry(Character* character);
    bool PickPedestrianLane(const void** lane, float* t);
    void UpdateAnimations();
    void UpdateCharacters();
    void SpawnAtPlacedPoints(uint32_t* sum);
    void SpawnGroups(uint32_t* sum);
    int32_t PedestrianCategory() const { return alternativeMode_ != 0 ? 8 : 12; }
    bool FocusPosition(float* x, float* z) const;
    void QueryPoints(int32_t kind, float x, float z, const AtrdPoint** out, uint32_t* count);
    // The point takes a pedestrian: exactly one world object there, and that one not broken.
    bool PlacedPointFree(const Vec4& p);

    const CharacterModelSet* modelSet_ = nullptr;
    Character* lists_[kLists][kListCapacity] = {};
    HittableCharacter* hittable_[kLists][kListCapacity] = {};
    uint32_t listCounts_[kLists] = {};
    Character* pool_[kPoolSize] = {};
    int32_t poolCount_ = 0;
    Tracked tracked_[kTrackedCapacity];
    int32_t trackedCount_ = 0;
    LaggedFibRng* rng_ = nullptr;
    uint8_t normalPick_ = 0;
    uint32_t typeCount_[kSpawnTypes] = {};
    uint32_t spawnTimer_ = 0;
    RayQueue rays_;
    CharacterModelTable models_;
    const AtrdPoint* placedPoints_[kPoints] = {};
    uint32_t placedCount_ = 0;
    const AtrdPoint* groupPoints_[kPoints] = {};
    uint32_t groupCount_ = 0;
    uint8_t steps_[6] = {};
    uint8_t lookCooldown_ = 0;
    uint8_t bumpCooldown_ = 0;
    uint8_t alternativeMode_ = 0;
    uint32_t footUnitAllowance_ = 0;
    bool clientAdded_ = false;
    uint32_t animationSteps_ = 0;
    uint32_t updates_ = 0;
    uint32_t renders_ = 0;
};
