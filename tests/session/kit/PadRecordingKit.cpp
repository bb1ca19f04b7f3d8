/*
 * Runs the scripted side of a pad recording: the control context passes events to its listeners,
 * context and ports write their calls to a log, and a driven vehicle is assembled from a kit body
 * and model.
 */
#include "session/kit/PadRecordingKit.h"

#include <algorithm>

#include "core/Offset.h"

namespace testkit {

void KitDrivenContext::AddListener(ControlEventListener* listener) {
    listeners.push_back(listener);
    log_->push_back("context.AddListener");
}

void KitDrivenContext::RemoveListener(ControlEventListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    log_->push_back("context.RemoveListener");
}

void KitDrivenContext::Tell(int32_t event, int32_t argument) {
    // Goes through a copy, so a listener may add or remove listeners inside its callback; one
    // removed that way is still called this round.
    const std::vector<ControlEventListener*> now = listeners;
    for (ControlEventListener* l : now) l->OnControlEvent(event, argument, this, 0);
}

void KitDrivenContext::Enter(VehicleEntityBase* seat) {
    vehicle = seat;
    state = kSeated;
    Tell(4, 0);
}

void KitDrivenContext::Leave() {
    // Must come first: listeners can then still ask GetVehicle for the vehicle being left.
    Tell(2, 0);
    vehicle = nullptr;
    state = 0;
}

void KitPadPorts::TrafficStart(int32_t seed, const uint8_t* record, uint32_t size) {
    log_->push_back("traffic.Start " + std::to_string(seed) + " " + std::to_string(record && size >= 4 ? LoadU32(record) : 0));
}

void KitPadPorts::SetSecondTarget(CameraControlContext* target) {
    secondTarget = target;
    log_->push_back(std::string("focus.SetSecondTarget ") + (target ? "set" : "none"));
}

void KitPadDynamics::Snapshots::ReadSnapshot(const void* in) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    read.emplace_back(bytes, bytes + size);
}

KitPadVehicle::KitPadVehicle(int32_t dynamicsType) : model(KitCar::Build()) {
    model->dynamicsType = dynamicsType;
    vehicle.body = model.get();
    vehicle.dynamics = &dynamics;
}

}  // namespace testkit
