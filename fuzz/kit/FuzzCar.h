#pragma once
// A car body for the fuzz targets that drive a car: a box chassis (2 x 1 x 4.4) behind its shape
// header, the generic code-6 handling and the body's own wheel table with four wheels.
#include <cstdint>

#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysShape.h"

// One box part behind its shape header, laid out like the world's query shape.
struct FuzzBoxShape {
    PhysShape shape;
    uint32_t pad[4];
    PhysPart part;
};

class FuzzCarBody : public VehicleBody {
public:
    FuzzCarBody();
    const PhysShape* RootCollisionObject() override { return &box.shape; }
    const float* HandlingParams() override { return handling; }
    int32_t ModelCode() override { return 6; }
    bool HasWheel(int32_t wheel) override { return wheel >= 0 && wheel < 4; }
    FuzzBoxShape box;
    float handling[kHandlingCount];
};
