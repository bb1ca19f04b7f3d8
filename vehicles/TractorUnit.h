#pragma once
// TractorUnit (model code 19): a lorry's tractor that couples a trailer (SemiTrailer or
// RampSemiTrailer), automatically when it backs its coupling point onto a trailer's or on
// request, holds the pair together through a hitch body with two limited joints, relays the
// driver's controls to the trailer and uncouples on its uncouple control, an uncouple event, an
// explosion or its destruction.
#include <cstdint>

#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleVariant.h"

// The tractor's coupling point: the walk over the node records (a record whose flag word has
// neither low bit set is stepped over with the records it spans, at least one) for the first
// node of kind 3 and type 34 with a vector; that vector (w as stored). False and out unchanged
// when there is none or its vector lies outside the table.
bool FindTractorCouplingPoint(const VehicleNodeRecord* nodes, int32_t nodeCount, VehicleBodyTable vectors, Vec4* out);

class TractorUnit : public VehicleVariant {
public:
    // Automatic coupling limits: squared distance of the coupling points, squared speed, and
    // the least |cos| between each pair of axes (about 5 degrees).
    static constexpr float kCoupleDistanceSquared = 1.0f;
    static constexpr float kCoupleSpeedSquared = 25.0f;
    static constexpr float kCoupleAxisDot = 0.996195f;
    // Joint limits: about the vertical axis at the tractor, about the lateral axis at the trailer.
    static constexpr float kYawLimit = 2.3561945f;
    static constexpr float kPitchLimit = 0.3141593f;

    ~TractorUnit() override { Uncouple(); }
    int32_t VariantClass() const override { return 287; }

    void SetDriveControls(const DriveControls& controls) override;
    // Kind 2 answers 1; kind 3 uncouples; kind 5 names the trailer; others go to the core.
    void HandleEvent(VehicleEvent* event) override;
    void Explode() override;
    bool DropLooseParts(bool reattach) override;
    void Couple(VehicleEntityBase* newTrailer) override;
    void Uncouple() override;
    bool IsCoupled() override { return trailer != nullptr; }
    // The automatic coupling test, then the core's contact handling.
    void OnContact(const VehicleContact& contact) override;

    VehicleEntityBase* trailer = nullptr;
    PhysBody* hitchBody = nullptr;
    Vec4 couplingPoint{0.0f, 0.0f, 0.0f, 1.0f};

protected:
    void PostSetup() override;

private:
    // Gives back what a coupling that stopped half-way took: hitch, links, trailer, user.
    void AbandonCoupling(PhysBody* trailerBody);
    void TryAutomaticCoupling(const VehicleContact& contact);
};
