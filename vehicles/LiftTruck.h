#pragma once
// LiftTruck (model code 54): a truck whose platform rises in two stages (the lower stage 1.0,
// then the platform a further 1.5) over 480 ticks and comes down again. The platform part has a
// driven physics body of its own, moved after every physics step to follow the animation with
// the truck's motion plus the lift's speed, so that what stands on it is carried. Control 2
// toggles the lift (each tick steps the progress, then poses the stages for it), a hard push
// against the moving platform reverses it, and contacts from above on a resting platform do
// not reach the truck's contact handling.
#include <cstdint>

#include "vehicles/VehicleVariant.h"

class LiftTruck : public VehicleVariant {
public:
    static constexpr float kLiftStep = 1.0f / 480.0f;
    // A progress below this after a step has ended (float steps leave a residue).
    static constexpr float kProgressResidue = 1e-5f;
    static constexpr float kRisingPushLimit = 1200.0f;
    static constexpr float kLoweringPushLimit = 600.0f;
    static constexpr float kRestingDropDot = 0.7071f;
    // Payload: the body asked about (as the core's contact handling sends it).
    static constexpr int32_t kEventPlatformQuery = 23;

    int32_t VariantClass() const override { return 297; }

    void SetDriveControls(const DriveControls& controls) override;
    void Tick(int32_t ignored) override;
    void SecondPass() override;
    void HandleEvent(VehicleEvent* event) override;
    void OnContact(const VehicleContact& contact) override;

    // The platform part's own body, or null.
    PhysBody* PlatformBody();
    bool Changing() const { return liftTarget != liftState; }
    // The lift's position 0..1 (0 down).
    float Position() const;

    int32_t liftState = 0;
    int32_t liftTarget = 0;
    float liftProgress = 0.0f;
    float liftSpeed = 0.0f;
    int32_t platformPart = -1;        // node (1, 89)
    int32_t lowerAttachment = -1;     // node (1, 87)
    int32_t platformAttachment = -1;  // node (1, 89)
    int32_t platformNode = -1;
    // Boxes of the core's shape set before the platform's were appended.
    int32_t platformFirstBox = -1;

protected:
    void PostSetup() override;

private:
    // Puts the platform body's boxes into the core's shape set (replacing those placed before
    // in the same tick) and hands the set to the truck's body.
    void AppendPlatformBoxes(bool lowered);
};
