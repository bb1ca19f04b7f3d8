#pragma once
// Contact and set-up fixtures for vehicle tests: a contact-record builder, an effect port
// whose contact effects, dust puffs, bursts and smoke sets come from pools that can run dry, a
// platform owner answering event 23, and a body wrapper that adds node vectors and a fire
// point to a kit model.
#include <cstring>
#include <string>
#include <vector>

#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleServices.h"
#include "vehicles/kit/VehicleKit.h"

// A contact as the vehicle sees it, built field by field.
class KitContact {
public:
    explicit KitContact(PhysBody* own) {
        std::memset(&c_, 0, sizeof c_);
        c_.ownBody = own;
        c_.worldPoint = Vec4(0, 0, 0, 1);
        c_.localPoint = Vec4(0, 0, 0, 1);
        c_.normal = Vec4(0, 1, 0, 0);
        c_.impulse = Vec4(0, 0, 0, 0);
    }
    KitContact& Impulse(const Vec4& j) {
        c_.impulse = j;
        return *this;
    }
    // The point in the own body's frame.
    KitContact& Local(const Vec4& p) {
        c_.localPoint = p;
        return *this;
    }
    // A forced contact at a world point.
    KitContact& Forced(const Vec4& world) {
        c_.flags |= 1u;
        c_.worldPoint = world;
        return *this;
    }
    KitContact& Normal(const Vec4& n) {
        c_.normal = n;
        return *this;
    }
    KitContact& Surfaces(uint32_t own, uint32_t other) {
        c_.surface = own;
        c_.otherSurface = other;
        return *this;
    }
    KitContact& Other(PhysBodyHead* other) {
        c_.otherBody = other;
        return *this;
    }
    const VehicleContact& Get() const { return c_; }
    operator const VehicleContact&() const { return c_; }

private:
    VehicleContact c_;
};

// Effects whose pools run dry after free uses each; every call is logged.
class KitContactEffects : public KitEffects,
                          public VehicleContactEffect,
                          public VehicleOneShotEffect,
                          public VehicleContactBurst,
                          public VehicleSmokeSet {
public:
    VehicleContactEffect* AcquireContactEffect() override { return Take(&freeContact) ? this : nullptr; }
    VehicleOneShotEffect* AcquireDustPuff() override { return Take(&freeDust) ? this : nullptr; }
    VehicleContactBurst* AcquireContactBurst() override { return Take(&freeBurst) ? this : nullptr; }
    void AcquireVehicleSmokeSet(void*, VehicleSmokeSet** slot) override {
        *slot = Take(&freeSmoke) ? this : nullptr;
    }

    // Contact effect.
    void SetColour(float r, float g, float b) override { colour = Vec4(r, g, b, 0); }
    void SetRate(float r) override { rate = r; }
    // Shared by the contact effect and the burst: each call is kept in order.
    void SetStrength(float s) override { strengths.push_back(s); }
    void Start(const Vec4& point, const Vec4& direction) override {
        contactStarts.push_back(point);
        contactDirection = direction;
    }
    // Dust puff.
    void StartIfIdle(const Vec4& point, const Vec4& direction, float scale) override {
        dustStarts.push_back(point);
        dustDirection = direction;
        dustScale = scale;
    }
    // Contact burst.
    void Start(const Vec4& point) override { burstStarts.push_back(point); }
    // Smoke set.
    void SetIntensity(float x) override { smokeIntensity = x; }
    void SetPosition(const Vec4& p) override {
        smokeAt = p;
        smokeTwoPoints = false;
    }
    void SetSecondPosition(const Vec4 points[2]) override {
        smokeTwo[0] = points[0];
        smokeTwo[1] = points[1];
        smokeTwoPoints = true;
    }
    void SetEmitterOn(int32_t e, bool on) override { emitters[e] = on; }
    std::string Emitters() const {
        std::string s;
        for (bool e : emitters) s += e ? '1' : '0';
        return s;
    }

    int freeContact = 100, freeDust = 100, freeBurst = 100, freeSmoke = 100;
    Vec4 colour{0, 0, 0, 0}, contactDirection{0, 0, 0, 0}, dustDirection{0, 0, 0, 0};
    float rate = 0, dustScale = 0;
    std::vector<float> strengths;
    std::vector<Vec4> contactStarts, dustStarts, burstStarts;
    float smokeIntensity = -1;
    Vec4 smokeAt{0, 0, 0, 0};
    Vec4 smokeTwo[2];
    bool smokeTwoPoints = false;
    bool emitters[VehicleSmokeSet::kEmitters] = {};

private:
    static bool Take(int* pool) {
        if (*pool <= 0) return false;
        --*pool;
        return true;
    }
};

// The owner of a platform body (the lift truck's part until it exists): answers event 23 for
// that body while raised, and its matrix.
class KitPlatformOwner : public CoreVehicle {
public:
    void HandleEvent(VehicleEvent* event) override {
        if (event->kind == 23) {
            event->answer = raised && event->payload == platform ? 1 : 0;
            return;
        }
        CoreVehicle::HandleEvent(event);
    }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    PhysBodyHead* platform = nullptr;
    bool raised = true;
    Mat44 matrix = Mat44::Identity();
};

// A kit model with node vectors and a fire point: every other answer is the model's.
class KitBodyWithVectors : public VehicleBody {
public:
    explicit KitBodyWithVectors(KitModel& model) : m(model) {}
    // Vector i (w = 1).
    void SetVector(int i, const Vec4& v) {
        if (vectors.size() <= static_cast<size_t>(i)) vectors.resize(static_cast<size_t>(i) + 1, Vec4(0, 0, 0, 1));
        vectors[static_cast<size_t>(i)] = v;
    }
    VehicleBodyTable VectorTable() override {
        return VehicleBodyTable{reinterpret_cast<const uint8_t*>(vectors.data()), static_cast<uint32_t>(16 * vectors.size())};
    }
    VehicleFirePoint FirePoint() override { return fire; }

    VehicleBodyTable ModelRecord() override { return m.ModelRecord(); }
    VehicleBodyTable NodeTransformTable() override { return m.NodeTransformTable(); }
    VehicleBodyTable SecondNodeTable() override { return m.SecondNodeTable(); }
    VehicleBodyTable NodeList(int32_t kind) override { return m.NodeList(kind); }
    VehicleBodyTable EmbeddedBlockA() override { return m.EmbeddedBlockA(); }
    VehicleBodyTable EmbeddedBlockB() override { return m.EmbeddedBlockB(); }
    VehicleBodyTable PartGlassTable() override { return m.PartGlassTable(); }
    VehicleBodyTable PartAnchorGroups() override { return m.PartAnchorGroups(); }
    VehicleBodyTable ExtraModelData() override { return m.ExtraModelData(); }
    const PdlBlob* CollisionBlob() override { return m.CollisionBlob(); }
    const PhysShape* RootCollisionObject() override { return m.RootCollisionObject(); }
    const float* HandlingParams() override { return m.HandlingParams(); }
    int32_t ModelCode() override { return m.ModelCode(); }
    int32_t ModelId() override { return m.ModelId(); }
    int32_t DynamicsType() override { return m.DynamicsType(); }
    float BoundingRadius() override { return m.BoundingRadius(); }
    float RideHeight() override { return m.RideHeight(); }
    bool IsSpecialModel() override { return m.IsSpecialModel(); }
    bool HasWheel(int32_t w) override { return m.HasWheel(w); }
    void WheelPoint(Vec4* out, int32_t w, bool damaged) override { m.WheelPoint(out, w, damaged); }
    float WheelRadius(int32_t w) override { return m.WheelRadius(w); }

    KitModel& m;
    std::vector<Vec4> vectors;
    VehicleFirePoint fire{0, -1, Vec4(0, 0, 0, 1)};
};

// Braking, reversing and stuck as a test sets them.
class KitDriveSignals : public VehicleDriveSignals {
public:
    bool IsBraking() override { return braking; }
    bool IsReversing() override { return reversing; }
    bool IsStuck() override { return stuck; }
    bool braking = false, reversing = false, stuck = false;
};
