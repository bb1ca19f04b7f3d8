#pragma once
// Where the world manager reports a contact it ignored against a world instance, so the audio
// layer above can play the impact (its impact sound manager implements this).
#include <cstdint>

#include "core/Vec4.h"

struct ImpactRecord {
    int32_t surfaceA = 0;
    int32_t surfaceB = 0;
    Vec4 point;   // world, w = 0
    Vec4 impact;  // world, w = 0
    int32_t reserved = 0;
    float steepness = 0.0f;
};

class ImpactSoundSink {
public:
    virtual ~ImpactSoundSink() = default;
    virtual void OnImpact(const ImpactRecord& record) = 0;
};
