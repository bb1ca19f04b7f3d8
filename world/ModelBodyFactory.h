#pragma once
// How the model bank makes and destroys the vehicle body of a loaded model. Bodies belong to
// the dynamics layer above the world, so the bank only holds them by pointer; the application
// installs the factory that allocates them from the simulation object pool and initialises
// them from the "UPVH" record (VehicleBody::Init). Without an installed factory the bank lists
// no model.
#include <cstdint>

class ModelBank;
class VehicleBody;

class ModelBodyFactory {
public:
    virtual ~ModelBodyFactory() = default;
    // The pool the bodies come from exists while a bank does.
    virtual void MakePools() {}
    virtual void DestroyPools() {}
    // A body initialised with the model record (size bytes), the bank and the streaming key
    // (-1 for a model loaded with the level); null when none can be made.
    virtual VehicleBody* CreateBody(int32_t modelId, const uint8_t* record, uint32_t size, ModelBank& bank,
                                    int32_t key) = 0;
    // Gives the body's pool slot back and runs its destructor.
    virtual void DestroyBody(VehicleBody* body) = 0;
    // The model id the body was made for.
    virtual int32_t ModelIdOf(const VehicleBody* body) = 0;

    // The factory every bank uses; null uninstalls.
    static void Install(ModelBodyFactory* factory);
    static ModelBodyFactory* Installed();
};
