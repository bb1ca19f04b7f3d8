#pragma once
// The plain actor templates (ObjectFactory 87-89, 92, 93, 95-100): each reads a few properties,
// spawns its entry's entity with them and forwards activation to it. Absent properties keep the
// defaults below; a template that was never bound never spawns and then does nothing.
#include <cstdint>

#include "session/MissionEffects.h"
#include "session/MissionEntityTemplate.h"

// A blast, a stretched effect or an effect following the entity, by pType: 1, 4 and 5 explode
// at activation (effect types 1, 2, 0), 2 stretches a two-point effect from the entity 50 units
// along x, 6 and 7 start a kind-6 or kind-7 effect following it.
class BlastEffectTemplate : public MissionEntityTemplate {
public:
    static constexpr uint32_t kBlastKind = 10;
    BlastEffectTemplate();
    // Lets go of a following effect, so that it never asks a gone template for a position.
    ~BlastEffectTemplate() override;
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    float force = 0.0f;
    int32_t range = 0;
    int32_t type = 0;
    MissionEntityTemplate* attachTo = nullptr;
    uint8_t effect = MissionEffects::kNoEffect;

protected:
    void ReadProperties(PropertySource* reader) override;

private:
    // The entity's kind-6 position for the following effects ((0, 0, 0, 1) without one).
    class Source : public MissionEffectSource {
    public:
        explicit Source(BlastEffectTemplate* owner) : owner_(owner) {}
        Vec4 GetPosition() override;

    private:
        BlastEffectTemplate* owner_;
    };
    Source source_{this};
    bool following_ = false;
};

// A world part switched on or off; pFlags bit 0 says which right after spawning.
class ToggleObjectTemplate : public MissionEntityTemplate {
public:
    ToggleObjectTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    uint32_t flags = 0;

protected:
    void ReadProperties(PropertySource* reader) override;
};

class RouteTemplate : public MissionEntityTemplate {
public:
    RouteTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // Start and stop the route.
    void Activate() override;
    void Deactivate() override;

    MissionEntityTemplate* character = nullptr;
    float speed = 0.0f;
    uint32_t flags = 0;
    float burnoutTime = 0.0f;

protected:
    void ReadProperties(PropertySource* reader) override;
};

// A zone of the entry's class; without a record a non-zero pRadius replaces the stream's radius.
class RadiusObjectTemplate : public MissionEntityTemplate {
public:
    RadiusObjectTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    MissionEntityTemplate* attachTo = nullptr;
    float radius = 0.0f;

protected:
    void ReadProperties(PropertySource* reader) override;
};

class AdaptivePropTemplate : public MissionEntityTemplate {
public:
    AdaptivePropTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    MissionEntityTemplate* attachTo = nullptr;
    // Of pFlags: bit 16 clear, bits 17, 18, 19 set.
    bool truths[4] = {true, false, false, false};
    float maxAdaptiveHeight = 0.0f;

protected:
    void ReadProperties(PropertySource* reader) override;
};

// An object others steer around while it is active (its kind 10 in the collision registry).
class AttachedObjectTemplate : public MissionEntityTemplate {
public:
    AttachedObjectTemplate();
    // Leaves the collision registry holding nothing of it.
    ~AttachedObjectTemplate() override;
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // Once; repeats are ignored until a Deactivate.
    void Activate() override;
    void Deactivate() override;

    MissionEntityTemplate* attachTo = nullptr;
    bool IsActive() const { return active_; }

protected:
    void ReadProperties(PropertySource* reader) override;

private:
    void Unregister();
    PositionedObject* registered_ = nullptr;
    bool active_ = false;
};

class CameraTemplate : public MissionEntityTemplate {
public:
    static constexpr float kMinSpeed = 0.01f;
    CameraTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    MissionEntityTemplate* lookAt = nullptr;
    MissionEntityTemplate* attachTo = nullptr;
    float zoom = 1.0f;   // at least 1
    float blur = 0.0f;   // 0..1
    float speed = 1.0f;  // zero or less: kMinSpeed

protected:
    void ReadProperties(PropertySource* reader) override;
};

class PlainObjectTemplate : public MissionEntityTemplate {
public:
    PlainObjectTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
};

// A clip pickup, active from the start unless pFlags bit 0 is clear; activation hands it pClips.
class ClipObjectTemplate : public MissionEntityTemplate {
public:
    ClipObjectTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    uint32_t clips = 1;
    bool activeAtSpawn = true;

protected:
    void ReadProperties(PropertySource* reader) override;
};

class AnimatedPropTemplate : public MissionEntityTemplate {
public:
    AnimatedPropTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    void Deactivate() override;

    int32_t type = 0;

protected:
    void ReadProperties(PropertySource* reader) override;
};

class RecordObjectTemplate : public MissionEntityTemplate {
public:
    RecordObjectTemplate();
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
};
