#pragma once
// The exit action (ObjectFactory 309): waits until the vehicle is slow enough, picks the
// animation sequence for the seat, side and the vehicle's situation (upright, upside down, under
// water, bike, boat), checks that there is room to get out, tries the other side when the
// driver's side is blocked, swings the door in step and, when no exit is possible, cancels the
// exit, puts the character out on the spot or lets it die with the wreck. Also the board-a-boat
// action (310). Owned by their behaviours. Main thread.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class Character;
class ControlStateMachineImpl;
class VehicleEntityBase;
struct PhysBody;

// The speed above which a normal exit waits.
inline constexpr float kVehicleExitSpeedLimit = 0.8f;

// Ground below the point within 100 (mask 383, the body ignored): its height.
bool ProbeGround(const Vec4& point, float* height, PhysBody* ignored);
// Room to get out on the side.
bool CheckExitSpace(Character* character, VehicleEntityBase* vehicle, int32_t side, const Vec4& start, int32_t kind,
                    bool doorOpen, int32_t doorPart);

class ExitVehicleAction : public RootObject {
public:
    static constexpr int32_t kMaxAnimations = 11;
    static constexpr int32_t kMaxPoints = 12;

    virtual void Begin(ControlStateMachineImpl* machine, VehicleEntityBase* vehicle, int32_t kind, int32_t side);
    virtual void Update();
    virtual bool IsDone() { return done_ != 0; }
    virtual bool HasLeftSeat() { return leftSeat_ != 0; }
    virtual bool HasStarted() { return started_ != 0; }
    virtual int32_t GetKind() { return kind_; }
    virtual int32_t GetSide() { return side_; }

    const int32_t* Animations() const { return list_; }
    int32_t DoorPart() const { return doorPart_; }
    int32_t PathCount() const { return pathCount_; }
    const Vec4* Path() const { return path_; }

private:
    void FirstPart();
    void SecondPart();
    void BuildCarList(bool switched);
    void BuildBikeList();
    void BuildList(bool switched);
    bool TrySide(float clearance);
    void BuildExitPath(bool useGround, float ground);
    void FollowExitPath();
    void PutOutOnSpot();
    void FinishOnFoot();
    bool SettleOnGround();
    void DieWithWreck();
    void ClearTheShell();

    ControlStateMachineImpl* machine_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    int32_t kind_ = 0;
    int32_t side_ = 0;
    Character* character_ = nullptr;
    int32_t position_ = 0;
    uint8_t playing_ = 0, done_ = 0, leftSeat_ = 0;
    int32_t list_[kMaxAnimations + 1] = {};
    int32_t doorPart_ = 31;
    float doorOpening_ = 0.0f;
    uint8_t noDoor_ = 0, doorOpen_ = 0;
    int32_t pathCount_ = 0;
    Vec4 path_[kMaxPoints] = {};
    float clearance_ = 0.0f;
    uint8_t started_ = 0, pathReady_ = 0;
    int32_t startingSide_ = 0;
};

class BoardBoatAction : public RootObject {
public:
    virtual void Begin(Character* character, VehicleEntityBase* boat);
    virtual void Update();
    virtual bool IsDone() { return done_ != 0; }
    // The boat goes first: the walk stops and the character stands as on foot; done.
    void Abandon();
    bool WithAnimations() const { return withAnimations_ != 0; }
    const Vec4& Target() const { return target_; }

private:
    void Finish();

    uint8_t withAnimations_ = 0;
    Character* character_ = nullptr;
    VehicleEntityBase* boat_ = nullptr;
    uint8_t done_ = 0, playing_ = 0, walking_ = 0;
    int32_t position_ = 0;
    int32_t list_[4] = {};
    Vec4 deck_{0, 0, 0, 0}, water_{0, 0, 0, 0}, target_{0, 0, 0, 0}, arrival_{0, 0, 0, 0};
};
