/*
 * Provides characters, a vehicle and input that log what vehicle-use code asks of them and answer
 * from settable fields, so that entering and leaving can be stepped through and checked. Character
 * calls become text lines, while vehicle events become command entries. The world owns the
 * characters and control machines and shares one vehicle among them; its set-up also installs a
 * walk that arrives at once.
 */
#include "characters/kit/VehicleUseKit.h"

#include <cstdio>

#include "characters/CharacterCollisionQueue.h"
#include "characters/ControlStates.h"
#include "characters/Weapon.h"
#include "vehicles/VehicleAttachment.h"

namespace charkit {

namespace {
// %g drops trailing zeros and keeps six significant digits, so 2.0 is logged as "2" and 1.50 as
// "1.5"; expected entries must be spelled that way.
std::string F(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}
}  // namespace

// Matches by prefix and keeps log order: "stop 1" also returns "stop 12", which Count, comparing
// whole entries, would leave out.
std::vector<std::string> LoggedCharacter::With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

int LoggedCharacter::Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : log) n += e == entry ? 1 : 0;
    return n;
}

void LoggedCharacter::SetDriveMode(int32_t d) {
    drive = d;
    Note("drive " + std::to_string(d));
}

void LoggedCharacter::SetAnimCondition(int32_t c) {
    condition = c;
    Note("condition " + std::to_string(c));
}

Mat44* LoggedCharacter::GetTransform(Mat44* out) {
    *out = Mat44::Identity();
    // Only the position is filled in; heading does not turn the matrix.
    out->SetRow(3, position);
    return out;
}

int32_t LoggedCharacter::RequestAction(const ActionRequest& r) {
    Note("request " + std::to_string(r.action) + " " + F(r.turn) + " " + F(r.pitchStep) + " " +
         std::to_string(r.groundCheck));
    return 1;
}

void LoggedCharacter::StopAction(int32_t a) { Note("stop " + std::to_string(a)); }
void LoggedCharacter::StartInputAnim(int32_t a, float v) { Note("input " + std::to_string(a) + " " + F(v)); }
void LoggedCharacter::StartVehicleAnim(int32_t a, float v, float s) {
    Note("vehicle " + std::to_string(a) + " " + F(v) + " " + F(s));
}
void LoggedCharacter::SetMoveInput(const Vec4& v) { Note("move " + F(v.x) + " " + F(v.z)); }

void LoggedCharacter::SetTransformOverride(const Mat44& m) {
    // Keeps the translation row alone, so any rotation passed in is dropped.
    position = Vec4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
    Note("place");
}

void LoggedCharacter::AttachToObject(AiPositionedObject*, const Vec4& offset) {
    Note("attach " + F(offset.x) + " " + F(offset.y) + " " + F(offset.z));
}

void LoggedCharacter::GetActionRootTravel(int32_t action, Vec4* start, Vec4* end) {
    *start = Vec4(0, 0, 0, 0);
    // An action without an entry travels nowhere.
    auto it = travel.find(action);
    *end = it != travel.end() ? it->second : Vec4(0, 0, 0, 0);
}

void LoggedCharacter::GetScriptedActionState(int32_t* action, float* phase, bool* backwards) {
    *action = scriptedAction;
    *phase = scriptedPhase;
    *backwards = false;
}

void LoggedCharacter::MoveStep(const Vec4&, int32_t mode, float turn) {
    Note("MoveStep " + std::to_string(mode) + " " + F(turn));
}

bool LoggedCharacter::Fire(uint8_t shoot, float advance) {
    Note("Fire " + std::to_string(shoot) + " " + F(advance));
    // The call is logged and answered true either way; the active weapon fires only when shoot is
    // nonzero and a weapon is set.
    if (shoot && active) active->Fire();
    return true;
}

int32_t LoggedCharacter::SelectNextWeapon() {
    Note("SelectNextWeapon");
    return 0;
}

int32_t LoggedCharacter::StartRunJump() {
    Note("StartRunJump");
    return 0;
}

int32_t LoggedCharacter::StartSpotJump() {
    Note("StartSpotJump");
    return 0;
}

void LoggedCharacter::SetCrouch(bool on) { Note(on ? "crouch 1" : "crouch 0"); }
void LoggedCharacter::SetFilterOverride(uint8_t f) { Note("filter " + std::to_string(f)); }
// Passed to the real character without a log line, unlike its neighbours.
void LoggedCharacter::SetDeferDamage(uint8_t f) { Character::SetDeferDamage(f); }
void LoggedCharacter::SetDrawOverride(uint8_t f) { Note("draw " + std::to_string(f)); }

int32_t LoggedCharacter::ProbeCapsule(void* probe) {
    auto* p = static_cast<CapsuleProbe*>(probe);
    if (realProbe) {
        // Logged before the real probe runs, so the line shows the position that was asked for.
        Note("probe " + F(p->position.x) + " " + F(p->position.y) + " " + F(p->position.z));
        return Character::ProbeCapsule(probe);
    }
    // Without the real probe, the result comes from the blocked flag and no physics is consulted.
    p->hit = blocked ? 1 : 0;
    p->second = 1;
    Note("probe " + F(p->position.x) + " " + F(p->position.y) + " " + F(p->position.z));
    return 2;
}

void LoggedCharacter::ApplyDamage(float amount, const Vec4&, HittableCharacter*, uint8_t oneShot) {
    Note("damage " + F(amount) + " " + std::to_string(oneShot));
}

bool KitSeatDynamics::GetRiderFrame(void* out) {
    if (!bike) return false;
    float* f = static_cast<float*>(out);
    // The caller's buffer must hold four floats; it is left untouched when the dynamics is not a
    // bike.
    for (int i = 0; i < 4; ++i) f[i] = pose[i];
    return true;
}

void KitSeatVehicle::Place(const Vec4& at) { matrix.SetRow(3, Vec4(at.x, at.y, at.z, 1.0f)); }

void KitSeatVehicle::HandleEvent(VehicleEvent* event) {
    // Other events keep only their kind and zeros. The payload is read solely for animation
    // starts, since its type depends on the kind, and its fields are copied so that they outlast
    // the event.
    Command c{event->kind, 0, 0, 0, 0, 0};
    if (event->kind == kEventStartAnimation && event->payload) {
        const auto* r = static_cast<const AttachmentAnimationRequest*>(event->payload);
        c = {event->kind, r->attachmentId, r->delay, r->duration, r->startFactor, r->endFactor};
    }
    commands.push_back(c);
}

std::vector<int32_t> KitSeatVehicle::Kinds() const {
    std::vector<int32_t> out;
    for (const auto& c : commands) out.push_back(c.kind);
    return out;
}

std::vector<KitSeatVehicle::Command> KitSeatVehicle::DoorCommands() const {
    std::vector<Command> out;
    for (const auto& c : commands)
        if (c.kind == kEventStartAnimation) out.push_back(c);
    return out;
}

float KitChannels::GetValue(int action) {
    // An action that was never set reads as 0.
    auto it = values.find(action);
    return it != values.end() ? it->second : 0.0f;
}

bool KitDoorWalk::SetWaypoint(Character* character, const Vec4& point) {
    // Every character of the kit is a logged one.
    auto* c = static_cast<LoggedCharacter*>(character);
    // The walk is finished within the call. The waypoint's w carries the heading, so (3, 0, 4,
    // 1.5) gives position (3, 0, 4, 1) and heading 1.5.
    c->position = Vec4(point.x, point.y, point.z, 1.0f);
    c->heading = point.w;
    ++walks;
    return true;
}

void PutAtDoor(ControlStateMachineImpl* machine, VehicleEntityBase* car, Character* character) {
    // The cast is unchecked, so the machine must already be in its entering state.
    auto* entering = static_cast<EnterVehicleState*>(machine->State());
    const EnterVehicleBehaviour* b = entering->Behaviour();
    Mat44 m;
    car->GetMatrix(&m);
    // The door offset is relative to the seat, so the two are added in model space before the
    // car's matrix applies. An offset x of -1 and a seat x of -0.4 give -1.4, which is 8.6 in the
    // world for an unrotated car at x = 10.
    const Vec4 door(b->DoorOffset().x + b->SeatPoint().x, b->DoorOffset().y + b->SeatPoint().y,
                    b->DoorOffset().z + b->SeatPoint().z, 1.0f);
    // Starts from the car's matrix so that the character takes over its orientation; only the
    // translation row changes.
    Mat44 put = m;
    put.SetRow(3, Mat44::TransformPoint(m, door));
    character->SetTransformOverride(put);
}

void VehicleUseWorld::SetUp() {
    CharacterWorld::SetUp();
    vehicle.dynamics = &model;
    vehicle.Place(Vec4(10, 0, 0, 1));
    SetVehicleUsePorts(&walk);
}

void VehicleUseWorld::TearDown() {
    // Leaves ports alone that a test has installed in place of this walk.
    if (GetVehicleUsePorts() == &walk) SetVehicleUsePorts(nullptr);
    // Machines go before the characters they were attached to, and both go before the base world
    // is torn down.
    machines.clear();
    for (LoggedCharacter* c : characters) delete c;
    characters.clear();
    vehicle.dynamics = nullptr;
    CharacterWorld::TearDown();
}

LoggedCharacter* VehicleUseWorld::NewCharacter(const Vec4& at, int32_t category) {
    auto* c = new LoggedCharacter();
    c->InitAtPosition(at, 0.0f, PlayerModel(), 0, Character::kStanding, Character::kActIdle, category);
    // Set by hand because GetTransform answers from this field.
    c->position = at;
    // Drops whatever initialisation logged, so a test sees only its own calls.
    c->log.clear();
    characters.push_back(c);
    return c;
}

ControlStateMachineImpl* VehicleUseWorld::NewMachine() {
    // The vector holds pointers, so machines handed out earlier stay valid as it grows.
    machines.push_back(std::make_unique<ControlStateMachineImpl>());
    return machines.back().get();
}

ControlStateMachineImpl* VehicleUseWorld::OnFoot(LoggedCharacter* c, ControlEventListener* log) {
    ControlStateMachineImpl* m = NewMachine();
    m->AttachOnFoot(c);
    if (log) m->AddListener(log);
    return m;
}

ControlStateMachineImpl* VehicleUseWorld::Seated(LoggedCharacter* c, int32_t drive) {
    // Written directly and before attaching, so the mode is in place for the machine and no
    // "drive" line appears for it.
    c->drive = drive;
    ControlStateMachineImpl* m = NewMachine();
    m->AttachInVehicle(&vehicle, c);
    return m;
}

// Answers how many updates it took, or -1 if the bound was reached first. The state is checked
// only after an update, so a machine already in that state is still updated once and gives 1 if it
// stays there.
int VehicleUseWorld::UpdateUntil(ControlStateMachineImpl* m, int32_t kind, int bound) {
    for (int i = 1; i <= bound; ++i) {
        m->Update();
        if (m->GetStateKind() == kind) return i;
    }
    return -1;
}

}  // namespace charkit
