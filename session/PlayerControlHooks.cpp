/*
 * Connects the player to the session: its position, its collider, its tracking and its
 * PlayerControl. The shared base answers position queries from the followed object and keeps each
 * registration behind a flag or pointer, so that it is made once and undone once. Hook A works on
 * a subject handed to it and enters itself as the session's player. Hook B creates its own state
 * machine and must let go of all that uses it before destroying it.
 */
#include "session/PlayerControlHooks.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/CollisionRegistry.h"
#include "session/PlayerControl.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(PlayerControlHookA, CreateOnHeap<PlayerControlHookA>);
VELKOR_REGISTER_OBJECT(PlayerControlHookB, CreateOnHeap<PlayerControlHookB>);

namespace {

TrackedObjectRegistry* Tracking() {
    return ServiceTable::Get<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry);
}

}  // namespace

// ---- Shared ----

SessionPlayerHook::~SessionPlayerHook() {
    // Whatever the derived destructor left: nothing may point back at a dead hook.
    RemoveFromRegistry();
    // Each step checks its own flag or pointer and does nothing if the derived destructor has
    // already done it.
    Untrack();
    StopListening();
    DestroyControl();
}

void SessionPlayerHook::GetPosition(Vec4* out) {
    if (AiPositionedObject* followed = Followed())
        followed->GetPosition(out);
    else
        out->Set(0.0f, 0.0f, 0.0f, 1.0f);
}

void SessionPlayerHook::GetMatrix(Mat44* out) {
    if (AiPositionedObject* followed = Followed())
        followed->GetMatrix(out);
    else
        *out = Mat44::Identity();
}

float SessionPlayerHook::GetHeading() {
    AiPositionedObject* followed = Followed();
    return followed ? followed->GetHeading() : 0.0f;
}

// Without a followed object the direction is +Z, which matches row 2 of the identity that
// GetMatrix gives.
void SessionPlayerHook::GetDirection(Vec4* out) {
    if (AiPositionedObject* followed = Followed())
        followed->GetDirection(out);
    else
        out->Set(0.0f, 0.0f, 1.0f, 0.0f);
}

void SessionPlayerHook::UpdateControl() {
    if (control_) control_->Update();
}

void SessionPlayerHook::ForwardAmmoValue(int32_t value) {
    if (ControlledCharacter* character = Subject()) character->SetAmmoValue(value, 0);
}

PositionedObject* SessionPlayerHook::CurrentVehicle() {
    ControlStateMachine* context = Context();
    return context ? context->GetVehicle() : nullptr;
}

VehicleEntityBase* SessionPlayerHook::HookSubjects::GetVehicle() {
    ControlStateMachine* context = hook->Context();
    return context ? context->GetVehicle() : nullptr;
}

void SessionPlayerHook::Listen(ControlStateMachine* context) {
    // The same context again changes nothing, so the listener is never added twice; a different
    // one is swapped in after leaving the old.
    if (seats_.listenedTo == context) return;
    StopListening();
    if (!context) return;
    context->AddListener(&seats_);
    seats_.listenedTo = context;
}

void SessionPlayerHook::StopListening() {
    // Leaves the context it joined, which need not be the one Context() returns now.
    if (seats_.listenedTo) seats_.listenedTo->RemoveListener(&seats_);
    seats_.listenedTo = nullptr;
}

void SessionPlayerHook::AddTrackListener(TrackedObjectRegistry* registry) {
    // The registry is set before listening starts, so the first event already has somewhere to go.
    seats_.registry = registry;
    Listen(Context());
}

// The context listener stays in place; SeatListener drops events while the registry is null.
void SessionPlayerHook::RemoveTrackListener(TrackedObjectRegistry*) { seats_.registry = nullptr; }

void SessionPlayerHook::SeatListener::OnControlEvent(int32_t type, int32_t, CameraControlContext*, int32_t) {
    if (registry) registry->OnTrackedEvent(type, 0, hook);
}

void SessionPlayerHook::CreateControl() {
    DestroyControl();
    control_ = static_cast<PlayerControl*>(ObjectFactory::Create(ObjectId::PlayerControl));
    // PlayerControl picks walking or driving from the context's state here, so the context has to
    // be set up before this call.
    if (control_) control_->Init(Context());
}

void SessionPlayerHook::DestroyControl() {
    if (control_) DestroyPooled(static_cast<RootObject*>(control_));
    control_ = nullptr;
}

void SessionPlayerHook::AddToRegistry() {
    CollisionRegistry* registry = CollisionRegistry::Instance();
    // Without a registry the flag stays false, and a later call can still add the collider.
    if (!registry || inRegistry_) return;
    registry->Add(&collider_);
    inRegistry_ = true;
}

void SessionPlayerHook::RemoveFromRegistry() {
    if (!inRegistry_) return;
    // The flag is cleared even when the registry is already gone, since there is nothing left to
    // remove from.
    inRegistry_ = false;
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(&collider_);
}

void SessionPlayerHook::Track() {
    TrackedObjectRegistry* tracking = Tracking();
    if (!tracking || tracked_) return;
    tracking->TrackPlayer(this);
    tracked_ = true;
}

void SessionPlayerHook::Untrack() {
    if (!tracked_) return;
    tracked_ = false;
    if (TrackedObjectRegistry* tracking = Tracking()) tracking->UntrackPlayer(this);
}

// ---- Hook A ----

PlayerControlHookA::~PlayerControlHookA() {
    // Listeners are told first, while the hook is still whole.
    TellGoneListeners();
    if (!attached_) return;
    Untrack();
    StopListening();
    // Detaches only if the session still holds this hook; another may have taken the place since.
    if (WorldSession* session = WorldSession::Live(); session && session->GetPlayer(0) == this)
        session->DetachPlayer();
    DestroyControl();
    RemoveFromRegistry();
}

void PlayerControlHookA::Attach(ControlSubject* subject) {
    subject_ = subject;
    attached_ = true;
    AddToRegistry();
    Track();
    CreateControl();
    if (WorldSession* session = WorldSession::Live()) {
        session->AttachPlayer(this);
        // A null subject is accepted and clears the session's player entity.
        session->SetPlayerEntity(subject != nullptr ? subject->GetAiEntity() : nullptr);
    }
}

void PlayerControlHookA::EnsureControl() {
    // Fills in a missing control once a context exists; one already held is left alone, even if
    // idle.
    if (!control_ && Context()) CreateControl();
}

// ---- Hook B ----

PlayerControlHookB::~PlayerControlHookB() {
    TellGoneListeners();
    RemoveFromRegistry();
    DestroyControl();
    Untrack();
    StopListening();
    // The context goes last, because the control and the seat listener still deregister from it
    // above.
    DestroyContext();
}

bool PlayerControlHookB::MakeContext() {
    // Takes down the earlier attachment in the same order as the destructor, so a hook can be
    // attached again. False means the factory gave no context, and both Attach forms then stop.
    RemoveFromRegistry();
    DestroyControl();
    Untrack();
    StopListening();
    DestroyContext();
    context_ = static_cast<ControlStateMachine*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
    return context_ != nullptr;
}

void PlayerControlHookB::DestroyContext() {
    if (context_) DestroyPooled(static_cast<RootObject*>(context_));
    context_ = nullptr;
}

void PlayerControlHookB::Attach(ControlledCharacter* character) {
    if (!MakeContext()) return;
    context_->AttachOnFoot(character);
    CreateControl();
}

void PlayerControlHookB::Attach(VehicleEntityBase* vehicle, ControlledCharacter* character) {
    if (!MakeContext()) return;
    // The vehicle and character are put into the context first, so the control made below starts
    // from that state.
    context_->AttachInVehicle(vehicle, character);
    Listen(context_);
    Track();
    CreateControl();
    AddToRegistry();
}

void PlayerControlHookB::UpdateControl() {
    // The state machine moves first, so the control acts on this tick's state.
    if (context_) context_->Update();
    SessionPlayerHook::UpdateControl();
}

void PlayerControlHookB::GetMatrix(Mat44* out) {
    // The vehicle's matrix comes before that of the followed object.
    if (VehicleEntityBase* vehicle = context_ ? context_->GetVehicle() : nullptr)
        vehicle->GetMatrix(out);
    else
        SessionPlayerHook::GetMatrix(out);
}
