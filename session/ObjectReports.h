#pragma once
// What a mission character's behaviours report to the sink they were given with its personality,
// the character's control context: a vehicle close by that it did not dodge, the player's vehicle,
// or the car it was made to leave. A report offers the vehicle as transport: a character standing
// on foot is sent into it, at the wheel when nobody drives it, else into the front passenger seat.
// Getting in is the characters' control machine's work, a layer above: app/ installs the request.
// Without it, for a character not on foot, or for a wreck, a boat or a vehicle of classes 6-8
// (nobody rides those along), a report changes nothing. Main thread only.
#include <cstdint>

class ControlStateMachine;
class VehicleEntityBase;
class VehicleHolder;

class TransportRequests {
public:
    static constexpr int32_t kDriverSeat = 0;
    static constexpr int32_t kPassengerSeat = 1;

    virtual ~TransportRequests() = default;
    // Asks the character behind the context into the vehicle's seat.
    virtual void RequestEnter(ControlStateMachine* context, VehicleEntityBase* vehicle, int32_t seat) = 0;

    // The installed requests, or null. Not owned.
    static TransportRequests* Installed() { return Slot(); }
    static void Install(TransportRequests* requests) { Slot() = requests; }

private:
    static TransportRequests*& Slot() {
        static TransportRequests* requests = nullptr;
        return requests;
    }
};

namespace object_reports {
// The report operation of a character's control context: the vehicle reported, the entry the AI
// vehicle lists keep for it (null when none holds it) and the report's flag (0 from every
// behaviour). Answers the seat asked for, or -1 when nothing was asked.
int32_t ReportObject(ControlStateMachine* context, VehicleEntityBase* object, VehicleHolder* entry, int32_t flag);
}  // namespace object_reports
