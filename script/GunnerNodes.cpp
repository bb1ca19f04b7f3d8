/*
 * Runs armed characters in vehicles through three script nodes: a crew of seated gunmen, a player
 * facing backwards and a passenger who shoots from the window. LoadProperties fills the settings
 * and opens the guard that Start and Stop test; Start then places and arms the characters, Update
 * does the work of each tick, and Stop winds the run down. Characters, weapons, actions, camera
 * and ammunition display are reached through VehicleNodePorts, while ordinary window shots go to
 * the ImpactResolver service. Both gunner nodes hold an input channel map from Start to Stop, and
 * their destructors release one that is still held.
 */
#include "script/GunnerNodes.h"

#include "core/ImplementationSwitch.h"
#include "dynamics/VehicleBody.h"
#include "input/ActionTarget.h"
#include "input/ControlSchemes.h"
#include "script/PropertyReader.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "core/WholeNumber.h"
#include "script/Wires.h"
#include "session/ImpactResolver.h"
#include "session/MissionRandom.h"

VELKOR_REGISTER_OBJECT(VehicleGunmenNode, CreateOnHeap<VehicleGunmenNode>);
VELKOR_REGISTER_OBJECT(WindowGunnerNode, CreateOnHeap<WindowGunnerNode>);
VELKOR_REGISTER_OBJECT(RearGunnerNode, CreateOnHeap<RearGunnerNode>);

// ---- vehicle gunmen ----

int32_t VehicleGunmenNode::WeaponKindOf(int32_t weapon) { return weapon >= 1 && weapon <= 9 ? weapon - 1 : 0; }

// Each result is a single separate bit, and type 2 needs no case because it shares the default.
uint32_t VehicleGunmenNode::TypeMaskOf(int32_t baddieType) {
    switch (baddieType) {
    case 3: return 0x800;
    case 4: return 0x400;
    case 5: return 0x2000;
    case 6: return 0x4000;
    default: return 0x1000;
    }
}

void VehicleGunmenNode::LoadProperties(PropertyReader& reader) {
    MissionEntityTemplate* vehicle = nullptr;
    // The chain stops at the first property that cannot be read, so wires, vehicle and positions
    // must all be present before vehicle_ is set below.
    const bool required = reader.GetWireCollection("pWireCollection", &wires_) && reader.GetActor("pVehicle", &vehicle) &&
                          reader.GetFlags("pPositions", &positions_);
    reader.GetFloat("pPelvisOffset", &pelvisOffset_);
    reader.GetFloat("pArmour", &armour_);
    int32_t weapon = 0, type = 0;
    if (reader.GetInt("pWeapon", &weapon)) weaponKind_ = WeaponKindOf(weapon);
    if (reader.GetInt("pBaddieType", &type)) typeMask_ = TypeMaskOf(type);
    // A null vehicle_ doubles as the not-loaded mark: Start and Stop return at once when they see
    // it.
    vehicle_ = required ? vehicle : nullptr;
}

VehicleGunmenNode::~VehicleGunmenNode() { ReleaseAll(); }

// Spawns and arms one gunman but leaves health_ alone, because the callers differ: Start records
// the fresh health, while CheckGunmen writes the remembered health back. Both the vehicle and its
// body are needed, as the seat's place is looked up in the body.
bool VehicleGunmenNode::Seat(int seat) {
    if (seat >= kSeats || !ActorEntity(vehicle_)) return false;
    VehicleEntityBase* vehicle = ActorVehicle(vehicle_);
    VehicleBody* body = nullptr;
    if (vehicle) vehicle->GetBody(&body);
    if (!vehicle || !body) return false;
    VehicleNodeDescription place{};
    body->FindNodeByType(3, 41, &place, seat);
    Vec4 offset = place.vector;
    // Only the height is shifted: with an offset of 0.6, a seat node at y 0.5 gives a spawn height
    // of 1.1.
    offset.y += pelvisOffset_;
    auto* random = ServiceTable::Get<MissionRandom>(ServiceId::MissionRandom);
    VehicleNodePorts* ports = GetVehicleNodePorts();
    // The slot is overwritten without releasing an earlier occupant, so it must be empty on entry;
    // ReleaseAll leaves it that way.
    gunmen_[seat] = ports->SpawnGunman(vehicle, offset, typeMask_, random ? random->NextWord() : 0u);
    if (!gunmen_[seat]) return false;
    ports->ArmGunman(gunmen_[seat], -vehicle->GetHeading(), weaponKind_, armour_);
    return true;
}

// Empties the slots but keeps health_, which is what lets CheckGunmen bring back the survivors
// after the vehicle was lost. The loop variable is a reference so that the member pointers
// themselves become null.
void VehicleGunmenNode::ReleaseAll() {
    for (Character*& gunman : gunmen_) {
        if (gunman) GetVehicleNodePorts()->ReleaseCharacter(gunman);
        gunman = nullptr;
    }
}

void VehicleGunmenNode::Start() {
    if (!vehicle_ || IsRunning()) return;
    for (int seat = 0; seat < kSeats; ++seat) {
        // Bit n of positions_ stands for seat n, so 0x5 fills seats 0 and 2.
        if (!(positions_ & (1u << seat))) continue;
        if (Seat(seat)) health_[seat] = GetVehicleNodePorts()->CharacterHealth(gunmen_[seat]);
    }
    ScriptNode::Start();
}

void VehicleGunmenNode::Stop() {
    if (!vehicle_ || !IsRunning()) return;
    ReleaseAll();
    ScriptNode::Stop();
}

// Works in two modes. On the first check after a loss it respawns the seats whose remembered
// health is above zero; otherwise it reads the health of the gunmen present and remembers it for a
// later loss.
bool VehicleGunmenNode::CheckGunmen() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    bool anyAlive = false;
    for (int seat = 0; seat < kSeats; ++seat) {
        if (vehicleLost_) {
            if (health_[seat] > 0.0f && Seat(seat)) {
                // A respawned gunman gets the health he had before the loss, so streaming the
                // vehicle out does not heal him.
                ports->SetCharacterHealth(gunmen_[seat], health_[seat]);
                anyAlive = true;
            }
            continue;
        }
        if (!gunmen_[seat]) continue;
        const float health = ports->CharacterHealth(gunmen_[seat]);
        if (health != 0.0f) {
            health_[seat] = health;
            anyAlive = true;
        } else {
            // Storing zero keeps this seat from being refilled after a later loss, since the
            // refill asks for health above zero.
            health_[seat] = 0.0f;
            ports->StandUpright(gunmen_[seat]);
        }
    }
    return !anyAlive;
}

int32_t VehicleGunmenNode::Update() {
    if (!ActorEntity(vehicle_)) return 1;
    if (!ActorVehicle(vehicle_)) {
        // The actor still has its entity but no vehicle behind it, so the gunmen are released now
        // and the flag makes the next successful update refill the seats.
        vehicleLost_ = true;
        ReleaseAll();
        return 1;
    }
    const bool noneAlive = CheckGunmen();
    // Cleared only after CheckGunmen, which reads the flag to choose between refilling and
    // polling.
    vehicleLost_ = false;
    if (noneAlive) FireOn(wires_);
    return 1;
}

// ---- rear gunner ----

bool RearGunnerNode::LimitToCone(Vec4* direction, const Vec4& turned, const Vec4& rear) {
    // With unit vectors this is the cosine of the angle between the two directions, so 1 is
    // straight back and 0 is sideways.
    const float c = Vec4::DotXyz(turned, rear);
    if (c < 0.0f) return false;
    Vec4 next = turned;
    if (c < kCone) {
        Vec4 pull;
        pull.SubXyz(rear, turned);
        // The fraction brings the dot product up to kCone: at c = 0.5 it is 0.25 / 0.5 = 0.5, and
        // 0.5 + 0.5 * 0.5 = 0.75. Normalising then lengthens the shortened vector, so the final
        // direction lies inside the cone, at about 0.87 here. The divisor stays above 0.25 because
        // c is below kCone.
        next.AddXyz(turned, pull.ScaleXyz((kCone - c) / (1.0f - c)));
    }
    direction->NormaliseXyz(next);
    return true;
}

RearGunnerNode::~RearGunnerNode() {
    if (input_) GetVehicleNodePorts()->ReleaseChannelMap(input_);
}

void RearGunnerNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pVehicle", &vehicle_);
    reader.GetActor("pPlayer", &player_);
    // Zero maps to -1 in WeaponKindOf, so a weapon setting left at zero means no weapon, while a
    // setting of 3 gives kind 2.
    int32_t w1 = 0, w2 = 0, type = 0;
    reader.GetInt("pWeapon1", &w1);
    reader.GetInt("pWeapon2", &w2);
    reader.GetInt("pVehicleType", &type);
    weapon1_ = WeaponKindOf(w1);
    weapon2_ = WeaponKindOf(w2);
    typeTwo_ = type == 2;
    cameraOffset_ = typeTwo_ ? Vec4(0, 0.3f, -0.65f, 1) : Vec4(0, 0.8f, -1.6f, 1);
    seatOffset_ = typeTwo_ ? Vec4(0, -0.1f, 0.1f, 1) : Vec4(0, 0.2f, -0.6f, 1);
    loaded_ = true;
}

// Turns the vehicle's local backward axis into world space. Without a moving object the identity
// matrix remains and the result is (0, 0, -1).
Vec4 RearGunnerNode::Rear() const {
    Mat44 matrix = Mat44::Identity();
    if (PositionedObject* moving = ActorMoving(vehicle_)) moving->GetMatrix(&matrix);
    Vec4 rear;
    rear.NormaliseXyz(Mat44::TransformNormal(matrix, Vec4(0, 0, -1, 0)));
    return rear;
}

void RearGunnerNode::Start() {
    if (!loaded_ || IsRunning()) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    VehicleNodePorts* ports = GetVehicleNodePorts();
    if (!input_) input_ = ports->CreateChannelMap(ObjectId::FootControlScheme);
    // Both directions begin at the current rear, so the camera does not sweep in from the look of
    // an earlier run.
    look_ = smoothed_ = Rear();
    character_ = ports->CharacterOf(player_);
    ports->AttachTo(character_, ActorMoving(vehicle_), seatOffset_);
    // Must be read before variant 9 is set, or Stop would restore 9 instead of the character's own
    // variant.
    savedVariant_ = ports->GetVariant(character_);
    ports->SetVariant(character_, 9);
    if (weapon1_ >= 0) ports->GiveWeapon(character_, weapon1_, 0, false);
    if (weapon2_ >= 0) ports->GiveWeapon(character_, weapon2_, 0, false);
}

int32_t RearGunnerNode::Update() {
    // The second channel of each pair counts for a twentieth of the first: a reading of 1 on
    // channel 44 turns by -0.007 radians per update, the same reading on 46 by -0.00035.
    const float yaw = input_ ? -(input_->GetValue(44) + 0.05f * input_->GetValue(46)) * kTurnRate : 0.0f;
    const float pitch = input_ ? -(input_->GetValue(45) + 0.05f * input_->GetValue(47)) * kTurnRate : 0.0f;
    // Yaw about the vertical, then pitch towards up.
    const float cy = CosApprox(yaw), sy = SinApprox(yaw);
    Vec4 turned(look_.x * cy + look_.z * sy, look_.y, look_.z * cy - look_.x * sy, 0.0f);
    // Pitch is simply added to the height, a small-angle shortcut; LimitToCone normalises the
    // result when it accepts it.
    turned.y += pitch;
    // The return value can be ignored because a refused turn leaves look_ as it was.
    LimitToCone(&look_, turned, Rear());
    Vec4 step;
    step.SubXyz(look_, smoothed_);
    // Closes a twentieth of the gap per update, so a gap of 1 shrinks to 0.95 and then 0.9025. The
    // limit applies to look_, and the camera trails behind it.
    smoothed_.AddXyz(smoothed_, step.ScaleXyz(0.05f));
    Mat44 matrix = Mat44::Identity();
    if (PositionedObject* moving = ActorMoving(vehicle_)) moving->GetMatrix(&matrix);
    const Vec4 eye = Mat44::TransformPoint(matrix, cameraOffset_);
    Vec4 target;
    target.AddXyz(eye, smoothed_.ScaleXyz(3.0f));
    GetVehicleNodePorts()->PlaceGunnerCamera(&eye, target);
    return 1;
}

void RearGunnerNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    ScriptNode::Stop();
    VehicleNodePorts* ports = GetVehicleNodePorts();
    ports->PlaceGunnerCamera(nullptr, Vec4(0, 0, 0, 1));
    if (input_) ports->ReleaseChannelMap(input_);
    // Nulling the pointer keeps the destructor from releasing the map twice and makes the next
    // Start create a new one.
    input_ = nullptr;
    if (weapon1_ >= 0) ports->RemoveWeapon(character_, weapon1_);
    if (weapon2_ >= 0) ports->RemoveWeapon(character_, weapon2_);
    ports->SetVariant(character_, savedVariant_);
}

// ---- window gunner ----

WindowGunnerNode::Weapon WindowGunnerNode::WeaponOf(int32_t setting) {
    // The values are kind, clip size, rounds per minute and range. Setting 6 and unknown settings
    // take the default row, which equals the initial weapon_.
    switch (setting) {
    case 1: return {0, 17, 60, 60.0f};
    case 2: return {1, 10, 60, 70.0f};
    case 3: return {2, 10, 60, 50.0f};
    case 4: return {3, 30, 800, 90.0f};
    case 5: return {4, 8, 60, 20.0f};
    case 7: return {6, 32, 1100, 30.0f};
    case 8: return {7, 30, 600, 130.0f};
    case 9: return {8, 1, 30, 1234.5f};
    default: return {5, 32, 600, 80.0f};
    }
}

// In the draw list from construction; vehicle action 39 is off while the node exists.
WindowGunnerNode::WindowGunnerNode() : ScriptNode(2u) { SetVehicleAction39Enabled(false); }

WindowGunnerNode::~WindowGunnerNode() {
    SetVehicleAction39Enabled(true);
    if (input_) GetVehicleNodePorts()->ReleaseChannelMap(input_);
}

void WindowGunnerNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pPlayer", &player_);
    reader.GetActor("pPassenger", &passenger_);
    int32_t setting = 6;
    reader.GetInt("pWeapon", &setting);
    weapon_ = WeaponOf(setting);
    int32_t bullets = -1;
    reader.GetInt("pNumBullets", &bullets);
    if (bullets >= 0) {
        clips_ = bullets / weapon_.clip;
        rounds_ = bullets % weapon_.clip;
    } else {
        // A negative clip count means unlimited: the reload lowers only positive counts, so -1
        // stays -1 and never blocks a reload.
        clips_ = -1;
        rounds_ = weapon_.clip;
    }
    reader.GetBool("pAlwaysOverlay", &alwaysOverlay_);
    loaded_ = true;
}

void WindowGunnerNode::Start() {
    if (!loaded_ || IsRunning()) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    VehicleNodePorts* ports = GetVehicleNodePorts();
    if (!input_) input_ = ports->CreateChannelMap(ObjectId::ScriptAimActionSet);
    cooldown_ = 0;
    reloadStage_ = 0;
    // Shooting waits for this countdown, so the opening action gets 80 updates before the first
    // shot.
    actionTimer_ = 80;
    aimHeight_ = 0.0f;
    idle_ = 0;
    character_ = ports->CharacterOf(passenger_);
    savedVariant_ = ports->GetVariant(character_);
    // Given with one clip, the kind is usable, so selecting it once is enough.
    ports->GiveWeapon(character_, weapon_.kind, 1, true);
    ports->StartAction(character_, 159);
    // Variant 16 goes on after the action has been started. Later actions in Update first put the
    // saved variant back, start the action and then set 16 again.
    ports->SetVariant(character_, 16);
}

void WindowGunnerNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    VehicleNodePorts* ports = GetVehicleNodePorts();
    if (input_) ports->ReleaseChannelMap(input_);
    input_ = nullptr;
    if (!alwaysOverlay_) ports->SetAmmoDisplay(false, weapon_.kind, rounds_, DisplayTotal());
    ports->SetVariant(character_, savedVariant_);
    ports->StartAction(character_, 160);
    ports->StartAction(character_, 138);
    ScriptNode::Stop();
}

// Fires one shot in one of two ways: a proximity charge close to the line of aim is triggered
// directly, and only without such a charge does the shot go to the resolver. At most the first
// five charges are considered.
void WindowGunnerNode::Shoot(const Vec4& origin, const Vec4& direction) {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    // The charge nearest in direction, within range.
    int32_t chosen = -1;
    // A cosine of 0.999 admits charges within about 2.6 degrees of the aim; raising it with each
    // better match leaves the best-aligned one.
    float best = 0.999f;
    const int32_t charges = ports->CountProximityCharges();
    for (int32_t n = 0; n < charges && n < 5; ++n) {
        Vec4 to;
        to.SubXyz(ports->ProximityChargePosition(n), origin);
        const float distance = to.LengthXyz();
        // Rejecting a zero distance also protects the division below.
        if (!(distance < weapon_.range) || distance <= 0.0f) continue;
        const float along = Vec4::DotXyz(to.ScaleXyz(1.0f / distance), direction);
        if (along > best) {
            best = along;
            chosen = n;
        }
    }
    if (chosen >= 0) {
        ports->TriggerProximityCharge(chosen);
    } else if (auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver)) {
        ShotRecord shot;
        shot.origin = origin;
        shot.direction = direction;
        shot.weaponKind = uint32_t(weapon_.kind);
        resolver->Fire(shot);
    }
    ++shots_;
}

int32_t WindowGunnerNode::Update() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    const bool fire = input_ && input_->IsActive(kFireAction);
    const float axis = input_ ? input_->GetValue(kAimChannel) : 0.0f;
    const float aimTarget = -axis;
    // The aim height moves at most 0.02 per update and stops on the target instead of
    // overshooting, so going from 0 to 1 takes about 50 updates.
    if (aimHeight_ < aimTarget) aimHeight_ = aimHeight_ + 0.02f > aimTarget ? aimTarget : aimHeight_ + 0.02f;
    else if (aimHeight_ > aimTarget) aimHeight_ = aimHeight_ - 0.02f < aimTarget ? aimTarget : aimHeight_ - 0.02f;
    if (cooldown_ > 0) --cooldown_;
    if (fire) {
        shotDrawn_ = true;
        // Idle passes kIdleLeanIn only after the long pause below, so this undoes that pause; the
        // new 80-update countdown delays the shot itself.
        if (actionTimer_ == 0 && idle_ > kIdleLeanIn) {
            idle_ = 0;
            actionTimer_ = 80;
            ports->SetVariant(character_, savedVariant_);
            ports->StartAction(character_, 159);
            ports->SetVariant(character_, 16);
        }
    } else if (idle_ < kIdleLeanIn) {
        ++idle_;
        shotDrawn_ = true;
        if (idle_ == 360) ports->StartAction(character_, 139);
        if (idle_ == kIdleLeanIn) {
            actionTimer_ = 80;
            ports->SetVariant(character_, savedVariant_);
            ports->StartAction(character_, 160);
            ports->SetVariant(character_, 16);
            // Stepping one past the limit ends the counting and satisfies the strict comparison in
            // the fire branch.
            idle_ = kIdleLeanIn + 1;
        }
    }
    Mat44 matrix = Mat44::Identity();
    if (PositionedObject* moving = ActorMoving(passenger_)) moving->GetMatrix(&matrix);
    shotOrigin_ = Mat44::TransformPoint(matrix, Vec4(0, 1, 2, 1));
    Vec4 aim;
    // Origin and aim point share the passenger's frame, at heights 1 and aimHeight_ + 0.6. The
    // shot is therefore level at an aim height of 0.4 and drops 0.4 over 18 units at 0.
    aim.SubXyz(Mat44::TransformPoint(matrix, Vec4(0, aimHeight_ + 0.6f, 20, 1)), shotOrigin_);
    shotDirection_.NormaliseXyz(aim);
    if (actionTimer_ > 0) {
        if (--actionTimer_ == 0) {
            // The reload runs on this one timer: stage 2 lasts 80 updates, stage 1 lasts 120 and
            // then fills the clip, and another 80 pass before firing. With no clips left, stage 1
            // stays and the empty rounds_ blocks shooting.
            if (reloadStage_ == 2) {
                reloadStage_ = 1;
                actionTimer_ = 120;
                ports->SetVariant(character_, savedVariant_);
                ports->PlayReloadSound(character_);
                ports->StartAction(character_, 138);
            } else if (reloadStage_ == 1 && clips_ != 0) {
                if (clips_ > 0) --clips_;
                rounds_ = weapon_.clip;
                reloadStage_ = 0;
                actionTimer_ = 80;
                ports->SetVariant(character_, savedVariant_);
                ports->StartAction(character_, 159);
                ports->SetVariant(character_, 16);
            }
        }
    }
    // Tested after both counters have been stepped, so a shot can leave in the same update in
    // which they reach zero.
    if (actionTimer_ == 0 && cooldown_ == 0 && fire && rounds_ > 0) {
        idle_ = 0;
        ports->SetVariant(character_, savedVariant_);
        ports->StartAction(character_, 139);
        ports->SetVariant(character_, 16);
        Shoot(shotOrigin_, shotDirection_);
        cooldown_ = 0;
        // Converts rounds per minute to updates between shots, taking 120 updates as a second: a
        // rate of 600 gives 0.1 * 120 = 12.
        WholePart(60.0f / float(weapon_.rate) * 120.0f, &cooldown_);
        if (--rounds_ == 0) {
            reloadStage_ = 2;
            actionTimer_ = 80;
            ports->SetVariant(character_, savedVariant_);
            ports->StartAction(character_, 160);
            ports->SetVariant(character_, 16);
        }
    }
    return 1;
}

void WindowGunnerNode::Draw(RenderView* view) {
    if (ImplementationSwitch::Current(GetGlobalSwitchId()) != 0) return;
    VehicleNodePorts* ports = GetVehicleNodePorts();
    // With the permanent overlay the display is refreshed even while the node is not running,
    // which is why Stop leaves it on in that case.
    if (alwaysOverlay_ || IsRunning()) ports->SetAmmoDisplay(true, weapon_.kind, rounds_, DisplayTotal());
    if (IsRunning() && shotDrawn_) {
        // Update raises this flag while firing or before the long idle limit, and drawing consumes
        // it, so the arrow is not refreshed without a newer update.
        shotDrawn_ = false;
        ports->UpdateTargetArrow(view, shotOrigin_, shotDirection_);
    }
}
