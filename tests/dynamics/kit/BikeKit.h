#pragma once
// Motorbike test kit: the two-wheel model record of code 31 (fork, swing-arm and bar nodes of
// kind 1 keys 58-60, four exhaust points), an owning vehicle that records rider events, sink
// notices and node matrices and scripts wheel damage, detachment, holder and consent, the
// entity lists and the wheel-effect pools as recording stand-ins, and a scene on flat ground.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeServices.h"
#include "dynamics/kit/DynamicsKit.h"
#include "kit/WheelEffectDoubles.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehiclePart.h"
#include "vehicles/kit/VehicleKit.h"

struct KitBikeRecords {
    // Wheel points: front (key 27, slot 2) at (0, 0, 0.7), rear (key 29, slot 3) at (0, 0, -0.7),
    // both of radius kWheelRadius; fork (entry 2, axis kForkAxis), swing arm (3) and bars (4);
    // exhaust points (kind 3 key 6) at kExhaust[i]; exhaust 3 sits on part 1 (a silencer).
    static constexpr float kWheelRadius = 0.33f;
    static constexpr int32_t kForkEntry = 2, kSwingArmEntry = 3, kBarsEntry = 4;
    static const Vec4 kForkAxis;
    static const Vec4 kExhaust[4];
    static KitRecordWriter Bike(int32_t code = 31);
};

// The owner: everything the bike asks of its vehicle, scripted and recorded.
class KitBikeVehicle : public CoreVehicle {
public:
    struct NodeMatrix {
        int32_t index;
        Mat44 matrix;
        uint8_t a, b;
    };
    uint8_t GetWheelFlagA(int32_t wheel) override { return wheel >= 0 && wheel < 6 ? damaged[wheel] : 0; }
    uint8_t GetWheelFlagB(int32_t wheel) override { return wheel >= 0 && wheel < 6 ? detached[wheel] : 0; }
    void SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t a, uint8_t b) override {
        if (!recordNodes) return;
        nodeMatrices.push_back({index, matrix, a, b});
        lastNode[index] = matrix;
    }
    PhysChain* GetArticulation() override { return held ? reinterpret_cast<PhysChain*>(this) : nullptr; }
    bool DropLooseParts(bool) override {
        ++consentAsked;
        return consent;
    }
    int32_t GetCondition() override { return condition; }
    bool IsWrecked() override { return wrecked; }
    int32_t GetState() override { return vehicleState; }
    VehiclePart* GetPart(int32_t index) override;

    uint8_t damaged[6] = {};
    uint8_t detached[6] = {};
    bool held = false;
    bool consent = true;
    int consentAsked = 0;
    int32_t condition = 0;
    bool wrecked = false;
    int32_t vehicleState = 0;
    int32_t collisionMode = 0;
    bool hasRider = true;
    std::vector<std::pair<int32_t, int32_t>> riderEvents;
    int sunkNotices = 0;
    bool recordNodes = true;  // off for long runs
    std::vector<NodeMatrix> nodeMatrices;
    std::map<int32_t, Mat44> lastNode;
    std::vector<std::unique_ptr<VehiclePart>> parts;  // GetPart answers these (null past the end)
};

// Installed for its lifetime: rider, sink notice and collision mode of KitBikeVehicles.
class KitBikeOwnerQueries : public DynamicsOwnerQueries, public RiderEvents {
public:
    KitBikeOwnerQueries() { SetDynamicsOwnerQueries(this); }
    ~KitBikeOwnerQueries() override { SetDynamicsOwnerQueries(nullptr); }
    RiderEvents* GetRider(CoreVehicle* vehicle) override;
    void OnSunk(CoreVehicle* vehicle) override { static_cast<KitBikeVehicle*>(vehicle)->sunkNotices++; }
    int32_t GetCollisionMode(CoreVehicle* vehicle) override { return static_cast<KitBikeVehicle*>(vehicle)->collisionMode; }
    void OnRiderEvent(int32_t event, int32_t argument) override;

private:
    KitBikeVehicle* asked_ = nullptr;
};

// The EntityListSet slot's stand-in for its lifetime.
class KitEntityLists : public EntityListNotifier {
public:
    KitEntityLists();
    ~KitEntityLists() override;
    // The address given, and the pointer found there while the call lasts.
    void NotifyAllB(void* entity) override {
        notified.push_back(entity);
        pointedTo.push_back(*static_cast<void**>(entity));
    }
    std::vector<void*> notified;
    std::vector<void*> pointedTo;
};

using KitWheelEmitter = wheel_doubles::Emitter;
using KitWheelEmitterSet = wheel_doubles::EmitterSet;
using KitSkidTrail = wheel_doubles::Trail;

// The installed dynamics effect port's stand-in: pools of the given sizes; records every
// acquisition and release in `log` ("T+", "S+", "K+", "E+" and "-" forms).
class KitWheelEffects : public DynamicsEffectPort {
public:
    explicit KitWheelEffects(int32_t poolSize = 4);
    ~KitWheelEffects() override;
    void AcquireWheelToggleEmitter(void*, WheelEmitter** slot) override;
    void AcquireWheelEmitterSet(void*, WheelEmitterSet** slot) override;
    void AcquireSkidMarkTrail(void*, SkidMarkTrail** slot) override;
    void AcquireWheelEmitter(void*, WheelEmitter** slot) override;
    void AcquireDustPuff(void*, OneShotEmitterEffect** slot) override { *slot = nullptr; }
    void AcquireGroundBurst(void*, OneShotEmitterEffect** slot) override { *slot = nullptr; }
    void ReleaseWheelToggleEmitter(WheelEmitter** slot) override;
    void ReleaseWheelEmitterSet(WheelEmitterSet** slot) override;
    void ReleaseSkidMarkTrail(SkidMarkTrail** slot) override;
    void ReleaseWheelEmitter(WheelEmitter** slot) override;
    int32_t Held() const { return held_; }

    std::vector<std::unique_ptr<KitWheelEmitter>> smoke, exhaust;
    std::vector<std::unique_ptr<KitWheelEmitterSet>> spray;
    std::vector<std::unique_ptr<KitSkidTrail>> trails;
    std::string log;
    int32_t poolSize;

private:
    int32_t held_ = 0;
    DynamicsEffectPort* previous_ = nullptr;
};

// A world with flat ground at height 0 (surface 0), the code-31 body, the stand-ins and bikes
// made on it. One scene at a time: the stand-ins hold process-wide slots.
class KitBikeScene {
public:
    explicit KitBikeScene(int32_t effectPool = 4);
    ~KitBikeScene();
    // A bike at (x, y, z) facing heading (radians about y), owned by a new vehicle.
    BikeDynamics* AddBike(const Vec4& at, float heading = 0.0f);
    KitBikeVehicle* Owner(BikeDynamics* bike);
    // One tick: every bike's Step, then the world's step of 1/120 s.
    void Tick();
    // The bike riding at speed along its heading, in state 0, after one sub-update.
    void StartRiding(BikeDynamics* bike, float speed);
    uint64_t Hash();

    KitWorld world;
    KitShapes shapes;
    KitSoundListLoan sounds;
    KitBytes image;
    VehicleBody body;
    KitBikeOwnerQueries queries;
    KitEntityLists lists;
    KitWheelEffects effects;
    std::vector<std::unique_ptr<BikeDynamics>> bikes;
    std::vector<std::unique_ptr<KitBikeVehicle>> owners;
};

// DriveControls from the five channels and the flag.
DriveControls KitBikeControls(float throttle, float steer = 0.0f, float launch = 0.0f, float pitch = 0.0f,
                              uint8_t handbrake = 0);
