/*
 * Implements the scripted world's longer answers and the set-up and tear-down of a scene around
 * it. Queries read the actor records or the scripted members, while commands go through Log() into
 * one ordered event list that Events() filters. The scene connects this world to a loader and a
 * manager through static state and service slots, so the order of construction and destruction
 * matters.
 */
#include "ai/kit/BehaviourKit.h"

#include "ai/BehaviourState.h"
#include "ai/kit/AcpWriter.h"
#include "characters/TargetFinder.h"
#include "core/Factory.h"

// The handle is the address of the stored copy, so later changes must go through Of(), not the
// actor passed in. Adding to the end of a deque leaves existing elements in place, which keeps
// earlier handles valid.
Character* KitBehaviourWorld::Add(const KitActor& actor) {
    actors_.push_back(actor);
    return reinterpret_cast<Character*>(&actors_.back());
}

std::vector<KitEvent> KitBehaviourWorld::Events(const std::string& what, Character* who) const {
    std::vector<KitEvent> out;
    // A null `who` matches every event, so events logged without a character can't be singled out
    // by it.
    for (const KitEvent& e : events)
        if ((what.empty() || e.what == what) && (who == nullptr || e.who == who)) out.push_back(e);
    return out;
}

void KitBehaviourWorld::SetTargetingHint(Character* c, const AiAimHint* hint) {
    // A null hint is logged as a zero vector with flag -1.
    Log("SetTargetingHint", c, hint != nullptr ? hint->aimPoint : Vec4(0.0f, 0.0f, 0.0f, 0.0f),
        hint != nullptr ? hint->aimFlag : -1);
}

void KitBehaviourWorld::SetAnimationSet(Character* c, int32_t set) {
    // Stored as well as logged, so InAnimationSet() sees the new set at once.
    Of(c).animationSet = set;
    Log("SetAnimationSet", c, {}, set);
}

void KitBehaviourWorld::SetHeld(Character* c, int32_t flag) {
    Of(c).held = flag != 0;
    Log("SetHeld", c, {}, flag);
}

// Takes others within `inner` in any direction, and those out to `outer` only inside the forward
// cone. With inner 2, outer 10 and cosine 0.5, someone 5 units straight ahead (dot 1) is taken and
// someone 5 units behind (dot -1) is not. Results come in the order of Add(), not by distance, so
// a small capacity keeps the earliest added.
int32_t KitBehaviourWorld::CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask,
                                          Character** out, int32_t capacity, bool includeDead) {
    const KitActor& me = Of(self);
    int32_t n = 0;
    for (KitActor& other : actors_) {
        if (&other == &me || n >= capacity) continue;
        // The range test comes first because shifting by a negative category would be undefined.
        if (other.category < 0 || other.category > 12 || (mask & (1u << other.category)) == 0) continue;
        if (other.dead && !includeDead) continue;
        const Vec4 d(other.position.x - me.position.x, other.position.y - me.position.y,
                     other.position.z - me.position.z, 0.0f);
        const float length = d.Length();
        bool take = length <= inner;
        // The length test keeps the division off zero when `inner` is negative and two characters
        // share a spot.
        if (!take && length <= outer && length > 0.0f) take = Vec4::Dot(d.Scale(1.0f / length), me.forward) > cosine;
        if (take) out[n++] = reinterpret_cast<Character*>(&other);
    }
    return n;
}

int32_t KitBehaviourWorld::SubmitProbes(const AiProbeRequest* probes, int32_t n) {
    // One id stands for the whole batch, however many probes it has.
    for (int32_t i = 0; i < n; ++i) submitted.push_back(probes[i]);
    return nextProbeId++;
}

bool KitBehaviourWorld::PollProbes(int32_t, AiProbeResult* out, int32_t n) {
    // The id is ignored and nothing is consumed: while probesReady is set, every poll gets the
    // same results. Entries of `out` past the third are left as they were.
    if (!probesReady) return false;
    for (int32_t i = 0; i < n && i < 3; ++i) out[i] = probeResults[i];
    return true;
}

void KitBehaviourWorld::DeliverMotionRecords() {
    for (const Motion& m : motions) {
        // A motion without input leaves no event but is still dropped by the clear() below, so
        // each record is delivered at most once.
        if (!m.hasInput) continue;
        Log("ApplyMotion", m.who, m.input);
        Log("RequestAction", m.who, {}, m.request.action, m.request.turn);
    }
    motions.clear();
}

int32_t KitBehaviourWorld::QueryStaticObstacles(const Vec4&, float, StaticObstacle* out, int32_t capacity) {
    // Counted even when nothing is returned; centre and radius are not applied, so scripted
    // obstacles come back wherever they lie.
    ++obstacleQueries;
    int32_t n = 0;
    for (const StaticObstacle& o : obstacles)
        if (n < capacity) out[n++] = o;
    return n;
}

float KitBehaviourWorld::RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask) {
    Log("RayCast", nullptr, direction, mask, length);
    (void)origin;
    if (rayAnswers.empty()) return -1.0f;
    const float f = rayAnswers.front();
    rayAnswers.pop_front();
    return f;
}

uint8_t KitBehaviourWorld::CategoryRelation(int32_t a, int32_t b) {
    // The pair is ordered: (2, 3) has key 29 and (3, 2) has key 41, so a two-way override needs
    // both. Pairs not set fall through to the real table.
    auto it = relations.find(a * 13 + b);
    return it != relations.end() ? it->second : CategoryRelationTable::Get(a, b);
}

bool KitBehaviourWorld::NearestLane(const Vec4&, const RoadLane** lane, float* t) {
    if (nearestLane == nullptr) return false;
    *lane = nearestLane;
    *t = nearestT;
    return true;
}

BehaviourScene::BehaviourScene(const std::vector<uint8_t>& defaultImage, const std::vector<uint8_t>& missionImage) {
    // Clears state shared between scenes first, then sets the world and fills the loader's slot
    // before the manager is created and initialised. MarkMissionBase() must fall between the two
    // images, as it separates the default personalities from the mission's.
    behaviour_globals::Reset();
    CBehaviourManager::SetWorld(&world);
    loader = new PersonalityLoader();
    ServiceTable::Set(ServiceId::PersonalityLoader, loader);
    if (!defaultImage.empty()) loader->Unpack(defaultImage.data(), defaultImage.size(), "Default.acp");
    loader->MarkMissionBase();
    if (!missionImage.empty()) loader->Unpack(missionImage.data(), missionImage.size(), "Mission.acp");
    manager = new CBehaviourManager();
    ServiceTable::Set(ServiceId::CBehaviourManager, manager);
    manager->Init();
}

BehaviourScene::~BehaviourScene() {
    // Takes things down in reverse, manager before loader. The world pointer is cleared here
    // because `world` is a member and dies right after this body.
    ServiceTable::Destroy(ServiceId::CBehaviourManager);
    ServiceTable::Destroy(ServiceId::PersonalityLoader);
    CBehaviourManager::SetWorld(nullptr);
    behaviour_globals::Reset();
}

BehaviourState* BehaviourScene::StateOf(Character* c) {
    AiCharacterRecord* r = manager->FindRecord(c);
    return r != nullptr ? r->state : nullptr;
}

void BehaviourScene::Run(int32_t updates) {
    for (int32_t i = 0; i < updates; ++i) manager->Update();
}

std::vector<uint8_t> OneBehaviourImage(uint32_t type, std::vector<uint32_t> params, uint32_t instances,
                                       bool explicitSizes) {
    AcpWriter w(explicitSizes);
    // Personality 0 has no instances and one empty group, so the behaviour under test is
    // personality 1. With explicit sizes and two parameters the image is 12 words: the count,
    // three for the placeholder, three for the heads of personality 1 and its group, and five for
    // the entry.
    w.Personality(0).Group();
    w.Personality(instances).Group().Entry(type, 1.0f, std::move(params));
    return w.Bytes();
}
