#pragma once
// MissionRoute (ObjectFactory 199, "EMOB" type 5): points placed by the mission, the character
// to travel them, its speed and manner. Started, it joins the character's group right after
// the character and becomes its current order; while the group is in play a RouteOrder moves
// the character, while it is out of play a traffic path follower carries the route on.
// Route data: u32 count, 12 bytes not read, count x 16-byte points; a record too short for its
// count, or with a point part that is not finite or lies outside any city, has no points (said in
// one line), and a route without points gives its character no order. Main thread only.
#include <cstdint>
#include <memory>

#include "session/EntityGroup.h"
#include "session/GroupLink.h"
#include "session/MissionCharacter.h"
#include "session/MissionEntity.h"

class RouteOrder;
class TrafficPathFollower;

class MissionRoute : public MissionEntity {
public:
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kPointSize = 16;
    // Any of these flag bits: the follower's or order's finished test, else progress >= 1.
    static constexpr uint32_t kFinishedTestBits = 0x210000u;
    static constexpr uint32_t kFlag17 = 1u << 17;

    MissionRoute();
    // Stops (leaving the group) and releases what it still holds.
    ~MissionRoute() override;
    MissionRoute(const MissionRoute&) = delete;
    MissionRoute& operator=(const MissionRoute&) = delete;

    void* GetInterface(int32_t kind) override { return kind == InterfaceKind::kEntity ? this : nullptr; }
    // Keeps the record and its points; the cursor is not advanced.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    bool InitRoute(MissionRecordReader* record, MissionEntityTemplate* character, MissionStreamCursor& cursor,
                   float speed, uint32_t flags, float burnoutTime) override;
    void Activate() override { member_.Start(); }
    void Deactivate() override { member_.Stop(); }

    bool IsFinished();
    bool IsCharacterDead();
    bool CompletionQuery(int32_t which) override { return which == 0 ? IsFinished() : IsCharacterDead(); }

    GroupMember* Member() { return &member_; }
    GroupLeader* Leader() { return &leader_; }
    MissionOrderProgress* Progress() { return &progress_; }

    // ---- Read back ----
    const Vec4* Points() const { return points_; }
    int32_t PointCount() const { return count_; }
    MissionCharacter* Character() const { return character_; }
    RouteOrder* Order() const { return order_; }
    TrafficPathFollower* Follower() const { return follower_; }
    float Speed() const { return speed_; }
    uint32_t Flags() const { return flags_; }
    float BurnoutTime() const { return burnoutTime_; }

private:
    float CurrentProgress();
    // Every part of every point finite and within the city's range; else the one line naming it.
    bool PointsUsable(const MissionStreamCursor& where) const;

    struct MemberFace : GroupMember {
        MissionRoute* owner;
        void Start() override;
        void Stop() override;
        void MakeOrder() override;
        void ReleaseOrder() override;
        GroupLink* GetGroupLink() override { return &owner->link_; }
    };
    struct LeaderFace : GroupLeader {
        MissionRoute* owner;
        void Suspend() override;
        void Resume() override;
        PositionedObject* GetFocus() override;
    };
    struct ProgressFace : MissionOrderProgress {
        MissionRoute* owner;
        float GetProgress() override { return owner->CurrentProgress(); }
    };

    MissionRecordReader* record_ = nullptr;
    const Vec4* points_ = nullptr;
    int32_t count_ = 0;
    // Points whose data is not 16-byte aligned are copied here.
    std::unique_ptr<Vec4[]> copy_;
    RouteOrder* order_ = nullptr;
    GroupLink link_;
    MissionEntityTemplate* characterActor_ = nullptr;
    MissionCharacter* character_ = nullptr;
    TrafficPathFollower* follower_ = nullptr;
    float speed_ = 0.0f;
    uint32_t flags_ = 0;
    float burnoutTime_ = 0.0f;

    MemberFace member_;
    LeaderFace leader_;
    ProgressFace progress_;
};
