#pragma once
// The level's game time: the tick count (1 tick = 1/120 s) and the render interpolation
// fraction of the current tick. The level bootstrap creates it zeroed at level start and
// destroys it with the level; the world root counts the ticks and the play states write the
// fraction. ServiceFactory GameClock (slot 129).
#include "core/RootObject.h"

#include <cstdint>

class GameClock : public RootObject {
public:
    static constexpr float kTickSeconds = 1.0f / 120.0f;

    ~GameClock() override;

    // Both fields to 0 (level start).
    void Reset() {
        m_fraction = 0.0f;
        m_ticks = 0;
    }
    // First thing in every game tick.
    void AddTick() { ++m_ticks; }
    void SetInterpolation(float fraction) { m_fraction = fraction; }
    float Interpolation() const { return m_fraction; }
    std::int32_t Ticks() const { return m_ticks; }
    void SetTicks(std::int32_t ticks) { m_ticks = ticks; }
    // Game time in seconds: ticks x 1/120.
    float Seconds() const { return static_cast<float>(m_ticks) * kTickSeconds; }

private:
    float m_fraction = 0.0f;
    std::int32_t m_ticks = 0;
};
