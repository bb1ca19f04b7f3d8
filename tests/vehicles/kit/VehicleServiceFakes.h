#pragma once
// Stand-ins for the services the vehicle's parts, lights and damage reach: bursts from a pool
// that can run dry, a debris manager that records (and disposes of) what it adopts, and
// switchable game rules.
#include <vector>

#include "physics/PhysWorld.h"
#include "vehicles/VehicleServices.h"

class KitBursts : public VehicleBursts, public VehiclePartBurst {
public:
    VehiclePartBurst* AcquireLightPartBurst() override {
        if (free <= 0) return nullptr;
        --free;
        return this;
    }
    void SetStrength(float s) override { strength = s; }
    void Start(const Vec4& point, const Vec4&, const Vec4*) override { starts.push_back(point); }
    int free = 100;
    float strength = 0.0f;
    std::vector<Vec4> starts;
};

class KitDebris : public VehicleDebrisSink {
public:
    ~KitDebris() override {
        for (PhysBody* b : bodies) PhysWorld::DestroyBody(b);
    }
    void AdoptVehiclePart(PhysBody* body, const Mat44&, const VehiclePieceRecord& piece, bool) override {
        bodies.push_back(body);
        pieces.push_back(piece);
    }
    std::vector<PhysBody*> bodies;
    std::vector<VehiclePieceRecord> pieces;
};

class KitRules : public VehicleRules {
public:
    bool FullJointPhysics() override { return fullJointPhysics; }
    bool InvincibilityCheat() override { return invincible; }
    bool IsMode24() override { return mode == 24; }
    bool IsMode71To76() override { return mode >= 71 && mode <= 76; }
    bool IsMode14() override { return mode == 14; }
    bool fullJointPhysics = true;
    bool invincible = false;
    int mode = 0;
};

class KitVehicleCharacter : public VehicleCharacter {
public:
    bool IsDead() override { return dead; }
    void OnVehicleState(int32_t s) override { states.push_back(s); }
    void TakeDamage(float amount, VehicleEntityBase*) override { damage += amount; }
    bool dead = false;
    float damage = 0.0f;
    std::vector<int32_t> states;
};

// A controller or listener; without a character when character is null.
class KitOccupant : public VehicleOccupant {
public:
    VehicleCharacter* GetCharacter() override { return character; }
    VehicleCharacter* character = nullptr;
};

class KitBlasts : public VehicleBlasts {
public:
    struct Call {
        Vec4 centre;
        float strength, radius;
        int32_t kind, variant;
    };
    void Explode(const Vec4& centre, float strength, float radius, int32_t kind, int32_t variant) override {
        calls.push_back(Call{centre, strength, radius, kind, variant});
    }
    std::vector<Call> calls;
};

// A scripted random source: the values in turn, then the last again.
struct KitRandomScript {
    static inline std::vector<float> values;
    static inline size_t next = 0;
    static void Set(std::vector<float> v) {
        values = std::move(v);
        next = 0;
    }
    static float Draw() {
        if (values.empty()) return 0.0f;
        const float v = values[next < values.size() ? next : values.size() - 1];
        ++next;
        return v;
    }
};
