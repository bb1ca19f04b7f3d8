/*
 * Builds, steps, draws and tears down the level's simulation services, which it reaches through
 * the service table by id. Services whose types are known here are called directly; the others run
 * through registered faces of function pointers. A missing service is skipped at each step, so a
 * partly filled level still runs. The traffic manager, entity lists and collision registry are
 * also held as members, and the traffic steps depend on that member being set.
 */
#include "session/WorldRoot.h"

#include <cstring>

#include "core/GameClock.h"
#include "input/InputRecorder.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "session/CollisionRegistry.h"
#include "session/EntityListSet.h"
#include "vehicles/VehicleManager.h"
#include "world/AnimatedObjectManager.h"
#include "world/ContactListener.h"
#include "world/DebrisManager.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"
#include "world/ProximityRegistry.h"
#include "world/StreamScheduler.h"
#include "world/TerrainHeight.h"
#include "world/WaterSurface.h"
#include "world/WorldManager.h"
#include "world/WorldPartDamageRandom.h"

VELKOR_REGISTER_SERVICE(WorldRoot, CreateOnHeap<WorldRoot>);

namespace {
using S = ServiceId;

// The owner of every debris body: its contacts change nothing.
class InertContactListener : public ContactListener {
public:
    void OnContact(const VehicleContact&) override {}
};

OwnerLink& DebrisBodyListener() {
    static InertContactListener listener;
    // Built on the first call and kept until the program ends, so the address given to the debris
    // manager in Init stays valid from one level to the next.
    static OwnerLink link = [] {
        OwnerLink made;
        made.Set(&listener);
        return made;
    }();
    return link;
}

template <class T>
T* Slot(ServiceId id) {
    return ServiceTable::Get<T>(id);
}

// Runs one operation of a service above the session when it and its face exist.
template <class Call>
void RunFace(ServiceId id, Call call) {
    // Service and face are looked up afresh on each call, so nothing here holds a pointer to a
    // service that has since been destroyed.
    RootObject* service = ServiceTable::Get(id);
    const RootServiceFace* face = LevelFaces<RootServiceFace>::Get(id);
    if (service != nullptr && face != nullptr) call(service, *face);
}

void CreateAbove(ServiceId id) {
    CreateService<RootObject>(id);
    // The init member runs right after creation, before the next service in Init is made; a later
    // service can rely on the earlier ones being set up.
    RunFace(id, [](RootObject* service, const RootServiceFace& face) {
        if (face.init) face.init(service);
    });
}

void UpdateAbove(ServiceId id) {
    RunFace(id, [](RootObject* service, const RootServiceFace& face) {
        if (face.update) face.update(service);
    });
}

void DrawAbove(ServiceId id, RenderView* view) {
    RunFace(id, [view](RootObject* service, const RootServiceFace& face) {
        if (face.draw) face.draw(service, view);
    });
}

PhysWorld* CurrentPhysWorld() {
    auto* setup = Slot<PhysicsWorldSetup>(S::PhysicsWorldSetup);
    return setup != nullptr ? setup->GetWorld() : nullptr;
}

}  // namespace

WorldRoot* WorldRoot::Instance() { return ServiceTable::Get<WorldRoot>(ServiceId::WorldRoot); }

TrafficSetup WorldRoot::MakeTrafficSetup(uint32_t seed, const uint32_t record[kTrafficWords]) {
    const int32_t w1 = int32_t(record[1]), w2 = int32_t(record[2]);
    // With w1 = 10 and w2 = 3 the counts are (10, 3, 4, 2, 5, 4, 4, 4, 5); with w2 = 0 they are
    // (10, 0, 0, 0, 5, 0, 0, 0, 5).
    const int32_t a = w2 != 0 ? 4 : 0;
    const int32_t b = w2 != 0 ? 2 : 0;
    TrafficSetup setup{seed, {w1, w2, a, b, 5, a, a, a, 5}, 0.0f, 0.0f, kBand1Inner, kBand1Outer};
    // The words hold the bit patterns of floats, so they are copied, not converted: 0x41200000
    // becomes 10.0, where a cast would give about 1.09 billion.
    std::memcpy(&setup.band0Inner, &record[3], sizeof(float));
    std::memcpy(&setup.band0Outer, &record[4], sizeof(float));
    return setup;
}

void WorldRoot::ReadTrafficRecord(uint32_t out[kTrafficWords]) {
    static_assert(kTrafficWords == MissionSettings::kTrafficWords);
    // Cleared first so that the record is defined even when no level set-up exists.
    for (int i = 0; i < kTrafficWords; ++i) out[i] = 0;
    if (auto* level = Slot<LevelSetup>(S::LevelSetup)) level->TrafficSettings(out);
}

void WorldRoot::Init() {
    if (PhysWorld* world = CurrentPhysWorld()) PhysWorld::ResetAllocationOrder(world);
    // A constant seed starts the damage random numbers from the same point at each Init.
    WorldPartDamageRandom::World().Seed(kDamageSeed);
    // Cleared before anything is created, so no member points at an object of an earlier run while
    // the new ones are built.
    trafficManager_ = nullptr;
    entityListSet_ = nullptr;
    collisionRegistry_ = nullptr;
    if (ProximityRegistry* proximity = ProximityRegistry::Get()) proximity->Reset();
    entityListSet_ = EntityListSet::Create();
    collisionRegistry_ = CollisionRegistry::Create();
    CreateService<RootObject>(S::ImpactResolver);
    if (auto* recorder = CreateService<InputRecorder>(S::InputRecorder)) recorder->Start();
    if (auto* debris = CreateService<DebrisManager>(S::DebrisManager)) {
        debris->Init();
        debris->SetBodyListener(&DebrisBodyListener());
    }
    if (auto* terrain = CreateService<TerrainHeight>(S::TerrainHeight)) terrain->Install();
    CreateAbove(S::ControlUpdateList);
    if (auto* water = CreateService<WaterSurface>(S::WorldChunkHandler84)) water->Init();
    CreateAbove(S::WeaponManager);
    CreateAbove(S::PedPopulation);
    CreateAbove(S::CBehaviourManager);
    // These two are only created: no init member is run for them, although Update calls their
    // update member.
    CreateService<RootObject>(S::AiDriverManager);
    CreateService<RootObject>(S::PursuitSystem);

    uint32_t record[kTrafficWords];
    ReadTrafficRecord(record);
    const auto* replay = Slot<ReplayBuffer>(S::ReplayBuffer);
    // The seed comes from the replay buffer, so traffic is set up with the seed stored there;
    // without a buffer it is 0.
    const TrafficSetup setup = MakeTrafficSetup(replay != nullptr ? replay->GetRandomSeed() : 0u, record);
    const TrafficCreateFace* traffic = LevelFaces<TrafficCreateFace>::Get(S::TrafficManager);
    if (traffic != nullptr && traffic->create != nullptr) {
        // The traffic manager needs its set-up at creation, hence a face of its own instead of
        // CreateService. The answer must also go into the table, because UpdateAbove and DrawAbove
        // find the service there. Without a create function the member stays null and Update and
        // Draw leave traffic out.
        trafficManager_ = traffic->create(setup);
        ServiceTable::Set(S::TrafficManager, trafficManager_);
    }

    if (auto* animated = Slot<AnimatedObjectManager>(S::AnimatedObjectManager)) animated->Start();
    s_running = true;
}

void WorldRoot::Update() {
    if (auto* clock = Slot<GameClock>(S::GameClock)) clock->AddTick();
    if (auto* recorder = Slot<InputRecorder>(S::InputRecorder)) recorder->Tick();
    if (auto* scheduler = Slot<StreamScheduler>(S::StreamScheduler)) scheduler->RefreshProximity();
    if (auto* world = Slot<WorldManager>(S::WorldManager)) world->Tick();
    if (auto* debris = Slot<DebrisManager>(S::DebrisManager)) debris->Tick();
    if (auto* animated = Slot<AnimatedObjectManager>(S::AnimatedObjectManager)) animated->Tick();
    UpdateAbove(S::ControlUpdateList);
    // Fetched once and used on both sides of the physics step: TickAll runs before it, UpdateAll
    // after it.
    auto* vehicles = Slot<VehicleManager>(S::VehicleManager);
    if (vehicles != nullptr) vehicles->TickAll();
    if (RootObject* audio = ServiceTable::Get(S::AudioRoot)) {
        const AudioRootFace* face = LevelFaces<AudioRootFace>::Get(S::AudioRoot);
        if (face != nullptr && face->update != nullptr) face->update(audio);
    }
    UpdateAbove(S::PursuitSystem);
    UpdateAbove(S::AiDriverManager);
    // Pursuit and AI drivers have run by now, so what they change this tick is in place before the
    // step; pedestrians and traffic run later and see its result.
    if (auto* physics = Slot<PhysicsWorldSetup>(S::PhysicsWorldSetup)) physics->Step();
    if (vehicles != nullptr) vehicles->UpdateAll();
    UpdateAbove(S::PedPopulation);
    if (trafficManager_ != nullptr) UpdateAbove(S::TrafficManager);
}

void WorldRoot::Draw(const Mat44& camera, RenderView* view) {
    if (auto* world = Slot<WorldManager>(S::WorldManager)) world->Update(camera, view);
    if (auto* animated = Slot<AnimatedObjectManager>(S::AnimatedObjectManager)) animated->Draw(camera, view);
    if (auto* vehicles = Slot<VehicleManager>(S::VehicleManager)) vehicles->DrawAll(view);
    DrawAbove(S::PedPopulation, view);
    if (auto* debris = Slot<DebrisManager>(S::DebrisManager)) debris->Draw(camera, view);
    if (auto* water = Slot<WaterSurface>(S::WorldChunkHandler84)) water->Draw(camera, view);
    // As in Update, the member decides whether traffic takes part, while the call itself goes
    // through the table slot.
    if (trafficManager_ != nullptr) DrawAbove(S::TrafficManager, view);
    if (StreamScheduler::DebugMapEnabled) {
        if (auto* scheduler = Slot<StreamScheduler>(S::StreamScheduler)) scheduler->DrawDebugMap(view);
    }
}

WorldRoot::~WorldRoot() {
    // Cleared first, so that code asking IsRunning during the destruction below already gets
    // false.
    s_running = false;
    if (auto* animated = Slot<AnimatedObjectManager>(S::AnimatedObjectManager)) animated->Stop();
    // The slot is destroyed only while it still holds the object made in Init; if something else
    // has been put there, it is left alone.
    if (trafficManager_ != nullptr && ServiceTable::Get(S::TrafficManager) == trafficManager_)
        ServiceTable::Destroy(S::TrafficManager);
    trafficManager_ = nullptr;
    // This is not simply the reverse of creation: the input recorder, made early, outlives the
    // debris manager, and the water areas go near the end. The list also covers the vehicle
    // manager, which Init does not create. Keep the order when adding a service, and place it
    // before those it uses while being destroyed.
    constexpr ServiceId kOrder[] = {S::PursuitSystem,      S::AiDriverManager, S::CBehaviourManager,
                                    S::PedPopulation,      S::WeaponManager,   S::VehicleManager,
                                    S::ControlUpdateList,  S::TerrainHeight,   S::DebrisManager,
                                    S::InputRecorder,      S::WorldChunkHandler84, S::ImpactResolver};
    for (ServiceId id : kOrder) ServiceTable::Destroy(id);
    // The registry and then the entity lists go last, so both still exist while the services above
    // are being destroyed. Each Destroy gets the address of the member, not its value.
    CollisionRegistry::Destroy(&collisionRegistry_);
    EntityListSet::Destroy(&entityListSet_);
}
