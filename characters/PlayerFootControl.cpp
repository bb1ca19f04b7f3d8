/*
 * Turns one channel map of input values into the on-foot player's actions. The root control
 * creates the map and the foot controller, runs the foot controller first on each tick and then
 * handles the enter button itself, trying a ladder before a vehicle. The foot controller passes
 * buttons to the weapon control and raw axes to the stick controller, and sends mouse, jump and
 * crouch straight to the character. Presses are told from held buttons by flags carried between
 * ticks, so a release counts only if an Update sees it.
 */
#include "characters/PlayerFootControl.h"

#include "characters/Character.h"
#include "characters/CharacterTask.h"
#include "characters/CommandControllers.h"
#include "characters/ControlStateMachine.h"
#include "characters/StickController.h"
#include "characters/Weapon.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"
#include "cameras/PlayerControlHook.h"
#include "session/EntityListSet.h"
#include "session/WorldSession.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/AtrdProvider.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_OBJECT(PlayerFootController, CreateOnHeap<PlayerFootController>);
VELKOR_REGISTER_OBJECT(PlayerCharacterControl, CreateOnHeap<PlayerCharacterControlImpl>);

namespace {

constexpr int32_t kPlayerIndex = 0;
constexpr float kMouseTurn = -0.0025f, kMousePitch = 0.8f;
constexpr int32_t kLadderFoot = 9, kPlayerFootControlLadderTop = 8;
constexpr float kFootDrop = 0.42f, kPlayerFootControlTopDrop = 1.15f;
constexpr int32_t kTargetingOffMode = 22, kTargetingOffKind = 2;

// The player as the nearby-vehicle reaction asks: he never dodges.
class PlayerReaction : public ReactingCharacter {
public:
    explicit PlayerReaction(Character* c) : character(c) {}
    AiPositionedObject* GetPositioned() override { return character; }
    bool IsReactionBlocked() override { return false; }
    bool IsReactionLocked() override { return false; }
    bool WantsRearReaction() override { return false; }
    bool TryReaction(int32_t, float) override { return false; }
    Character* character;
};

// Enters the vehicle on the side it was found at, pulling out its driver. The player takes the
// driver's seat from either front door (from the right he slides over once the driver is out), so
// the driver is his to pull out on both sides; anyone else on the right is a passenger.
class EnterHandler : public VehicleReactionHandler {
public:
    EnterHandler(EntryControl* e, bool p) : entry(e), player(p) {}
    void OnVehicleNear(VehicleEntityBase* vehicle, VehicleHolder*, int32_t side) override {
        if (!vehicle || !entry) return;
        OccupantControl* occupant = nullptr;
        if (side == 0 || (side == 1 && player)) {
            // The occupant stays null when FromController yields no machine, and for a non-player
            // on the right; the request is still made with the side.
            void* controller = nullptr;
            vehicle->GetController(&controller);
            if (ControlStateMachineImpl* m = ControlStateMachineImpl::FromController(controller))
                occupant = m->GetOccupantControl();
        }
        entry->RequestEnter(vehicle, occupant, side);
    }
    EntryControl* entry;
    bool player;
};

}  // namespace

void RequestEnterNearestVehicle(Character* character, EntryControl* entry, int32_t playerFlag) {
    if (!character || !entry) return;
    // Both helpers live in this stack frame, so nothing may keep a pointer to them past the call.
    PlayerReaction reaction(character);
    EnterHandler handler(entry, playerFlag != 0);
    ReactToNearbyVehicle(&reaction, &handler, playerFlag != 0);
}

// ---- Foot controller ----

PlayerFootController::~PlayerFootController() {
    // The task was given weapons_ at Init, so it goes before the weapon control. The map and the
    // character are borrowed and are left alone.
    if (task_) DestroyPooled(static_cast<RootObject*>(task_));
    if (weapons_) DestroyPooled(static_cast<RootObject*>(weapons_));
    if (stick_) DestroyPooled(static_cast<RootObject*>(stick_));
}

void PlayerFootController::Init(Character* character, ActionTarget* map, int32_t) {
    map_ = map;
    character_ = character;
    stick_ = static_cast<StickController*>(ObjectFactory::Create(ObjectId::StickController));
    if (stick_) stick_->Init(character);
    // Created before the task, which takes its pointer. If a creation gives null, Update skips
    // that part.
    weapons_ = static_cast<CharacterWeaponControl*>(ObjectFactory::Create(ObjectId::CharacterWeaponControl));
    if (weapons_) weapons_->Init(character);
    task_ = static_cast<CharacterTask*>(ObjectFactory::Create(ObjectId::CharacterTask));
    if (task_) task_->Init(character, weapons_);
    // Starting as released means that a button already down at Init counts as a press on the first
    // Update, unlike enter in InitWith.
    nextReleased_ = drawReleased_ = firstShot_ = reloadReleased_ = 1;
    jumpHeld_ = 0;
}

void PlayerFootController::Update() {
    if (!map_ || !character_) return;
    ActionTarget& m = *map_;
    const float right = m.GetValue(kRight), forward = m.GetValue(kForward);
    const float turn = m.GetValue(kTurn), pitch = m.GetValue(kLook);
    // The mouse acts on the character directly, past the stick controller's smoothing and response
    // curve.
    character_->AddTurn(m.GetValue(kMouseX) * kMouseTurn);
    character_->AddPitch(m.GetValue(kMouseY) * kMousePitch);
    // An exact test against zero: the smallest deflection already counts as moving for the draw
    // command and the task.
    const uint8_t moving = uint8_t(right != 0.0f || forward != 0.0f);
    if (weapons_) {
        if (nextReleased_ && m.IsActive(kNextWeapon)) {
            weapons_->Command(CharacterWeaponControl::kNextWeapon, 0, 0.0f);
            // If fire is held through a weapon change, the next fire command carries 1 again, like
            // a fresh trigger pull, and 0 on the ticks after it.
            firstShot_ = 1;
            nextReleased_ = 0;
        }
        // Fire is sent on every tick while held, and shuts out draw and reload for that time.
        if (m.IsActive(kFire)) {
            weapons_->Command(CharacterWeaponControl::kFire, firstShot_, 0.0f);
            firstShot_ = 0;
        } else {
            if (drawReleased_ && m.IsActive(kDraw)) {
                weapons_->Command(CharacterWeaponControl::kDrawOrHolster, moving, 0.0f);
                drawReleased_ = 0;
            }
            if (reloadReleased_ && m.IsActive(kReload)) {
                weapons_->Command(CharacterWeaponControl::kReload, 0, 0.0f);
                reloadReleased_ = 0;
            }
            firstShot_ = 1;
        }
        // Refreshed even while fire is held: a draw pressed during fire and still down afterwards
        // finds its flag at 0, so it does nothing until it is released and pressed again.
        nextReleased_ = uint8_t(!m.IsActive(kNextWeapon));
        drawReleased_ = uint8_t(!m.IsActive(kDraw));
        reloadReleased_ = uint8_t(!m.IsActive(kReload));
        weapons_->TickControl();
    }
    if (task_) task_->Update(moving);
    if (stick_) stick_->Update(right, forward, turn, pitch);
    if (RunGameplayOptions().autoAim) {
        // In kTargetingOffMode, targeting pauses while the character of the session's player 0 has
        // kTargetingOffKind active. If the level, session, player, context or character is
        // missing, it keeps running.
        bool off = false;
        LevelSetupQueries* level = LevelSetupQueries::Live();
        if (level && level->GameMode() == kTargetingOffMode) {
            auto* session = ServiceTable::Get<WorldSession>(ServiceId::WorldSession);
            PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
            CameraControlContext* context = player ? player->GetControlContext() : nullptr;
            auto* c = context ? static_cast<Character*>(static_cast<ControlledCharacter*>(context->GetCharacter()))
                              : nullptr;
            off = c && c->GetActiveKind() == kTargetingOffKind;
        }
        if (!off) character_->UpdateTargets();
    }
    const bool jump = m.IsActive(kJump);
    if (jump && !jumpHeld_) {
        // Forward input at the moment of the press picks the running jump; holding the button
        // starts no second one.
        if (m.IsActive(kForward))
            character_->StartRunJump();
        else
            character_->StartSpotJump();
    }
    jumpHeld_ = uint8_t(jump);
    // Crouch follows the button's state rather than its press, so it is sent on every tick,
    // including the one that ends it.
    character_->SetCrouch(m.IsActive(kCrouch));
}

// ---- Root ----

PlayerCharacterControlImpl::~PlayerCharacterControlImpl() {
    // The foot controller holds a pointer to the map, so it is destroyed before the map is
    // released.
    if (foot_) DestroyPooled(static_cast<RootObject*>(foot_));
    if (map_) DrivingServices::Current()->ReleaseChannelMap(map_);
}

void PlayerCharacterControlImpl::Init(ControlledCharacter* character, ControlStateMachine* context) {
    // The game's controlled characters and machines are this layer's own.
    auto* machine = static_cast<ControlStateMachineImpl*>(context);
    // Without a machine the entry control is null: ladders still work, and the vehicle request
    // returns at once.
    InitWith(static_cast<Character*>(character), machine ? machine->GetEntryControl() : nullptr, kPlayerIndex);
}

void PlayerCharacterControlImpl::InitWith(Character* character, EntryControl* entry, int32_t player) {
    map_ = DrivingServices::Current()->CreateChannelMap(player, ObjectId::FootControlScheme);
    foot_ = static_cast<PlayerFootController*>(ObjectFactory::Create(ObjectId::PlayerFootController));
    if (foot_) foot_->Init(character, map_, 0);
    character_ = character;
    entry_ = entry;
    // Enter already down when control starts is taken as held, so it has to be released before it
    // can mount a ladder or ask for a vehicle.
    enterHeld_ = uint8_t(map_ && map_->IsActive(PlayerFootController::kEnter));
}

void PlayerCharacterControlImpl::Update() {
    if (!character_ || character_->IsDead()) return;
    if (foot_) foot_->Update();
    // In kFpsDriveMode the foot controller has still run, but enter is ignored and enterHeld_
    // keeps its last value.
    if (character_->GetDriveMode() == PlayerFootController::kFpsDriveMode || !map_) return;
    const bool e = map_->IsActive(PlayerFootController::kEnter);
    const bool c = map_->IsActive(PlayerFootController::kCrouch);
    if (e && !enterHeld_) {
        // With crouch held the press is not used up: enterHeld_ stays 0, so enter still down when
        // crouch is released acts as a new press.
        if (c) return;
        if (LadderProbe()) return;
        RequestEnterNearestVehicle(character_, entry_, 1);
    }
    enterHeld_ = uint8_t(e);
}

bool PlayerCharacterControlImpl::LadderProbe() {
    const bool swimming = character_->GetAnimCondition() == Character::kSwimming;
    // Swimming widens the reach here and, for the ladder foot, the height tolerance from 0.1 to
    // 0.5.
    const float reach = swimming ? 1.3f : 1.0f;
    Vec4 p;
    character_->GetPosition(&p);
    platform::ConsolePrintf("player pos %1.0f %1.2f %1.0f\n", p.x, p.y, p.z);
    // Lowers the probe to the height compared with ladder feet: a position y of 2.0 probes at
    // 1.58, so out of water a foot point at 1.5 fits (0.08 off) and one at 1.4 does not (0.18
    // off).
    p.y -= kFootDrop;
    auto* points = ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74);
    if (!points) return false;
    const AtrdPoint* foot = nullptr;
    points->FindNearest3D(kLadderFoot, p, reach, &foot);
    if (foot) {
        const Vec4 q = foot->Position();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float limit = swimming ? 0.5f : 0.1f;
        if ((dy < 0.0f ? -dy : dy) < limit && dx * dx + dz * dz < reach * reach) {
            character_->MountLadderAtBottom(foot);
            return true;
        }
    }
    const AtrdPoint* top = nullptr;
    points->FindNearest3D(kPlayerFootControlLadderTop, p, reach, &top);
    // Takes back the first drop and applies the larger one once the search is done: y 2.0 had
    // become 1.58 and is now 0.85. A top point at 0.9 then passes the height test, whose tolerance
    // stays 0.1 even when swimming.
    p.y = p.y + kFootDrop - kPlayerFootControlTopDrop;
    if (top) {
        const Vec4 q = top->Position();
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        if ((dy < 0.0f ? -dy : dy) < 0.1f && dx * dx + dy * dy + dz * dz < reach * reach) {
            character_->MountLadderAtTop(top);
            return true;
        }
    }
    return false;
}
