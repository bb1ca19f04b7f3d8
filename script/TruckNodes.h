#pragma once
// Nodes around a car-carrying truck and a scripted route. The truck loading node opens and
// closes the truck's doors when the player presses the action at its rear and reports success
// once the wanted car sits in the closed truck at rest; the car loading node loads up to three
// cars onto a car transporter as the player drives each to its loading point and shows the
// distance to the destination; the traffic route node gives the traffic manager a fixed route of
// twelve points while it runs. The truck and car nodes arm the car transporter (SF 120).
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/PropertySource.h"

class ActionTarget;
class VehicleEntityBase;

class TruckLoadingNode : public ScriptNode {
public:
    static constexpr int32_t kActionButton = 43;
    static constexpr int32_t kCooldownTicks = 128;
    static constexpr float kButtonReach = 0.95f;
    static constexpr float kRestSpeed = 0.03125f;
    static constexpr float kWrongCarRadius = 150.0f;
    static constexpr int32_t kNearbyVehicles = 24;
    ~TruckLoadingNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    bool DoorsOpen() const { return open_; }
    bool IsClosing() const { return closing_; }
    bool IsFinished() const { return finished_; }

private:
    void TryButton();
    void Toggle();
    // True when no vehicle but the truck and the wanted car is carried; each other one shows
    // the wrong-car text.
    bool NoWrongCar();
    void Send(int32_t code);

    MissionEntityTemplate* truck_ = nullptr;
    MissionEntityTemplate* wanted_ = nullptr;
    bool sideDoorsOnly_ = true;
    TextRef wrongCarText_;
    WireCollection wires_;
    bool open_ = false;
    bool closing_ = false;
    bool finished_ = false;
    int32_t cooldown_ = 0;
    ActionTarget* input_ = nullptr;
    bool loaded_ = false;
};

// Slides the truck's side doors (model nodes 64 and 65, their z translation) by 0.02 a tick
// between 0.01 and 1.8 and moves its rear parts (62, 63) on command; fires FireOn once when all
// selected parts are done. A truck streaming out clears the done flags so the doors run again.
class TruckDoorsNode : public ScriptNode {
public:
    static constexpr float kClosed = 0.01f;
    static constexpr float kOpen = 1.8f;
    static constexpr float kSlide = 0.02f;
    static constexpr float kRearOpen = 1.03f;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    float DoorPosition(int door) const { return door >= 0 && door < 2 ? doors_[door].m[3][2] : 0.0f; }

private:
    bool Selected(uint32_t bit) const { return (selection_ & bit) != 0; }
    // Part moves for parts 62 and 63 from -> to, then command code.
    void MoveRear(VehicleEntityBase* truck, float from, float to, int32_t code);
    int32_t DoorAttachment(VehicleEntityBase* truck, int door) const;

    MissionEntityTemplate* truck_ = nullptr;
    WireCollection wires_;
    uint32_t action_ = 0;
    uint32_t selection_ = 0;
    Mat44 doors_[2] = {Mat44::Identity(), Mat44::Identity()};
    bool done_[2] = {};
    bool rearDone_ = false;
    bool fired_ = false;
    bool loaded_ = false;
};

class CarLoadingNode : public ScriptNode {
public:
    static constexpr float kKilometre = 0.001f;
    static constexpr float kMilesPerKilometre = 0.6215f;
    CarLoadingNode() : ScriptNode(true) {}
    ~CarLoadingNode() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    // "%.2f" of the distance between two points in kilometres, or miles.
    static void FormatDistance(const Vec4& a, const Vec4& b, bool miles, char* out, uint32_t size);
    uint32_t LoadedCount() const { return loadedCount_; }

private:
    MissionEntityTemplate* truck_ = nullptr;
    MissionEntityTemplate* cars_[3] = {};
    MissionEntityTemplate* compound_ = nullptr;
    TextRef distanceText_, kilometreText_, mileText_, wrongCarText_;
    WireCollection wires_;
    bool inRightCar_ = false;
    uint32_t loadedCount_ = 0;
    bool loaded_ = false;
};

class TrafficRouteNode : public ScriptNode {
public:
    static constexpr int32_t kPoints = 12;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    bool loaded_ = false;
};
