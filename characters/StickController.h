#pragma once
// The player's analogue sticks on foot (ObjectFactory 135): the four movement values (right,
// forward, turn, look) become one action request a tick (a gait from an eight-sector direction
// table, a turn on the spot or standing still, with the tick's turn and pitch change) and a move
// input. The axes are smoothed, turning and looking follow a response curve whose top end is the
// sensitivity option (read once, at Init, from the run's recorded options) and speed up while a
// stick is held far out. Owned by the player's foot controller. Main thread.
#include <cstdint>

#include "core/RootObject.h"

class CharacterActionInterface;

class StickController : public RootObject {
public:
    struct Range {
        int32_t action;
        float lower;  // lower <= magnitude < upper
        float upper;
    };
    struct Sector {
        int32_t rangeCount;
        float from;  // radians from straight forward towards the right
        float to;
        Range ranges[2];
    };
    static constexpr int32_t kSectors = 8;
    static constexpr float kTurnScale = 0.004886922f;

    virtual void Init(CharacterActionInterface* actions);
    // Once a tick: the values of actions 42, 41, 44 and 45.
    virtual void Update(float right, float forward, float turn, float pitch);

    // The gait of a direction (radians in [0, 2 pi]) and magnitude; 0 for none.
    int32_t GaitFor(float angle, float magnitude) const;
    // The response curve with top value k.
    static float Curve(float x, float k);

    float SmoothedForward() const { return smoothedForward_; }
    float SmoothedRight() const { return smoothedRight_; }
    float TurnBoost() const { return turnBoost_; }
    float Sensitivity() const { return sensitivity_; }

private:
    CharacterActionInterface* actions_ = nullptr;
    int32_t sectorCount_ = 0;
    Sector sectors_[kSectors] = {};
    float smoothedForward_ = 0.0f, rawForward_ = 0.0f, smoothedRight_ = 0.0f, rawRight_ = 0.0f;
    float turnBoost_ = 1.0f, pitchBoost_ = 1.0f;
    float sensitivity_ = 0.0f;
};
