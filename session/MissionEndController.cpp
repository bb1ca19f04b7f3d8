/*
 * Runs the script side of a mission each tick and turns a reported outcome into the end of the
 * mission. SetOutcome only records the outcome and raises a flag; the next Tick to see the flag
 * stops the scheduled updates, releases the player's controls and starts the countdown that leads
 * to EndNow. DrawOutcome reads the same fields to decide whether the text shows.
 */
#include "session/MissionEndController.h"

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "dynamics/DynamicsModel.h"
#include "session/ControlHook.h"
#include "session/MissionMessages.h"
#include "session/MissionScriptFaces.h"
#include "session/SessionFaces.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(MissionEndController, CreateOnHeap<MissionEndController>);

namespace {

void Flush() { CallFace(ServiceId::ScriptSignalQueue, &SignalQueueFace::flush); }

void Post(const char* text) {
    if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(text);
}

}  // namespace

// Inside a constructor the virtual call binds to this class's version, even for a derived object.
MissionEndController::MissionEndController() { RefreshTextHidden(); }

MissionEndController::~MissionEndController() { DropScheduledUpdates(); }

void MissionEndController::RefreshTextHidden() { textHidden_ = !IsLivePlay(); }

MissionEndController* MissionEndController::Reset() {
    // Only the type is cleared, so a countdown already running goes on.
    outcomeType_ = 0;
    return this;
}

// A second call during the countdown replaces the delay and raises the flag again.
void MissionEndController::SetOutcome(int32_t type, int32_t text, float delay) {
    delay_ = delay;
    outcomeType_ = type;
    outcomeText_ = text;
    if (type == 1) Post("fail");
    else if (type == 2) Post("complete");
    outcomePending_ = true;
}

void MissionEndController::Tick() {
    Flush();
    if (auto* messages = ServiceTable::Get<MissionMessages>(ServiceId::MissionMessages)) messages->Tick();
    CallFace(ServiceId::ScriptService41, &ScheduledListFace::tick);
    Flush();

    // Tested after the script tick, so an outcome set by a node in this tick is handled in the
    // same tick.
    if (outcomePending_) {
        outcomePending_ = false;
        DropScheduledUpdates();
        ReleasePlayer();
        // A delay that is not a number ends at once rather than never; nothing is touched
        // after "MissionEnd", whose listeners may end the run.
        if (!(delay_ > 0.0f)) return EndNow();
    }
    // Also runs in the tick that took the outcome, so 1.5 s lasts about 180 ticks. The step that
    // ends it leaves delay_ at or below zero, which keeps later ticks from posting again.
    if (delay_ > 0.0f) {
        delay_ = delay_ - kSessionTickSeconds;
        if (delay_ <= 0.0f) EndNow();
    }
}

void MissionEndController::DropScheduledUpdates() {
    Flush();
    CallFace(ServiceId::ScriptService41, &ScheduledListFace::eraseAll);
}

void MissionEndController::ReleasePlayer() {
    RootObject* session;
    const auto* face = FaceFor<SessionPlayerFace>(ServiceId::WorldSession, &session);
    if (!face || !face->getPlayer) return;
    ControlHook* player = face->getPlayer(session, 0);
    if (!player) return;
    if (face->releaseControl) face->releaseControl(player);
    ControlSubjects* context = player->GetControlContext();
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return;
    DriveControls released{};
    released.flags = 1;
    vehicle->SetDriveControls(released);
}

void MissionEndController::EndNow() {
    textHidden_ = true;
    CallFace(ServiceId::ScriptUpdateLists, &ScriptUpdateListsFace::reset);
    Post("MissionEnd");
}

void MissionEndController::DrawOutcome(RenderView* view) {
    // A replay never shows it, even one selected after the controller was made.
    if (!(IsFail() || IsComplete()) || textHidden_ || outcomeText_ == -1 || !IsLivePlay()) return;
    TextStyle style = MissionTextStyle();
    style.x = 0.1f;
    style.y = 0.25f;
    style.wrapWidth = 0.8f;
    style.alignment = 2;
    MissionTextPrinter::Current().Print(view, style, outcomeText_);
}
