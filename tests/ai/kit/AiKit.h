#pragma once
// Fakes for the AI tests: a kinematic car that logs what the driver manager does to it (body
// parameters, tuning, owner kind, recycle flag, dynamics scales) beside the traffic kit's drive
// log, and a traffic manager port that notes the vehicles it was asked to give up.
#include <string>
#include <vector>

#include "dynamics/DynamicsRecords.h"
#include "traffic/TrafficManagerPort.h"
#include "traffic/kit/TrafficKit.h"

class KitAiCar : public KitTrafficCar {
public:
    using KitTrafficCar::KitTrafficCar;
    void SetBodyParam(uint8_t value) override { generic.push_back(value); }
    void SetBodyParams(const void* record) override {
        TuningRequest r;
        std::memcpy(&r, record, sizeof r);
        tunings.push_back(r);
    }
    void SetDynamicsParamA(float v) override { scaleA = v; }
    void SetDynamicsParamB(float v) override { scaleB = v; }

    std::vector<uint8_t> generic;
    std::vector<TuningRequest> tunings;
    float scaleA = 0.0f, scaleB = 0.0f;
};

class KitTrafficPort : public TrafficManagerPort {
public:
    KitTrafficPort() { Install(this); }
    ~KitTrafficPort() override { Install(nullptr); }
    bool RemoveDriverVehicle(VehicleEntityBase* v) override {
        removed.push_back(v);
        return true;
    }
    std::vector<VehicleEntityBase*> removed;
};
