#pragma once
// The passive dynamics models of the track vehicles: LoopTrackDynamics (ObjectFactory 129, the
// looping train's cars) and PathTrackDynamics (130, the path shuttles). Their systems place the
// physics body every tick and tell them the speed; the models only report it.
#include "dynamics/DynamicsModelBase.h"

class LoopTrackDynamics : public DynamicsModelBase {
public:
    bool IsHandbrakeOn() override { return false; }
    // The speed GetSpeed answers is set through DynamicsModelBase::SetSpeed.
    virtual void SetAuxValue(float) {}
};

class PathTrackDynamics : public LoopTrackDynamics {};
