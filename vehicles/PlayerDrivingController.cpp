/*
 * Turns a player's input channels into drive controls for one vehicle and, on boats, also runs the
 * occupant's aim and weapon. The controller obtains the channel map, creates the behaviour and
 * passes each update on to it; the behaviour then either asks for an exit or sends the controls,
 * and on a boat goes on to the weapon mode. Channel maps, weapon controls and weapon occupants
 * come from the installed services. A separate function works out where someone leaving a seat is
 * put.
 */
#include "vehicles/PlayerDrivingController.h"

#include <cmath>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "dynamics/VehicleBody.h"
#include "input/ActionTarget.h"
#include "input/ControlSchemes.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "platform/Debug.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleServices.h"
#include "world/VehicleConfigBank.h"

VELKOR_REGISTER_OBJECT(VehicleControlBehaviour, CreateOnHeap<VehicleControlBehaviour>);
VELKOR_REGISTER_OBJECT(PlayerDrivingController, CreateOnHeap<PlayerDrivingController>);

namespace {

constexpr int kSteer = 30;
constexpr int kBikeControl = 31;  // also the aim pitch in the weapon mode
constexpr int kFire = 32;
constexpr int kAccelerate = 34;
// Action 35 ("brake" in the action table) fills control 2, which the car and bike dynamics read
// as their launch input (full drive, wheels spinning, fading out from 30 mph); the brake proper
// is the negative throttle of action 37.
constexpr int kLaunch = 35;
constexpr int kHandbrakeFlag = 36;
constexpr int kReverse = 37;
constexpr int kLeave = 38;
constexpr int kHorn = 39;
constexpr int kSwitchWeapon = 48;
constexpr int kRaiseEvent = 48;
constexpr int kFireEvent = 49;
constexpr int32_t kMotorbikeDynamics = 277;
constexpr int32_t kPlayerDrivingControllerBoatDynamics = 278;
constexpr uint32_t kWeaponAnimationFlags = 30;
constexpr float kPitchStep = 0.02f;
constexpr float kPitchFloor = -0.3f;

DrivingServices g_defaultServices;
// Never null, because Install puts the default back when given null; callers use Current() without
// a test.
DrivingServices* g_services = &g_defaultServices;

InputRecorder* Recorder() { return ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder); }

VehicleBody* BodyOf(VehicleEntityBase* vehicle) {
    VehicleBody* body = nullptr;
    if (vehicle) vehicle->GetBody(&body);
    return body;
}

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---- Services ----

ActionTarget* DrivingServices::CreateChannelMap(int player, ObjectId scheme) {
    InputRecorder* recorder = Recorder();
    return recorder ? recorder->CreateChannelMap(player, scheme) : nullptr;
}

void DrivingServices::ReleaseChannelMap(ActionTarget* map) {
    InputRecorder* recorder = Recorder();
    // Maps handed out here are the recorder's channel maps.
    if (recorder && map) recorder->ReleaseChannelMap(static_cast<InputChannelMap*>(map));
}

bool DrivingServices::IsLookInverted() { return ::IsLookInverted(); }

DrivingServices* DrivingServices::Current() { return g_services; }

void DrivingServices::Install(DrivingServices* services) { g_services = services ? services : &g_defaultServices; }

// ---- Behaviour ----

VehicleControlBehaviour::~VehicleControlBehaviour() {
    // Only boats enter the weapon mode, so other vehicles have nothing to give back. The occupant
    // gets its saved animation flags again and loses its aim pointers, which point into this
    // object and would dangle after it.
    if (!boat_) return;
    DrivingServices* services = DrivingServices::Current();
    if (weaponControl_) services->DestroyWeaponControl(weaponControl_);
    weaponControl_ = nullptr;
    if (footMap_) services->ReleaseChannelMap(footMap_);
    if (aimMap_) services->ReleaseChannelMap(aimMap_);
    footMap_ = aimMap_ = nullptr;
    if (occupant_) {
        occupant_->SetAnimationFlags(savedFlags_);
        occupant_->SetExternalAim(nullptr, nullptr);
    }
}

void VehicleControlBehaviour::Attach(VehicleEntityBase* vehicle, VehicleExitHandler* exitHandler, ActionTarget* map) {
    vehicle_ = vehicle;
    exitHandler_ = exitHandler;
    map_ = map;
    exitEnabled_ = exitHandler ? 1 : 0;
    VehicleBody* body = BodyOf(vehicle);
    const int32_t type = body ? body->DynamicsType() : 0;
    motorbike_ = type == kMotorbikeDynamics ? 1 : 0;
    boat_ = type == kPlayerDrivingControllerBoatDynamics ? 1 : 0;
    idleCounter_ = 0;
    // Starts from the present state of the action, so a button already held when attaching does
    // not count as a fresh press and cause an exit.
    previous38_ = map && map->IsActive(kLeave) ? 1 : 0;
    footMap_ = aimMap_ = nullptr;
    weaponControl_ = nullptr;
    occupant_ = nullptr;
}

bool VehicleControlBehaviour::OccupantDead() {
    void* controller = nullptr;
    vehicle_->GetController(&controller);
    if (!controller) return false;
    VehicleCharacter* character = static_cast<VehicleOccupant*>(controller)->GetCharacter();
    return character && character->IsDead();
}

void VehicleControlBehaviour::Update() {
    if (!vehicle_ || !map_) return;
    const bool dead = OccupantDead();
    const bool a38 = map_->IsActive(kLeave);
    // An exit needs a fresh press, a handler and a living occupant. The tick that asks for it
    // sends no controls; while the button stays held, the following ticks send them again.
    if (exitEnabled_ && !previous38_ && a38 && !dead) {
        Vec4 v;
        vehicle_->GetVelocity(&v);
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        exitHandler_->RequestExit(speed > kExitSpeed ? 5 : 0, boat_ ? 4 : 0);
    } else {
        SendControls();
    }
    previous38_ = a38 ? 1 : 0;
    if (boat_) WeaponMode();
}

void VehicleControlBehaviour::SendControls() {
    DriveControls controls{};
    controls.flags = map_->IsActive(kHandbrakeFlag) ? 1 : 0;
    VehicleBody* body = BodyOf(vehicle_);
    const int32_t code = body ? body->ModelCode() : -1;
    // The handbrake flag suppresses control 2 except for codes 19 and 54; on 54, the lift truck,
    // that control toggles the lift.
    controls.values[2] = code == 19 || code == 54 || !controls.flags ? map_->GetValue(kLaunch) : 0.0f;
    float steering = map_->GetValue(kSteer);
    controls.values[4] = motorbike_ ? map_->GetValue(kBikeControl) : 0.0f;
    const float s = vehicle_->GetScalarState();
    // Steering is strengthened at low values of s: in full below 5, then fading out towards 10. At
    // 7.5, f is 0.5 and half of kSteerGain is added.
    if (s < 10.0f) {
        const float f = s < 5.0f ? 1.0f : (10.0f - s) * 0.2f;
        steering *= 1.0f + f * kSteerGain;
    }
    controls.values[1] = steering;
    // Reverse wins when both actions are held.
    controls.values[0] = Clamp1(map_->IsActive(kReverse) ? -map_->GetValue(kReverse) : map_->GetValue(kAccelerate));
    controls.values[3] = map_->IsActive(kHorn) ? 1.0f : 0.0f;
    vehicle_->SetDriveControls(controls);
}

bool VehicleControlBehaviour::StartWeaponMode() {
    void* controller = nullptr;
    vehicle_->GetController(&controller);
    DrivingServices* services = DrivingServices::Current();
    VehicleWeaponOccupant* occupant = controller ? services->WeaponOccupantOf(controller) : nullptr;
    // The mode waits for an occupant: without one there is nobody to aim or fire.
    if (!occupant) return false;
    const int player = map_->GetPlayer();
    footMap_ = services->CreateChannelMap(player, ObjectId::FootControlScheme);
    aimMap_ = services->CreateChannelMap(player, ObjectId::BoatAimActionSet);
    weaponControl_ = services->CreateWeaponControl();
    occupant_ = occupant;
    if (weaponControl_) weaponControl_->SetCharacter(occupant);
    // The flags must be saved before they are overwritten, since the destructor restores them from
    // here.
    savedFlags_ = occupant->GetAnimationFlags();
    occupant->SetAnimationFlags(kWeaponAnimationFlags);
    occupant->ApplyAnimationFlags();
    weaponRaised_ = 0;
    released48_ = 1;
    released32_ = 1;
    aimPitch_ = 0.0f;
    aim_.valid = 0;
    second_.valid = 0;
    // The occupant receives the addresses of two members, so this object must stay in place until
    // the destructor takes them back.
    occupant->SetExternalAim(&aim_, &second_);
    return true;
}

void VehicleControlBehaviour::WeaponMode() {
    if (!occupant_ && !StartWeaponMode()) return;
    float source = aimMap_ ? aimMap_->GetValue(kBikeControl) : 0.0f;
    if (DrivingServices::Current()->IsLookInverted()) source = -source;
    // The second test sees the pitch already stepped, so a source less than one step above it
    // changes nothing: from 0 with source 0.01 it goes to 0.02 and back to 0.
    if (source > aimPitch_) aimPitch_ += kPitchStep;
    if (source < aimPitch_) aimPitch_ -= kPitchStep;
    if (aimPitch_ < kPitchFloor) aimPitch_ = kPitchFloor;

    Mat44 matrix;
    vehicle_->GetMatrix(&matrix);
    // The target lies 20 units ahead in the vehicle's own space and turns with it. At the pitch
    // floor of -0.3 its height there is 0.3.
    aim_.target = Mat44::TransformPoint(matrix, Vec4(0.0f, aimPitch_ + 0.6f, 20.0f, 1.0f));
    aim_.target.w = 1.0f;
    aim_.valid = 1;
    occupant_->UpdateAim();

    if (weaponControl_) {
        if (weaponRaised_ && !occupant_->HasCurrentWeapon() && !occupant_->IsWeaponBusy()) {
            weaponControl_->Command(kFireEvent, 0, 0.0f);
            weaponRaised_ = 0;
        }
        if (aimMap_ && aimMap_->IsActive(kFire)) {
            idleCounter_ = 0;
            VehicleBody* body = BodyOf(vehicle_);
            // released32_ is 1 on the first tick of a press and 0 while fire is held, which lets
            // the weapon control tell the two apart.
            weaponControl_->Command(kFireEvent, released32_, body ? body->BoundingRadius() : 0.0f);
            released32_ = 0;
        } else if (released48_ && footMap_ && footMap_->IsActive(kSwitchWeapon)) {
            weaponControl_->Command(kRaiseEvent, 0, 0.0f);
            released48_ = 0;
        }
        // Updated after the commands, for the next tick. A switch pressed while fire is held gives
        // no command and clears released48_, so it has to be pressed anew.
        released48_ = footMap_ && footMap_->IsActive(kSwitchWeapon) ? 0 : 1;
        released32_ = aimMap_ && aimMap_->IsActive(kFire) ? 0 : 1;
        weaponControl_->Tick();
        // weaponRaised_ keeps this to one raise until the branch above finds the weapon gone and
        // clears it.
        if (occupant_->HasCurrentWeapon() && occupant_->CurrentWeaponState() == 0 && !weaponRaised_) {
            weaponControl_->Command(kRaiseEvent, 0, 0.0f);
            occupant_->RaiseWeapon();
            weaponRaised_ = 1;
        }
    }

    // Counts ticks since the last shot. RunIdle runs once, on the tick after the limit is reached;
    // the counter then rests one above it until fire sets it back to 0.
    if (idleCounter_ < kIdleLimit) {
        ++idleCounter_;
        if (idleCounter_ == kIdleRaise) occupant_->SendAnimationEvent(139);
    } else if (idleCounter_ == kIdleLimit) {
        idleCounter_ = kIdleLimit + 1;
        occupant_->RunIdle();
    }
}

// ---- Controller ----

PlayerDrivingController::~PlayerDrivingController() {
    // The behaviour goes first, because it still holds a pointer to the map released below.
    DestroyPooled(behaviour_);
    behaviour_ = nullptr;
    if (map_) DrivingServices::Current()->ReleaseChannelMap(map_);
    map_ = nullptr;
}

bool PlayerDrivingController::Attach(VehicleEntityBase* vehicle, VehicleExitHandler* exitHandler, int player) {
    VehicleBody* body = BodyOf(vehicle);
    const bool motorbike = body && body->DynamicsType() == kMotorbikeDynamics;
    map_ = DrivingServices::Current()->CreateChannelMap(player, motorbike ? ObjectId::BikeControlScheme
                                                                          : ObjectId::CarControlScheme);
    if (!map_) {
        platform::DebugOutput("PlayerDrivingController: no channel map\n");
        return false;
    }
    behaviour_ = static_cast<VehicleControlBehaviour*>(ObjectFactory::Create(ObjectId::VehicleControlBehaviour));
    // The map already created is kept here and released by the destructor.
    if (!behaviour_) return false;
    behaviour_->Attach(vehicle, exitHandler, map_);
    return true;
}

void PlayerDrivingController::Update() {
    if (behaviour_) behaviour_->Update();
}

// ---- Seat exits ----

bool SeatExitPoint(VehicleEntityBase* vehicle, int32_t side, Vec4* point, float* extra, bool bailOut) {
    *extra = 0.0f;
    VehicleBody* body = BodyOf(vehicle);
    if (!body) return false;
    VehicleModelTable* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    // Without a table the type is 0, which takes the default offset below.
    const int32_t type = table ? table->TypeOf(body->ModelCode()) : 0;
    Vec4 o;
    if (bailOut) {
        o = type >= 6 && type <= 8 ? Vec4(1.5f, 0.55f, -1.0f, 0.0f) : Vec4(2.5f, 0.55f, -1.0f, 0.0f);
        *extra = 1.5f;
    } else {
        switch (type) {
            case 3: o = Vec4(1.2f, 0.0f, -0.4f, 0.0f); break;
            case 4: o = Vec4(1.3f, -0.5f, -0.4f, 0.0f); break;
            // Type 5 has no ordinary exit point, and point is left unwritten; a bail-out does not
            // come this way and gets the 2.5 offset.
            case 5: return false;
            case 6: case 7: case 8: o = Vec4(0.65f, 0.05f, 0.1f, 0.0f); break;
            default: o = Vec4(1.2f, 0.55f, -0.64f, 0.0f); break;
        }
    }
    // Offsets are written for one side and mirrored for side 1: 1.2 becomes -1.2. They are added
    // to the node in vehicle space before the matrix takes the sum to the world.
    if (side == 1) o.x = -o.x;
    Vec4 node(0.0f, 0.0f, 0.0f, 1.0f);
    body->NodePosition(&node, 3, side == 1 ? 11 : 10);
    Mat44 matrix;
    vehicle->GetMatrix(&matrix);
    *point = Mat44::TransformPoint(matrix, Vec4(node.x + o.x, node.y + o.y, node.z + o.z, 1.0f));
    return true;
}
