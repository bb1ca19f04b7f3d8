#pragma once
// The parties of ReactToNearbyVehicle, scripted and logging into one list: a character (its
// reaction-block and rear-reaction answers, which TryReaction attempts succeed), a handler and
// the vehicle answers (control kind, busy, yield).
#include <string>
#include <vector>

#include "session/EntityListSet.h"
#include "session/kit/ColliderKit.h"

class KitReactingCharacter : public ReactingCharacter {
public:
    explicit KitReactingCharacter(std::vector<std::string>* log_) : log(log_) {}
    AiPositionedObject* GetPositioned() override { return &body; }
    bool IsReactionBlocked() override { return blocked; }
    bool IsReactionLocked() override { return locked; }
    bool WantsRearReaction() override { return rear; }
    bool TryReaction(int32_t reaction, float chance) override;

    KitCollider body{Vec4(0, 0, 0, 1), 0.3f, 1.8f};
    bool blocked = false, locked = false, rear = false;
    int succeedOnAttempt = 0;  // 1 or 2: that attempt succeeds; 0: none
    int attempts = 0;
    std::vector<std::string>* log;
};

class KitReactionHandler : public VehicleReactionHandler {
public:
    explicit KitReactionHandler(std::vector<std::string>* log_) : log(log_) {}
    void OnVehicleNear(VehicleEntityBase* vehicle, VehicleHolder* holder, int32_t side) override;
    VehicleEntityBase* lastVehicle = nullptr;
    VehicleHolder* lastHolder = nullptr;
    std::vector<std::string>* log;
};

// Installed for its lifetime.
class KitReactionQueries : public VehicleReactionQueries {
public:
    KitReactionQueries() { SetVehicleReactionQueries(this); }
    ~KitReactionQueries() override { SetVehicleReactionQueries(nullptr); }
    int32_t ControlKind(VehicleEntityBase*) override { return kind; }
    bool IsBusy(VehicleEntityBase*, int32_t) override { return busy; }
    bool IsYielding(VehicleEntityBase*) override { return yielding; }
    int32_t kind = 8;
    bool busy = false, yielding = false;
};
