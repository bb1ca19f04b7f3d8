#pragma once
// CharacterControlTemplate (ObjectFactory 94, actor type 7): activated, it takes control of a
// mission character and sends it to the point of its own entity (carried along by pAttachTo's
// object when given). It becomes the character's first order, joins the character's group right
// after the character and, while the group is in play, makes the TravelOrder that walks or
// drives there; while the group is out of play an AI driver hook-up carries the vehicle on. A
// second template taking the same character takes over the first one's hook-up. pFlags bit 23
// (without 24) shows the character on the radar with blip kind 4, bit 24 with kind 3.
#include <cstdint>

#include "session/AiDriverHook.h"
#include "session/AiEntity.h"
#include "session/EntityGroup.h"
#include "session/GroupLink.h"
#include "session/MissionDisplayList.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionTickLists.h"

class MissionCharacter;
class TravelOrder;

class CharacterControlTemplate : public MissionEntityTemplate {
public:
    static constexpr uint32_t kRadarBit = 1u << 23;
    static constexpr uint32_t kRadarBit24 = 1u << 24;
    static constexpr uint32_t kBlipKind23 = 4;
    static constexpr uint32_t kBlipKind24 = 3;

    CharacterControlTemplate();
    // Deactivates; a hook-up it still holds goes.
    ~CharacterControlTemplate() override;
    CharacterControlTemplate(const CharacterControlTemplate&) = delete;
    CharacterControlTemplate& operator=(const CharacterControlTemplate&) = delete;

    // The entry's class through its LoadFromStream: the target entity.
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // Nothing while active or when the actor has no mission character.
    void Activate() override;
    // Only while active.
    void Deactivate() override;
    void* GetInterface(int32_t) override { return nullptr; }

    // The target record: the target entity's point, the attach object, speed and flags.
    AiDriveDescription TargetRecord();

    GroupMember* Member() { return &member_; }
    GroupLeader* Leader() { return &leader_; }
    MissionDisplayObject* Display() { return &display_; }
    MissionTickListener* PerFrame() { return &perFrame_; }

    // ---- Read back ----
    bool Active() const { return character_ != nullptr; }
    MissionCharacter* Character() const { return character_; }
    TravelOrder* Order() const { return order_; }
    AiDriverHook* HookUp() const { return hookUp_; }
    PositionedObject* DrivingTarget() { return &drivingTarget_; }

    MissionEntityTemplate* characterActor = nullptr;
    MissionEntityTemplate* attachTo = nullptr;
    float vehicleSpeed = 0.0f;
    uint32_t flags = 0;

protected:
    void ReadProperties(PropertySource* reader) override;

private:
    void RemoveEntries();
    // Takes the hook-up back out of the order when one holds it.
    AiDriverHook* TakeHookUp();
    void Tick();

    struct MemberFace : GroupMember {
        CharacterControlTemplate* owner;
        void Start() override { owner->Activate(); }
        void Stop() override { owner->Deactivate(); }
        void MakeOrder() override;
        void ReleaseOrder() override;
        GroupLink* GetGroupLink() override { return &owner->link_; }
    };
    struct LeaderFace : GroupLeader {
        CharacterControlTemplate* owner;
        void Suspend() override;
        void Resume() override {}
        PositionedObject* GetFocus() override { return &owner->drivingTarget_; }
    };
    struct DisplayFace : MissionDisplayObject {
        CharacterControlTemplate* owner;
        void GetPosition(Vec4* out) override;
        void Draw(ViewFrameContext*) override {}
        AiPositionedObject* GetOwnerPositioned() override;
    };
    struct PerFrameFace : MissionTickListener {
        CharacterControlTemplate* owner;
        void OnTick() override { owner->Tick(); }
    };
    // Where the character stood and faced when its group left play; the hook-up's driver then
    // carries it along the roads, and the group's members come back into play where it got to.
    struct DrivingTargetFace : PositionedObject, AiPlaceable {
        Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
        Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
        float heading = 0.0f;
        void GetPosition(Vec4* out) override { *out = position; }
        void GetMatrix(Mat44* out) override;
        float GetHeading() override { return heading; }
        float GetScalarState() override { return 0.0f; }
        void GetVelocity(Vec4* out) override { out->Set(velocity.x, velocity.y, velocity.z, 0.0f); }
        float GetLength() override { return 0.0f; }
        float GetHeight() override { return 0.0f; }
        float GetWidth() override { return 0.0f; }
        void SetPosition(const Vec4& p) override { position = Vec4(p.x, p.y, p.z, 1.0f); }
        void SetVelocity(const Vec4& v) override { velocity = Vec4(v.x, v.y, v.z, 0.0f); }
        void SetHeading(float h) override { heading = h; }
    };

    TravelOrder* order_ = nullptr;
    AiDriverHook* hookUp_ = nullptr;
    MissionCharacter* character_ = nullptr;
    DrivingTargetFace drivingTarget_;
    GroupLink link_;
    bool displayed_ = false;
    bool ticking_ = false;

    MemberFace member_;
    LeaderFace leader_;
    DisplayFace display_;
    PerFrameFace perFrame_;
};
