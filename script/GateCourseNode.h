#pragma once
// A timed driving course for the player's vehicle: after a lead-in the mission timer runs down;
// each cone checkpoint (kind 3) or cone gate (kind 4) passed cleanly adds a second, a knocked cone
// gives none; the last one passed fires FireOn, the timer running out, a disabled vehicle or one
// that left the course area FireOff. Cones are world objects found by position at Start; only a
// window of them ahead of the vehicle is shown, the rest wait retired until the window reaches
// them.
#include <cstdint>

#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;
class MissionTimer;
struct SetPieceVehicle;

class GateCourseNode : public ScriptNode {
public:
    // Cone slots the node keeps; a blob asking for more is refused.
    static constexpr int32_t kMaxSlots = 64;
    static constexpr int32_t kPopups = 5;
    static constexpr int32_t kPopupTicks = 200;
    // Cones shown ahead at a time: checkpoints (kind 3) and gate cones (kind 4).
    static constexpr int32_t kCheckpointWindow = 25;
    static constexpr int32_t kGateWindow = 50;
    // Passed cones stay until the hold is over, then the window moves on.
    static constexpr float kHoldSeconds = 0.7f;
    // The vehicle left the course when every cone lies farther than this (horizontally): the
    // cones' own draw distance, so the course is out of sight.
    static constexpr float kLeaveDistance = 150.0f;
    struct Popup {
        int32_t ticksLeft = 0;
        float alpha = 0.0f;
        float scale = 0.0f;
    };

    GateCourseNode() : ScriptNode(1u) {}
    ~GateCourseNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    void Stop() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;

    // Whether the horizontal segment p0-p1 crosses c0-c1 (ends included, parallel never).
    static bool SegmentsCross(const Vec4& p0, const Vec4& p1, const Vec4& c0, const Vec4& c1);

    int32_t PassedCount() const { return passed_; }
    int32_t NextSlot() const { return next_; }
    int32_t SlotCount() const { return slots_; }
    const Popup& PopupAt(int32_t i) const { return popups_[i]; }
    bool Finished() const { return finished_; }
    bool Failed() const { return failed_; }
    bool ConeCourse() const { return (action_ & 1u) != 0; }
    bool SlotShown(int32_t i) const { return flags_[i] != 0; }

private:
    bool SetUp();
    void GateTest();
    bool PassesCheckpoint(int32_t slot, const Vec4& from, const Vec4& to) const;
    void Pass(int32_t last, bool clean);
    void PushPopup();
    void CleanUp();
    void Outcome(bool success);
    void ReleaseCones();
    int32_t Window() const { return kind_ == 4 ? kGateWindow : kCheckpointWindow; }
    void Refresh(int32_t from);
    bool LeftCourse(const Vec4& at) const;
    Vec4 VehiclePosition() const;

    bool loaded_ = false;
    bool coneDataValid_ = false;
    WireCollection wires_;
    uint32_t action_ = 0;
    MissionEntityTemplate* vehicleActor_ = nullptr;
    SetPieceVehicle* vehicle_ = nullptr;
    int32_t leadTime_ = 3;
    int32_t startTime_ = 0;
    uint16_t kind_ = 0;
    int32_t slots_ = 0;
    Vec4 conePos_[kMaxSlots] = {};
    uint32_t coneObject_[kMaxSlots] = {};
    uint8_t flags_[kMaxSlots] = {};
    // The cones passed last time: retired at the next pass (or handed back at the end).
    uint32_t passedObject_[2] = {};
    bool refreshPending_ = false;
    float holdStart_ = 0.0f;
    int32_t passed_ = 0;
    int32_t next_ = 0;
    Vec4 lastPos_ = Vec4(0, 0, 0, 1);
    bool finished_ = false;
    bool succeeded_ = false;
    bool failed_ = false;
    bool outcomeFired_ = false;
    bool timerStarted_ = false;
    bool startTexts_ = false;
    float leadStart_ = 0.0f;
    float runStart_ = 0.0f;
    float finishTime_ = 0.0f;
    Popup popups_[kPopups] = {};
};
