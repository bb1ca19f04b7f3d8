#pragma once
// The script kit's ports answering their input as the game's do, from channel maps of the input
// recorder in its slot (player 0), so that a recorded scene plays back from the recording:
//   KitRecordedNodePorts: the vehicle-centred nodes' channel maps (a window gunner's aim set);
//   KitRecordedPorts: installs them for its lifetime;
//   KitRecordedSetPieces: the crane's action set and look stick.
// And the drive a kit vehicle follows from its drive controls (KitDrive), on MiniCity's ground
// when one is installed (KitGroundVelocity).
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "script/kit/SetPieceKit.h"
#include "script/kit/VehicleNodeKit.h"

class InputChannelMap;
struct DriveControls;

namespace testkit {

class KitRecordedNodePorts : public KitNodePorts {
public:
    // Null without a started recorder.
    ActionTarget* CreateChannelMap(ObjectId scheme) override;
    void ReleaseChannelMap(ActionTarget* map) override;
};

class KitRecordedPorts {
public:
    KitRecordedPorts() { SetVehicleNodePorts(&ports); }
    ~KitRecordedPorts() { SetVehicleNodePorts(nullptr); }
    KitRecordedPorts(const KitRecordedPorts&) = delete;
    KitRecordedPorts& operator=(const KitRecordedPorts&) = delete;
    KitRecordedNodePorts ports;
};

class KitRecordedSetPieces : public KitSetPieces {
public:
    ~KitRecordedSetPieces() override { ReleaseCraneControls(); }
    void TakeCraneControls() override;
    void ReleaseCraneControls() override;
    bool CraneActionActive(int32_t action) override;
    // Active in the sample before.
    bool CraneActionHeld(int32_t action) override;
    float LookHeading() override;
    // Channel maps taken and not yet handed back.
    int32_t LiveMaps() const { return (crane_ ? 1 : 0) + (look_ ? 1 : 0); }

private:
    InputChannelMap* crane_ = nullptr;
    InputChannelMap* look_ = nullptr;
};

// A vehicle's speed and heading as its drive controls move it, one game tick at a time: full
// throttle gains `acceleration` units per second each second (a negative throttle brakes; the
// vehicle never backs up) and full steering turns `turn` radians per tick.
struct KitDrive {
    float acceleration = 3.0f;
    float turn = 0.0f;
    float speed = 0.0f;
    float heading = 0.0f;
    void Step(const DriveControls& controls);
    // Along the heading (+z at 0, +x at pi / 2).
    Vec4 Forward() const;
};

// The velocity that carries a body at `at` along the drive for one tick and brings it to
// `ride` above the terrain's ground there (the terrain height service's answer).
Vec4 KitGroundVelocity(const Vec4& at, const KitDrive& drive, float ride);

}  // namespace testkit
