/*
 * Keeps the one port object through which script nodes reach the game, and makes and releases
 * input channel maps through the InputRecorder service.
 */
#include "script/VehicleNodePorts.h"

#include "input/InputRecorder.h"
#include "input/InputStream.h"

namespace {
VehicleNodePorts g_neutralVehicleNodePorts;
VehicleNodePorts* g_vehicleNodePorts = &g_neutralVehicleNodePorts;
}  // namespace

VehicleNodePorts* GetVehicleNodePorts() { return g_vehicleNodePorts; }
// The installed object is not owned here: its owner must install another or null before destroying
// it.
void SetVehicleNodePorts(VehicleNodePorts* ports) { g_vehicleNodePorts = ports ? ports : &g_neutralVehicleNodePorts; }

ActionTarget* VehicleNodePorts::CreateChannelMap(ObjectId scheme) {
    auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder);
    return recorder ? recorder->CreateChannelMap(0, scheme) : nullptr;
}

void VehicleNodePorts::ReleaseChannelMap(ActionTarget* map) {
    auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder);
    // Every map made above is the stream's channel map.
    if (recorder && map) recorder->ReleaseChannelMap(static_cast<InputChannelMap*>(map));
}
