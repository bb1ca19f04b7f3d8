#pragma once
// Boat test kit: a boat model of code 45 (the T7 handling table) with four wake points, a sea
// that is flat, waved or dry over a rectangle, and a recording pool of four wakes. Each
// installs itself for its lifetime.
#include <memory>
#include <string>
#include <vector>

#include "dynamics/BoatWake.h"
#include "dynamics/DynamicsWater.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/DynamicsKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/WaterSurface.h"

// The boat's wake points (body space): two at the stern corners, two further forward.
inline constexpr float kKitWakePoints[4][3] = {{-0.8f, -0.3f, -2.2f}, {0.8f, -0.3f, -2.2f}, {-0.9f, -0.3f, 0.5f},
                                               {0.9f, -0.3f, 0.5f}};

// A boat record of code 45: root with a hull box, four attachment points (kind 3 key 6).
KitRecordWriter KitBoatRecord();

// A VehicleBody initialised from KitBoatRecord.
class KitBoatModel {
public:
    KitBoatModel();
    VehicleBody* Body() { return &body_; }
    bool ok = false;

private:
    KitSoundListLoan sounds_;
    KitBytes image_;
    VehicleBody body_;
};

// The sea: a plane at `level`, waves of `amplitude` along x and z when set, no water inside the
// dry rectangle. Installed in the WaterSurface slot and as the dynamics water level.
class KitSea : public WaterSurface, public DynamicsWaterLevel {
public:
    explicit KitSea(float level = 0.0f);
    ~KitSea() override;
    KitSea(const KitSea&) = delete;
    KitSea& operator=(const KitSea&) = delete;

    bool WaveHeightAt(Vec4* point) override;
    bool IsOverWater(float x, float z) override;
    void SetWaveTime(float t) override { time = t; }
    float WaterHeight() override { return level; }
    // No water for minX <= x <= maxX, minZ <= z <= maxZ.
    void SetDry(float minX, float maxX, float minZ, float maxZ);

    float level;
    float amplitude = 0.0f;
    float wavelength = 12.0f;
    float time = 0.0f;  // advanced by the test
    bool dryArea = false;
    float dry[4] = {};
    int queries = 0;
};

// One recording wake: every call appended to log as a letter (P position, D direction,
// S start, X stop).
class KitWake : public BoatWake {
public:
    void SetPosition(const Vec4& point) override;
    void SetDirection(const Vec4& direction, float strength) override;
    void StartAll() override { log += 'S'; }
    void StopAll() override { log += 'X'; }
    std::string log;
    Vec4 position{0, 0, 0, 0};
    Vec4 direction{0, 0, 0, 0};
    float strength = -1.0f;
    bool taken = false;
    BoatWake** holder = nullptr;
};

// The pool of four wakes; `available` limits how many can be taken.
class KitWakePool : public BoatWakeSource {
public:
    KitWakePool();
    ~KitWakePool() override;
    KitWakePool(const KitWakePool&) = delete;
    KitWakePool& operator=(const KitWakePool&) = delete;
    void AcquireBoatWake(CoreVehicle* owner, BoatWake** slot) override;
    void ReleaseBoatWake(BoatWake** slot) override;
    int Taken() const;
    // Hands wake i to another owner the way the effect pool does: its holder's slot is emptied.
    void Rob(int i);

    KitWake wakes[4];
    int available = 4;
    int acquired = 0;
    int released = 0;
    std::vector<CoreVehicle*> owners;
};
