#pragma once
// Records a dynamics model exchanges with its owner and the other callers.
#include <cstdint>

#include "core/Vec4.h"

// Per-tick summary handed to the vehicle's sound and effect users; the owning vehicle fills
// the fields marked as its own after the model wrote the others.
struct VehicleStatus {
    Vec4 position;
    Vec4 velocity;  // w = 0
    float engineRevs;
    float engineLoad;
    float braking;  // 1.0 while braking
    float speed;
    float skid[2];
    float wheelCompressions[6];
    uint32_t ownerWordA;
    int32_t wheelSurfaces[6];
    uint32_t ownerWords[3];
    uint8_t engineRunning;
    uint8_t reversing;
    uint8_t ownerFlags[5];
    uint32_t ownerWordB;
    float carValues[2];
    uint8_t extra[12];
};

// ApplyTuning's argument: values A and B, the mass factor, a fourth value, then whether each
// of the first three applies.
struct TuningRecord {
    float valueA;
    float valueB;
    float massFactor;
    float fourth;
    uint8_t applyA;
    uint8_t applyB;
    uint8_t applyMass;
};

// SetBodyParams's argument: the tuning mode word (0 ordinary, 1 AI driving) and the record.
struct TuningRequest {
    uint32_t mode;
    TuningRecord record;
};

// A model's snapshot size and alignment in bytes.
struct StateSize {
    uint32_t size;
    uint32_t alignment;
};
