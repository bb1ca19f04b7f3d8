#pragma once
// DeckTruck (model code 60): a truck with two groups of moving parts, each a two-valued state
// (0 in, 1 out) changed over a fixed time on request and animated every tick through the core
// vehicle's attachment matrices. Group A, the deck: an arm swinging up through 145 degrees with
// a carried part that keeps its orientation, then a part that slides back 4.36 and tilts 14
// degrees (300 ticks). Group B: two parts sliding out 1.672 (90 ticks). While the deck is out
// the truck cannot drive, reports a doubled radius and a box 5.0 longer, and uses another
// collision shape; it goes out only when the raised parts would hit nothing. Each tick of a
// change steps the progress first and then poses the parts for the new progress, so the last
// tick of a change shows its end pose.
#include <cstdint>

#include "vehicles/VehicleVariant.h"

class DeckTruck : public VehicleVariant {
public:
    static constexpr float kDeckStep = 1.0f / 300.0f;
    static constexpr float kSlideStep = 1.0f / 90.0f;
    static constexpr float kArmAngle = 2.5307274f;      // 145 degrees
    static constexpr float kSlideDistance = -4.36f;
    static constexpr float kTiltAngle = 0.2443461f;     // 14 degrees
    static constexpr float kGroupBTravel = 1.672f;
    static constexpr float kBoundsExtension = 5.0f;
    static constexpr float kHalfPi = 1.5707964f;
    // A progress below this after a step has ended (float steps leave a residue).
    static constexpr float kProgressResidue = 1e-5f;
    // Bodies the clearance test ignores: the truck's and its parts'.
    static constexpr int32_t kIgnoredCapacity = 21;

    int32_t VariantClass() const override { return 295; }

    void SetDriveControls(const DriveControls& controls) override;
    void Tick(int32_t ignored) override;
    void HandleEvent(VehicleEvent* event) override;
    void GetStatus(void* out) override;
    bool GetBoundsExtension(Vec4* out) override;
    bool ContainsVehicle(VehicleEntityBase* vehicle) override;
    float GetPartPositionA() override { return deckTarget == 1 ? 1.0f - deckProgress : deckProgress; }
    float GetPartPositionB() override { return slideTarget == 1 ? 1.0f - slideProgress : slideProgress; }
    void GetAuxMatrix(Mat44* out) override { GetMatrix(out); }
    float GetRadius() override;

    // True when neither the raised arm, its carried part nor the slid part would touch the
    // world or another body.
    bool CanRaiseDeck();
    // The clearance of one attachment's part turned by the attachment matrix A about its pivot.
    bool TestPartClearance(int32_t attachment, const Mat44& a);
    // The arm's matrix at an angle about its hinge axis (no translation).
    Mat44 ArmMatrix(float angle) const;

    int32_t deckState = 0, deckTarget = 0;
    float deckProgress = 0.0f;
    int32_t slideState = 0, slideTarget = 0;
    float slideProgress = 0.0f;
    int32_t slideAttachment = -1;    // node (1, 61)
    int32_t armAttachment = -1;      // node (1, 62)
    int32_t carriedAttachment = -1;  // node (1, 63)
    int32_t groupBAttachments[2] = {-1, -1};  // nodes (1, 64), (1, 65)
    ShapeTable shapes;
    uint8_t deckInputSeen = 0;
    uint8_t scriptSet = 0;

protected:
    void PostSetup() override;

private:
    bool DeckOut() const { return deckState == 1 || deckProgress != 0.0f; }
    void SelectCurrentShape() { SelectShape(shapes, deckState + 2 * slideState); }
    void AnimateDeck();
    void AnimateSlide();
    // Both groups' states, targets and progress at once.
    void SetInstantly(int32_t deck, int32_t slide, uint8_t script);
};
