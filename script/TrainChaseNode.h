#pragma once
// A train (locomotive and carriages) running along a fixed rail route of the city's road
// network, with one of two chase games on it: boarding (gunmen near the player's carriage, a
// target on the last one) or racing (overtake the train and reach a zone first). The node runs
// from the mission hook lists, not from the node scheduling: it never counts as running there.
#include <cstdint>

#include "core/Matrix.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/SetPiecePorts.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionDisplayList.h"
#include "session/MissionTickLists.h"
#include "session/PropertySource.h"

class MissionEntityTemplate;

struct TrainCarProp {
    EmprRecord record = {};
    Vec4 offset = Vec4(0, 0, 0, 1);
    PhysBody* body = nullptr;
};

struct TrainCrewSlot {
    int32_t seat = -1;
    float savedHealth = 1.0f;
    uint32_t model = 0;
    SetPieceCharacter* character = nullptr;
};

class TrainCar : public SetPieceAnchor {
public:
    static constexpr int32_t kSeats = 12;
    static constexpr int32_t kProps = 3;
    Mat44 AnchorMatrix() const override { return current; }

    int32_t segment = -1;  // index into the node's four route segments
    float back = 0.0f;
    float front = 0.0f;
    Mat44 current = Mat44::Identity();
    Mat44 previous = Mat44::Identity();
    Vec4 velocity = Vec4(0, 0, 0, 1);
    PhysBody* body = nullptr;
    bool lagging = false;
    uint16_t drawHandle = 0;
    PhysShape* shape = nullptr;
    uint8_t seatUse[kSeats] = {};
    bool crewAway = true;
    TrainCrewSlot crew[2];
    TrainCarProp props[kProps];
    int32_t propCount = 0;
};

class TrainChaseNode : public ScriptNode, public MissionTickListener, public MissionDrawListener {
public:
    static constexpr int32_t kMaxCars = 10;
    static constexpr int32_t kMaxPropModels = 5;
    static constexpr int32_t kSoundBank = 54;
    static constexpr uint16_t kMarkerModel = 0x7C00;
    static constexpr uint32_t kMarkerBlipKind = 5;
    enum State : int32_t { kConstructed = 0, kRunning = 1, kLoaded = 2 };

    TrainChaseNode() : ScriptNode(1u) {}
    ~TrainChaseNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    void Stop() override;
    int32_t Update() override;
    void OnTick() override { Update(); }
    void OnDraw(RenderView* view) override;

    // Weapon choice values 2-9 give kinds 1-8, others 0.
    static int32_t WeaponKind(int32_t value) { return value >= 2 && value <= 9 ? value - 1 : 0; }
    // (volume, pitch) of the three engine layers at a speed.
    static void EngineLayers(float speed, float volumes[3], float pitches[3]);
    // Onto the next segment (t above 0) or the one before.
    static float Remap(float t, float from, float to);

    int32_t State() const { return state_; }
    int32_t Direction() const { return direction_; }
    bool LongRoute() const { return route_ == 0; }
    int32_t CarCount() const { return cars_; }
    int32_t PropModelCount() const { return propModels_; }
    int32_t Weapon1() const { return WeaponKind(weapon1_); }
    int32_t MissionType() const { return missionType_; }
    float Speed() const { return speed_; }
    float Acceleration() const { return acceleration_; }
    bool Braking() const { return braking_; }
    const TrainCar& Car(int32_t i) const { return car_[i]; }
    int32_t SeatCount() const { return seatCount_; }
    SetPieceCharacter* Target() const { return target_; }
    SetPieceVoice EngineVoice(int32_t i) const { return engine_[i]; }
    SetPieceVoice ClatterVoice() const { return clatter_; }
    SetPieceVoice HornVoice() const { return horn_; }
    int32_t LastCarWithPlayer() const { return lastCar_; }
    // What the mission display list shows of the train (listed with "pShowIcon" while running).
    MissionDisplayObject* Marker() { return &marker_; }

private:
    int32_t PathOf(int32_t segment) const;
    float Length(int32_t segment) const;
    Vec4 PointAt(int32_t segment, float t) const;
    bool LastSegment(int32_t segment) const;
    Mat44 CarMatrix(const Vec4& frontPoint, const Vec4& backPoint, float half) const;
    Mat44 StepLocomotive(TrainCar& car);
    Mat44 StepCarriage(TrainCar& car, const TrainCar& ahead);
    void MoveCar(TrainCar& car, const Mat44& next);
    void MakeBodies(TrainCar& car);
    void ReleaseCar(TrainCar& car);
    void PlaceCarriageLoad(int32_t i);
    int32_t RandomFreeSeat(TrainCar& car, uint8_t mark);
    void UpdateCrew(int32_t i, int32_t k);
    void BoardingGame();
    void RacingGame();
    void UpdateSound();
    void Horn();
    int32_t NearestCar(const Vec4& at) const;
    void AddHooks();
    void RemoveHooks();
    void MarkerPosition(Vec4* out);
    void DrawMarker(ViewFrameContext* context);
    void Unlist();

    // The marker above the locomotive, and its radar blip.
    class TrainMarker : public MissionDisplayObject {
    public:
        explicit TrainMarker(TrainChaseNode* node) : node_(node) {}
        void GetPosition(Vec4* out) override { node_->MarkerPosition(out); }
        void Draw(ViewFrameContext* context) override { node_->DrawMarker(context); }
        AiPositionedObject* GetOwnerPositioned() override { return nullptr; }

    private:
        TrainChaseNode* node_;
    };

    WireCollection wires_;
    float topSpeed_ = 15.0f;
    float acceleration_ = 1.0f;
    float initialVelocity_ = 0.0f;
    int32_t direction_ = -1;
    float startingPos_ = 0.0f;
    int32_t startSegment_ = 0;  // whole part of startingPos_
    int32_t route_ = -1;
    int32_t cars_ = 5;
    float failDistance_ = 100.0f;
    MissionEntityTemplate* zone_ = nullptr;
    bool showIcon_ = false;
    int32_t propModels_ = 0;
    int32_t propsPerCar_ = 0;
    int32_t weapon1_ = 0;
    int32_t weapon2_ = 0;
    float vulnerability_ = 1.0f;
    int32_t missionType_ = 3;
    float stopDistance_ = 100.0f;
    int32_t personality_ = 0;
    TextRef message_;
    EmprRecord propRecords_[kMaxPropModels] = {};

    int32_t state_ = kConstructed;
    float speed_ = 0.0f;
    bool braking_ = false;
    Vec4 seats_[TrainCar::kSeats] = {};
    int32_t seatCount_ = 0;
    SetPieceCharacter* target_ = nullptr;
    bool playerOnCarriage_ = false;
    int32_t lastCar_ = -1;
    float reminderInterval_ = 0.0f;
    float lastReminder_ = 0.0f;
    SetPieceVoice engine_[3] = {};
    SetPieceVoice clatter_ = 0;
    SetPieceVoice horn_ = 0;
    TrainCar car_[kMaxCars];
    bool hooked_ = false;
    TrainMarker marker_{this};
    bool listed_ = false;
};
