#pragma once
// A container yard played from the cab of a gantry crane: the player's character rides in the
// cab, a look camera swings around the gantry, and the crane's controls move the gantry over a
// 5 x 3 yard, pick containers up and set them down. Setting the target container on the waiting
// truck fires FireOn (twice: when the spreader is back up and when the gantry has driven back);
// another container on the truck fires FireOff; a wrecked truck fires FireTrue every update.
#include <cstdint>

#include "core/Matrix.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/SetPiecePorts.h"

class MissionEntityTemplate;

// The look camera's rig: follows the gantry, turned by the look stick's heading.
class CraneLookRig : public SetPieceAnchor {
public:
    static constexpr float kEase = 0.052f;
    static constexpr float kSnapAngle = 2.3561945f;  // 135 degrees
    Mat44 AnchorMatrix() const override { return matrix; }
    void CreateCamera(const Mat44& gantry, const Mat44& offset);
    void Update(const Mat44& gantry);
    void ForgetCamera();

    Mat44 matrix = Mat44::Identity();
    float heading = 0.0f;
    bool hasCamera = false;
};

class ContainerCraneNode : public ScriptNode, public SetPieceAnchor {
public:
    static constexpr int32_t kRows = 5;
    static constexpr int32_t kColumns = 3;
    static constexpr int32_t kContainers = 7;
    static constexpr float kContainerHeight = 2.592f;
    static constexpr float kRestHeight = 5.05f;
    static constexpr float kSpreaderStep = 0.005f;
    static constexpr float kGantrySpeed = 3.25f;
    static constexpr float kArrival = 0.1f;
    static constexpr float kTurn = 26.121092f;

    struct ContainerRecord {
        PhysBody* body = nullptr;
        Vec4 colour = Vec4(1, 1, 1, 1);
        Mat44 placement = Mat44::Identity();
        Mat44 draw = Mat44::Identity();
        bool target = false;
        bool visible = true;
    };
    struct Cell {
        ContainerRecord* level[2] = {nullptr, nullptr};
        SetPieceVehicle* vehicle = nullptr;
    };

    ContainerCraneNode() : ScriptNode(2u) {}
    ~ContainerCraneNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    void Stop() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;
    Mat44 AnchorMatrix() const override { return gantry_; }

    bool CanMoveTo(int32_t row, int32_t column) const;
    void IssueCommand(int32_t command);

    int32_t NodeState() const { return nodeState_; }
    int32_t Operation() const { return operation_; }
    int32_t Row() const { return row_; }
    int32_t Column() const { return column_; }
    const Mat44& Gantry() const { return gantry_; }
    const Mat44& Spreader() const { return spreader_; }
    const Cell& CellAt(int32_t r, int32_t c) const { return grid_[r][c]; }
    const ContainerRecord& Container(int32_t i) const { return containers_[i]; }
    const ContainerRecord* Carried() const { return carried_; }
    float LiftTarget() const { return liftTarget_; }
    Vec4 CellBase(int32_t row, int32_t column) const;
    SetPieceVehicle* Truck() const { return truck_; }
    const CraneLookRig& Rig() const { return rig_; }
    int32_t ContainerIndex(const ContainerRecord* c) const { return c ? int32_t(c - containers_) : -1; }

private:
    void PlaceContainers();
    void PlaceContainer(ContainerRecord& record, const Vec4& p);
    void SetCraneFrame(const Mat44& g, float height);
    void CreateTruck();
    void ReadInput();
    void UpdateMove();
    void UpdatePick();
    void UpdateDrop();
    void CheckCrush();
    void ReleasePlayer();
    void ReleaseControls();
    void PlaySound(SetPieceVoice* voice, int32_t sample);
    void StopVoice(SetPieceVoice* voice);
    float LiftTargetFor(const Cell& cell, int32_t level) const;
    void MoveColumn(int32_t d);

    bool channelMap_ = false;
    WireCollection wires_;
    int32_t operation_ = 0;
    Cell grid_[kRows][kColumns] = {};
    ContainerRecord containers_[kContainers] = {};
    int32_t row_ = 0;
    int32_t column_ = 1;
    Vec4 moveTarget_ = Vec4(0, 0, 0, 1);
    Vec4 currentBase_ = Vec4(0, 0, 0, 1);
    Vec4 soundVelocity_ = Vec4(0, 0, 0, 0);
    float gantrySpeed_ = kGantrySpeed;
    uint16_t partModel_ = 0;
    uint16_t gantryModel_ = 0;
    uint16_t spreaderModel_ = 0;
    bool gantryModelValid_ = false;
    bool spreaderModelValid_ = false;
    bool partValid_ = false;
    Mat44 partMatrix_ = Mat44::Identity();
    PhysShape* partShape_ = nullptr;
    Mat44 gantry_ = Mat44::Identity();
    Mat44 spreader_ = Mat44::Identity();
    ContainerRecord* carried_ = nullptr;
    PhysBody* gantryBody_ = nullptr;
    PhysBody* spreaderBody_ = nullptr;
    SetPieceVehicle* truck_ = nullptr;
    float liftTarget_ = 0.0f;
    Vec4 rowStep_ = Vec4(0, 0, 0, 0);
    Vec4 columnStep1_ = Vec4(0, 0, 0, 0);
    Vec4 columnStep2_ = Vec4(0, 0, 0, 0);
    int32_t nodeState_ = 0;
    bool crushArmed_ = true;
    SetPieceVoice hum_ = 0;
    SetPieceVoice move_ = 0;
    SetPieceVoice lift_ = 0;
    SetPieceVoice landing_ = 0;
    MissionEntityTemplate* cameraMarker_ = nullptr;
    CraneLookRig rig_;
};
