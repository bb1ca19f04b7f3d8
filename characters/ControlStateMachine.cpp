/*
 * Carries one character between walking, entering, riding in and leaving a vehicle, with a single
 * state object built in place inside the machine. Requests and states leave a transition in
 * pending_ with its arguments in args_, and ProcessPending later swaps the state object. Events
 * from SendEvent steer a weight that blends the reported position between character and vehicle,
 * then go out to the listeners. Live machines are also chained in a global list, so that a vehicle
 * about to go can be taken from each machine holding it. A separate service updates the machines
 * listed with it.
 */
#include "characters/ControlStateMachine.h"

#include <new>

#include "characters/Character.h"
#include "characters/ControlStates.h"
#include "characters/VehicleUse.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "session/MissionCharacterFaces.h"
#include "session/WorldRoot.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/LevelServiceFaces.h"

namespace {

template <class T>
constexpr bool FitsSlot = sizeof(T) <= ControlStateMachineImpl::kSlotSize && alignof(T) <= 16;
// Placement new checks neither size nor alignment, so a state class that Build learns to construct
// has to be added here as well.
static_assert(FitsSlot<OnFootState> && FitsSlot<EnterVehicleState> && FitsSlot<DriveState> &&
              FitsSlot<PassengerState> && FitsSlot<ExitVehicleState> && FitsSlot<BoardBoatState>);

// A kind-7 exit finishes in its first update; the bound only guards against a state that never
// asks for the next transition.
constexpr int kForceExitUpdates = 64;

// Takes the first entry of the item out of a fixed array, the later ones moving up in order.
template <class T>
void ControlStateMachineRemoveInOrder(T** entries, int32_t* count, const T* item) {
    // An item that isn't listed changes nothing. One listed twice loses only its first entry: A,
    // B, A without A becomes B, A, with the freed last slot set to null.
    for (int32_t i = 0; i < *count; ++i) {
        if (entries[i] != item) continue;
        for (int32_t j = i + 1; j < *count; ++j) entries[j - 1] = entries[j];
        entries[--*count] = nullptr;
        return;
    }
}

}  // namespace

VELKOR_REGISTER_OBJECT(ControlStateMachine, CreateOnHeap<ControlStateMachineImpl>);

// ---- Faces ----

bool OccupantControl::RequestExit(int32_t kind, int32_t value) {
    // Only records the wish: the exit state is built by the next ProcessPending, from the same two
    // arguments. Until then a later request simply overwrites this one.
    ControlStateMachineImpl* m = machine_;
    ControlState* state = m->State();
    if (!m->exitAllowed_ || !state || !state->CanExit()) return false;
    m->args_.third = kind;
    m->args_.second = value;
    m->pending_ = ControlStateMachineImpl::kExit;
    return true;
}

void OccupantControl::SetExitAllowed(uint8_t flag) { machine_->exitAllowed_ = flag; }

void OccupantControl::CancelExit() { machine_->CancelExit(); }

void EntryControl::RequestEnter(VehicleEntityBase* vehicle, OccupantControl* occupant, int32_t seat) {
    ControlStateMachineImpl* m = machine_;
    // An entry can start only from walking. vehicle_ is set at once, before the entering state
    // exists, so LetGoOfVehicle finds this machine even while the request is still waiting.
    if (m->GetStateKind() != ControlStateMachine::kOnFoot) return;
    m->vehicle_ = vehicle;
    m->args_.occupant = occupant;
    m->args_.second = seat;
    m->pending_ = ControlStateMachineImpl::kEnter;
}

void EntryControl::RequestBoardBoat(VehicleEntityBase* boat, int32_t a, int32_t b) {
    ControlStateMachineImpl* m = machine_;
    m->vehicle_ = boat;
    m->args_.first = a;
    m->args_.second = b;
    m->pending_ = ControlStateMachineImpl::kBoard;
}

VehicleCharacter* MachineOccupant::GetCharacter() { return machine_->GetCharacterObject(); }

// Both events go through the ordinary request, so the exit-allowed flag or the current state can
// refuse them, and the refusal is dropped.
void MachineOccupant::OnRiderEvent(int32_t event, int32_t) {
    if (event == 4) machine_->GetOccupantControl()->RequestExit(6, 0);
    if (event == 5) machine_->GetOccupantControl()->RequestExit(0, 0);
}

void MachineExitOrder::RequestExit(int32_t kind, int32_t value) { machine_->GetOccupantControl()->RequestExit(kind, value); }

Character* MachineExitOrder::GetCharacter() { return machine_->GetCharacterObject(); }

// ---- The machine ----

namespace {
// Head of a doubly linked list threaded through the machines themselves; the constructor adds at
// the head and the destructor unlinks.
ControlStateMachineImpl* g_liveMachines = nullptr;
// Numbers each LetGoOfVehicle call, so a machine can tell that its let-go count is left over from
// an earlier one and start it afresh.
uint32_t g_letGoSerial = 0;
}  // namespace

ControlStateMachineImpl::ControlStateMachineImpl() {
    // The faces and the live list keep this object's address, so a machine has to stay where it
    // was constructed.
    exitOrder_.machine_ = this;
    occupant_.machine_ = this;
    entry_.machine_ = this;
    vehicleOccupant_.machine_ = this;
    nextLive_ = g_liveMachines;
    if (g_liveMachines) g_liveMachines->prevLive_ = this;
    g_liveMachines = this;
}

ControlStateMachineImpl::~ControlStateMachineImpl() {
    // Unlinked before any listener runs, so a LetGoOfVehicle started by one of them can't reach a
    // machine that is half destroyed.
    if (prevLive_) prevLive_->nextLive_ = nextLive_;
    else g_liveMachines = nextLive_;
    if (nextLive_) nextLive_->prevLive_ = prevLive_;
    nextLive_ = prevLive_ = nullptr;
    // Whoever drives the vehicle through this machine lets go while the vehicle still exists.
    ControlEventListener* copy[kMaxReleaseListeners];
    const int32_t count = releaseCount_;
    for (int32_t i = 0; i < count; ++i) copy[i] = releaseListeners_[i];
    // Emptied before the calls, which work from the copy: a listener that removes itself while
    // being told finds nothing to move.
    releaseCount_ = 0;
    for (int32_t i = 0; i < count; ++i) copy[i]->OnControlEvent(kReleased, 0, this, 0);
    DestroyState();
}

void ControlStateMachineImpl::DestroyState() {
    if (!built_) return;
    // Cleared before the destructor runs, so a call back into the machine from there can't destroy
    // the same state twice. The destructor is called by hand because the object sits in the slot
    // and was never allocated.
    built_ = 0;
    ControlState* state = state_;
    state_ = nullptr;
    state->~ControlState();
}

void ControlStateMachineImpl::Build(int32_t transition) {
    DestroyState();
    // The transition number doubles as the code of the running state. AbortEnter, CancelExit and
    // LoseVehicle choose their static_cast by it, so a code must always match the class built for
    // it.
    stateCode_ = transition;
    switch (transition) {
        case kEnter:
            state_ = new (slot_) EnterVehicleState(this, args_.occupant, args_.second);
            break;
        case kExit:
            state_ = new (slot_) ExitVehicleState(this, args_.third, args_.second);
            break;
        case kDrive:
            state_ = new (slot_) DriveState(this);
            break;
        case kPassenger:
            state_ = new (slot_) PassengerState(this);
            break;
        case kBoard:
            state_ = new (slot_) BoardBoatState(this);
            break;
        default:
            // A transition without a case of its own ends on foot, and the code is corrected to
            // say so.
            stateCode_ = kFoot;
            state_ = new (slot_) OnFootState(character_);
            break;
    }
    // Set last, so AbortEnter and CancelExit do nothing while a state's constructor is still
    // running.
    built_ = 1;
}

void ControlStateMachineImpl::ProcessPending() {
    if (pending_ == kNone) return;
    const int32_t transition = pending_;
    // Cleared before Build, so a transition asked for while the old state is destroyed or the new
    // one constructed survives for the next ProcessPending.
    pending_ = kNone;
    Build(transition);
}

void ControlStateMachineImpl::AttachOnFoot(ControlledCharacter* character) {
    // The old state goes while its vehicle is still known (a driving state lets go of it).
    DestroyState();
    vehicle_ = nullptr;
    pending_ = kNone;
    // Every controlled character of the game is a Character.
    character_ = static_cast<Character*>(character);
    weaponOccupant_.character = character_;
    exitAllowed_ = 1;
    Build(kFoot);
    // Weight and target are set together, so the position starts on the character with no blend
    // from an earlier vehicle.
    weight_ = target_ = 0.0f;
    rate_ = kBlendRate;
}

void ControlStateMachineImpl::AttachInVehicle(VehicleEntityBase* vehicle, ControlledCharacter* character) {
    DestroyState();
    vehicle_ = vehicle;
    character_ = static_cast<Character*>(character);
    weaponOccupant_.character = character_;
    exitAllowed_ = 1;
    pending_ = kNone;
    // Drive modes from 10 up ride as a passenger: 9 builds the driving state, 10 the passenger
    // one. Without a character it is the driving state.
    Build(character_ && character_->GetDriveMode() >= 10 ? kPassenger : kDrive);
    weight_ = target_ = 1.0f;
    rate_ = kBlendRate;
}

void ControlStateMachineImpl::Update() {
    // Taken twice: here for requests made since the last update, and again below for what the
    // state itself asked for. A state built by the second call is in place at the end of this
    // update but gets its own first Update in the next one.
    ProcessPending();
    if (ControlState* state = State()) state->Update();
    ProcessPending();
    // Closes the fraction rate_ of the remaining gap each time. With a rate of 0.25, going from 0
    // to 1 gives 0.25, then 0.4375; SendEvent ends the approach by setting the weight outright.
    weight_ = weight_ - (weight_ - target_) * rate_;
}

bool ControlStateMachineImpl::CanExit() {
    ControlState* state = State();
    return state && state->CanExit();
}

int32_t ControlStateMachineImpl::GetStateKind() {
    ControlState* state = State();
    return state ? state->GetKind() : 0;
}

AiPositionedObject* ControlStateMachineImpl::GetFollowObject() {
    ControlState* state = State();
    return state ? state->GetFollowObject() : nullptr;
}

ControlledCharacter* ControlStateMachineImpl::GetCharacter() { return character_; }

void ControlStateMachineImpl::AbortEnter() {
    // The code check is what makes the cast below valid; in any other state there is no entry to
    // abort.
    if (!built_ || stateCode_ != kEnter) return;
    if (character_) character_->SetFilterOverride(0);
    static_cast<EnterVehicleState*>(state_)->Abort();
}

void ControlStateMachineImpl::CancelExit() {
    if (!built_ || stateCode_ != kExit) return;
    if (character_) character_->SetDrawOverride(0);
    static_cast<ExitVehicleState*>(state_)->Cancel();
}

// Leaves the vehicle within this one call, asking neither the exit-allowed flag nor CanExit. The
// exit state is stepped until it asks for its successor, which is then built before returning. The
// blend weight is not stepped here, since Update is bypassed.
void ControlStateMachineImpl::ForceExit(int32_t value) {
    args_.first = 0;
    args_.occupant = nullptr;
    args_.second = value;
    args_.third = kImmediateExit;
    // A request not yet taken would stop the loop below at once and build a second exit.
    pending_ = kNone;
    Build(kExit);
    for (int i = 0; i < kForceExitUpdates && pending_ == kNone; ++i) state_->Update();
    ProcessPending();
}

void ControlStateMachineImpl::LetGoOfVehicle(VehicleEntityBase* vehicle) {
    if (!vehicle) return;
    const uint32_t serial = ++g_letGoSerial;
    // From the head again after each one: a listener may make or destroy machines meanwhile, or
    // even ask for the going vehicle again, which a machine lets go of a second time and past
    // that simply forgets.
    for (;;) {
        ControlStateMachineImpl* holder = g_liveMachines;
        while (holder && holder->vehicle_ != vehicle) holder = holder->nextLive_;
        if (!holder) break;
        if (holder->letGoSerial_ != serial) {
            holder->letGoSerial_ = serial;
            holder->letGoTimes_ = 0;
        }
        // Up to the limit the machine leaves properly, which can run listeners. Past it only the
        // pointer and a waiting entry or boarding are dropped; that calls nobody, so the vehicle
        // can't be asked for again from there and the search moves on.
        if (++holder->letGoTimes_ <= kMaxLetGoes) {
            holder->LoseVehicle();
            continue;
        }
        if (holder->pending_ == kEnter || holder->pending_ == kBoard) holder->pending_ = kNone;
        holder->vehicle_ = nullptr;
    }
}

// Undoes the attachment and the vehicle link only where they still point at this vehicle, so a tie
// to another one survives. The overrides are cleared either way; endActions also resets the drive
// mode and has the character walk off.
void ControlStateMachineImpl::StandFreeOf(VehicleEntityBase* vehicle, bool endActions) {
    Character* c = character_;
    if (!c) return;
    if (c->AttachedTo() == static_cast<AiPositionedObject*>(vehicle)) c->Detach();
    if (c->Vehicle() == vehicle) c->SetVehicle(nullptr);
    c->SetDrawOverride(0);
    c->SetDeferDamage(0);
    c->SetFilterOverride(0);
    if (!endActions) return;
    c->SetDriveMode(0);
    vehicleuse::WalkOff(c);
}

void ControlStateMachineImpl::LoseVehicle() {
    // Kept in a local because the steps below may change vehicle_, while StandFreeOf and the last
    // check still need the vehicle being lost.
    VehicleEntityBase* vehicle = vehicle_;
    if (!vehicle) return;
    switch (built_ ? stateCode_ : kNone) {
        case kEnter: {
            auto* entering = static_cast<EnterVehicleState*>(state_);
            // Once the getting-in animations have begun the character has taken on the vehicle.
            const bool acting = entering->HasStartedAction();
            // Dropped first, so the ProcessPending below takes only a transition that the abort
            // itself asks for.
            pending_ = kNone;
            AbortEnter();
            StandFreeOf(vehicle, acting);
            ProcessPending();
            break;
        }
        case kDrive:
        case kPassenger:
        case kExit:
            // Out at once where it sits.
            ForceExit(0);
            StandFreeOf(vehicle, true);
            break;
        case kBoard:
            pending_ = kNone;
            static_cast<BoardBoatState*>(state_)->Abandon();
            vehicle_ = nullptr;
            // Written after Abandon, so walking replaces any transition asked for meanwhile.
            pending_ = kFoot;
            ProcessPending();
            break;
        default:
            // An entry or a boarding asked for and not yet begun.
            if (pending_ == kEnter || pending_ == kBoard) pending_ = kNone;
            break;
    }
    // Cleared only if unchanged: a different vehicle taken on during the steps above is kept.
    if (vehicle_ == vehicle) vehicle_ = nullptr;
}

void ControlStateMachineImpl::GetPosition(Vec4* out) {
    Vec4 c{0, 0, 0, 1};
    if (character_) character_->GetPosition(&c);
    // Exact comparison works because the weight is set to exactly 0 or 1 at the ends. Without a
    // vehicle the character's position is used whatever the weight.
    if (weight_ == 0.0f || !vehicle_) {
        *out = c;
        return;
    }
    Vec4 v;
    vehicle_->GetPosition(&v);
    if (weight_ == 1.0f) {
        *out = v;
        return;
    }
    // Linear blend: at weight 0.25, with the character at x 0 and the vehicle at x 8, the result
    // is x 2.
    const float a = 1.0f - weight_;
    *out = Vec4(c.x * a + v.x * weight_, c.y * a + v.y * weight_, c.z * a + v.z * weight_, c.w * a + v.w * weight_);
}

void ControlStateMachineImpl::AddListener(ControlEventListener* listener) {
    if (listenerCount_ >= kMaxListeners) {
        platform::DebugOutput("ControlStateMachine::AddListener: 16 listeners already; refused\n");
        return;
    }
    listeners_[listenerCount_++] = listener;
}

void ControlStateMachineImpl::RemoveListener(ControlEventListener* listener) {
    ControlStateMachineRemoveInOrder(listeners_, &listenerCount_, listener);
}

bool ControlStateMachineImpl::AddReleaseListener(ControlEventListener* listener) {
    // False means the listener will not hear the release, so a caller that depends on it has to
    // check the answer.
    if (!listener) return false;
    if (releaseCount_ >= kMaxReleaseListeners) {
        platform::DebugOutput("ControlStateMachine::AddReleaseListener: 4 release listeners already; refused\n");
        return false;
    }
    releaseListeners_[releaseCount_++] = listener;
    return true;
}

void ControlStateMachineImpl::RemoveReleaseListener(ControlEventListener* listener) {
    ControlStateMachineRemoveInOrder(releaseListeners_, &releaseCount_, listener);
}

// The two begun events move only the target, leaving Update to blend; seated and back on foot jump
// the weight as well. This happens before the listeners are called, so one that asks for the
// position already gets the new weight.
void ControlStateMachineImpl::SendEvent(int32_t event, int32_t flag, int32_t value) {
    switch (event) {
        case kEnterBegun:
            target_ = 1.0f;
            break;
        case kExitBegun:
            target_ = 0.0f;
            break;
        case kSeated:
            weight_ = target_ = 1.0f;
            break;
        case kBackOnFoot:
            weight_ = target_ = 0.0f;
            break;
        default:
            break;
    }
    // A copy: listeners may add or remove listeners while they hear the event.
    ControlEventListener* copy[kMaxListeners];
    // The count is fixed here too: a listener added during the event first hears the next one, and
    // one removed meanwhile is still called for this one.
    const int32_t count = listenerCount_;
    for (int32_t i = 0; i < count; ++i) copy[i] = listeners_[i];
    for (int32_t i = 0; i < count; ++i) copy[i]->OnControlEvent(event, flag, this, value);
}

// ---- The update list ----

VELKOR_REGISTER_SERVICE(ControlUpdateList, CreateOnHeap<ControlUpdateList>);

bool ControlUpdateList::Add(ControlStateMachine* machine) {
    if (count_ >= kCapacity) {
        platform::DebugOutput("ControlUpdateList::Add: 40 machines listed already; refused\n");
        return false;
    }
    // Holds a bare pointer that Update calls through, so a machine has to be removed before it is
    // destroyed. Adding it twice would update it twice a pass.
    entries_[count_++] = machine;
    return true;
}

void ControlUpdateList::Remove(ControlStateMachine* machine) {
    ControlStateMachineRemoveInOrder(entries_, &count_, machine);
}

void ControlUpdateList::Update() {
    // count_ is read again at each step, so a machine added during the pass is updated in the same
    // pass.
    for (int32_t i = 0; i < count_; ++i) entries_[i]->Update();
}

namespace {

// Plain function pointers taking the base type; the casts hold because the table is set under the
// id of this very service.
const RootServiceFace kRootFace = {
    [](RootObject* s) { static_cast<ControlUpdateList*>(s)->Init(); },
    [](RootObject* s) { static_cast<ControlUpdateList*>(s)->Update(); },
    nullptr,
};
const ControlUpdateFace kUpdateFace = {
    [](RootObject* s, ControlStateMachine* m) { return static_cast<ControlUpdateList*>(s)->Add(m); },
    [](RootObject* s, ControlStateMachine* m) { static_cast<ControlUpdateList*>(s)->Remove(m); },
};
// The comma expression makes both Set calls run during static initialisation; the bool exists only
// to carry them.
[[maybe_unused]] const bool kFacesSet = (LevelFaces<RootServiceFace>::Set(ServiceId::ControlUpdateList, &kRootFace),
                                         LevelFaces<ControlUpdateFace>::Set(ServiceId::ControlUpdateList, &kUpdateFace),
                                         true);

}  // namespace
