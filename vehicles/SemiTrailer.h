#pragma once
// The two trailer classes: SemiTrailer (model codes 20 and 88: support legs, an auxiliary part
// that can be shown, four collision shapes by legs and auxiliary state) and RampSemiTrailer
// (support legs and a two-state ramp request). Both are towed by a TractorUnit, which couples
// them through AcceptTractor and lets them go through ReleaseTractor; their own drive controls
// are ignored and they drive only through TowedDriveControls. TrailerVariant holds what both
// share: the coupling bookkeeping, the cool-down, the cargo test and the partner events.
#include <cstdint>

#include "vehicles/VehicleVariant.h"

// Told of every change of a trailer's tractor (null when uncoupled).
class CouplingListener {
public:
    virtual ~CouplingListener() = default;
    virtual void OnTractorChanged(VehicleEntityBase* tractor) = 0;
};

// The tracked sound set's switch for the sound bound to a vehicle (the audio layer answers it;
// an unbound vehicle is ignored).
class TrailerSoundSwitch {
public:
    virtual ~TrailerSoundSwitch() = default;
    virtual void SwitchBoundSound(VehicleEntityBase* object, int32_t on) = 0;
};
// Installs the switch every SemiTrailer uses (null: none).
void SetTrailerSoundSwitch(TrailerSoundSwitch* soundSwitch);
TrailerSoundSwitch* GetTrailerSoundSwitch();

class TrailerVariant : public VehicleVariant {
public:
    static constexpr float kCooldown = 2.5f;
    static constexpr float kTick = 1.0f / 120.0f;
    // Squared speed (units per second) up to which an uncoupled trailer drops its legs.
    static constexpr float kLegsSpeedSquared = 40000.0f;

    // A trailer is driven only by its tractor.
    void SetDriveControls(const DriveControls&) override {}
    void Tick(int32_t ignored) override;
    void HandleEvent(VehicleEvent* event) override;
    void Explode() override;
    bool DropLooseParts(bool reattach) override;
    bool ContainsVehicle(VehicleEntityBase* vehicle) override;
    void TowedDriveControls(DriveControls* controls) override;
    void RefreshCouplingCooldown() override;
    bool IsCoupled() override { return tractor != nullptr; }
    void AcceptTractor(VehicleEntityBase* newTractor) override;
    void ReleaseTractor() override;
    PhysBody* GetTrailerBody() override { return CorePhysBody(); }
    const Vec4* GetCouplingPoint() override { return &couplingPoint; }
    // The listener must be a CouplingListener.
    void SetCouplingListener(void* listener) override { couplingListener = static_cast<CouplingListener*>(listener); }
    void ClearCouplingListener() override { couplingListener = nullptr; }

    VehicleEntityBase* tractor = nullptr;
    int32_t legsDown = 0;
    int32_t legsPart = -1;
    Vec4 couplingPoint{0.0f, 0.0f, 0.0f, 1.0f};
    float couplingCooldown = 0.0f;
    CouplingListener* couplingListener = nullptr;
    ShapeTable shapes;

protected:
    // The shape-table index of the current states.
    virtual int32_t ShapeIndex() const = 0;
    // Whether the inertia is set even while the core holds an articulation chain.
    virtual bool InertiaAlways() const = 0;
    // Legs shown and shape switched on release only when the model has legs.
    virtual bool LegsNeedPart() const = 0;
    virtual void SwitchSound(int32_t) {}
    // Counts the cool-down down to 0.
    void TickCooldown();
    // The physics body's inverse inertia: (k x h15, k x h16, k x h17).
    void SetInertiaScaled(float k);
    void ClearCouplingFields();
    // Asks the tractor, when coupled, to uncouple (each class's destructor: the pair must not
    // stay linked to a vehicle that goes).
    void UncoupleFromTractor() {
        if (tractor) tractor->Uncouple();
    }
};

class SemiTrailer : public TrailerVariant {
public:
    ~SemiTrailer() override { UncoupleFromTractor(); }
    int32_t VariantClass() const override { return 288; }

    void Render(RenderView* view) override;
    bool IsReadyToCouple() override { return legsDown != 0 && couplingCooldown == 0.0f; }
    void GetAuxMatrix(Mat44* out) override;
    // Shows (flag non-zero) or hides the auxiliary part and switches the shape.
    void SetAuxState(uint8_t flag) override;
    void ResetColourPassThrough(int32_t value) override;

    int32_t auxState = 1;  // 1 hidden
    int32_t auxPart = -1;

protected:
    void PostSetup() override;
    int32_t ShapeIndex() const override { return auxState + 2 * legsDown; }
    bool InertiaAlways() const override { return false; }
    bool LegsNeedPart() const override { return false; }
    void SwitchSound(int32_t on) override;
};

class RampSemiTrailer : public TrailerVariant {
public:
    ~RampSemiTrailer() override { UncoupleFromTractor(); }
    int32_t VariantClass() const override { return 291; }

    void Tick(int32_t ignored) override;
    // Kinds 7 and 8 request ramp state 1 and 0; the trailer events as for every trailer.
    void HandleEvent(VehicleEvent* event) override;
    void GetStatus(void* out) override;
    bool IsReadyToCouple() override { return legsDown != 1 && couplingCooldown == 0.0f; }
    // The ramp position: 1 - progress while going to 1, else the progress.
    float GetPartPositionA() override { return rampTarget == 1 ? 1.0f - rampProgress : rampProgress; }
    void GetAuxMatrix(Mat44* out) override { GetMatrix(out); }
    void TowedDriveControls(DriveControls* controls) override;
    // While the ramp is out the tractor cannot drive the pair.
    void FilterTractorControls(DriveControls* controls) override;

    int32_t rampState = 0;
    int32_t rampTarget = 0;
    float rampProgress = 0.0f;
    int32_t rampPart = -1;
    uint8_t towedInputSeen = 0;

protected:
    void PostSetup() override;
    int32_t ShapeIndex() const override { return rampState + 2 * legsDown; }
    bool InertiaAlways() const override { return true; }
    bool LegsNeedPart() const override { return true; }
};
