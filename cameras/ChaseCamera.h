#pragma once
// HeadingFollowCamera (ObjectFactory 326), the default camera behind a vehicle: it looks at a
// point above the vehicle along the vehicle's eased forward direction, turned by the look stick
// (actions 22, 23 of the look scheme) and by a slow orbit; it lurches forward when the vehicle
// brakes hard, takes its distances from the vehicle model's marker 17 and camera point, eases
// to model 20's distances while a model-19 vehicle has an object attached, and keeps out of
// walls with the collision solver, never nearer than 0.7 to the point it looks at.
// HeadingFollower, the look-stick angle, is shared with the mount camera.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/FollowPlacement.h"

class ActionTarget;
class VehicleEntityBase;
class VehicleBody;
struct PhysBody;

// The look-around angle: -atan2(action 22, action 23), eased at 5.2% of the rest per tick,
// jumping at once when more than 135 degrees away.
struct HeadingFollower {
    static constexpr float kRate = 0.052f;
    static constexpr float kSnapError = 2.3561945f;

    float angle = 0.0f;           // radians in [-pi, pi]
    float targetAngle = 0.0f;
    float rate = kRate;
    float previousAngle = 0.0f;
    uint8_t snapped = 0;          // the last update jumped to the target

    // 0 without input or with the stick at rest.
    static float TargetAngle(ActionTarget* input);
    void Init(ActionTarget* input);
    void Update(ActionTarget* input);
};

// An angle brought into [-pi, pi].
float WrapAngle(float a);

// Distances of a chase camera, from a vehicle model.
struct ChaseProfile {
    float distance;
    float eyeHeight;
    float pivotHeight;
    float obstacleThreshold;
};
// |marker 17| and its y (100 and 50 when the length is outside [0.5, 100], y outside [0, 50] or
// either is not finite), the camera point's y, the half-width but at least 0.3.
ChaseProfile ChaseProfileOf(VehicleBody* body);

class ChaseProfileListener {
public:
    virtual ~ChaseProfileListener() = default;
    virtual void OnProfileChanged(VehicleEntityBase* vehicle) = 0;
};

// The vehicle's profiles: its own and, for a model-19 vehicle, model 20's while an object is
// attached.
struct ChaseProfileState {
    static constexpr int32_t kMaxListeners = 2;

    VehicleEntityBase* vehicle = nullptr;
    ChaseProfile base{};
    ChaseProfile attachedProfile{};
    uint8_t attachable = 0;
    uint8_t attached = 0;
    ChaseProfileListener* listeners[kMaxListeners] = {};
    int32_t listenerCount = 0;

    const ChaseProfile& Active() const { return attached ? attachedProfile : base; }
    bool AddListener(ChaseProfileListener* listener);
    void RemoveListener(ChaseProfileListener* listener);
    // Asks the vehicle whether it carries an object; on a change takes model 20's profile
    // (kept when model 20 is not loaded) and tells the listeners.
    void CheckAttachment();
};

class HeadingFollowCamera : public CameraInterface, private ChaseProfileListener {
public:
    static constexpr float kDirectionRate = 0.0328f;
    static constexpr int32_t kProfileBlendTicks = 240;
    static constexpr float kNearest = 0.7f;

    ~HeadingFollowCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // Player index -1: no look stick. Orbit rate in radians per tick, in phase with the game
    // clock whenever the camera is made.
    HeadingFollowCamera* Attach(VehicleEntityBase* vehicle, int32_t playerIndex, float orbitRate);

    SmoothedDirection direction{};
    HeadingFollower lookAround;
    // Chase target.
    VehicleEntityBase* vehicle = nullptr;
    Vec4 facing;
    Vec4 lastGoodFacing;
    ChaseProfileState profiles;
    ChaseProfile appliedProfile{};
    int32_t blendCountdown = 0;
    CameraTargetFrame targetFrame{};
    float brakeDip = 0.0f;
    Vec4 lastPosition;
    float lastSpeed = 0.0f;
    Vec4 travelDirection;

    Mat44 previousTargetFrame = Mat44::Identity();
    CameraCollisionSolver solver;
    ActionTarget* input = nullptr;  // owned
    float orbitAngle = 0.0f;
    float orbitRate = 0.0f;
    PhysBody* rayTag = nullptr;

private:
    void OnProfileChanged(VehicleEntityBase* vehicle) override;
    void SetFacing(const Vec4& dir);
    void UpdateChaseTarget();
    void UpdateTravelDirection();
    float SolverDistance() const;
};

// The orbit angle a camera of that rate starts with: -(tick count x rate).
float OrbitStartAngle(float rate);
// One orbit step: the angle less the rate, raised by 2 pi when negative.
float OrbitStep(float angle, float rate);
// Rotation about y by a: rows (cos a, 0, -sin a), (0, 1, 0), (sin a, 0, cos a).
Mat44 YawMatrix(float a);
// The vehicle's look-stick input for the player, or null for -1.
ActionTarget* MakeLookInput(int32_t playerIndex);
