#pragma once
// What the follow cameras follow, scripted per tick: vehicles (a core vehicle whose pose,
// velocity and kind-5 answer the test sets, on a kit model of a chosen code and dynamics type,
// its body a box in the camera scene), the vehicle-model answers (marker points, camera point,
// half-width, loaded models), a character that logs view-mode changes, a control context that
// delivers (type, a, b) to its listeners in order, and the lens options.
#include <memory>
#include <vector>

#include "cameras/CameraSubjects.h"
#include "cameras/kit/CameraKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"

// Marker and camera points of the standard kit car: marker 17 (0, 3, -8, 1) behind and above,
// marker 23 at the front seat, marker 16 at the back, camera point 1.5 up.
struct KitModelPoints {
    Vec4 markers[10] = {};  // keys 16 to 25
    Vec4 cameraPoint{0, 0, 0, 0};
    float halfWidth = 0.0f;
    Vec4& Marker(int key) { return markers[key - 16]; }
};
KitModelPoints KitCarPoints();

// The vehicle-model answers, installed for the object's lifetime.
class KitCameraModels : public CameraVehicleModels {
public:
    KitCameraModels();
    ~KitCameraModels() override;
    KitCameraModels(const KitCameraModels&) = delete;
    KitCameraModels& operator=(const KitCameraModels&) = delete;

    Vec4 MarkerPoint(VehicleBody* body, int32_t key) override;
    Vec4 CameraPoint(VehicleBody* body) override;
    float HalfWidth(VehicleBody* body) override;
    bool IsLoaded(int32_t modelCode) override;
    VehicleBody* GetBody(int32_t modelCode) override;

    // A kit model of that code and dynamics type with those points, loaded.
    KitModel* Add(int32_t code, const KitModelPoints& points, int32_t dynamicsType = 283);
    void Unload(int32_t code);

    struct Entry {
        std::unique_ptr<KitModel> model;
        KitModelPoints points;
        bool loaded = true;
    };
    std::vector<Entry> entries;
    int getBodyCalls = 0;

private:
    Entry* Find(VehicleBody* body);
};

// A vehicle on a kit model whose pose the test scripts.
class KitCameraVehicle : public CoreVehicle {
public:
    // The vehicle body is a unit box at the position in the scene (none without a scene).
    KitCameraVehicle(KitModel* model, CameraScene* scene, const Vec4& position, float heading = 0.0f);
    ~KitCameraVehicle() override;

    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    void HandleEvent(VehicleEvent* event) override;

    // Level pose at the position facing the heading (forward (sin h, 0, cos h)).
    void Place(const Vec4& position, float heading);
    // Moves by the velocity for one tick (1/120 s of it) and keeps the rest of the pose.
    void Drive();
    // Turns the whole pose upside down about the forward axis.
    void TurnUpsideDown();
    PhysBody* Body() const { return dynamicsModel.body; }

    Mat44 matrix = Mat44::Identity();
    float heading = 0.0f;
    Vec4 velocity{0, 0, 0, 0};
    int32_t attachedAnswer = 0;  // the kind-5 answer
    int kind5Queries = 0;
    KitDynamics dynamicsModel;
};

class KitCharacter : public FollowedCharacter {
public:
    explicit KitCharacter(const Vec4& position = Vec4(0, 0, 0, 1), float heading = 0.0f);
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return heading; }
    void GetLookDirection(Vec4* out) override { *out = look; }
    ViewModeHolder* GetViewModes() override { return &holder; }
    // Faces the heading, looking level along it.
    void Face(float h);
    // Looks along the heading with that y (the level part scaled to keep unit length).
    void LookPitch(float y);

    Vec4 position;
    float heading = 0.0f;
    Vec4 look{0, 0, 1, 0};
    LoggingHolder holder;
};

class KitControlContext : public CameraControlContext {
public:
    bool CanExit() override { return inVehicle; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    FollowedCharacter* GetCharacter() override { return character; }
    void GetPosition(Vec4* out) override;
    void AddListener(ControlEventListener* listener) override { listeners.push_back(listener); }
    void RemoveListener(ControlEventListener* listener) override;
    // Delivers the event to every listener in order.
    void Send(int32_t type, int32_t a, int32_t b);

    bool inVehicle = false;
    VehicleEntityBase* vehicle = nullptr;
    FollowedCharacter* character = nullptr;
    bool positionSet = false;
    Vec4 position{0, 0, 0, 1};  // used when set, else the vehicle's or the character's
    std::vector<ControlEventListener*> listeners;
};

class KitLensSettings : public CameraLensSettings {
public:
    KitLensSettings() { SetCameraLensSettings(this); }
    ~KitLensSettings() override { SetCameraLensSettings(nullptr); }
    float MotionBlurLevel() override { return blur; }
    uint8_t PressureSlowMotion() override { return slowMotion; }
    float blur = 0.0f;
    uint8_t slowMotion = 0;
};

// Counts the creations of the camera classes by id for its lifetime (the classes' own create
// functions still make the objects).
class CreationCounts {
public:
    CreationCounts();
    ~CreationCounts();
    CreationCounts(const CreationCounts&) = delete;
    CreationCounts& operator=(const CreationCounts&) = delete;
    int operator[](ObjectId id) const;
    void Reset();
};
