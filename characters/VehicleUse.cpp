/*
 * Takes characters into, out of and aboard vehicles, wrapping the action objects that play the
 * animations in the stages around them. Entering runs from standing up through walking to the door
 * and holstering to the action, and an Update call handles one stage. Leaving and boarding create
 * their action in Begin and pass Update on to it until it reports done. The behaviours share the
 * vehicle queries in vehicleuse and one replaceable port object for sounds, walking and orders to
 * occupants. Begin comes first in each case, and the behaviour owns its action until it is
 * destroyed.
 */
#include "characters/VehicleUse.h"

#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/ExitVehicleAction.h"
#include "characters/VehicleEntryActions.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "session/BehaviourWalkPort.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/VehicleConfigBank.h"

VELKOR_REGISTER_OBJECT(EnterVehicleBehaviour, CreateOnHeap<EnterVehicleBehaviour>);
VELKOR_REGISTER_OBJECT(ExitVehicleBehaviour, CreateOnHeap<ExitVehicleBehaviour>);
VELKOR_REGISTER_OBJECT(BoardBoatBehaviour, CreateOnHeap<BoardBoatBehaviour>);

// ---- Ports ----

namespace {
VehicleUsePorts g_defaultPorts;
VehicleUsePorts* g_ports = nullptr;
}  // namespace

// The default order goes straight to the occupant's own exit request; without an occupant nothing
// happens.
void VehicleUsePorts::OrderOccupantOut(OccupantControl* occupant, int32_t kind, int32_t side) {
    if (occupant) occupant->RequestExit(kind, side);
}

VehicleUsePorts* GetVehicleUsePorts() { return g_ports ? g_ports : &g_defaultPorts; }
// Only the pointer is kept, so the object must outlive its use here. Null brings the default ports
// back.
void SetVehicleUsePorts(VehicleUsePorts* ports) { g_ports = ports; }

// ---- Vehicle queries ----

namespace vehicleuse {

namespace {
// eAct_Walk.
constexpr int32_t kWalkAction = 4;

// Gives null for a missing vehicle, which lets the queries below handle a missing vehicle and a
// missing body with one test.
VehicleBody* BodyOf(VehicleEntityBase* vehicle) {
    VehicleBody* body = nullptr;
    if (vehicle) vehicle->GetBody(&body);
    return body;
}
}  // namespace

// -1 stands for no body and matches none of the doorless models.
int32_t ModelCode(VehicleEntityBase* vehicle) {
    VehicleBody* body = BodyOf(vehicle);
    return body ? body->ModelCode() : -1;
}

// Falls back to type 0 without a table or vehicle; entering treats that type as a sedan with no
// door offset.
int32_t TypeOf(VehicleEntityBase* vehicle) {
    auto* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    return table && vehicle ? table->TypeOf(ModelCode(vehicle)) : 0;
}

// The cast is unchecked, so it relies on vehicles handing out models derived from
// DynamicsModelBase.
DynamicsModelBase* Dynamics(VehicleEntityBase* vehicle) {
    DynamicsModel* model = nullptr;
    if (vehicle) vehicle->GetDynamics(&model);
    return static_cast<DynamicsModelBase*>(model);
}

int32_t DynamicsState(VehicleEntityBase* vehicle) {
    DynamicsModelBase* d = Dynamics(vehicle);
    // 8 stands for no dynamics and differs from the states 2 and 3 that the entry code tests for.
    return d ? d->GetRiderState() : 8;
}

// The point is in the vehicle's own space. Without a body it is the vehicle's origin.
Vec4 SeatNode(VehicleEntityBase* vehicle, int32_t key) {
    Vec4 out{0, 0, 0, 1};
    if (VehicleBody* body = BodyOf(vehicle)) body->NodePosition(&out, 3, key);
    return out;
}

bool BoatNode(VehicleEntityBase* vehicle, int32_t key, Vec4* out) {
    VehicleBody* body = BodyOf(vehicle);
    if (!body) return false;
    Vec4 v{0, 0, 0, 0};
    const Vec4 none = v;
    body->NodePosition(&v, 3, key);
    // A result still equal to the zero start value is taken as a missing node. Since w is compared
    // too, a node at the origin with w = 1 counts as found.
    if (v.x == none.x && v.y == none.y && v.z == none.z && v.w == none.w) return false;
    *out = Vec4(v.x, v.y, v.z, 1.0f);
    return true;
}

bool IsPersonNearPoint(const Vec4& point, float radius, Character* excluded) {
    return GetVehicleUsePorts()->IsPersonNear(point, radius, excluded);
}

// The n-th node of this type: entering asks for 0 for seat 2 and 1 for seat 3. The output is
// written only on success.
bool RearSeatNode(VehicleEntityBase* vehicle, int32_t n, Vec4* out) {
    VehicleBody* body = BodyOf(vehicle);
    if (!body) return false;
    VehicleNodeDescription d{};
    if (body->FindNodeByType(3, 41, &d, n) < 0) return false;
    *out = Vec4(d.vector.x, d.vector.y, d.vector.z, 1.0f);
    return true;
}

// The missing flag comes from the attachment's locked output, not from the node search: when no
// node is found, the vehicle is still asked, with part -1. Without a body the door reads as
// present and fully shut.
float DoorOpening(VehicleEntityBase* vehicle, int32_t doorId, uint8_t* missing) {
    *missing = 0;
    VehicleBody* body = BodyOf(vehicle);
    if (!body) return 0.0f;
    VehicleNodeDescription d{};
    const int32_t part = body->FindNodeByType(1, doorId, &d, 0) >= 0 ? d.part : -1;
    uint8_t locked = 0;
    const float opening = vehicle->GetAttachmentOpening(part, doorId, &locked);
    *missing = locked;
    return opening;
}

void DoorCommand(VehicleEntityBase* vehicle, int32_t part, float a, float b, float c, float d) {
    if (!vehicle) return;
    // Request and event live on this stack frame, so the pointers hold only during HandleEvent.
    AttachmentAnimationRequest request{part, a, b, c, d, 0, Mat44::Identity(), Mat44::Identity()};
    VehicleEvent event{kEventStartAnimation, &request, 0};
    vehicle->HandleEvent(&event);
}

void FlagCommand(VehicleEntityBase* vehicle, int32_t kind) {
    if (!vehicle) return;
    VehicleEvent event{kind, nullptr, 0};
    vehicle->HandleEvent(&event);
}

void DoorSoundA(VehicleEntityBase* vehicle) { GetVehicleUsePorts()->DoorSoundA(vehicle); }
void DoorSoundB(VehicleEntityBase* vehicle) { GetVehicleUsePorts()->DoorSoundB(vehicle); }

bool IsDoorless(int32_t modelCode) { return modelCode == 43 || modelCode == 54 || modelCode == 79; }

// Unlike the entry actions, this walk is requested with the ground check on.
void WalkOff(Character* character) {
    character->SetAnimCondition(Character::kStanding);
    ActionRequest walk;
    walk.action = kWalkAction;
    walk.groundCheck = 1;
    character->RequestAction(walk);
}

}  // namespace vehicleuse

// ---- Entering ----

namespace {

// Added to a seat point in vehicle space to find where the character stands. For type 1 a seat at
// x = 0.4 gives a left stand point at x = 1.25.
struct DoorOffsets {
    Vec4 left, right;
};
// By vehicle type 0-9.
constexpr DoorOffsets kDoorOffsets[10] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0.85f, 0.6f, -0.8f, 0}, {-0.96f, 0.6f, -0.8f, 0}},
    {{0.85f, 0.5f, -0.657f, 0}, {-0.96f, 0.5f, -0.71f, 0}},
    {{0.96f, 0, -0.5f, 0}, {-0.935f, 0.1f, -0.425f, 0}},
    {{1.27f, -0.4f, -0.4f, 0}, {-1.237f, -0.4f, -0.293f, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0.37f, 0.1f, 0.18f, 0}, {-0.6f, -0.15f, 0.18f, 0}},
    {{0.41f, 0.11f, 0.145f, 0}, {-0.6f, 0, 0.145f, 0}},
    {{0.41f, 0.11f, 0.18f, 0}, {-0.67f, -0.1f, 0.18f, 0}},
    {{0.41f, 0.11f, 0.18f, 0}, {0, 0, 0, 0}},
};
// Indexed by the vehicle type like the offsets above, so both tables need the same ten rows in the
// same order.
constexpr ObjectId kEntryActions[10] = {
    ObjectId::EnterSedanAction,   ObjectId::EnterSportsCarAction, ObjectId::EnterSedanAction,
    ObjectId::EnterFwdAction,     ObjectId::EnterTruckAction,     ObjectId::EnterBoatAction,
    ObjectId::MountBikeAction,    ObjectId::MountBikeAction,      ObjectId::MountBikeAction,
    ObjectId::MountBikeAction,
};
constexpr int32_t kBoat = 5;
// Distances are measured flat on the ground and the heading limit is in radians. The filter
// distance is the smaller of the two, so a character can arrive without having come within it.
constexpr float kArrivalDistance = 0.55f, kArrivalHeading = 0.03f, kFilterDistance = 0.5f;

bool IsBike(int32_t type) { return type >= 6 && type <= 8; }

// Headings 3.0 and -3.0 differ by 6.0, which wraps to about -0.28. Without this, two nearly equal
// directions on either side of half a turn would fail the arrival test.
float WrapPi(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

Vec4 Add3(const Vec4& a, const Vec4& b) { return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f); }

}  // namespace

EnterVehicleBehaviour::~EnterVehicleBehaviour() {
    // The action came from the object factory and is given back to the pool through its RootObject
    // base.
    if (action_) DestroyPooled(static_cast<RootObject*>(action_));
}

// Settles seat, seat point, stand point and action before any movement, then leaves the behaviour
// either waiting for the character to stand or walking.
void EnterVehicleBehaviour::Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl* occupant,
                                  int32_t seat) {
    seat_ = seat;
    arrived_ = holstering_ = walking_ = 0;
    class_ = vehicleuse::TypeOf(vehicle);
    // Keeps the type inside the ten rows of both tables.
    if (class_ < 0 || class_ > 9) class_ = 0;
    form_ = class_ == kBoat ? 2 : IsBike(class_) ? 1 : 0;
    const bool player = character->GetCategory() == Character::kPlayerCategory;

    Vec4 rear{0, 0, 0, 1};
    // A vehicle without that rear seat node sends the character to the front seat on the same
    // side: 2 becomes 0 and 3 becomes 1.
    if (seat_ == 2 && !vehicleuse::RearSeatNode(vehicle, 0, &rear)) seat_ = 0;
    if (seat_ == 3 && !vehicleuse::RearSeatNode(vehicle, 1, &rear)) seat_ = 1;
    switch (seat_) {
        case 0:
            seatPoint_ = vehicleuse::SeatNode(vehicle, 10);
            break;
        case 1:
            seatPoint_ = vehicleuse::SeatNode(vehicle, 11);
            break;
        case 2:
        case 3:
            seatPoint_ = rear;
            break;
        default:
            seatPoint_ = vehicleuse::SeatNode(vehicle, player ? 10 : 11);
            break;
    }
    // A player who enters at seat 1 still ends on node 10. The stand point below keeps node 11, so
    // he gets in on that side and slides across.
    if ((player && seat_ == 1) || IsBike(class_)) seatPoint_ = vehicleuse::SeatNode(vehicle, 10);
    doorSidePoint_ = seat_ == 1 && !IsBike(class_) ? vehicleuse::SeatNode(vehicle, 11) : seatPoint_;
    if (class_ != kBoat) character->SetAimObject(nullptr, 0);

    const bool right = seat_ == 1 || seat_ == 3;
    doorOffset_ = right ? kDoorOffsets[class_].right : kDoorOffsets[class_].left;
    action_ = static_cast<VehicleEntryAction*>(ObjectFactory::Create(kEntryActions[class_]));
    // A bike on the ground needs its own distance, picked by the seat and by the side it fell to:
    // seat 0 gets 1.628 when the side axis points down and 1.2 otherwise.
    if (IsBike(class_) && vehicleuse::DynamicsState(vehicle) == 2) {
        Mat44 m;
        vehicle->GetMatrix(&m);
        const bool negative = m.m[0][1] < 0.0f;
        const float x = seat_ == 1 ? (negative ? -0.668f : -1.2f) : (negative ? 1.628f : 1.2f);
        doorOffset_ = Vec4(x, 0.0f, 0.286f, 0.0f);
    }
    occupant_ = occupant;
    character_ = character;
    vehicle_ = vehicle;
    vehicle->GetPosition(&lastPosition_);
    // The walk has to wait until the character is upright, so Update makes up for the two steps
    // skipped by this return.
    if (character->GetAnimCondition() == Character::kCrouched) {
        character->SetCrouch(false);
        waitingToStand_ = 1;
        return;
    }
    if (player) GetVehicleUsePorts()->AssociatePersonality(character);
    walking_ = 1;
}

// Works the target out anew on each call, so the waypoint follows a vehicle that moves. The
// character's arrival depends on both place and heading.
void EnterVehicleBehaviour::Walk() {
    VehicleUsePorts* ports = GetVehicleUsePorts();
    Mat44 m;
    vehicle_->GetMatrix(&m);
    const float heading = vehicle_->GetHeading();
    Vec4 target;
    // Nobody walks to a boat: the character is put on its node and counts as arrived in the same
    // call.
    if (class_ == kBoat) {
        const bool player = character_->GetCategory() == Character::kPlayerCategory;
        Mat44 put = m;
        put.SetRow(3, Mat44::TransformPoint(m, vehicleuse::SeatNode(vehicle_, player ? 10 : 11)));
        character_->SetTransformOverride(put);
        target = put.Row(3);
    } else {
        target = Mat44::TransformPoint(m, Add3(doorOffset_, doorSidePoint_));
        // A lying bike's matrix is tipped over, so the offset would point up or down. Its forward
        // axis is flattened and turned a quarter instead: forward (0, 0, 1) gives the side (1, 0),
        // and seat 1 takes the opposite one.
        if (IsBike(class_) && vehicleuse::DynamicsState(vehicle_) == 2) {
            Vec4 p;
            vehicle_->GetPosition(&p);
            const Vec4 f = m.Row(2);
            const float fl = SqrtF(f.x * f.x + f.z * f.z);
            float px = fl > 0.0f ? f.z / fl : 0.0f, pz = fl > 0.0f ? -f.x / fl : 0.0f;
            if (seat_ == 1) px = -px, pz = -pz;
            // Only the length of the offset is used: x = 1.2 and z = 0.286 put the stand point
            // about 1.23 from the bike's position.
            const float along = SqrtF(doorOffset_.x * doorOffset_.x + doorOffset_.z * doorOffset_.z);
            target = Vec4(p.x + px * along, p.y, p.z + pz * along, 1.0f);
        }
        // Only the behaviour manager's walk brings the character to the door; one that nobody
        // walks stays where it is until the owner aborts the entry.
        ports->SetWaypoint(character_, Vec4(target.x, target.y, target.z, heading));
    }
    Vec4 c;
    character_->GetPosition(&c);
    const float dx = c.x - target.x, dz = c.z - target.z;
    const float d = SqrtF(dx * dx + dz * dz);
    const float dh = WrapPi(character_->GetHeading() - heading);
    character_->SetFilterOverride(uint8_t(d <= kFilterDistance || class_ == kBoat));
    const bool placedNow = class_ == kBoat;
    // Offsets of 0.3 and 0.4 make a distance of 0.5, which is near enough, but a heading 0.05 off
    // would still keep the character walking. Height is not compared.
    if (placedNow || (d <= kArrivalDistance && FabsF(dh) <= kArrivalHeading)) {
        if (character_->GetCategory() != Character::kPlayerCategory)
            ports->StopBehaviours(character_);
        else
            ports->RemoveCharacter(character_);
        walking_ = 0;
        arrived_ = 1;
        character_->SetFilterOverride(0);
    }
}

void EnterVehicleBehaviour::StartAction() {
    // The stand point is passed in vehicle space; the action places it in the world itself.
    if (action_)
        action_->Begin(character_, vehicle_, occupant_, seatPoint_, Add3(doorOffset_, doorSidePoint_), seat_);
}

// The flags are tested in the order of the stages, and each stage returns, so the next one begins
// on a later call. The action itself is updated only when none of them is set.
void EnterVehicleBehaviour::Update() {
    if (waitingToStand_) {
        if (character_->IsCrouching()) return;
        if (character_->GetCategory() == Character::kPlayerCategory)
            GetVehicleUsePorts()->AssociatePersonality(character_);
        walking_ = 1;
        waitingToStand_ = 0;
        return;
    }
    if (walking_) {
        Walk();
        return;
    }
    if (arrived_) {
        // A weapon change has to finish first. While a weapon is still active it is holstered and
        // arrived_ stays set, so the next call checks again and the action starts with empty
        // hands.
        if (character_->IsSwitchingWeapon()) return;
        Weapon* weapon = nullptr;
        character_->GetActiveWeapon(&weapon);
        if (weapon) {
            character_->HolsterWeapon();
            holstering_ = 1;
            return;
        }
        StartAction();
        holstering_ = arrived_ = 0;
        return;
    }
    Vec4 p;
    vehicle_->GetPosition(&p);
    // The character is carried by as much as the vehicle has moved: from x = 10.0 to 10.2 means
    // 0.2. A bike in state 3 carries nobody.
    Vec4 moved(p.x - lastPosition_.x, p.y - lastPosition_.y, p.z - lastPosition_.z, 0.0f);
    if (IsBike(class_) && vehicleuse::DynamicsState(vehicle_) == 3) moved = Vec4(0, 0, 0, 0);
    character_->RideWithVehicle(moved);
    lastPosition_ = p;
    if (action_) action_->Update();
}

bool EnterVehicleBehaviour::IsSeated() {
    // The action exists from Begin on, so the stage flags are needed to tell that it has really
    // been started.
    return !waitingToStand_ && !walking_ && !arrived_ && action_ && action_->IsSeated();
}

bool EnterVehicleBehaviour::IsDriverSeat() { return action_ && action_->IsDriverSeat(); }

// ---- Exiting ----

ExitVehicleBehaviour::~ExitVehicleBehaviour() {
    if (action_) DestroyPooled(static_cast<RootObject*>(action_));
}

void ExitVehicleBehaviour::Begin(ControlStateMachineImpl* machine, VehicleEntityBase* vehicle, int32_t kind,
                                 int32_t side) {
    character_ = machine->GetCharacterObject();
    vehicle_ = vehicle;
    leftSeat_ = 0;
    // The immediate kind needs no action: the character is released and the behaviour is done
    // before the first Update.
    if (kind == ControlStateMachineImpl::kImmediateExit) {
        if (character_) {
            character_->SetDriveMode(0);
            character_->Detach();
        }
        done_ = 1;
        return;
    }
    // A throw is also finished at once, but it reports the seat as left and sends a command to
    // door part 31.
    if (kind == 4) {
        done_ = leftSeat_ = 1;
        if (character_) {
            character_->Detach();
            character_->ThrownFromVehicle(vehicle);
            character_->SetDriveMode(0);
        }
        vehicleuse::DoorCommand(vehicle, 31, 0.0f, 0.21f, 0.0f, 0.9f);
        return;
    }
    class_ = vehicleuse::TypeOf(vehicle);
    action_ = static_cast<ExitVehicleAction*>(ObjectFactory::Create(ObjectId::ExitVehicleAction));
    if (action_) action_->Begin(machine, vehicle, kind, side);
    // Taken at the start so that the first Update carries the character only by the movement since
    // then.
    if (vehicle) vehicle->GetPosition(&lastPosition_);
    done_ = 0;
    kind_ = kind;
}

void ExitVehicleBehaviour::Update() {
    if (done_ || !action_ || !character_) return;
    // Read again on each call because the action may change its kind while it runs; the ending
    // below follows the latest one.
    kind_ = action_->GetKind();
    // leftSeat_ still holds the answer from the previous call here, so this begins one call after
    // the action reports the seat left.
    if (leftSeat_ && (kind_ == 5 || kind_ == 6))
        if (DynamicsModelBase* d = vehicleuse::Dynamics(vehicle_)) d->CrashFullLock();
    Vec4 p{0, 0, 0, 1};
    if (vehicle_) vehicle_->GetPosition(&p);
    character_->RideWithVehicle(Vec4(p.x - lastPosition_.x, p.y - lastPosition_.y, p.z - lastPosition_.z, 0.0f));
    lastPosition_ = p;
    action_->Update();
    done_ = uint8_t(action_->IsDone());
    leftSeat_ = uint8_t(action_->HasLeftSeat());
    if (!done_) return;
    // Read before the mode is cleared, since kind 5 ends differently for a boat.
    const int32_t d = character_->GetDriveMode();
    character_->ForceGroundCheck();
    character_->SetDriveMode(0);
    // After a boat, kind 5 only sets a hit cooldown; from other vehicles the character is detached
    // and bails out. Kind 6 detaches him, marks him dead and throws him from the bike. Other kinds
    // need nothing further.
    if (kind_ == 5) {
        if (d == Character::kBoatDrive) {
            character_->SetHitCooldown(5);
        } else {
            character_->Detach();
            character_->BailOut();
        }
    } else if (kind_ == 6) {
        character_->Detach();
        character_->SetAnimCondition(Character::kDead);
        character_->ThrownFromBike(vehicle_);
    }
}

// The caller's value is returned when no action was made, as after an immediate exit.
int32_t ExitVehicleBehaviour::GetSide(int32_t fallback) { return action_ ? action_->GetSide() : fallback; }

// Without an action there is nothing to wait for, so the exit counts as started.
bool ExitVehicleBehaviour::HasStarted() { return action_ ? action_->HasStarted() : true; }

// ---- Boarding a boat ----

BoardBoatBehaviour::~BoardBoatBehaviour() {
    if (action_) DestroyPooled(static_cast<RootObject*>(action_));
}

void BoardBoatBehaviour::Begin(Character* character, VehicleEntityBase* boat) {
    done_ = 0;
    action_ = static_cast<BoardBoatAction*>(ObjectFactory::Create(ObjectId::BoardBoatAction));
    if (action_) action_->Begin(character, boat);
}

void BoardBoatBehaviour::Update() {
    if (!action_) return;
    action_->Update();
    // done_ is only ever set here, so it stays set once the action has finished.
    if (action_->IsDone()) done_ = 1;
}

// Ends the behaviour even when there is no action to tell. The action is kept until the
// destructor.
void BoardBoatBehaviour::Abandon() {
    if (action_) action_->Abandon();
    done_ = 1;
}
