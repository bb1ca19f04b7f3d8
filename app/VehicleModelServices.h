#pragma once
// The vehicle manager's model services as the game runs them: the model bank (slot ModelBank)
// behind the rotation's port, followed through its slot at every call, and the rotation's host
// over the level set-up, the world root's running flag and the debris manager. GameBootstrap
// installs them for the run; a vehicle manager made while they are installed uses them.
#include "vehicles/ModelRotation.h"

class SlotModelBankPort : public RotationModelBank {
public:
    bool IsLoaded(int32_t model) override { return Port().IsLoaded(model); }
    int ListModels(int32_t* out, int capacity) override { return Port().ListModels(out, capacity); }
    float Load(int32_t model, bool* noRequest) override { return Port().Load(model, noRequest); }
    float Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick) override {
        return Port().Replace(outgoing, model, noRequest, quick);
    }
    void Drop(int32_t model, bool* noRequest) override { Port().Drop(model, noRequest); }
    void LoadNow(int32_t model, bool* noRequest) override { Port().LoadNow(model, noRequest); }
    void MarkOutgoing(int32_t model) override { Port().MarkOutgoing(model); }
    void ClearOutgoing(int32_t model) override { Port().ClearOutgoing(model); }
    void Update() override { Port().Update(); }
    int32_t ContainerOf(int32_t model) override { return Port().ContainerOf(model); }
    int32_t ModelOfBody(const VehicleBody* body) override { return Port().ModelOfBody(body); }

private:
    // The port over the bank now in the slot (none: neutral answers, every request refused).
    static ModelBankPort Port();
};

// Without a level set-up: the defaults (no rotation models, no missions).
class LevelRotationHost : public RotationHost {
public:
    int32_t RotatingModelCount() override;
    int32_t MissionModelCount() override;
    int32_t MissionModel(int32_t i) override;
    bool IsMissionModel(int32_t model) override;
    bool IsMission24Or180() override;
    bool WorldRunning() override;
    // The traffic manager's boat points (type 24) and its farthest-vehicle removal.
    int32_t TrafficBoatCandidates() override;
    bool TrafficDespawnFarthest() override;
    void RemoveVehiclePartsOfContainer(int32_t container) override;
};

struct VehicleModelServices {
    RotationModelBank* bank = nullptr;
    RotationHost* host = nullptr;

    static void Install(const VehicleModelServices& services);
    static const VehicleModelServices& Installed();
};
