/*
 * Connects the pursuit code to the running game: it answers questions about the level, roads and
 * stream regions, and creates, steers and removes police vehicles and officers. Services are
 * looked up at the time of the call, and most queries fall back to a neutral answer when one is
 * absent. Each officer created here is paired with a control state machine in a slot of controls_;
 * exit and boarding requests go through that slot, and the machine's events come back through it
 * to events_. An officer has to be given back through ReleaseOfficer so that the machine is taken
 * down before the character.
 */
#include "ai/PursuitLiveWorld.h"

#include "ai/CBehaviourManager.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysBody.h"
#include "session/CollisionRegistry.h"
#include "session/TrackedObjectRegistry.h"
#include "traffic/RoadGrid.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelSetupQueries.h"
#include "world/ProximityRegistry.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {
// Shared by all instances and empty until InstallPlayerKeySource is called; PlayerKey answers
// false until then.
PursuitLiveWorld::PlayerKeySource g_pursuitPlayerKey = nullptr;
constexpr int kPursuitImmunityCheat = 4;
// A driver's mode is the vehicle class, so GetOut can tell the two seats apart only while vehicle
// classes stay below 10.
constexpr int32_t kPassengerDriveMode = 10;

// An ordinary exit (the car is braked while the officer climbs out).
constexpr int32_t kPursuitOfficerExitKind = 0;

StreamScheduler* PursuitScheduler() { return ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler); }
ControlUpdateList* PursuitControlList() { return ServiceTable::Get<ControlUpdateList>(ServiceId::ControlUpdateList); }
}  // namespace

void PursuitLiveWorld::InstallPlayerKeySource(PlayerKeySource source) { g_pursuitPlayerKey = source; }

// Machines still attached hold a pointer to their slot as listener, so they must be taken down
// before controls_ goes away. The characters themselves are not released here.
PursuitLiveWorld::~PursuitLiveWorld() {
    for (OfficerControl& control : controls_)
        if (control.machine != nullptr) DetachControl(control);
}

// ---- Officers' control ----

void PursuitLiveWorld::OfficerControl::OnControlEvent(int32_t type, int32_t a, CameraControlContext* context,
                                                      int32_t b) {
    if (type != ControlStateMachine::kReachedVehicle && type != ControlStateMachine::kLeftSeat &&
        type != ControlStateMachine::kSeated && type != ControlStateMachine::kBackOnFoot)
        return;
    // DetachControl clears world and character before it takes the machine apart, so an event
    // raised during the teardown ends here instead of reaching events_.
    if (world == nullptr || world->events_ == nullptr || character == nullptr) return;
    VehicleEntityBase* vehicle = context != nullptr ? context->GetVehicle() : nullptr;
    world->events_->OnOfficerEvent(character, type, a, vehicle, b);
}

PursuitLiveWorld::OfficerControl* PursuitLiveWorld::ControlSlot(Character* character) {
    // Free slots hold a null character, so without this test a null argument would match the first
    // free one.
    if (character == nullptr) return nullptr;
    for (OfficerControl& control : controls_)
        if (control.character == character) return &control;
    return nullptr;
}

ControlStateMachineImpl* PursuitLiveWorld::ControlOf(Character* character) const {
    if (character == nullptr) return nullptr;
    for (const OfficerControl& control : controls_)
        if (control.character == character) return control.machine;
    return nullptr;
}

// Pairs a character with a new state machine, seated when a vehicle is given and on foot
// otherwise. The slot is filled only after the update list has accepted the machine, so a failure
// leaves the slot free and the caller has just the character to release. The listener is added
// last, so events raised while attaching are not passed on.
bool PursuitLiveWorld::AttachControl(Character* character, VehicleEntityBase* vehicle) {
    OfficerControl* slot = nullptr;
    for (OfficerControl& control : controls_)
        if (slot == nullptr && control.machine == nullptr) slot = &control;
    ControlUpdateList* list = PursuitControlList();
    if (slot == nullptr || list == nullptr) return false;
    auto* machine = static_cast<ControlStateMachineImpl*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
    if (machine == nullptr) return false;
    if (vehicle != nullptr) machine->AttachInVehicle(vehicle, character);
    else machine->AttachOnFoot(character);
    if (!list->Add(machine)) {
        DestroyPooled(static_cast<RootObject*>(machine));
        return false;
    }
    slot->world = this;
    slot->character = character;
    slot->machine = machine;
    machine->AddListener(slot);
    return true;
}

// The machine pointer is saved first because the slot is emptied before the teardown. Emptying the
// slot keeps its address, so it still identifies the listener to remove. The machine has to leave
// the update list before it is destroyed, or the list would keep a dangling pointer.
void PursuitLiveWorld::DetachControl(OfficerControl& control) {
    ControlStateMachineImpl* machine = control.machine;
    control = OfficerControl();
    if (machine == nullptr) return;
    machine->RemoveListener(&control);
    if (ControlUpdateList* list = PursuitControlList()) list->Remove(machine);
    DestroyPooled(static_cast<RootObject*>(machine));
}

bool PursuitLiveWorld::PlayerKey(uint32_t* key) { return g_pursuitPlayerKey != nullptr && g_pursuitPlayerKey(key); }

bool PursuitLiveWorld::ImmunityCheatOn() {
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    GameplayOptions* options = replay != nullptr ? replay->GetOptions() : nullptr;
    return options != nullptr && options->IsCheatOn(kPursuitImmunityCheat);
}

int32_t PursuitLiveWorld::BaseMission() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level != nullptr ? level->GameMode() : 0;
}

// Without a level setup this answers 1, while BaseMission and CityId answer 0.
int32_t PursuitLiveWorld::PoliceFlag() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level != nullptr ? level->FreeRideFlag() : 1;
}

int32_t PursuitLiveWorld::CityId() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level != nullptr ? level->CityId() : 0;
}

// The outputs are written only when the answer is true, so callers must not read them after false.
bool PursuitLiveWorld::CurrentRegion(float* x, float* z, float* radius) {
    StreamScheduler* scheduler = PursuitScheduler();
    StreamRegion* region = scheduler != nullptr ? scheduler->PrimaryRegion() : nullptr;
    if (region == nullptr) return false;
    region->Position(x, z);
    *radius = region->EffectiveRadius();
    return true;
}

void PursuitLiveWorld::FocusVelocity(float* x, float* z) {
    *x = *z = 0.0f;
    if (ProximityRegistry* proximity = ProximityRegistry::Get()) proximity->PrimaryRegionVelocity(x, z);
}

bool PursuitLiveWorld::IsNearStreamRegion(float x, float z, float radius) {
    StreamScheduler* scheduler = PursuitScheduler();
    if (scheduler == nullptr) return false;
    for (int i = 0; i < scheduler->RegionCount(); ++i) {
        StreamRegion* region = scheduler->Region(i);
        if (region == nullptr || !region->Registered()) continue;
        float rx = 0.0f, rz = 0.0f;
        region->Position(&rx, &rz);
        const float dx = rx - x, dz = rz - z;
        // Distances are compared as squares on the ground plane, and the edge is outside: with
        // radius 50, an offset of (30, 40) gives 2500 < 2500, which is not near.
        if (dx * dx + dz * dz < radius * radius) return true;
    }
    return false;
}

// Fills the view in stages and returns early with what is known. No lane or road net leaves found
// false; a lane without a path keeps found, distance, t and the sign but has no direction or
// signal data.
PursuitLaneView PursuitLiveWorld::NearestLane(const Vec4& point) {
    PursuitLaneView view;
    float distance = 0.0f, t = 0.0f;
    int32_t direction = 0;
    Vec4 at;
    const RoadLane* lane = TrafficFindNearestLane(point, true, false, false, &distance, &at, &t, &direction);
    const RoadNet* net = RoadNet_Current();
    if (lane == nullptr || net == nullptr) return view;
    view.found = true;
    view.distance = distance;
    view.t = t;
    view.directionSign = direction;
    const LanePath* path = lane->GetLanePath(*net);
    if (path == nullptr) return view;
    // Only the lookup is clamped: a t of 1.2 takes the direction at 1, while view.t keeps 1.2.
    view.laneDirection = path->DirectionAt(*net, t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t);
    if (const RoadCurve* curve = path->GetCurve(*net)) {
        view.fastRoad = curve->flags & RoadCurve::kFastRoad;
        for (int end = 0; end < 2; ++end) {
            const JunctionSignal* signal = curve->GetSignal(*net, end);
            if (signal == nullptr) continue;
            const uint8_t index = end == 0 ? curve->startPhase : curve->endPhase;
            const auto phases = signal->Phases(*net);
            // The size test comes before the read, so a phase index beyond the signal's list
            // counts as not red.
            view.redAtEnd[end] = index < phases.size() && phases[index] == 0;
        }
    }
    return view;
}

// Writes at most capacity items and no more than 64 whatever the capacity: 20 allows 20, 100
// allows 64. Returns the number written; entries beyond that are left alone.
uint32_t PursuitLiveWorld::CollectRoadItems(float gx, float gz, float radius, PursuitRoadItem* out, uint32_t capacity) {
    static constexpr uint32_t kMax = 64;
    RoadCrossing crossings[kMax];
    const RoadNet* net = RoadNet_Current();
    // The radius test also protects the 1 / radius passed below.
    if (net == nullptr || radius <= 0.0f) return 0;
    const uint32_t n = CollectCrossingsNear(Vec4(gx, 0.0f, gz, 1.0f), radius * radius, 1.0f / radius, crossings,
                                            capacity < kMax ? capacity : kMax);
    for (uint32_t i = 0; i < n; ++i) {
        out[i].section = crossings[i].section;
        out[i].t = crossings[i].t;
        out[i].vx = crossings[i].dirX;
        out[i].vz = crossings[i].dirZ;
        // A flat point at height 0, rebuilt from the offset, stands until the section's curve can
        // supply the real position on the road.
        out[i].point = Vec4(gx + crossings[i].dx, 0.0f, gz + crossings[i].dz, 1.0f);
        if (const RoadCurve* curve = static_cast<const RoadSection*>(out[i].section)->GetCurve(*net))
            out[i].point = curve->PositionAt(*net, out[i].t);
    }
    return n;
}

// Finds the outermost lane position on either side of the road at the item's t. A side without
// lanes keeps the road's centre, so a and b are usable whenever the answer is true.
bool PursuitLiveWorld::RoadCross(const PursuitRoadItem& item, Vec4* direction, Vec4* a, Vec4* b) {
    const RoadNet* net = RoadNet_Current();
    const auto* section = static_cast<const RoadSection*>(item.section);
    const RoadCurve* curve = section != nullptr && net != nullptr ? section->GetCurve(*net) : nullptr;
    if (curve == nullptr) return false;
    *direction = curve->DirectionAt(*net, item.t);
    direction->w = 0.0f;
    const Vec4 centre = curve->PositionAt(*net, item.t);
    // Starting below zero lets a lane lying exactly on the centre, at squared distance 0, still be
    // taken.
    float far0 = -1.0f, far1 = -1.0f;
    *a = *b = centre;
    for (int dir = 0; dir < 2; ++dir)
        for (uint32_t i = 0; i < section->LaneCount(dir); ++i) {
            const RoadLane* lane = section->GetLane(*net, dir, i);
            if (lane == nullptr) continue;
            const Vec4 p = lane->PositionAt(*net, item.t);
            Vec4 d;
            d.SubXyz(p, centre);
            // The sign of this cross product tells the sides apart. With the road heading (0, 0,
            // 1), a lane at x offset +3 gives 3 and competes for a, one at -3 gives -3 and
            // competes for b.
            const float side = d.x * direction->z - d.z * direction->x;
            const float dist = d.LengthSquaredXyz();
            if (side >= 0.0f && dist > far0) {
                far0 = dist;
                *a = p;
            } else if (side < 0.0f && dist > far1) {
                far1 = dist;
                *b = p;
            }
        }
    return true;
}

// Picks a lane whose traffic heads toward or away from the search centre and returns its position
// and travel direction. It takes the first lane that has a path, not the nearest, and answers
// false without touching the outputs if there is none.
bool PursuitLiveWorld::LaneSpot(const PursuitRoadItem& item, bool towardCentre, Vec4* position, Vec4* direction) {
    const RoadNet* net = RoadNet_Current();
    const auto* section = static_cast<const RoadSection*>(item.section);
    const RoadCurve* curve = section != nullptr && net != nullptr ? section->GetCurve(*net) : nullptr;
    if (curve == nullptr) return false;
    const Vec4 d = curve->DirectionAt(*net, item.t);
    // Along the road heads toward the centre when the road direction points against the offset.
    const bool alongTowardCentre = d.x * item.vx + d.z * item.vz < 0.0f;
    // Direction 0 runs along the road and 1 against it. With road direction (1, 0) and offset (-1,
    // 0) the dot product is -1, so the road leads toward the centre: asking for toward gives 0,
    // asking for away gives 1.
    const int dir = alongTowardCentre == towardCentre ? 0 : 1;
    for (uint32_t i = 0; i < section->LaneCount(dir); ++i) {
        const RoadLane* lane = section->GetLane(*net, dir, i);
        const LanePath* path = lane != nullptr ? lane->GetLanePath(*net) : nullptr;
        if (path == nullptr) continue;
        *position = path->PositionAt(*net, item.t);
        *direction = path->DirectionAt(*net, item.t);
        // Turned round so that the result is the way traffic moves in the lane rather than the way
        // the road is laid.
        if (dir == 1) direction->Set(-direction->x, -direction->y, -direction->z, 0.0f);
        return true;
    }
    return false;
}

bool PursuitLiveWorld::SpotClear(const Vec4& spot) {
    CollisionRegistry* registry = CollisionRegistry::Instance();
    // With no collision registry there is nothing to test against, so the spot counts as clear.
    return registry == nullptr || !registry->SegmentQuery(spot, Vec4(1.0f, 0.0f, 0.0f, 0.0f), 0.0f, 2.0f, 3.0f, 1.0f, 0);
}

float PursuitLiveWorld::SkidAmount(VehicleEntityBase* vehicle, int32_t index) {
    DynamicsModel* model = nullptr;
    // The vehicle must not be null here; a missing dynamics model is tolerated and reads as no
    // skid.
    vehicle->GetDynamics(&model);
    return model != nullptr ? static_cast<DynamicsModelBase*>(model)->GetSkidAmount(index) : 0.0f;
}

int32_t PursuitLiveWorld::TrafficCounter() { return TrafficGetCategoryCounter(0); }
void PursuitLiveWorld::SetTrafficCounter(int32_t value) { TrafficSetCategoryCounter(0, value); }

// Creates the vehicle, gives it its starting speed, colour and damage scale, and registers it for
// collisions last, once it is set up. Null means nothing was created. Without a physics body the
// vehicle is still returned, but the velocity is not applied.
VehicleEntityBase* PursuitLiveWorld::SpawnVehicle(int32_t model, const Vec4& position, float heading,
                                                  const Vec4& velocity, float damageScale, int32_t colour) {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    if (manager == nullptr) return nullptr;
    VehicleEntityBase* v = manager->CreateVehicleAt(model, position, heading, 1, 1);
    if (v == nullptr) return nullptr;
    DynamicsModel* dynamics = nullptr;
    v->GetDynamics(&dynamics);
    if (PhysBody* body = dynamics != nullptr ? static_cast<DynamicsModelBase*>(dynamics)->GetPhysBody() : nullptr) {
        const Vec4 linear(velocity.x, velocity.y, velocity.z, 0.0f);
        PhysBody::SetLinearVelocity(body, &linear);
    }
    // A negative colour keeps whatever the vehicle was created with.
    if (colour >= 0) v->SetColour(colour);
    v->SetAppearanceValue0(damageScale);
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Add(v);
    return v;
}

// Traffic and the collision registry let go of the vehicle before the manager removes it, so
// neither is left holding it. The manager gets the address of this parameter, so the caller's own
// pointer is not changed and must be dropped.
void PursuitLiveWorld::DespawnVehicle(VehicleEntityBase* vehicle) {
    TrafficRemoveDriverVehicle(vehicle);
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(vehicle);
    if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) manager->RemoveVehicle(&vehicle);
}

bool PursuitLiveWorld::DespawnFarthestTraffic() { return TrafficDespawnFarthest(); }

void PursuitLiveWorld::AdoptIntoTraffic(VehicleEntityBase* vehicle) {
    if (vehicle != nullptr) TrafficAddDriverVehicleAtNearestLane(vehicle, 123435u, false);
}

void PursuitLiveWorld::TrackVehicle(VehicleEntityBase* vehicle, bool on) {
    auto* registry = ServiceTable::Get<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry);
    if (registry == nullptr || vehicle == nullptr) return;
    if (on) registry->AddCategory8(vehicle);
    else registry->RemoveCategory8(vehicle);
}

// For side 0 the population picks the model with a random number and the given model is ignored;
// other sides, or a missing population, use the given model. The generator is seeded on the first
// such pick with a fixed value, so the draws repeat from one instance to the next.
uint32_t PursuitLiveWorld::OfficerModel(int32_t side, int32_t model) {
    PedPopulation* population = PedPopulation::Live();
    if (side != 0 || population == nullptr) return static_cast<uint32_t>(model);
    if (!seeded_) {
        rng_.Seed(LaggedFibRng::kFactorySeed);
        seeded_ = true;
    }
    return population->ChooseModel(rng_.Next(), 4, 0, false, false);
}

Character* PursuitLiveWorld::SpawnOfficer(int32_t side, int32_t category, int32_t model, const Vec4& position,
                                          float heading) {
    PedPopulation* population = PedPopulation::Live();
    if (population == nullptr) return nullptr;
    Character* c = population->SpawnAtPosition(OfficerModel(side, model), position, heading, 1, 2, category);
    // An officer without a machine could not be told to get out or board, so the character is
    // given back and the spawn counts as failed.
    if (c != nullptr && !AttachControl(c, nullptr)) {
        population->Release(c);
        return nullptr;
    }
    return c;
}

Character* PursuitLiveWorld::SeatOfficer(int32_t side, int32_t category, int32_t model, VehicleEntityBase* vehicle,
                                         bool passenger) {
    PedPopulation* population = PedPopulation::Live();
    if (population == nullptr || vehicle == nullptr) return nullptr;
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    Vec4 seat(0.0f, 0.0f, 0.0f, 1.0f);
    // Node 11 places a passenger and node 10 a driver; with no body the seat stays at the origin.
    if (body != nullptr) body->NodePosition(&seat, 3, passenger ? 11 : 10);
    // The seat value is the drive mode: 10 sits a passenger, the model's class a driver (as the
    // player is seated at the start).
    const int32_t driveMode = passenger ? kPassengerDriveMode : body != nullptr ? body->GetVehicleClass() : 0;
    Character* c = population->SpawnAttached(OfficerModel(side, model), vehicle, seat, 1, driveMode,
                                             passenger ? 2 : 76, category);
    if (c == nullptr) return nullptr;
    c->SetVehicle(vehicle);
    // Passing the vehicle starts the machine in its seated state, matching where the character was
    // just put.
    if (!AttachControl(c, vehicle)) {
        population->Release(c);
        return nullptr;
    }
    return c;
}

void PursuitLiveWorld::ReleaseOfficer(Character* character) {
    if (character == nullptr) return;
    // The machine goes first: leaving a driving state lets go of the car it holds.
    if (OfficerControl* control = ControlSlot(character)) DetachControl(*control);
    // The collision entry must go while the character still exists, because its face is needed to
    // find it.
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(character->PositionedFace());
    if (PedPopulation* population = PedPopulation::Live()) population->Release(character);
}

void PursuitLiveWorld::GetOut(Character* character) {
    OfficerControl* control = ControlSlot(character);
    if (control == nullptr) return;
    // A slot found by character has a machine, since AttachControl sets the two together and
    // DetachControl clears them together.
    control->machine->GetOccupantControl()->RequestExit(kPursuitOfficerExitKind,
                                                        character->GetDriveMode() >= kPassengerDriveMode ? 1 : 0);
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) {
        // Removed before it is added so that an officer who is already registered does not end up
        // listed twice.
        registry->Remove(character->PositionedFace());
        registry->Add(character->PositionedFace());
    }
}

// This only files the request with the machine. Nothing happens for a character that has no
// control slot.
void PursuitLiveWorld::BoardVehicle(Character* character, VehicleEntityBase* vehicle, bool passenger) {
    OfficerControl* control = ControlSlot(character);
    if (control == nullptr || vehicle == nullptr) return;
    control->machine->GetEntryControl()->RequestEnter(vehicle, nullptr, passenger ? 1 : 0);
}

void PursuitLiveWorld::GiveWeapon(Character* character, int32_t weapon) {
    if (character != nullptr) character->AddWeapon(weapon, 0, 1);
}

void PursuitLiveWorld::AssignPersonality(Character* character, bool direct, int32_t personality) {
    CBehaviourManager* manager = CBehaviourManager::Live();
    if (manager == nullptr || character == nullptr) return;
    if (direct) manager->AssociatePersonalityDirect(character, personality, nullptr);
    else manager->AssociatePersonalityByIndex(character, personality, nullptr);
    // Officers see in every direction.
    manager->AlertCharacter(character);
}

// The time is marked through MarkDeathTime without testing whether the character is dead.
void PursuitLiveWorld::StampGameTime(Character* character) {
    if (character != nullptr) character->MarkDeathTime();
}

bool PursuitLiveWorld::CharacterPose(Character* character, Vec4* position, Vec4* direction) {
    if (character == nullptr) return false;
    character->GetPosition(position);
    character->GetDirection(direction);
    return true;
}

// A null character reads as not dead, with health 0 and no weapon, so a false answer here does not
// prove that a living officer exists.
bool PursuitLiveWorld::IsDead(Character* character) { return character != nullptr && character->IsDead(); }
float PursuitLiveWorld::Health(Character* character) { return character != nullptr ? character->GetHealth() : 0.0f; }
bool PursuitLiveWorld::HasWeapon(Character* character) { return character != nullptr && character->HasWeapon(); }

// Negative levels become 0 before the unsigned conversion; -1 would otherwise turn into an
// allowance of 4294967295.
void PursuitLiveWorld::SetPopulationPursuitLevel(int32_t level) {
    if (PedPopulation* population = PedPopulation::Live())
        population->SetFootUnitAllowance(level > 0 ? uint32_t(level) : 0u);
}
