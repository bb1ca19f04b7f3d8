/*
 * Keeps a fixed stock of characters in a pool and moves them into per-category lists when they
 * spawn and back when they are released. Update runs six steps in order: spawning and clearing the
 * dead, behaviours, rays, animation, character ticks, then collisions and player interactions.
 * Spawns come from three places: a timed decision that picks a lane, points found when the
 * streamed regions change, and outside callers with records or vehicles. Tracked records hold the
 * spawn type that the population limits count and the ticks since death. Release undoes both the
 * record and the listing, so a character must come back through it and not straight into the pool.
 */
#include "characters/PedPopulation.h"

#include "animation/CharacterModel.h"
#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/OccupantExit.h"
#include "characters/PedPopulationFaces.h"
#include "characters/PopulationPorts.h"
#include "characters/Weapon.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"
#include "world/AtrdProvider.h"
#include "world/SectorDrawing.h"
#include "world/StreamFocus.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

namespace {

// Set by the first instance constructed and cleared by that instance's destructor; a second one
// built meanwhile leaves it alone.
PedPopulation* g_pedPopulationLive = nullptr;

constexpr int32_t kDefaultCondition = 1, kSittingCondition = 7, kIdleAction = 2;
constexpr int32_t kPlacedKind = 1, kGroupKind = 6;
// Radii of the ring in which QueryPoints looks for spawn points around the streaming focus, so
// people are placed at a distance and not right beside it.
constexpr float kPointInner = 58.0f, kPointOuter = 64.0f;
constexpr int32_t kLaneBand = 1, kLaneKind = 1;
constexpr float kLaneStep = 0.1f;
constexpr int32_t kAmbientPersonality = 5, kFootUnitPersonality = 4, kGroupPersonality = 6;
// Categories are also indices into lists_, so each has to stay below kLists; TakeFromPool refuses
// anything outside.
constexpr int32_t kFootUnitCategory = 1, kDriverCategory = 8, kPedestrianCategory = 12;
// Used as a bit mask on a random number, not as a maximum: it gives 0, 2, 4 or 6. A draw of 5
// gives 4, and a draw of 1 or 8 gives 0, meaning no group.
constexpr uint32_t kGroupSizeMask = 6;
constexpr int32_t kArmedKind = 1;
// Indices into steps_; they must match the case order in Update, as Render also reads the
// character step's counter.
constexpr uint8_t kAnimationStep = 3, kCharacterStep = 4;

PopulationPorts& Ports() { return GetPopulationPorts(); }

// The heading that faces against the point's direction.
float PointHeading(const AtrdPoint& point) {
    // Both components are negated, which turns the heading half a turn from the point's own
    // direction. The argument order, x then z, matches SpawnDecision, so headings from both mean
    // the same.
    const Vec4 d = point.Direction();
    return Atan2Approx(-d.x, -d.z);
}

}  // namespace

VELKOR_REGISTER_SERVICE(PedPopulation, CreateOnHeap<PedPopulation>);

// The model table takes its random seed from the replay buffer, so the same seed starts the same
// series of model choices; without a replay buffer the seed is 0.
PedPopulation::PedPopulation()
    : models_([] {
          const auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
          return replay != nullptr ? replay->GetRandomSeed() : 0u;
      }()) {
    if (g_pedPopulationLive == nullptr) {
        g_pedPopulationLive = this;
        // A kit may have taken the faces over since start-up.
        RegisterPedPopulationFaces();
    }
}

// Pool and lists together. Spawning and releasing only move a character between them, so the total
// stays the same except while a spawn is between TakeFromPool and Append.
int32_t PedPopulation::CharacterCount() const {
    int32_t n = poolCount_;
    for (uint32_t count : listCounts_) n += int32_t(count);
    return n;
}

// Leaves the registry first, so no leave event can reach a population that is being torn down.
// Listed characters all despawn before the first one is destroyed, so a Despawn that looks at
// another character still finds it whole.
PedPopulation::~PedPopulation() {
    ProximityRegistry* registry = ProximityRegistry::Get();
    if (registry != nullptr && clientAdded_) registry->RemoveClient(this);
    DestroyPooled(static_cast<RootObject*>(rng_));
    rng_ = nullptr;
    trackedCount_ = 0;
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            Character* c = lists_[list][i];
            if (registry != nullptr) registry->RemoveEntry(c, this);
            c->Despawn();
        }
    }
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) DestroyPooled(static_cast<RootObject*>(lists_[list][i]));
        listCounts_[list] = 0;
    }
    for (int32_t i = 0; i < poolCount_; ++i) DestroyPooled(static_cast<RootObject*>(pool_[i]));
    poolCount_ = 0;
    if (g_pedPopulationLive == this) g_pedPopulationLive = nullptr;
}

// Checks the service slot as well as the pointer: if another object holds the PedPopulation
// service, the result is null although an instance of this class exists.
PedPopulation* PedPopulation::Live() {
    RootObject* service = ServiceTable::Get(ServiceId::PedPopulation);
    return g_pedPopulationLive != nullptr && service == static_cast<RootObject*>(g_pedPopulationLive) ? g_pedPopulationLive : nullptr;
}

// Creates the random generator and adds the registry client only once, so a repeated call keeps
// the first ones. The pool is topped up to kPoolSize; if the factory returns null the loop ends
// and the population works with fewer characters.
void PedPopulation::Init() {
    modelSet_ = CharacterModelSet::InSlot();
    models_.SetModelSet(modelSet_);
    if (rng_ == nullptr) rng_ = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    if (ProximityRegistry* registry = ProximityRegistry::Get(); registry != nullptr && !clientAdded_) {
        registry->AddClient(this);
        clientAdded_ = true;
    }
    normalPick_ = 0;
    // Starts at the full period, so the first SpawnDecision, which increments before it compares,
    // may spawn at once.
    spawnTimer_ = kSpawnPeriod;
    placedCount_ = groupCount_ = 0;
    for (uint32_t& count : typeCount_) count = 0;
    while (poolCount_ < kPoolSize) {
        auto* c = static_cast<Character*>(ObjectFactory::Create(ObjectId::Character));
        if (c == nullptr) break;
        pool_[poolCount_++] = c;
    }
    for (uint8_t& step : steps_) step = 0;
    lookCooldown_ = bumpCooldown_ = alternativeMode_ = 0;
    // With no allowance SpawnDecision picks no foot units; the ambient type is used until the
    // allowance is raised.
    footUnitAllowance_ = 0;
    animationSteps_ = 0;
}

// ---- Update and Render ----

void PedPopulation::Update() {
    ++updates_;
    for (uint8_t step = 0; step < 6; ++step) {
        if (steps_[step] == 0) {
            // The counter is the step's period in updates. Most steps get 1 and run each time.
            // Animation gets 2: it runs and drops to 1, drops to 0 in the next update without
            // running, and runs again in the one after, so on updates 1, 3, 5.
            steps_[step] = step == kAnimationStep ? 2 : 1;
            switch (step) {
                case 0:
                    SpawnDecision();
                    DeadCleanUp();
                    break;
                case 1:
                    Ports().UpdateBehaviours();
                    break;
                case 2:
                    rays_.Process();
                    break;
                case kAnimationStep:
                    UpdateAnimations();
                    break;
                case kCharacterStep:
                    UpdateCharacters();
                    break;
                default:
                    // Runs after the character ticks of step 4, so the distances measured for the
                    // player are those of the current update.
                    CharacterCollisionQueue::Shared().Run();
                    for (uint32_t i = 0; i < listCounts_[0]; ++i)
                        if (!lists_[0][i]->IsSeated()) PlayerInteractions(lists_[0][i]);
                    break;
            }
        }
        --steps_[step];
    }
}

void PedPopulation::UpdateAnimations() {
    ++animationSteps_;
    for (int32_t list = 0; list < kLists; ++list)
        for (uint32_t i = 0; i < listCounts_[list]; ++i) lists_[list][i]->UpdateAnimation();
}

void PedPopulation::UpdateCharacters() {
    // Relies on Release closing the gap by shifting. With A, B, C and B handed back at index 1, C
    // now sits at 1 and the index stays. If B's tick releases A instead, B moves to 0 and C again
    // sits at 1, so nobody is skipped or ticked twice.
    for (int32_t list = 0; list < kLists; ++list) {
        // A tick may hand a character back; the index then already names the next one.
        for (uint32_t i = 0; i < listCounts_[list];) {
            Character* c = lists_[list][i];
            if (list == 0) WeaponPickup(c);
            c->Update();
            if (i < listCounts_[list] && lists_[list][i] == c) ++i;
        }
    }
}

// Sums a push on the player away from nearby characters of the other lists, and lets those in look
// range turn their heads. Starting at list 1 keeps list 0, the players, from pushing one another.
// Dead characters neither push nor look.
void PedPopulation::PlayerInteractions(Character* player) {
    const Vec4 p = player->GetPosition();
    Vec4 s(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t list = 1; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            Character* c = lists_[list][i];
            if (c->IsDead()) continue;
            Vec4 d;
            d.Sub(c->GetPosition(), p);
            // Horizontal distance squared; height is tested apart, so someone on another floor
            // directly above does not count as near.
            const float w = d.x * d.x + d.z * d.z;
            const bool level = (d.y < 0.0f ? -d.y : d.y) < kNearHeight;
            if (w < kLookRangeSq && level) {
                // The cooldown is shared by all characters and falls once for each one in look
                // range, not once per update. With three people in range it runs down three times
                // as fast, and whoever is visited when it reaches 0 gets the look.
                if (lookCooldown_ == 0) {
                    c->LookAt(p, 3.0f, 1);
                    lookCooldown_ = kLookCooldown;
                }
                --lookCooldown_;
            } else {
                c->StopLookAt();
            }
            // People in vehicles do not push, but those in boats do, although they are seated.
            if (w < kPushRangeSq && level && (!c->IsSeated() || c->IsInBoat())) {
                const float r = SqrtF(w);
                // Exactly at the player: no direction to push along.
                if (r > 0.0f) {
                    // Dividing by r makes d a unit vector, so the push is kPushReach - r long and
                    // grows as the two get closer. For d = (0.3, 0, 0.4), r is 0.5 and the push is
                    // kPushReach - 0.5 along (-0.6, 0, -0.8).
                    const float k = (kPushReach - r) / r;
                    s.Sub(s, Vec4(d.x, 0.0f, d.z, d.w).Scale(k));
                }
                // Works as the look cooldown does: shared, and counted in characters within push
                // range, which keeps a crowd from playing a bump sound for each member at once.
                if (bumpCooldown_ == 0) {
                    Ports().PlayBump(c->GetPosition(), c->GetVoice());
                    bumpCooldown_ = kBumpCooldown;
                }
                --bumpCooldown_;
            }
        }
    }
    const float length = s.LengthXyz();
    // Several neighbours add up, so the total is capped to kMaxPush with its direction kept. Below
    // the cap it is used as it is, and with nobody near a zero displacement is set.
    if (length > kMaxPush) s = s.Scale(kMaxPush / length);
    player->SetExtraDisplacement(s);
}

void PedPopulation::Render(RenderView* view) {
    ++renders_;
    // The character step has a period of 1, so its counter is back at 0 after a full Update and
    // the offset is 0; with a longer period it would tell how many updates remain until the next
    // tick.
    const int32_t offset = -int32_t(steps_[kCharacterStep]);
    for (int32_t list = 0; list < kLists; ++list)
        for (uint32_t i = 0; i < listCounts_[list]; ++i) lists_[list][i]->Render(view, offset);
}

// ---- Spawning ----

bool PedPopulation::TakeFromPool(uint32_t model, int32_t category, Character** character,
                                 const CharacterModel** source) {
    // A refusal changes nothing. After success the character is in neither pool nor list, so the
    // caller must either Append it or put it back, or it is lost. The source model is null when no
    // model set is in its slot.
    if (category < 0 || category >= kLists) return false;
    if (listCounts_[category] >= uint32_t(kListCapacity) || poolCount_ == 0) return false;
    *character = pool_[--poolCount_];
    *source = modelSet_ != nullptr ? modelSet_->FindModel(model) : nullptr;
    return true;
}

// The new character goes to the end of its list, which lets the record spawns check the last entry
// to see whether it was accepted.
void PedPopulation::Append(Character* character, int32_t category) {
    if (category < 0 || category >= kLists || listCounts_[category] >= uint32_t(kListCapacity)) {
        // A record naming a full or unknown list: the character goes back.
        character->Despawn();
        pool_[poolCount_++] = character;
        return;
    }
    lists_[category][listCounts_[category]++] = character;
}

Character* PedPopulation::SpawnAtPosition(uint32_t model, const Vec4& position, float heading, int32_t condition,
                                          int32_t firstAction, int32_t category) {
    Character* c = nullptr;
    const CharacterModel* source = nullptr;
    if (!TakeFromPool(model, category, &c, &source)) return nullptr;
    c->InitAtPosition(position, heading, source, model, condition, firstAction, category);
    Append(c, category);
    return c;
}

// The record may name a category other than the one asked for, so the list is chosen after it has
// been read. Returns null when the record is rejected or when its list is unknown or full; in both
// cases the character is back in the pool.
Character* PedPopulation::SpawnFromRecord(const uint8_t* record, size_t size, uint32_t model, int32_t category) {
    Character* c = nullptr;
    const CharacterModel* source = nullptr;
    if (!TakeFromPool(model, category, &c, &source)) return nullptr;
    if (!c->InitFromRecord(record, size, source, model, category)) {
        pool_[poolCount_++] = c;
        return nullptr;
    }
    const int32_t listed = c->GetCategory();
    Append(c, listed);
    return listed >= 0 && listed < kLists && lists_[listed][listCounts_[listed] - 1] == c ? c : nullptr;
}

// Spawns a character bound to another object and does not enter it in the proximity registry, so
// no leave event from here will release it.
Character* PedPopulation::SpawnAttached(uint32_t model, AiPositionedObject* source, const Vec4& offset,
                                        int32_t condition, int32_t driveMode, int32_t firstAction, int32_t category) {
    Character* c = nullptr;
    const CharacterModel* spawnSource = nullptr;
    if (!TakeFromPool(model, category, &c, &spawnSource)) return nullptr;
    c->InitFromObject(source, offset, spawnSource, model, condition, driveMode, firstAction, category);
    // Both categories are tracked as kDriver, which makes DeadCleanUp offer the body to DropDriver
    // first. A pedestrian is tracked only when it gets its personality; otherwise it is listed but
    // not counted.
    if (category == kDriverCategory)
        Track(c, kDriver);
    else if (category == kPedestrianCategory && Ports().AssociatePersonalityDirect(c, kAmbientPersonality, 0))
        Track(c, kDriver);
    Append(c, category);
    return c;
}

Character* PedPopulation::SpawnFromAttachedRecord(const uint8_t* record, size_t size, uint32_t model,
                                                  AiPositionedObject* source, int32_t category) {
    Character* c = nullptr;
    const CharacterModel* spawnSource = nullptr;
    if (!TakeFromPool(model, category, &c, &spawnSource)) return nullptr;
    if (!c->InitFromAttachedRecord(record, size, source, spawnSource, model, category)) {
        pool_[poolCount_++] = c;
        return nullptr;
    }
    const int32_t listed = c->GetCategory();
    Append(c, listed);
    return listed >= 0 && listed < kLists && lists_[listed][listCounts_[listed] - 1] == c ? c : nullptr;
}

// Makes the registry report to OnLeave when the character gets too far away, which is how living
// pedestrians are handed back.
void PedPopulation::AddEntry(Character* character) {
    if (ProximityRegistry* registry = ProximityRegistry::Get())
        registry->AddEntry(character, this, kEntryWord, kLeaveRange, kEnterRange, true);
}

// The personality argument is not used here; the caller associates one afterwards. Model 0 means
// choose one, and if that also gives 0 nothing is spawned. In the alternative mode the requested
// category is replaced by the driver category.
Character* PedPopulation::SpawnPedestrian(const Vec4& position, float heading, int32_t category, uint32_t spawnType,
                                          int32_t personality, uint32_t model) {
    (void)personality;
    if (model == 0) model = models_.ChooseModel(0, CharacterModelTable::kPedestrianFlag, 0, true, false);
    if (model == 0) return nullptr;
    if (alternativeMode_ != 0) category = kDriverCategory;
    const int32_t condition = spawnType == kPlaced ? kSittingCondition : kDefaultCondition;
    Character* c = SpawnAtPosition(model, position, heading, condition, kIdleAction, category);
    if (c == nullptr) return nullptr;
    AddEntry(c);
    Track(c, spawnType);
    return c;
}

// When the table is full or the type is unknown, the character lives on without a record: it does
// not count against the limits and DeadCleanUp will not see it.
void PedPopulation::Track(Character* character, uint32_t spawnType) {
    if (trackedCount_ >= kTrackedCapacity || spawnType >= uint32_t(kSpawnTypes)) return;
    ++typeCount_[spawnType];
    tracked_[trackedCount_++] = Tracked{0, spawnType, character};
}

bool PedPopulation::FocusPosition(float* x, float* z) const {
    auto* scheduler = ServiceTable::Get<StreamFocus>(ServiceId::StreamScheduler);
    return scheduler != nullptr && scheduler->GetFocusPosition(x, z);
}

// The focus position only serves as a gate: without one no lane is asked for. normalPick_ is still
// 0 for attempts made before the first decision that spawns nothing, and 1 from then on.
bool PedPopulation::PickPedestrianLane(const void** lane, float* t) {
    float x = 0.0f, z = 0.0f;
    if (!FocusPosition(&x, &z)) return false;
    return Ports().PickLanePoint(normalPick_ != 0, kLaneBand, kLaneKind, rng_, lane, t);
}

// One attempt at most per call. An unfilled foot unit allowance goes before ambient pedestrians,
// but both need room under the common pedestrian limit as well as under their own quota.
void PedPopulation::SpawnDecision() {
    uint32_t sum = 0;
    for (uint32_t type = 0; type <= kFootUnit; ++type) sum += typeCount_[type];
    ++spawnTimer_;
    uint32_t spawnType = kAmbient, flags = CharacterModelTable::kPedestrianFlag, quota = kPedestrianLimit;
    int32_t personality = kAmbientPersonality, category = kPedestrianCategory;
    if (typeCount_[kFootUnit] < footUnitAllowance_ && typeCount_[kFootUnit] < kFootUnitLimit) {
        spawnType = kFootUnit;
        flags = CharacterModelTable::kFootUnitFlag;
        personality = kFootUnitPersonality;
        category = kFootUnitCategory;
        quota = kFootUnitLimit;
    }
    if (!(spawnTimer_ > kSpawnPeriod && sum < kPedestrianLimit && typeCount_[spawnType] < quota)) {
        normalPick_ = 1;
        return;
    }
    // Reset before the attempt, so a failure for want of a model, a lane or clear space waits a
    // whole period again.
    spawnTimer_ = 0;
    const uint32_t model = models_.ChooseModel(0, flags, 0, true, false);
    if (model == 0) return;
    const void* lane = nullptr;
    float t = 0.0f;
    if (!PickPedestrianLane(&lane, &t)) return;
    const Vec4 p = Ports().LanePositionAt(lane, t);
    if (AnyWithin(p, kSpawnClearance)) return;
    // A second point slightly further along the lane gives its direction; a random bit decides
    // whether the pedestrian walks that way or the opposite one.
    const Vec4 q = Ports().LanePositionAt(lane, t + kLaneStep);
    Vec4 direction;
    if (rng_ != nullptr && rng_->NextBool())
        direction.Sub(q, p);
    else
        direction.Sub(p, q);
    direction.NormaliseXyz(direction);
    const float heading = Atan2Approx(direction.x, direction.z);
    Character* c = SpawnPedestrian(p, heading, category, spawnType, personality, model);
    if (c == nullptr) return;
    // Paired with PursuitRemove in Release, which relies on the record's type being kFootUnit.
    if (spawnType == kFootUnit) Ports().PursuitAdd(c, 0);
    // In this mode the character gets personality index 0 and a weapon but no lane to follow,
    // whichever spawn type was chosen.
    if (alternativeMode_ != 0) {
        if (!Ports().AssociatePersonalityByIndex(c, 0, 0)) return;
        Ports().ResetCharacterTimer(c);
        c->AddWeapon(kArmedKind, 0, 0);
        return;
    }
    if (!Ports().AssociatePersonalityDirect(c, personality, 0)) return;
    Ports().SetFollowLane(c, lane);
    if (spawnType == kFootUnit) c->AddWeapon(kArmedKind, 0, 0);
}

// Without a provider the previous points and count stay as they were. At most kPoints are
// collected, and the height is passed as 0.
void PedPopulation::QueryPoints(int32_t kind, float x, float z, const AtrdPoint** out, uint32_t* count) {
    auto* points = ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74);
    if (points == nullptr) return;
    int found = 0;
    points->CollectRing(kind, Vec4(x, 0.0f, z, 0.0f), kPointInner, kPointOuter, out, &found, kPoints);
    *count = uint32_t(found);
}

// True only when the query finds exactly one object within 1.0 of the point and that object is not
// broken. An empty spot therefore gives false: the placed person needs the object to be there.
bool PedPopulation::PlacedPointFree(const Vec4& p) {
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    if (world == nullptr) return false;
    SectorQueryHit hit;
    int32_t count = 0;
    world->QueryObjects(p, 1.0f, &hit, &count, 1, 3);
    if (count != 1) return false;
    WorldSector* sector = nullptr;
    int32_t index = 0;
    return world->SectorOfInstance(hit.instance, &sector, &index) && !sector->Broken(index);
}

// Placed points are served first, and both spawners add to the same sum, so groups get only the
// room that is left under the pedestrian limit.
void PedPopulation::OnRegionsChanged() {
    uint32_t sum = 0;
    for (uint32_t type = 0; type <= kFootUnit; ++type) sum += typeCount_[type];
    float x = 0.0f, z = 0.0f;
    const bool focus = FocusPosition(&x, &z);
    if (focus) QueryPoints(kPlacedKind, x, z, placedPoints_, &placedCount_);
    if (sum < kPedestrianLimit) SpawnAtPlacedPoints(&sum);
    if (focus) QueryPoints(kGroupKind, x, z, groupPoints_, &groupCount_);
    if (sum < kPedestrianLimit) SpawnGroups(&sum);
}

void PedPopulation::SpawnAtPlacedPoints(uint32_t* sum) {
    for (uint32_t k = 0; k < placedCount_ && typeCount_[kPlaced] < kPedestrianLimit; ++k) {
        const AtrdPoint& point = *placedPoints_[k];
        const Vec4 p = point.Position();
        if (!AnyWithin(p, kPointClearance) && PlacedPointFree(p)) {
            const uint32_t model = models_.ChooseModel(0, CharacterModelTable::kPedestrianFlag, 0, true, false);
            Character* c = SpawnAtPosition(model, p, PointHeading(point), kSittingCondition, kIdleAction,
                                           PedestrianCategory());
            if (c != nullptr) {
                AddEntry(c);
                Track(c, kPlaced);
                Ports().AssociatePersonalityDirect(c, kAmbientPersonality, 0);
                ++*sum;
            }
        }
        if (*sum >= kPedestrianLimit) break;
    }
}

void PedPopulation::SpawnGroups(uint32_t* sum) {
    for (uint32_t k = 0; k < groupCount_ && typeCount_[kGroup] < kGroupLimit; ++k) {
        const AtrdPoint& point = *groupPoints_[k];
        Vec4 p = point.Position();
        // Drawn before the clearance test, so the random series advances by one for each point
        // looked at, whether or not a group appears.
        const uint32_t n = rng_ != nullptr ? (rng_->Next() & kGroupSizeMask) : 0;
        // Tested once for the whole group; testing per member could reject the second one because
        // of the first.
        if (!AnyWithin(p, kPointClearance) && n != 0) {
            for (uint32_t m = 0; m < n && typeCount_[kGroup] < kGroupLimit && *sum < kPedestrianLimit; ++m) {
                const uint32_t model = models_.ChooseModel(0, CharacterModelTable::kPedestrianFlag, 0, true, false);
                Character* c = SpawnAtPosition(model, p, PointHeading(point), kDefaultCondition, kIdleAction,
                                               PedestrianCategory());
                // The position has not moved on yet, so a failed spawn leaves no gap in the row.
                if (c == nullptr) continue;
                AddEntry(c);
                Track(c, kGroup);
                Ports().AssociatePersonalityDirect(c, kGroupPersonality, 0);
                Ports().SetTargetPosition(c, p);
                p.x += kGroupSpacing;
                ++*sum;
            }
        }
        if (*sum >= kPedestrianLimit) break;
    }
}

// ---- Release, clean-up and queries ----

void PedPopulation::Release(Character** character) {
    Character* c = character != nullptr ? *character : nullptr;
    if (c == nullptr) return;
    for (int32_t i = 0; i < trackedCount_;) {
        if (tracked_[i].character != c) {
            ++i;
            continue;
        }
        const uint32_t type = tracked_[i].spawnType;
        --typeCount_[type];
        if (type == kFootUnit) Ports().PursuitRemove(c, 0);
        for (int32_t k = i; k + 1 < trackedCount_; ++k) tracked_[k] = tracked_[k + 1];
        tracked_[--trackedCount_] = Tracked();
    }
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            if (lists_[list][i] != c) continue;
            // A character handed back by its spawner must not stay in the streaming registry,
            // whose leave event would later release whoever was made from it next.
            if (ProximityRegistry* registry = ProximityRegistry::Get()) registry->RemoveEntry(c, this);
            pool_[poolCount_++] = c;
            c->Despawn();
            Ports().RemoveCharacter(c);
            // Shifting keeps the order of the rest, which the index handling in UpdateCharacters
            // depends on.
            for (uint32_t k = i; k + 1 < listCounts_[list]; ++k) lists_[list][k] = lists_[list][k + 1];
            lists_[list][--listCounts_[list]] = nullptr;
            return;
        }
    }
}

// The registry knows the character by its ProximityTracked base, so each listed one is converted
// to that base before comparing. The loops end right after Release, as the list has shifted.
void PedPopulation::OnLeave(ProximityTracked* object) {
    if (ProximityRegistry* registry = ProximityRegistry::Get()) registry->RemoveEntry(object, this);
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            Character* c = lists_[list][i];
            if (static_cast<ProximityTracked*>(c) == object) {
                Release(&c);
                return;
            }
        }
    }
}

// The count of ticks runs only while the character is dead and out of its seat; a dead occupant
// waits in the vehicle without ageing. After a release the index stays, because the next record
// has moved into its place.
void PedPopulation::DeadCleanUp() {
    for (int32_t i = 0; i < trackedCount_;) {
        Tracked& record = tracked_[i];
        Character* c = record.character;
        if (!c->IsDead() || c->IsSeated()) {
            ++i;
            continue;
        }
        ++record.ticks;
        // Equality, so the time of death is marked once, on a single tick of the count.
        if (record.ticks == kMarkDeathTicks) c->MarkDeathTime();
        if (record.ticks <= kReleaseDeadTicks) {
            ++i;
            continue;
        }
        if (ProximityRegistry* registry = ProximityRegistry::Get()) registry->RemoveEntry(c, this);
        // DropDriver returning true means the release is left to the traffic manager; the check
        // below catches a record that is still in place afterwards.
        if (record.spawnType != kDriver || !Ports().DropDriver(c)) Release(&c);
        // The traffic manager releases the driver itself; a driver it did not hand back
        // must not be counted again.
        if (i < trackedCount_ && tracked_[i].character == c) Release(&c);
    }
}

// The exit is ordered for any occupant, but only tracked characters are then sent on as
// pedestrians, with the nearest lane, a reaction and a target. The result is true on all paths,
// even without a machine.
bool PedPopulation::DriverLeaveVehicle(OccupantExitMachine* machine, int32_t exitKind, int32_t exitValue,
                                       int32_t reaction, void* target, void* object) {
    if (machine == nullptr) return true;
    machine->RequestExit(exitKind, exitValue);
    Character* c = machine->GetCharacter();
    bool tracked = false;
    for (int32_t i = 0; i < trackedCount_ && c != nullptr; ++i) tracked = tracked || tracked_[i].character == c;
    if (!tracked) return true;
    const void* lane = Ports().FindNearestLane(c->GetPosition(), 0, 1, 0);
    Ports().SetFollowLane(c, lane);
    c->StopLookAt();
    Ports().SetReaction(c, reaction, object);
    Ports().SetTarget(c, target);
    return true;
}

bool PedPopulation::InRange(Character* self, Character* other, float inner, float outer, float cosine) {
    return InRangeOf(self, self->GetPosition(), other, inner, outer, cosine);
}

// Closer than inner counts in any direction, beyond outer never, and between them the other must
// lie within the view cone. With inner 2, outer 10 and cosine 0.5, someone 1 behind passes,
// someone 5 away at 45 degrees passes (0.707), and someone 5 away at 90 degrees fails (0).
bool PedPopulation::InRangeOf(Character* self, const Vec4& at, Character* other, float inner, float outer,
                              float cosine) {
    if (other == self) return false;
    Vec4 d;
    d.Sub(other->GetPosition(), at);
    const float s = d.LengthSquared();
    if (inner * inner > s) return true;
    if (outer * outer < s) return false;
    // Reached with distance 0 only when inner is 0; it prevents a division by zero below.
    if (s <= 0.0f) return false;
    Vec4 forward;
    self->GetForward(&forward);
    return Vec4::Dot(d.Scale(1.0f / SqrtF(s)), forward) > cosine;
}

// Bit n of the mask admits list n. Results come in list order, not by distance, and stop at
// capacity, so with a small array the nearest may be left out.
int32_t PedPopulation::CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask,
                                      Character** out, int32_t capacity, bool includeDead) {
    int32_t n = 0;
    const Vec4 at = self->GetPosition();
    for (int32_t list = 0; list < kLists; ++list) {
        if ((mask & (1u << list)) == 0) continue;
        for (uint32_t i = 0; i < listCounts_[list] && n < capacity; ++i) {
            Character* c = lists_[list][i];
            if ((includeDead || !c->IsDead()) && InRangeOf(self, at, c, inner, outer, cosine)) out[n++] = c;
        }
    }
    return n;
}

// Measures in three dimensions and counts dead and seated characters too; a distance exactly equal
// to the radius is not within.
bool PedPopulation::AnyWithin(const Vec4& point, float radius) {
    const float limit = radius * radius;
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            Vec4 d;
            d.Sub(lists_[list][i]->GetPosition(), point);
            if (d.LengthSquared() < limit) return true;
        }
    }
    return false;
}

int32_t PedPopulation::GetHittableList(int32_t category, HittableCharacter* const** out) {
    if (category < 0 || category >= kLists) {
        *out = nullptr;
        return 0;
    }
    // An array of Character pointers cannot be passed as one of base pointers, since the
    // conversion may change the address, so each is converted into a buffer. That buffer is a
    // snapshot: later spawns and releases do not show until the next call for the category.
    for (uint32_t i = 0; i < listCounts_[category]; ++i) hittable_[category][i] = lists_[category][i];
    *out = hittable_[category];
    return int32_t(listCounts_[category]);
}

// Callers may hold the address of a base part, which can differ from the character's own under
// multiple inheritance, so three addresses are compared.
Character* PedPopulation::FindCharacter(const void* object) const {
    if (object == nullptr) return nullptr;
    for (int32_t list = 0; list < kLists; ++list) {
        for (uint32_t i = 0; i < listCounts_[list]; ++i) {
            Character* c = lists_[list][i];
            if (static_cast<const void*>(static_cast<AiPositionedObject*>(c)) == object ||
                static_cast<const void*>(static_cast<MissionCharacterFace*>(c)) == object ||
                static_cast<const void*>(c) == object)
                return c;
        }
    }
    return nullptr;
}

Character* PedPopulation::FindByHittable(const HittableCharacter* hittable) const {
    if (hittable == nullptr) return nullptr;
    for (int32_t list = 0; list < kLists; ++list)
        for (uint32_t i = 0; i < listCounts_[list]; ++i)
            if (static_cast<const HittableCharacter*>(lists_[list][i]) == hittable) return lists_[list][i];
    return nullptr;
}

// Hands out the list itself, not a copy, so a spawn or release during a walk over it shifts
// entries under the caller.
int32_t PedPopulation::GetCategoryList(int32_t category, Character* const** out) const {
    if (category < 0 || category >= kLists) {
        *out = nullptr;
        return 0;
    }
    *out = lists_[category];
    return int32_t(listCounts_[category]);
}

void PedPopulation::WeaponPickup(Character* player) {
    if (player->IsSeated()) return;
    Character* found[4];
    // Inner and outer range are equal, so facing has no part except exactly on the boundary. The
    // dead must be included, since they are the ones searched for weapons.
    const int32_t n = CollectInRange(player, kPickupRange, kPickupRange, 0.0f, kPickupMask, found, 4, true);
    for (int32_t i = 0; i < n; ++i) {
        Character* c = found[i];
        if (!c->IsDead() || !c->HasSelectedWeapon()) continue;
        // A body that never drew its gun holds it selected, not active.
        Weapon* weapon = nullptr;
        c->GetActiveWeapon(&weapon);
        const bool active = weapon != nullptr;
        if (!active) c->GetSelectedWeapon(&weapon);
        if (weapon == nullptr) continue;
        // Read before the weapon is removed from the body, as the pointer may not be valid
        // afterwards.
        const int32_t kind = weapon->GetKind();
        player->AddWeapon(kind, 2, 0);
        // Removal has to match the way the weapon was found: a gun that is only selected is taken
        // by its kind. Once removed, it is not picked up again on the next tick.
        if (active)
            c->RemoveActiveWeapon();
        else
            c->RemoveWeaponOfKind(kind);
        Ports().PlayPickup();
    }
}
