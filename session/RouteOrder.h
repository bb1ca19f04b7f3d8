#pragma once
// RouteOrder (ObjectFactory 186): sends a character along a route of points, driving its
// vehicle with an AI path drive while it sits in one and walking the path through the
// behaviour manager on foot; the progress is kept across the switch. Exists only while its
// group is in play.
#include <cstdint>

#include "core/Vec4.h"
#include "session/TravelOrderBase.h"

class AiPathDrive;

class RouteOrder : public TravelOrderBase {
public:
    RouteOrder() = default;
    // Stops the travel.
    ~RouteOrder() override;
    RouteOrder(const RouteOrder&) = delete;
    RouteOrder& operator=(const RouteOrder&) = delete;

    // The points stay the caller's. In a vehicle: the drive starts (flag bits 22, 21, 16, 17
    // and 18 as its options); on foot: the path is set (bit 16 as its flag); otherwise not
    // finished at progress 0.
    void Init(ControlSubject* character, const Vec4* points, int32_t count, float speed, uint32_t flags,
              float burnoutTime);
    // 1.0 at the end.
    float GetProgress();
    bool IsFinished();

    AiPathDrive* Drive() const { return drive_; }

protected:
    void LeaveFoot() override;
    void LeaveVehicle() override;
    void EnterVehicle() override { StartDrive(); }
    void BackOnFoot() override { SetPath(); }

private:
    void StartDrive();
    void ReleaseDrive();
    void SetPath();
    float PathValue();

    const Vec4* points_ = nullptr;
    int32_t count_ = 0;
    float speed_ = 0.0f;
    uint32_t flags_ = 0;
    float burnoutTime_ = 0.0f;
    uint8_t finished_ = 0;
    float progress_ = 0.0f;
    AiPathDrive* drive_ = nullptr;
};
