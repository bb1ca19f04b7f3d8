#pragma once
// BoatEngine: the boat's engine revolutions, driven by the throttle and the speed once per
// 25 Hz sub-update. The revolutions feed sound, status and wakes; they do not move the boat.
#include <cstdint>

struct BoatEngine {
    float riseStep = 0.0f;    // per sub-update
    float riseFactor = 0.0f;  // per sub-update
    float fallStep = 0.0f;
    float fallFactor = 0.0f;
    float idleSource = 0.0f;
    float topRevs = 0.0f;
    float fullThrottleRevs = 8000.0f;
    float reverseRevs = 4000.0f;
    float topSpeed = 45.83333f;  // 165 km/h
    float lowSpeed = 15.55556f;  // 56 km/h
    float minRevs = 0.0f;
    float maxRevs = 0.0f;
    int32_t unused = 1;
    float revs = 0.0f;
    int32_t ahead = 1;  // 1 ahead, 0 astern
    float targetRevs = 0.0f;
    float load = 0.0f;  // smoothed |throttle|

    // Steps and factors are per sub-update already; idle and top are the revolutions.
    void Init(float riseStep, float riseFactor, float fallStep, float fallFactor, float idle, float top,
              float fullThrottle, float reverse, float topSpeed, float lowSpeed);
    // speed: forward speed along the hull (signed); input: throttle, clamped to [-1, 1].
    void Update(float speed, float input);
};
