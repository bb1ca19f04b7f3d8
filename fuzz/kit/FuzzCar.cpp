/*
 * Sets up a car body with default handling and one unrotated box, whose dimensions are half sizes.
 */
#include "kit/FuzzCar.h"

#include <cstddef>
#include <cstring>

#include "core/Matrix.h"

FuzzCarBody::FuzzCarBody() {
    std::memcpy(handling, DefaultHandlingParams(6), sizeof handling);
    std::memset(static_cast<void*>(&box), 0, sizeof box);
    box.part.kind = kPhysPartBox;
    box.part.dim[0] = 1.0f;
    box.part.dim[1] = 0.5f;
    box.part.dim[2] = 2.2f;
    const Mat44 identity = Mat44::Identity();
    std::memcpy(box.part.matrix, identity.m, sizeof box.part.matrix);
    box.shape.partCount = 1;
    // Measured from the shape header, not from the body.
    box.shape.partOffset.value = static_cast<int32_t>(offsetof(FuzzBoxShape, part) - offsetof(FuzzBoxShape, shape));
    // Just covers the half diagonal, sqrt(1 + 0.25 + 4.84) = 2.47.
    box.shape.boundRadius = 2.5f;
}
