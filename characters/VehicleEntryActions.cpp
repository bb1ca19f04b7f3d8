/*
 * Plays the getting-in of cars, bikes and boats as a zero-ended list of action ids, one at a time.
 * For cars, Begin chooses the list from the seat, door and occupant, then lays a path in the
 * vehicle's own space; bikes swap in their own list, and boats play a single action without a
 * path. Update requests an action, waits until it stops running, steps position_ and meanwhile
 * holds the character on the path. When the list runs out the character is attached at the seat
 * and seated_ ends further work. Begin has to run before Update, which relies on the pointers and
 * list it stores.
 */
#include "characters/VehicleEntryActions.h"

#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/VehicleUse.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// The arguments become driver_ and passenger_, the drive modes for the two kinds of seat. The
// driver value 1 also marks the sedan in DriveModeFor, so another car given 1 would take over the
// sedan's rear-seat modes.
RootObject* MakeCar(int32_t driver, int32_t passenger) { return new EnterCarAction(driver, passenger); }

}  // namespace

VELKOR_REGISTER_OBJECT(EnterSedanAction, [] { return MakeCar(1, 10); });
VELKOR_REGISTER_OBJECT(EnterTruckAction, [] { return MakeCar(3, 12); });
VELKOR_REGISTER_OBJECT(EnterSportsCarAction, [] { return MakeCar(2, 11); });
VELKOR_REGISTER_OBJECT(EnterFwdAction, [] { return MakeCar(4, 13); });
VELKOR_REGISTER_OBJECT(MountBikeAction, CreateOnHeap<MountBikeAction>);
VELKOR_REGISTER_OBJECT(EnterBoatAction, CreateOnHeap<EnterBoatAction>);

namespace {

// Indexed by seat 0 to 3; Begin falls back to the first entry for any other seat.
constexpr int32_t kDoorParts[4] = {31, 32, 54, 55};
constexpr float kDoorOpen = 0.3f;


// Uses heading and position only, so pitch and roll are dropped. BuildPath goes into this frame
// and FollowPath comes out of it, so both must use the same one or the path would shift.
Mat44 VehicleHeading(VehicleEntityBase* vehicle) {
    Vec4 p;
    vehicle->GetPosition(&p);
    return HeadingAt(vehicle->GetHeading(), p);
}

}  // namespace

// Points at x = 0, 1 and 4 with a target at x = 6 leave an error of 2: the middle point has a
// share of 1/4 and moves to 1.5, the last goes to 6. The count may not exceed kMaxPoints, the size
// of the local length array.
void BendPath(Vec4* points, int32_t count, const Vec4& target) {
    const int32_t n = count - 1;
    if (n < 1) return;
    float lengths[VehicleEntryAction::kMaxPoints] = {};
    for (int32_t i = 1; i <= n; ++i) {
        Vec4 d;
        d.SubXyz(points[i], points[i - 1]);
        lengths[i] = lengths[i - 1] + d.LengthXyz();
    }
    Vec4 e;
    e.SubXyz(target, points[n]);
    // The floor keeps the division below defined when no point is apart from the next; the shares
    // are then 0 and the inner points stay.
    const float total = MaxF(lengths[n], 0.00001f);
    for (int32_t i = 1; i < n; ++i) {
        const float share = lengths[i] / total;
        points[i] = Vec4(points[i].x + e.x * share, points[i].y + e.y * share, points[i].z + e.z * share, 0.0f);
    }
    // The end lands on the target even when the path has no length at all.
    points[n] = Vec4(target.x, target.y, target.z, 0.0f);
}

// ---- Common part ----

void VehicleEntryAction::Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl* occupant,
                               const Vec4& seatPoint, const Vec4& doorStandPoint, int32_t seat) {
    character_ = character;
    vehicle_ = vehicle;
    occupant_ = occupant;
    seatPoint_ = seatPoint;
    doorStandPoint_ = Vec4(doorStandPoint.x, doorStandPoint.y, doorStandPoint.z, 1.0f);
    seat_ = seat;
    seated_ = playing_ = position_ = 0;
    character->SetVehicle(vehicle);
    // The seat is checked before it indexes the table, so seat 7 or -1 gets part 31.
    doorPart_ = kDoorParts[seat >= 0 && seat < 4 ? seat : 0];
    uint8_t missing = 0;
    doorOpening_ = vehicleuse::DoorOpening(vehicle, doorPart_, &missing);
    // A door reported missing counts as open, which leaves the opening actions out of the lists
    // for an empty seat.
    doorOpen_ = uint8_t(missing || doorOpening_ > kDoorOpen);
    noDoor_ = 0;
    if (vehicleuse::IsDoorless(vehicleuse::ModelCode(vehicle))) noDoor_ = doorOpen_ = 1;
    // Remembered for the end of the entry: the closing sound is played only for a door that was
    // shut here.
    doorShutAtBegin_ = uint8_t(!doorOpen_);
    // Seat 1 is a passenger seat for others, but a player who gets in there counts as the driver
    // and may slide across to the other seat.
    passengerSeat_ = uint8_t((character->GetCategory() != Character::kPlayerCategory && seat == 1) || seat == 2 ||
                             seat == 3);
    const int32_t type = vehicleuse::TypeOf(vehicle);
    // Types 6 to 8 start from where the character is; the others are put on the stand point and
    // turned like the vehicle.
    if (type < 6 || type > 8) {
        Mat44 m;
        vehicle->GetMatrix(&m);
        m.SetRow(3, Mat44::TransformPoint(m, doorStandPoint_));
        character->SetTransformOverride(m);
    }
    // The list comes before ClassPart because the path is measured from it. The base version needs
    // seat_ and the door flags set above.
    BuildAnimationList(occupant);
    ClassPart();
}

void VehicleEntryAction::ClassPart() {
    character_->SetDriveMode(DriveModeFor(passengerSeat_ != 0, seat_));
    BuildPath();
}

// With the sedan's pair 1 and 10, a driver gets 1 and passengers in seats 1, 2 and 3 get 10, 14
// and 15. With the truck's 3 and 12, each passenger seat gets 12.
int32_t EnterCarAction::DriveModeFor(bool passenger, int32_t seat) {
    if (!passenger) return driver_;
    // The sedan's rear seats have their own modes.
    if (driver_ == 1 && seat == 2) return 14;
    if (driver_ == 1 && seat == 3) return 15;
    return passenger_;
}

// Sets hijack_ along with the list: 0 for nobody to remove, 2 for a living occupant, 3 for a dead
// one. Door events and occupant orders later depend on it.
void VehicleEntryAction::BuildAnimationList(OccupantControl* occupant) {
    bool dead = false;
    if (occupant) {
        Character* other = occupant->Machine()->GetCharacterObject();
        dead = other && other->IsDead();
    }
    hijack_ = 0;
    if (seat_ == 0 || seat_ == 2) {
        // An occupied seat gets the full list even when the door is already open. Its six ids fill
        // kMaxAnimations, leaving the seventh slot for the ending zero.
        if (occupant && !dead) {
            SetActionList(list_, {57, 58, 79, 59, 60, 61});
            hijack_ = 2;
        } else if (occupant) {
            SetActionList(list_, {57, 58, 80, 60, 61});
            hijack_ = 3;
        } else if (doorOpen_) {
            SetActionList(list_, {60, 61});
        } else {
            SetActionList(list_, {57, 58, 59, 60, 61});
        }
        return;
    }
    if (doorOpen_)
        SetActionList(list_, {64, 65});
    else
        SetActionList(list_, {62, 63, 64, 65});
    Vec4 left = vehicleuse::SeatNode(vehicle_, 10), right = vehicleuse::SeatNode(vehicle_, 11);
    // Equal nodes mean there is nothing to slide across, so action 66 is left out.
    const bool differ = left.x != right.x || left.y != right.y || left.z != right.z;
    if (differ && character_->GetCategory() == Character::kPlayerCategory) {
        // The longest list here has four ids, so 66 and the new zero still fit.
        const int32_t n = ActionListLength(list_);
        list_[n] = 66;
        list_[n + 1] = 0;
    }
    // For a passenger seat hijack_ stays 0, and action 65 then drops the occupant pointer without
    // ordering anyone out.
    if (occupant && !passengerSeat_) hijack_ = dead ? 3 : 2;
}

// Adds up the root travel of the listed actions, turns it by the character's heading into world
// points, bends the end onto the seat and converts the result to vehicle space. Stored that way,
// the path moves along with a vehicle that is still rolling. A list of n actions gives n + 1
// points, so leg i belongs to list entry i.
void VehicleEntryAction::BuildPath() {
    pathCount_ = 0;
    Vec4 start;
    character_->GetPosition(&start);
    const Mat44 r = HeadingAt(character_->GetHeading(), start);
    path_[0] = Vec4(start.x, start.y, start.z, 0.0f);
    Vec4 sum{0, 0, 0, 0};
    const int32_t n = ActionListLength(list_);
    for (int32_t i = 0; i < n; ++i) {
        Vec4 d{0, 0, 0, 0};
        // The slide takes its travel from the gap between the two seat nodes instead of from its
        // animation, so it fits the width of this vehicle.
        if (list_[i] == 66) {
            d.SubXyz(vehicleuse::SeatNode(vehicle_, 10), vehicleuse::SeatNode(vehicle_, 11));
        } else {
            Vec4 a{0, 0, 0, 0}, b{0, 0, 0, 0};
            character_->GetActionRootTravel(list_[i], &a, &b);
            d.SubXyz(b, a);
        }
        // The sum runs on over the legs: forward travels of 0.5 and 0.3 give points at 0.5 and 0.8
        // from the start.
        sum.AddXyzInPlace(d);
        const Vec4 p = Mat44::TransformPoint(r, sum);
        path_[i + 1] = Vec4(p.x, p.y, p.z, 0.0f);
    }
    pathCount_ = n + 1;
    const Mat44 v = VehicleHeading(vehicle_);
    BendPath(path_, pathCount_, Mat44::TransformPoint(v, seatPoint_));
    Mat44 inverse;
    inverse.RigidInverse(v);
    for (int32_t i = 0; i < pathCount_; ++i) {
        const Vec4 p = Mat44::TransformPoint(inverse, path_[i]);
        path_[i] = Vec4(p.x, p.y, p.z, 0.0f);
    }
}

// Rows are axes and row 3 is the position. A heading of a quarter turn gives s = 1 and c = 0, so
// row 2 becomes (1, 0, 0) and local z points along world x.
Mat44 HeadingAt(float heading, const Vec4& position) {
    Mat44 r = Mat44::Identity();
    const float s = SinApprox(heading), c = CosApprox(heading);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    r.SetRow(3, Vec4(position.x, position.y, position.z, 1.0f));
    return r;
}

// The array must have room for one entry more than the ids, for the zero that readers stop at.
void SetActionList(int32_t* list, std::initializer_list<int32_t> ids) {
    int32_t n = 0;
    for (int32_t id : ids) list[n++] = id;
    list[n] = 0;
}

int32_t ActionListLength(const int32_t* list) {
    int32_t n = 0;
    while (list[n] != 0) ++n;
    return n;
}

// If the action playing is second in the list, with phase 0.25 and a leg from z = 2 to z = 4, the
// point is at z = 2.5. On false the output is left untouched. The first match wins, so an id
// listed twice would stay on its first leg.
bool ScriptedPathPoint(Character* character, const int32_t* list, const Vec4* path, int32_t count, Vec4* point) {
    if (count < 2) return false;
    int32_t action = 0;
    float phase = 0.0f;
    bool backwards = false;
    character->GetScriptedActionState(&action, &phase, &backwards);
    int32_t i = -1;
    for (int32_t k = 0; list[k] != 0; ++k)
        if (list[k] == action) {
            i = k;
            break;
        }
    if (i < 0 || i + 1 >= count) return false;
    // An action played backwards is mirrored so that it still travels the leg from its start to
    // its end: phase 0.25 counts as 0.75.
    if (backwards) phase = 1.0f - phase;
    const Vec4& a = path[i];
    const Vec4& b = path[i + 1];
    *point = Vec4(a.x + (b.x - a.x) * phase, a.y + (b.y - a.y) * phase, a.z + (b.z - a.z) * phase, 1.0f);
    return true;
}

// Replaces only the position row and keeps the character's own rotation. While the running action
// is not in the list, no override is set.
void VehicleEntryAction::FollowPath() {
    Vec4 local;
    if (!ScriptedPathPoint(character_, list_, path_, pathCount_, &local)) return;
    Mat44 m;
    character_->GetTransform(&m);
    m.SetRow(3, Mat44::TransformPoint(VehicleHeading(vehicle_), local));
    character_->SetTransformOverride(m);
}

// Called once for an action, just before it is requested, so sounds and door commands are not
// repeated while it plays.
void VehicleEntryAction::DoorEvents(int32_t animation) {
    VehicleUsePorts* ports = GetVehicleUsePorts();
    if (noDoor_) return;
    switch (animation) {
        case 58:
            ports->DoorSoundA(vehicle_);
            vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.3f, 0.0f, 0.8f);
            break;
        case 61:
            vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.38f, 0.8f, 0.0f);
            break;
        case 63:
            ports->DoorSoundA(vehicle_);
            if (doorOpen_)
                vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 1.3f, doorOpening_, doorOpening_);
            else
                vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.3f, 0.0f, 0.8f);
            break;
        case 65:
            vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.4f, 0.8f, 0.0f);
            // Here a dead occupant leaves by the other side, so part 31, the door of seat 0, gets
            // commands as well as the character's own door.
            if (hijack_ == 3) {
                ports->DoorSoundA(vehicle_);
                vehicleuse::DoorCommand(vehicle_, 31, 0.0f, 0.3f, 0.0f, 0.8f);
                vehicleuse::DoorCommand(vehicle_, 31, 1.0f, 0.8f, 0.8f, 0.0f);
            }
            break;
        default:
            break;
    }
}

// Each action takes two phases: with playing_ clear it is started, with playing_ set it is waited
// for. The next one starts on the following call.
void VehicleEntryAction::SequencerStep() {
    const int32_t animation = CurrentAnimation();
    if (animation == 0) return;
    if (!playing_) {
        DoorEvents(animation);
        VehicleUsePorts* ports = GetVehicleUsePorts();
        if ((animation == 79 || animation == 80) && occupant_) {
            ports->OrderOccupantOut(occupant_, 1, 0);
            // Forgetting the occupant keeps later actions from ordering him out a second time.
            occupant_ = nullptr;
        }
        if (animation == 65 && occupant_) {
            if (hijack_ == 3)
                occupant_->RequestExit(1, 0);
            else if (hijack_ == 2)
                ports->OrderOccupantOut(occupant_, 0, 0);
            occupant_ = nullptr;
        }
        ActionRequest request;
        request.action = animation;
        request.groundCheck = 0;
        character_->RequestAction(request);
        // 113 and 115 come from the lying-bike lists of seat 0, 117 and 119 from those of the
        // other seat; the argument tells the sides apart.
        if (animation == 113 || animation == 115) vehicleuse::Dynamics(vehicle_)->KnockOver(1);
        if (animation == 117 || animation == 119) vehicleuse::Dynamics(vehicle_)->KnockOver(0);
        playing_ = 1;
        return;
    }
    if (character_->IsActionRunning(0)) return;
    if (doorShutAtBegin_ && !noDoor_ && (animation == 61 || animation == 65)) GetVehicleUsePorts()->DoorSoundB(vehicle_);
    ++position_;
    if (CurrentAnimation() != 0) {
        playing_ = 0;
        return;
    }
    character_->AttachToObject(vehicle_, seatPoint_);
    seated_ = 1;
}

void VehicleEntryAction::Update() {
    if (seated_) return;
    SequencerStep();
    // Skipped on the call that seats the character, since a path override would compete with the
    // fresh attachment.
    if (!seated_) FollowPath();
}

// ---- Bikes ----

int32_t MountBikeAction::DriveModeFor(bool, int32_t) {
    // Depends on the vehicle type alone, so class_ has to be set before this is called.
    switch (class_) {
        case 7:
            return 6;
        case 8:
            return 7;
        case 5:
            return 8;
        default:
            return 5;
    }
}

// The occupant is sent off at once, not during an action. The pointer may stay set because the
// bike lists hold none of the ids that order an occupant out. The list built by Begin is replaced
// here, before the path is measured from it.
void MountBikeAction::ClassPart() {
    if (occupant_) GetVehicleUsePorts()->OrderOccupantOut(occupant_, 1, seat_ == 0 ? 1 : 0);
    class_ = vehicleuse::TypeOf(vehicle_);
    BuildBikeList();
    character_->SetDriveMode(DriveModeFor(false, seat_));
    if (class_ != 5) BuildPath();
}

void MountBikeAction::BuildBikeList() {
    hijack_ = 0;
    const bool lying = vehicleuse::DynamicsState(vehicle_) == 2;
    Mat44 m;
    vehicle_->GetMatrix(&m);
    // Looks at the height of the vehicle's side axis. At 0.05 an upright bike gives seat 0 the
    // extra action 121 and the other seat none; at 0 the other seat gets 120 instead.
    const bool tilted = m.m[0][1] >= 0.00001f;
    const bool driver = seat_ == 0;
    if (lying) {
        if (driver)
            tilted ? SetActionList(list_, {112, 113, 102, 103, 76}) : SetActionList(list_, {114, 115, 102, 103, 76});
        else
            tilted ? SetActionList(list_, {118, 119, 110, 111, 125}) : SetActionList(list_, {116, 117, 110, 111, 125});
    } else if (driver) {
        tilted ? SetActionList(list_, {121, 102, 103, 76}) : SetActionList(list_, {102, 103, 76});
    } else {
        tilted ? SetActionList(list_, {110, 111, 125}) : SetActionList(list_, {120, 110, 111, 125});
    }
}

void MountBikeAction::Update() {
    if (seated_) return;
    const int32_t next = CurrentAnimation();
    // Must come before SequencerStep, which sets playing_; that way the bike gets its stand
    // command once, as the action starts.
    if (!playing_) {
        DynamicsModelBase* d = vehicleuse::Dynamics(vehicle_);
        if (d && next == 103) d->BeginStandUp(1);
        if (d && next == 111) d->BeginStandUp(0);
        if (d && next == 120) d->SwitchStandSide(0);
        if (d && next == 121) d->SwitchStandSide(1);
    }
    SequencerStep();
    if (!seated_ && class_ != 5) FollowPath();
}

// ---- Boats ----

void EnterBoatAction::Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl*,
                            const Vec4& seatPoint, const Vec4&, int32_t seat) {
    // Replaces the common Begin completely: the door, occupant, path and passengerSeat_ are left
    // alone, which is why Update and IsDriverSeat are overridden too.
    character_ = character;
    vehicle_ = vehicle;
    seatPoint_ = seatPoint;
    seat_ = seat;
    SetActionList(list_, {76});
    seated_ = playing_ = position_ = 0;
    character->SetDriveMode(17);
    // A player's mode 17 is at once replaced by 8.
    if (character->GetCategory() == Character::kPlayerCategory) character->SetDriveMode(8);
    character->SetAnimCondition(Character::kStanding);
}

void EnterBoatAction::Update() {
    if (seated_) return;
    if (!playing_) {
        ActionRequest request;
        request.action = CurrentAnimation();
        request.groundCheck = 0;
        character_->RequestAction(request);
        playing_ = 1;
        return;
    }
    if (character_->IsActionRunning(0)) return;
    ++position_;
    if (CurrentAnimation() != 0) {
        playing_ = 0;
        return;
    }
    seated_ = 1;
    character_->AttachToObject(vehicle_, seatPoint_);
}

// Decided by category because Begin does not work out passengerSeat_ for boats. Before Begin there
// is no character and the answer is false.
bool EnterBoatAction::IsDriverSeat() { return character_ && character_->GetCategory() == Character::kPlayerCategory; }
