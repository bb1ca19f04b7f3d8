#pragma once
// What the AI drivers ask of the traffic manager: take a vehicle out of ambient traffic when an
// AI driver takes it over. The traffic manager installs itself; without it the answer is that
// nothing was done.
class VehicleEntityBase;

class TrafficManagerPort {
public:
    virtual ~TrafficManagerPort() = default;
    // True when the vehicle was traffic's and has been handed over.
    virtual bool RemoveDriverVehicle(VehicleEntityBase* vehicle) = 0;

    static TrafficManagerPort* Installed() { return Slot(); }
    static void Install(TrafficManagerPort* port) { Slot() = port; }
    static bool RemoveVehicle(VehicleEntityBase* vehicle) {
        return Slot() != nullptr && vehicle != nullptr && Slot()->RemoveDriverVehicle(vehicle);
    }

private:
    static TrafficManagerPort*& Slot() {
        static TrafficManagerPort* port = nullptr;
        return port;
    }
};
