#pragma once
// The vehicle answers of an on-foot character's reaction to a nearby vehicle, from the game's
// vehicles: the dynamics model's rider state as the control kind (8 without a model), a wrecked
// vehicle as busy, and no vehicle yielding. GameBootstrap installs it for the run.
#include "session/EntityListSet.h"

class VehicleReactionPort : public VehicleReactionQueries {
public:
    int32_t ControlKind(VehicleEntityBase* vehicle) override;
    bool IsBusy(VehicleEntityBase* vehicle, int32_t kind) override;
    bool IsYielding(VehicleEntityBase* vehicle) override;
};
