#pragma once
// What a focused pad recording asks above the session in the running game: the traffic manager
// restarts from the recording's traffic block, and the stream focus set's second focus follows
// the recorded character, in or out of a vehicle.
#include "session/PadRecording.h"
#include "vehicles/VehicleInterfaces.h"

class PadRecordingWiring : public PadRecordingPorts {
public:
    void TrafficStart(int32_t seed, const uint8_t* record, uint32_t size) override;
    void SetSecondTarget(CameraControlContext* target) override;

    void Install() { PadRecordingPorts::Install(this); }
    void Uninstall();

private:
    // The focus follows the context, not the vehicle it was in when the recording started.
    class ContextFocus : public AiPositionedObject {
    public:
        CameraControlContext* context = nullptr;
        void GetPosition(Vec4* out) override;
        void GetMatrix(Mat44* out) override;
        // The base answers heading and direction each from the other: one must be ours.
        void GetDirection(Vec4* out) override;
    };
    ContextFocus focus_;
};
