#pragma once
// The entry actions (ObjectFactory 303-308): once the character stands at the door they play
// the getting-in animations (reach, open, pull out an occupant, get in, slide over, or mount a
// bike), swing the door part and play the door sounds in step, order the seat's occupant out,
// set the drive mode, move the character along a path built from the animations' own root
// travel and bent to end on the seat, and at the end attach the character at the seat point.
// Created and owned by the EnterVehicleBehaviour. Main thread.
#include <initializer_list>
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

class Character;
class OccupantControl;
class VehicleEntityBase;

// Moves P1..Pn so that Pn lands on the target, each by its share of the arc length; P0 stays
// and Pn lands on the target even on a path without length.
void BendPath(Vec4* points, int32_t count, const Vec4& target);
// A heading's rotation placed at a position.
Mat44 HeadingAt(float heading, const Vec4& position);
// Zero-ended action lists: set one in place, count its entries.
void SetActionList(int32_t* list, std::initializer_list<int32_t> ids);
int32_t ActionListLength(const int32_t* list);
// The point a scripted action list has reached along its path: the leg of the action playing
// (its index in the zero-ended list), interpolated by its phase. False off the path.
bool ScriptedPathPoint(Character* character, const int32_t* list, const Vec4* path, int32_t count, Vec4* point);

class VehicleEntryAction : public RootObject {
public:
    static constexpr int32_t kMaxAnimations = 6;
    static constexpr int32_t kMaxPoints = 12;

    virtual void Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl* occupant,
                       const Vec4& seatPoint, const Vec4& doorStandPoint, int32_t seat);
    virtual void Update();
    virtual bool IsSeated() { return seated_ != 0; }
    virtual bool IsDriverSeat() { return passengerSeat_ == 0; }

    // Read by tests.
    const int32_t* Animations() const { return list_; }
    int32_t HijackKind() const { return hijack_; }
    int32_t PathCount() const { return pathCount_; }
    const Vec4* Path() const { return path_; }
    int32_t DoorPart() const { return doorPart_; }

protected:
    // The drive mode for the seat (passenger or driver).
    virtual int32_t DriveModeFor(bool passenger, int32_t seat) = 0;
    virtual void ClassPart();
    void BuildAnimationList(OccupantControl* occupant);
    void BuildPath();
    void FollowPath();
    void SequencerStep();
    void DoorEvents(int32_t animation);
    int32_t CurrentAnimation() const { return list_[position_]; }

    VehicleEntityBase* vehicle_ = nullptr;
    Character* character_ = nullptr;
    OccupantControl* occupant_ = nullptr;
    int32_t hijack_ = 0;
    int32_t list_[kMaxAnimations + 1] = {};
    float doorOpening_ = 0.0f;
    uint8_t position_ = 0, passengerSeat_ = 0, seated_ = 0, playing_ = 0;
    int32_t seat_ = 0;
    uint8_t doorOpen_ = 0, noDoor_ = 0, doorShutAtBegin_ = 0;
    Vec4 doorStandPoint_{0, 0, 0, 1};
    Vec4 seatPoint_{0, 0, 0, 1};
    int32_t doorPart_ = 31;
    int32_t pathCount_ = 0;
    Vec4 path_[kMaxPoints] = {};
};

// Cars: 303 sedan (and no class), 304 truck, 305 sports car, 306 front-wheel drive.
class EnterCarAction : public VehicleEntryAction {
public:
    EnterCarAction(int32_t driver, int32_t passenger) : driver_(driver), passenger_(passenger) {}

protected:
    int32_t DriveModeFor(bool passenger, int32_t seat) override;

private:
    int32_t driver_, passenger_;
};

class MountBikeAction : public VehicleEntryAction {
public:
    void Update() override;

protected:
    int32_t DriveModeFor(bool passenger, int32_t seat) override;
    void ClassPart() override;

private:
    void BuildBikeList();
    int32_t class_ = 0;
};

class EnterBoatAction : public VehicleEntryAction {
public:
    void Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl* occupant, const Vec4& seatPoint,
               const Vec4& doorStandPoint, int32_t seat) override;
    void Update() override;
    bool IsDriverSeat() override;

protected:
    int32_t DriveModeFor(bool, int32_t) override { return 17; }
};
