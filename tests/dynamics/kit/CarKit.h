#pragma once
// Car test kit: a scripted owner answering the car's owner calls, a scene (KitWorld on
// KitGround, water stand-ins, the effect stand-in, the sound list the body needs) with car
// presets built from model records, a writer of state containers and a car-state hash.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/CarDynamics.h"
#include "dynamics/TyreForces.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/DynamicsKit.h"
#include "dynamics/kit/EffectKit.h"
#include "dynamics/kit/WaterKit.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehiclePart.h"
#include "vehicles/kit/VehicleKit.h"

// Answers the car's owner calls from plain fields.
class KitCarOwner : public CoreVehicle {
public:
    uint8_t GetWheelFlagA(int32_t wheel) override { return wheel >= 0 && wheel < 6 ? damaged[wheel] : 0; }
    uint8_t GetWheelFlagB(int32_t wheel) override { return wheel >= 0 && wheel < 6 ? detached[wheel] : 0; }
    int32_t GetOwnerKind() override { return mode; }
    int32_t GetRecycleFlag() override { return level; }
    void GetController(void** out) override { *out = rider; }
    PhysChain* GetArticulation() override { return held ? reinterpret_cast<PhysChain*>(this) : nullptr; }
    bool DropLooseParts(bool) override {
        ++consentAsked;
        return consent;
    }
    int32_t GetState() override { return ownerState; }
    int32_t GetCondition() override { return condition; }
    bool IsWrecked() override { return wreckedFlag; }
    VehiclePart* GetPart(int32_t index) override;
    float GetRadius() override { return radius; }
    float GetScalarState() override { return model ? model->GetSpeed() : 0.0f; }
    void GetWheelPoint(Vec4* out, int32_t wheel) override;

    CarDynamics* model = nullptr;
    uint8_t damaged[6] = {};
    uint8_t detached[6] = {};
    int32_t mode = 4;
    int32_t level = 4;
    void* rider = nullptr;
    bool held = false;
    bool consent = true;
    int consentAsked = 0;
    int32_t ownerState = 0;
    int32_t condition = 0;
    bool wreckedFlag = false;
    float radius = 2.5f;
    // Parts by index (null: none) for the exhaust test.
    std::vector<VehiclePart*> parts;
};

// Model records of the car tests. Both have a chassis that sits above the wheel bottoms.
struct KitCarRecords {
    // Code 6 (T0), four wheels at x +-0.8, z +-1.3, an exhaust point at the back.
    static KitRecordWriter Symmetric4(int32_t code = 6);
    // Symmetric4 with middle wheels (slots 4 and 5).
    static KitRecordWriter Six(int32_t code = 6);
};

// One car world: flat ground at height 0 (surface 0), no water, effects with pools of 16.
class KitCarScene {
public:
    explicit KitCarScene(const KitCapacities& caps = KitCapacities());
    ~KitCarScene();
    KitCarScene(const KitCarScene&) = delete;
    KitCarScene& operator=(const KitCarScene&) = delete;

    // A body from the record (kept alive by the scene); null when it refuses.
    VehicleBody* Body(const KitRecordWriter& writer);
    // A car of that body at the pose, owned by the scene, with an owner when asked.
    CarDynamics* Car(VehicleBody* body, const Vec4& at, const Quat& q = Quat::Identity(), bool withOwner = true);
    KitCarOwner* OwnerOf(const CarDynamics* car);
    // Steps every car, then the world, n ticks.
    void Tick(int n = 1);
    // Sets the controls of a car (throttle, steer, launch) and the handbrake.
    static void Drive(CarDynamics* car, float throttle, float steer = 0.0f, float launch = 0.0f, uint8_t handbrake = 0);

    KitSoundListLoan sounds;
    KitWorld world;
    KitWaterLevel water;
    KitEffectManager effects;
    std::vector<std::unique_ptr<KitBytes>> images;
    std::vector<std::unique_ptr<VehicleBody>> bodies;
    std::vector<std::unique_ptr<KitCarOwner>> owners;
    std::vector<std::unique_ptr<CarDynamics>> cars;
};

// A state container: 8 bytes whose 16-bit word at 4 is 8, then the record.
std::vector<uint8_t> KitCarContainer(const uint8_t* record, size_t length);
std::vector<uint8_t> KitCarContainer(CarDynamics* car);

// FNV-1a over a car's state: body pose and velocities, chassis scalars, wheels, gearbox,
// timers and body state.
uint64_t KitCarHash(const CarDynamics& car);
