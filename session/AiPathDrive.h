#pragma once
// The AI path drive: an AI driver taking a character's vehicle along a route of points. The
// traffic layer installs the maker; without it no drive starts.
#include <cstdint>

#include "core/Vec4.h"

class VehicleEntityBase;

class AiPathDrive {
public:
    virtual ~AiPathDrive() = default;
    // 0 to 1 along the route.
    virtual float GetProgress() = 0;
    virtual bool IsFinished() = 0;
};

// The route's option booleans, in the order the drive takes them: the route flags' bits 22,
// 21, 16, 17 and 18.
struct AiPathDriveOptions {
    static constexpr int kCount = 5;
    static constexpr int kBits[kCount] = {22, 21, 16, 17, 18};
    bool values[kCount];
    static AiPathDriveOptions FromFlags(uint32_t flags) {
        AiPathDriveOptions o{};
        for (int n = 0; n < kCount; ++n) o.values[n] = (flags >> kBits[n]) & 1u;
        return o;
    }
};

class AiPathDriveMaker {
public:
    virtual ~AiPathDriveMaker() = default;
    // A drive of the vehicle, or null.
    virtual AiPathDrive* Start(VehicleEntityBase* vehicle, const Vec4* points, int32_t count, float speed,
                               const AiPathDriveOptions& options, float burnoutTime) = 0;
    virtual void Release(AiPathDrive* drive) = 0;

    static AiPathDriveMaker* Current() { return Slot(); }
    static void Install(AiPathDriveMaker* maker) { Slot() = maker; }

private:
    static AiPathDriveMaker*& Slot() {
        static AiPathDriveMaker* maker = nullptr;
        return maker;
    }
};
