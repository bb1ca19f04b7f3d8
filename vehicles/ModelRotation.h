#pragma once
// ModelRotation: the vehicle manager's small set of resident ambient models and its slow
// rotation. Every so often the oldest resident model is marked outgoing; once no managed vehicle
// uses it another allowed model is brought in in its place. Mission logic can ask for a model
// next in turn, now, or now and loaded at once. The model bank does the loading.
#include <cstdint>

class ModelBank;
class VehicleBody;
class VehicleManager;

// The model bank's operations the rotation uses; failures are reported through noRequest.
class RotationModelBank {
public:
    virtual ~RotationModelBank() = default;
    virtual bool IsLoaded(int32_t model) = 0;
    virtual int ListModels(int32_t* out, int capacity) = 0;
    // Seconds until the model is expected.
    virtual float Load(int32_t model, bool* noRequest) = 0;
    virtual float Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick) = 0;
    virtual void Drop(int32_t model, bool* noRequest) = 0;
    virtual void LoadNow(int32_t model, bool* noRequest) = 0;
    virtual void MarkOutgoing(int32_t model) = 0;
    virtual void ClearOutgoing(int32_t model) = 0;
    virtual void Update() = 0;
    // The model container of the model's body, -1 when none.
    virtual int32_t ContainerOf(int32_t model) = 0;
    // The model code of a body, -1 when unknown.
    virtual int32_t ModelOfBody(const VehicleBody* body) = 0;
};

// The world's ModelBank behind the rotation's port.
class ModelBankPort : public RotationModelBank {
public:
    explicit ModelBankPort(ModelBank* bank) : bank_(bank) {}
    bool IsLoaded(int32_t model) override;
    int ListModels(int32_t* out, int capacity) override;
    float Load(int32_t model, bool* noRequest) override;
    float Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick) override;
    void Drop(int32_t model, bool* noRequest) override;
    void LoadNow(int32_t model, bool* noRequest) override;
    void MarkOutgoing(int32_t model) override;
    void ClearOutgoing(int32_t model) override;
    void Update() override;
    int32_t ContainerOf(int32_t model) override;
    int32_t ModelOfBody(const VehicleBody* body) override;

private:
    ModelBank* bank_;
};

// What the rotation asks of the level set-up, traffic and the debris manager. The defaults are
// a level without rotation models, missions or traffic.
class RotationHost {
public:
    virtual ~RotationHost() = default;
    virtual int32_t RotatingModelCount() { return 0; }
    virtual int32_t MissionModelCount() { return 0; }
    virtual int32_t MissionModel(int32_t) { return 103; }
    virtual bool IsMissionModel(int32_t) { return false; }
    virtual bool IsMission24Or180() { return false; }
    virtual bool WorldRunning() { return false; }
    // Spawn candidates of type 24 (boats) traffic counted in its last pass.
    virtual int32_t TrafficBoatCandidates() { return 0; }
    // Removes traffic's ambient vehicle farthest from the player; false when none went.
    virtual bool TrafficDespawnFarthest() { return false; }
    virtual void RemoveVehiclePartsOfContainer(int32_t) {}
};

class ModelRotation {
public:
    static constexpr int32_t kNoModel = 103;
    static constexpr int32_t kRecentSlots = 9;
    static constexpr int32_t kMaxResident = 8;
    static constexpr int32_t kMaxAllowed = 32;
    static constexpr float kTick = 1.0f / 120.0f;
    static constexpr float kUnloadGrace = 10.0f;
    static constexpr float kNever = 3.1536e7f;  // one year

    // Without a bank the rotation does nothing and answers neutral values; without a host it
    // runs on the defaults.
    ModelRotation(VehicleManager* manager, RotationModelBank* bank, RotationHost* host);
    void SetServices(RotationModelBank* bank, RotationHost* host);

    static bool IsBoatModelCode(int32_t code);

    void RotationInit();
    void UpdateRotation();
    void ReleaseRecentModels();
    bool RequestModel(int32_t kind, int32_t model);
    bool IsRecentUnusedModel(int32_t model);
    int32_t RecentModels(int32_t* out, int32_t capacity) const;
    bool ForceModel(int32_t code);
    int32_t NextRotationModel(bool noBoatPreference);

    // Entry i of the ring, 0 = newest.
    int32_t Recent(int32_t i) const { return ring_[(head_ + i) % kRecentSlots]; }
    int32_t RecentCount() const { return count_; }
    bool InRecent(int32_t code) const;
    void PushRecent(int32_t code);
    float RotationWaitValue() const { return RotationWait(); }

    int32_t requestKind = 0;
    int32_t requestedModel = kNoModel;
    float rotationWait = 0.0f;
    float unloadWait = 0.0f;
    int32_t residentTarget = 0;
    int32_t allowed[kMaxAllowed] = {};
    int32_t allowedCount = 0;
    int32_t roundRobin = 0;
    int32_t outgoingContainer = -1;
    int32_t outgoing = kNoModel;

private:
    float RotationWait() const { return (1.0f - residentTarget * 0.125f) * 2.5f + 7.5f; }
    bool AnyBoatModelLoaded();
    bool IsModelUnused(int32_t code);
    bool IsExcludedModel(int32_t code);
    bool BoatAllowed(int32_t code);
    bool PlayerInBoat();
    int32_t AllowedIndex(int32_t code) const;
    int32_t Oldest() const { return Recent(count_ - 1); }
    // The oldest entry becomes the newest; the count stays.
    void RotateOnce();
    void RotateUntilOldest(int32_t code);
    void SetOutgoing(int32_t code);
    int32_t NextOutgoing();
    float BringIn(int32_t code);

    VehicleManager* manager_;
    RotationModelBank* bank_;
    RotationHost* host_;
    int32_t ring_[kRecentSlots] = {};
    int32_t head_ = 0;
    int32_t count_ = 0;
};
