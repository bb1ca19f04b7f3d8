#pragma once
// Tells the stream scheduler where the city must be in memory (ServiceTable slot 103): around
// the player (primary focus), around a second target a mission names (secondary focus), and in
// mission 19 around a fixed point. Each focus is a stream region that follows its target,
// optionally on a leash: it stays put until the target is more than the leash away and is then
// dragged along one leash behind it. Created by the level bootstrap, destroyed by the game
// state that ends the level; the world session points the primary focus at the player and
// updates the set every tick. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class AiPositionedObject;
class StreamRegion;

class StreamFocusSet : public RootObject {
public:
    static constexpr int32_t kFixedPointMission = 19;
    static constexpr float kFixedPointX = 520.0f, kFixedPointZ = -50.0f;
    // StreamRegion::Register's speed argument.
    static constexpr float kRegionSpeed = 40.0f;

    static StreamFocusSet* Instance();

    // Unregisters and releases every region it holds (primary, secondary and the fixed one).
    ~StreamFocusSet() override;
    // Mission 19: the fixed region at (520, -50) with flag 0. Secondary leash 0.
    virtual void Init();
    // The primary focus's region becomes a new one at (x, z) of the position with flag 1.
    virtual void SetFixedPoint(const Vec4& position);
    // An object: a new primary region at its position following it, flag 1 unless a secondary
    // region exists. Null: the primary keeps its region and loses its target.
    virtual void SetTarget(AiPositionedObject* target);
    // An object: a new secondary region at its position with flag 1, on the secondary leash.
    // Null: the secondary focus is cleared.
    virtual void SetSecondTarget(AiPositionedObject* target);
    // The leash of the next secondary focus, and of the present one.
    virtual void SetSecondaryLeash(float length);
    // Moves the primary, then the secondary focus after its target.
    virtual void Update();
    // Clears the primary focus and the fixed region, then lets the scheduler catch up
    // (Update, RefreshProximity).
    virtual void Clear();

    // The centre (x, z) of a focus; false when it has no region.
    bool PrimaryCentre(float* x, float* z) const { return primary_.Centre(x, z); }
    bool SecondaryCentre(float* x, float* z) const { return secondary_.Centre(x, z); }
    StreamRegion* PrimaryRegion() const { return primary_.region; }
    StreamRegion* SecondaryRegion() const { return secondary_.region; }
    StreamRegion* FixedRegion() const { return fixedRegion_; }
    float SecondaryLeash() const { return secondaryLeash_; }

private:
    struct Focus {
        StreamRegion* region = nullptr;
        AiPositionedObject* target = nullptr;
        float leash = 0.0f;
        float x = 0.0f, z = 0.0f;  // the centre last written to the region

        bool Centre(float* outX, float* outZ) const;
        // The old region is unregistered and released before the new one takes its place.
        void Replace(float atX, float atZ, bool primaryFlag);
        void Release();
        void Follow();
    };
    static StreamRegion* MakeRegion(float x, float z, bool primaryFlag);
    static void ReleaseRegion(StreamRegion** region);

    Focus primary_;
    Focus secondary_;
    float secondaryLeash_ = 0.0f;
    StreamRegion* fixedRegion_ = nullptr;
};
