/*
 * Gets a character out of a vehicle by finding a free way, then playing a list of animations along
 * a computed path, and walks one aboard a boat. ExitVehicleAction::Update repeats FirstPart until
 * a path is ready or the exit ends otherwise, then SecondPart works through the zero-terminated
 * list. FirstPart depends on order: the list sets the door and clearance that the space check and
 * path use. Where no way is free, the character is put out on the spot, dies with the wreck or
 * stays seated. Begin must run before Update in both actions.
 */
#include "characters/ExitVehicleAction.h"

#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/ControlStateMachine.h"
#include "characters/VehicleEntryActions.h"
#include "characters/VehicleUse.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/DynamicsWater.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "script/CarTransporter.h"
#include "session/ImpactResolver.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(ExitVehicleAction, CreateOnHeap<ExitVehicleAction>);
VELKOR_REGISTER_OBJECT(BoardBoatAction, CreateOnHeap<BoardBoatAction>);

namespace {

constexpr uint16_t kGroundMask = 383;
constexpr float kGroundReach = 100.0f;
// The most the ground under a bail-out's exit point may lie below it for him to be put there.
constexpr float kBailGroundDrop = 3.0f;

PhysBody* ExitVehicleActionBodyOf(VehicleEntityBase* vehicle) {
    DynamicsModel* model = nullptr;
    if (vehicle) vehicle->GetDynamics(&model);
    return model ? model->GetPhysBody() : nullptr;
}

// dy is 1 for up and -1 for down. The distance is written even when nothing is hit, so it is a hit
// distance only if the answer is true; without a physics world it stays untouched.
bool CastRay(const Vec4& from, float dy, float length, PhysBody* ignored, float* distance) {
    if (!g_phys.world) return false;
    PhysRay ray{};
    ray.ignored = ignored;
    ray.origin = Vec4(from.x, from.y, from.z, 1.0f);
    ray.direction = Vec4(0.0f, dy, 0.0f, 0.0f);
    ray.length = length;
    ray.mask = kGroundMask;
    PhysRayHit hit{};
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    *distance = hit.distance;
    return hit.result == 2;
}

// The tested element is the cosine of the tilt, so below 0.5 means more than 60 degrees: a car on
// its side (0) counts as well as one on its roof (-1).
bool UpsideDown(VehicleEntityBase* vehicle) {
    Mat44 m;
    vehicle->GetMatrix(&m);
    return m.m[1][1] < 0.5f;
}

// Judged by the vehicle's own position, so a half-sunk car whose origin is above the surface does
// not count.
bool UnderWater(VehicleEntityBase* vehicle) {
    Vec4 p;
    vehicle->GetPosition(&p);
    return DynamicsWaterContains(p.x, p.z) && p.y < DynamicsWaterHeight();
}

bool ProbeFree(Character* character, const Vec4& at, float radius, PhysBody* ignored, CapsuleProbe* probe) {
    probe->Init();
    probe->position = Vec4(at.x, at.y, at.z, 1.0f);
    // A radius of 0 keeps the one Init set, so Init has to come first. The probe stays filled in
    // for callers that read more than the hit.
    if (radius > 0.0f) probe->radius = radius;
    probe->ignored = ignored;
    character->ProbeCapsule(probe);
    return probe->hit == 0;
}

}  // namespace

// From a height of 12 with a hit 4.5 below, the ground is 7.5. With nothing in 100 units the
// answer is false and the height is left as it was.
bool ProbeGround(const Vec4& point, float* height, PhysBody* ignored) {
    float distance = 0.0f;
    if (!CastRay(point, -1.0f, kGroundReach, ignored, &distance)) return false;
    *height = point.y - distance;
    return true;
}

// Decides whether the character can leave on this side. A tipped vehicle is judged by one standing
// spot beside the start, except for kind 5; otherwise the seat's exit point, the swing of a shut
// door and people nearby each may refuse. Nothing is moved, so both sides can be tried in turn.
bool CheckExitSpace(Character* character, VehicleEntityBase* vehicle, int32_t side, const Vec4& start, int32_t kind,
                    bool doorOpen, int32_t doorPart) {
    PhysBody* body = ExitVehicleActionBodyOf(vehicle);
    Mat44 m;
    vehicle->GetMatrix(&m);
    CapsuleProbe probe;
    if (m.m[1][1] < 0.5f && kind != 5) {
        float ground = 0.0f;
        if (!ProbeGround(start, &ground, body)) return false;
        // The vehicle's frame levelled to the world vertical.
        Vec4 f = m.Row(2);
        // With the nose pointing almost straight up or down, its flat part is too short to give a
        // direction, so the up axis is used instead.
        if (FabsF(f.y) > 0.9f) f = m.Row(1);
        const float fl = SqrtF(f.x * f.x + f.z * f.z);
        const float fx = fl > 0.0f ? f.x / fl : 0.0f, fz = fl > 0.0f ? f.z / fl : 1.0f;
        // With the flattened forward axis at (0, 1), the spot is 1.238 towards -x and 0.786
        // towards +z from the start, and 1.1 above the ground.
        const Vec4 point(start.x - 1.238f * fz + 0.786f * fx, ground + 1.1f, start.z + 1.238f * fx + 0.786f * fz, 1.0f);
        return ProbeFree(character, point, 0.0f, body, &probe);
    }
    Vec4 exit{0, 0, 0, 1};
    float radius = 0.0f;
    const bool found = SeatExitPoint(vehicle, side, &exit, &radius, kind == 5);
    if (found) {
        // Kind 5 probes with the seat's radius and ignores the vehicle's body; the other kinds
        // keep the default radius and count the vehicle as an obstacle.
        ProbeFree(character, exit, kind == 5 ? radius : 0.0f, kind == 5 ? body : nullptr, &probe);
        // Kinds 0 and 5 are refused by a blocked probe. For the rest the probe's result is not
        // held against them; the door and people tests still apply.
        if (kind == 0 && (probe.hit != 0 || probe.second == 0)) return false;
        if (kind == 5 && probe.hit != 0) return false;
        // The door check answers true when the swung door would hit something.
        if (!doorOpen &&
            (vehicle->TestAttachmentClearance(doorPart, 1.0f) || vehicle->TestAttachmentClearance(doorPart, 0.5f)))
            return false;
    }
    // Kind 1 goes ahead even with someone standing at the exit point. Without a seat radius, 0.4
    // is used.
    if (kind != 1 && vehicleuse::IsPersonNearPoint(exit, radius > 0.0f ? radius : 0.4f, character)) return false;
    return true;
}

// ---- The exit action ----

void ExitVehicleAction::Begin(ControlStateMachineImpl* machine, VehicleEntityBase* vehicle, int32_t kind,
                              int32_t side) {
    machine_ = machine;
    vehicle_ = vehicle;
    kind_ = kind;
    side_ = startingSide_ = side;
    character_ = machine->GetCharacterObject();
    // Everything a previous run left is cleared. Update tells its two parts apart by pathReady_,
    // and a stale done_ would stop it at once.
    playing_ = done_ = leftSeat_ = started_ = pathReady_ = noDoor_ = doorOpen_ = 0;
    list_[0] = 0;
    clearance_ = 0.0f;
    doorPart_ = 31;
    position_ = 0;
    pathCount_ = 0;
}

// Settles the door, the clearance and the animations for a car. The side chooses the door first,
// then drive modes 10, 14 and 15 override it. switched means the driver slides over to the other
// side before getting out.
void ExitVehicleAction::BuildCarList(bool switched) {
    doorPart_ = side_ == 1 ? 32 : 31;
    const int32_t drive = character_->GetDriveMode();
    if (drive == 10) doorPart_ = 32;
    if (drive == 14) doorPart_ = 54;
    if (drive == 15) doorPart_ = 55;
    uint8_t missing = 0;
    doorOpening_ = vehicleuse::DoorOpening(vehicle_, doorPart_, &missing);
    noDoor_ = missing;
    const bool upside = UpsideDown(vehicle_);
    // An opening above 0.3 counts as open, so 0.2 is still treated as shut. A tipped car is
    // treated as open too, so no shut door is swung.
    doorOpen_ = uint8_t((!noDoor_ && doorOpening_ > 0.3f) || upside);
    if (vehicleuse::IsDoorless(vehicleuse::ModelCode(vehicle_))) noDoor_ = doorOpen_ = 1;
    clearance_ = 0.2f;
    const Vec4 left = vehicleuse::SeatNode(vehicle_, 10), right = vehicleuse::SeatNode(vehicle_, 11);
    const bool differ = left.x != right.x || left.y != right.y || left.z != right.z;
    // The first match wins: under water beats tipped over, which beats the exit kind. Move 84, the
    // slide, is put in front only after a switch and only if the two seat nodes lie apart. An
    // empty list ends the exit on SecondPart's first call.
    if (UnderWater(vehicle_))
        SetActionList(list_, {100, 101});
    else if (upside)
        SetActionList(list_, {97, 98, 99});
    else if (kind_ == 1)
        character_->IsDead() ? SetActionList(list_, {70}) : SetActionList(list_, {70, 71, 72, 73});
    else if (kind_ == 5)
        SetActionList(list_, {89});
    else if (kind_ != 0)
        list_[0] = 0;
    else if (side_ == 0)
        noDoor_ ? SetActionList(list_, {67, 158}) : SetActionList(list_, {67, 68, 69});
    else if (noDoor_)
        switched && differ ? SetActionList(list_, {84, 85, 88}) : SetActionList(list_, {85, 88});
    else
        switched && differ ? SetActionList(list_, {84, 85, 86, 87}) : SetActionList(list_, {85, 86, 87});
}

void ExitVehicleAction::BuildBikeList() {
    // A bike has no door, and doorOpen_ set to 1 makes CheckExitSpace skip the door clearance
    // test.
    noDoor_ = doorOpen_ = 1;
    clearance_ = 0.0f;
    character_->StopAction(146);
    character_->StopAction(147);
    character_->SetAnimCondition(Character::kStanding);
    Weapon* weapon = nullptr;
    character_->GetActiveWeapon(&weapon);
    if (weapon) character_->HolsterWeapon();
    const int32_t drive = character_->GetDriveMode();
    // These two modes play nothing: SecondPart finds the empty list and finishes.
    if (drive == 8 || drive == 17) {
        list_[0] = 0;
        return;
    }
    switch (kind_) {
        case 0:
            side_ == 0 ? SetActionList(list_, {106, 107}) : SetActionList(list_, {108, 109});
            break;
        case 1:
            SetActionList(list_, {106, 107});
            break;
        case 4:
            list_[0] = 0;
            break;
        case 5:
            SetActionList(list_, {89});
            break;
        case 6:
            SetActionList(list_, {122});
            break;
        default:
            break;
    }
}

void ExitVehicleAction::BuildList(bool switched) {
    const int32_t drive = character_->GetDriveMode();
    if ((drive >= 5 && drive <= 8) || drive == 17)
        BuildBikeList();
    else
        BuildCarList(switched);
}

// A negative clearance keeps the one the list builder chose. The path is built only once the space
// is free, and pathReady_ then sends Update to SecondPart.
bool ExitVehicleAction::TrySide(float clearance) {
    Vec4 start;
    character_->GetPosition(&start);
    if (!CheckExitSpace(character_, vehicle_, side_, start, kind_, doorOpen_ != 0, doorPart_)) return false;
    if (clearance >= 0.0f) clearance_ = clearance;
    BuildExitPath(false, 0.0f);
    pathReady_ = 1;
    return true;
}

// Normally settles the exit in a single call. Above the speed limit it returns with nothing
// started, and the next Update tries again, so the order waits for the vehicle to slow down.
void ExitVehicleAction::FirstPart() {
    if (character_->GetDriveMode() == Character::kBoatDrive) {
        if (kind_ == 5) kind_ = 0;
    } else {
        const float s = vehicle_->GetScalarState();
        // A wreck still moving too fast turns the exit into a bail-out, kind 5, which passes the
        // speed test below instead of waiting.
        if (vehicle_->IsWrecked() && FabsF(s) > kVehicleExitSpeedLimit) kind_ = 5;
        if (FabsF(s) > kVehicleExitSpeedLimit && kind_ != 5 && kind_ != 6) return;
    }
    started_ = 1;
    character_->SetDrawOverride(1);
    BuildList(false);
    TrySide(-1.0f);
    // Side 0 is blocked, so side 1 is tried with a smaller clearance of 0.1. That needs an empty
    // listener list, since a passenger would be in the way. The list is rebuilt because door and
    // animations depend on the side.
    if (!pathReady_ && side_ == 0 && kind_ != 5) {
        void* occupants[6];
        if (vehicle_->GetListeners(occupants, 6) == 0) {
            side_ = 1;
            doorPart_ = 32;
            BuildList(true);
            TrySide(0.1f);
        }
    }
    // A car transporter at work decides about a car on its truck: out behind the truck, or not
    // out at all.
    CarTransporter* transporter = ServiceTable::Get<CarTransporter>(ServiceId::CarTransporter);
    if (transporter && transporter->IsActive()) {
        const int32_t answer = transporter->CheckVehicle(vehicle_);
        // Answer 1 finishes the exit first and places the character afterwards, so the placement
        // comes after the detaching and walking off. Answer 2 discards even a free path, which
        // leads to the cancel below.
        if (answer == 1) {
            character_->SetVehicle(nullptr);
            character_->SetDrawOverride(0);
            FinishOnFoot();
            transporter->PlaceBehindTruck(character_);
            return;
        }
        if (answer == 2) {
            pathReady_ = 0;
        } else if (!pathReady_ && kind_ != 5) {
            PutOutOnSpot();
            return;
        }
    } else if (!pathReady_) {
        Mat44 m;
        vehicle_->GetMatrix(&m);
        // An upright bail-out with no free way is cancelled, moving or not. In the other cases a
        // stopped vehicle does not keep the character: it is put out on the spot, or dies with the
        // wreck if standing there is blocked.
        const bool uprightBailOut = kind_ == 5 && m.m[1][1] >= 0.5f;
        if (!uprightBailOut && vehicle_->IsStopped()) {
            if (!SettleOnGround()) {
                PutOutOnSpot();
                return;
            }
            DieWithWreck();
        }
    }
    if (!pathReady_) {
        // leftSeat_ is still 0 here, which is what allows the exit state to go back to driving.
        machine_->GetOccupantControl()->CancelExit();
        return;
    }
    leftSeat_ = 1;
    character_->Detach();
    character_->SetVehicle(nullptr);
}

void ExitVehicleAction::PutOutOnSpot() {
    // Model code 54 lowers the character half a unit along its own up axis: upright at height 10
    // it is put at 9.5.
    if (vehicleuse::ModelCode(vehicle_) == 54) {
        Mat44 t;
        character_->GetTransform(&t);
        const Vec4 up = t.Row(1);
        const Vec4 p = t.Row(3);
        Mat44 put = Mat44::Identity();
        put.SetRow(3, Vec4(p.x - up.x * 0.5f, p.y - up.y * 0.5f, p.z - up.z * 0.5f, 1.0f));
        character_->SetTransformOverride(put);
    }
    character_->SetVehicle(nullptr);
    character_->SetDrawOverride(0);
    FinishOnFoot();
}

void ExitVehicleAction::FinishOnFoot() {
    // Both flags are set together, so Update stops and the exit state reports leaving the seat and
    // being back on foot in the same tick.
    leftSeat_ = done_ = 1;
    character_->Detach();
    vehicleuse::WalkOff(character_);
}

// True means that standing here is blocked. The ray up finds the cover overhead and the ray down
// starts from there: from height 5 with cover 2 above, a hit 3.5 below that puts the ground at
// 3.5, and the standing root height is added to it.
bool ExitVehicleAction::SettleOnGround() {
    PhysBody* body = ExitVehicleActionBodyOf(vehicle_);
    Vec4 p;
    character_->GetPosition(&p);
    float up = 0.0f;
    CastRay(p, 1.0f, 10.0f, body, &up);
    const Vec4 top(p.x, p.y + up, p.z, 1.0f);
    float down = 0.0f;
    CastRay(top, -1.0f, 10.0f, body, &down);
    // The shell the character sits in would always be in the way: only the world around the
    // wreck can keep it in.
    CapsuleProbe probe;
    probe.Init();
    probe.position = Vec4(p.x, top.y - down + character_->GetStandingRootHeight(), p.z, 1.0f);
    probe.ignored = body;
    character_->ProbeCapsule(&probe);
    return probe.hit != 0;
}

void ExitVehicleAction::DieWithWreck() {
    GameplayOptions* options = nullptr;
    if (auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer)) options = replay->GetOptions();
    const bool invincible = options && options->IsCheatOn(GameplayOptions::kInvincibilityCheat);
    // The cheat is off during the blast and the damage, and is switched back only if it was on, so
    // the option ends as it began.
    if (invincible) options->cheats[GameplayOptions::kInvincibilityCheat].on = 0;
    vehicle_->SetAppearanceValue1(1.0f);
    Vec4 at;
    vehicle_->GetPosition(&at);
    if (auto* impacts = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver)) {
        BlastRecord blast;
        blast.position = at;
        blast.strength = 1.0f;
        blast.radius = 10.0f;
        blast.kind = 8;
        blast.variant = 2;
        impacts->Explode(blast);
    }
    character_->ApplyDamage(100.0f, at, nullptr, 1);
    if (invincible) options->cheats[GameplayOptions::kInvincibilityCheat].on = 1;
}

// Turns the list into world points: the start, then one after each move, summing the moves' travel
// in the vehicle's heading frame. Travels of -0.5 and -0.4 sideways put the points at 0, -0.5 and
// -0.9. The end is then pushed outward and set on the ground. The underwater list gets no path.
void ExitVehicleAction::BuildExitPath(bool useGround, float ground) {
    pathCount_ = 0;
    if (list_[0] == 100) return;
    Vec4 p;
    character_->GetPosition(&p);
    if (useGround) p.y = ground;
    const Mat44 r = HeadingAt(vehicle_->GetHeading(), p);
    path_[0] = Vec4(p.x, p.y, p.z, 0.0f);
    const int32_t n = ActionListLength(list_);
    Vec4 sums[ExitVehicleAction::kMaxPoints] = {};
    Vec4 sum{0, 0, 0, 0};
    for (int32_t i = 0; i < n && i + 1 < kMaxPoints; ++i) {
        Vec4 d{0, 0, 0, 0};
        // The slide's length depends on the car, so it is taken from the distance between the two
        // seat nodes instead of the animation's travel.
        if (list_[i] == 84) {
            d.SubXyz(vehicleuse::SeatNode(vehicle_, 11), vehicleuse::SeatNode(vehicle_, 10));
        } else {
            Vec4 a{0, 0, 0, 0}, b{0, 0, 0, 0};
            character_->GetActionRootTravel(list_[i], &a, &b);
            d.SubXyz(b, a);
        }
        sum.AddXyzInPlace(d);
        sums[i + 1] = sum;
        const Vec4 q = Mat44::TransformPoint(r, sum);
        path_[i + 1] = Vec4(q.x, q.y, q.z, 0.0f);
    }
    pathCount_ = n + 1 < kMaxPoints ? n + 1 : kMaxPoints;
    Vec4 last = path_[pathCount_ - 1];
    const Vec4 sideways = r.Row(0);
    // The clearance takes the sign of the sideways travel, so it leads away from the car: at -0.9
    // with 0.2 the end moves to -1.1.
    const float c = sum.x > 0.0f ? clearance_ : -clearance_;
    last = Vec4(last.x + sideways.x * c, last.y, last.z + sideways.z * c, 0.0f);
    float height = 0.0f;
    // No ground within reach keeps the point's own height.
    if (ProbeGround(last, &height, ExitVehicleActionBodyOf(vehicle_))) last.y = height + character_->GetStandingRootHeight();
    BendPath(path_, pathCount_, last);
    // Heights are counted back from the corrected end. If the end is at 1.0 and the remaining
    // moves drop 0.3, the point is at 1.3. The later moves keep their own rise and fall, and the
    // difference in ground height falls into the first leg.
    for (int32_t i = pathCount_ - 2; i >= 1; --i) {
        const Vec4 rest(sum.x - sums[i].x, sum.y - sums[i].y, sum.z - sums[i].z, 0.0f);
        path_[i].y = path_[pathCount_ - 1].y - Mat44::TransformNormal(r, rest).y;
    }
}

void ExitVehicleAction::FollowExitPath() {
    Vec4 point;
    // Only the position is replaced, so the rotation the animation gives stays. Without a path
    // point the character is left where it is.
    if (!ScriptedPathPoint(character_, list_, path_, pathCount_, &point)) return;
    Mat44 m;
    character_->GetTransform(&m);
    m.SetRow(3, point);
    character_->SetTransformOverride(m);
}

// Runs once a tick and either starts the current move or waits for it to end. When a move ends and
// another follows, playing_ drops to 0 and the next one is requested on the following tick.
void ExitVehicleAction::SecondPart() {
    const int32_t animation = list_[position_];
    if (animation == 0) {
        done_ = 1;
        character_->SetDrawOverride(0);
        return;
    }
    if (!playing_) {
        ActionRequest request;
        request.action = animation;
        request.groundCheck = 0;
        character_->RequestAction(request);
        // The moves that begin at the door. A shut door is swung from 0 to 0.9; one already open
        // is held at its measured opening, so it does not jump.
        if (animation == 67 || animation == 85 || animation == 89 || animation == 100) {
            if (!doorOpen_ && !noDoor_) {
                vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.21f, 0.0f, 0.9f);
                vehicleuse::DoorSoundA(vehicle_);
            } else if (!noDoor_) {
                vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 1.21f, doorOpening_, doorOpening_);
            }
        }
        // Closing starts from where the door was left: its measured opening if it was open
        // already, otherwise the 0.9 it was swung to.
        if ((animation == 69 || animation == 87) && !noDoor_)
            vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.3f, doorOpen_ ? doorOpening_ : 0.9f, 0.0f);
        if (DynamicsModelBase* d = vehicleuse::Dynamics(vehicle_)) {
            // Parking starts with the first move of the 106 list but with the second of the 108
            // list.
            if (animation == 106) d->BeginPark(1);
            if (animation == 109) d->BeginPark(0);
        }
        playing_ = 1;
    } else if (!character_->IsActionRunning(0)) {
        if (animation == 69 || animation == 87) vehicleuse::DoorSoundB(vehicle_);
        ++position_;
        if (list_[position_] != 0) {
            playing_ = 0;
        } else {
            done_ = 1;
            character_->SetDrawOverride(0);
            // Must wait for the last move to end, since an override during the animation would cut
            // into the bail-out's own motion.
            if (kind_ == 5) ClearTheShell();
            if (kind_ == 5 && !noDoor_ && !doorOpen_)
                vehicleuse::DoorCommand(vehicle_, doorPart_, 0.0f, 0.3f, 0.9f, 0.0f);
        }
    }
    // The bail-out is moved by its animation, so it alone is not pinned to the path.
    if (kind_ != 5) FollowExitPath();
}

// The bail-out's move carries him clear of the car. An animation set without it (no travel)
// would leave him in the car's shell, to land on its roof and ride it until it stops: he is put
// at the bail-out's exit point, where the space was checked free, instead, when there is ground
// under it within kBailGroundDrop.
void ExitVehicleAction::ClearTheShell() {
    Vec4 a{0, 0, 0, 0}, b{0, 0, 0, 0};
    character_->GetActionRootTravel(89, &a, &b);
    Vec4 travel;
    travel.SubXyz(b, a);
    // Travel of more than half a unit means the animation did carry him out, and he stays where it
    // left him.
    if (travel.LengthXyz() > 0.5f) return;
    Vec4 exit{0, 0, 0, 1};
    float radius = 0.0f;
    if (!SeatExitPoint(vehicle_, side_, &exit, &radius, true)) return;
    // Only onto ground about the car's own: not off a causeway's edge into the sea below.
    float ground = 0.0f;
    // An exit point at height 4 over ground at 0.5 is 3.5 up, beyond the limit of 3, so he is not
    // moved.
    if (!ProbeGround(exit, &ground, ExitVehicleActionBodyOf(vehicle_)) || exit.y - ground > kBailGroundDrop) return;
    Mat44 m;
    character_->GetTransform(&m);
    m.SetRow(3, Vec4(exit.x, exit.y, exit.z, 1.0f));
    character_->SetTransformOverrideWithFlags(m, 1, 1);
}

void ExitVehicleAction::Update() {
    if (done_ || !character_ || !vehicle_) return;
    if (!pathReady_) {
        FirstPart();
        return;
    }
    SecondPart();
}

// ---- Boarding a boat ----

void BoardBoatAction::Begin(Character* character, VehicleEntityBase* boat) {
    // Only the walk is prepared here. The deck point, node 43, is preferred; without it the
    // character goes to node 42 and climbs aboard with animations.
    done_ = playing_ = walking_ = 0;
    position_ = 0;
    character_ = character;
    boat_ = boat;
    character->SetAnimCondition(Character::kBoardingBoat);
    character->SetCapsuleMode(0);
    Mat44 m;
    boat->GetMatrix(&m);
    Vec4 deck{0, 0, 0, 1}, water{0, 0, 0, 1};
    const bool hasDeck = vehicleuse::BoatNode(boat, 43, &deck);
    const bool hasWater = vehicleuse::BoatNode(boat, 42, &water);
    deck_ = hasDeck ? Mat44::TransformPoint(m, deck) : Vec4(0, 0, 0, 0);
    water_ = hasWater ? Mat44::TransformPoint(m, water) : Vec4(0, 0, 0, 0);
    const float deck2 = deck_.x * deck_.x + deck_.y * deck_.y + deck_.z * deck_.z;
    // A missing deck node was stored as zero above, so a length of nearly zero means there is
    // none.
    withAnimations_ = uint8_t(deck2 < 1e-10f);
    target_ = withAnimations_ ? water_ : deck_;
    if (character->GetCategory() == Character::kPlayerCategory) GetVehicleUsePorts()->AssociatePersonality(character);
    walking_ = 1;
    if (withAnimations_)
        SetActionList(list_, {126, 129, 130});
    else
        list_[0] = 0;
}

// Undoes the animation condition and capsule mode that Begin set, so every way out of boarding has
// to pass through here.
void BoardBoatAction::Finish() {
    character_->SetAnimCondition(Character::kStanding);
    character_->SetCapsuleMode(1);
    done_ = 1;
}

void BoardBoatAction::Abandon() {
    if (done_ || !character_) return;
    // On arrival the character was already taken from the behaviour manager, so it is removed here
    // only while still walking.
    if (walking_) GetVehicleUsePorts()->RemoveCharacter(character_);
    walking_ = playing_ = 0;
    Finish();
    // The boat may be about to go. Finish has set done_, so Update returns before it could use the
    // pointer.
    boat_ = nullptr;
}

void BoardBoatAction::Update() {
    if (done_) return;
    if (walking_) {
        const float heading = boat_->GetHeading();
        // Walked there by the behaviour manager only; nobody walking it, it waits where it is.
        GetVehicleUsePorts()->SetWaypoint(character_, Vec4(target_.x, target_.y, target_.z, heading));
        Vec4 c;
        character_->GetPosition(&c);
        const float dx = c.x - target_.x, dz = c.z - target_.z;
        // Measured flat, so a difference in height does not keep the character from arriving. Its
        // heading must match as well before the walk ends.
        const bool close = SqrtF(dx * dx + dz * dz) < 0.1f;
        if (close && FabsF(FabsF(heading) - FabsF(character_->GetHeading())) < 0.1f) {
            arrival_ = c;
            GetVehicleUsePorts()->RemoveCharacter(character_);
            walking_ = 0;
        }
        return;
    }
    // One step per tick: a finished move advances the position, and the next Update requests the
    // move found there. Boarding by the deck has an empty list and finishes on the first tick
    // after the walk.
    if (playing_) {
        if (character_->IsActionRunning(0)) return;
        ++position_;
        if (list_[position_] == 0)
            Finish();
        else
            playing_ = 0;
        return;
    }
    if (list_[position_] == 0) {
        Finish();
        return;
    }
    ActionRequest request;
    request.action = list_[position_];
    request.groundCheck = 0;
    character_->RequestAction(request);
    playing_ = 1;
}
