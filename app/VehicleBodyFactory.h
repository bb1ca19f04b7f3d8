#pragma once
// The model bank's vehicle bodies: each one a VehicleBody from the object factory, initialised
// over the bank's "UPVH" record with the streaming key as its container. A record the body
// refuses makes no body, so the bank never lists a half-read model. The bank's pools are the
// simulation-object pools the vehicle manager makes its vehicles and dynamics models in.
#include <cstdint>
#include <unordered_map>

#include "world/ModelBodyFactory.h"

class VehicleBodyFactory : public ModelBodyFactory {
public:
    void MakePools() override;
    void DestroyPools() override;
    VehicleBody* CreateBody(int32_t modelId, const uint8_t* record, uint32_t size, ModelBank& bank,
                            int32_t key) override;
    void DestroyBody(VehicleBody* body) override;
    int32_t ModelIdOf(const VehicleBody* body) override;

private:
    std::unordered_map<const VehicleBody*, int32_t> m_modelIds;
};
