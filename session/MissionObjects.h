#pragma once
// Mission objects made from "EMOB" entries and switched by their actor templates:
// - ShapeZone (ObjectFactory 204, type 4): trigger volumes (upright cylinders, boxes) from its
//   record; kinds 6, 10, 14.
// - WorldPartToggle (205, type 8): a part of the level's switchable instance (sector (-4, -4))
//   switched on and off and animated; kind 18.
// - ClipPickup (207, type 10): a weapon, ammunition or health pickup the player collects by
//   walking over it; kinds 6, 17; on the script update and draw lists while active.
// - PlacedObject (209, type 12): a fixed point with an orientation; kinds 6, 10.
// - AdaptiveMarker (210, type 6): a floating marker model that bobs and rises with the player's
//   distance; kind 6; drawn through the mission display list or the draw list.
// The ShapeZone's stored position is read as a point: with an attach actor it always follows
// the actor's whole matrix, whatever its stored w, and its matrix's translation is that point.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/InstanceParams.h"
#include "session/MissionDisplayList.h"
#include "session/MissionEntityLists.h"
#include "session/MissionZones.h"

class WorldSector;

// One stored shape entry of a ShapeZone record.
struct ShapeEntryRecord {
    float width;  // the cylinder's radius
    float height;
    float depth;
    float heading;  // radians about the vertical axis
    float position[4];
    uint32_t type;  // 0 upright cylinder, 1 box, others no shape
    uint32_t unused[3];
};
static_assert(sizeof(ShapeEntryRecord) == 48);
static_assert(offsetof(ShapeEntryRecord, heading) == 12 && offsetof(ShapeEntryRecord, position) == 16 &&
              offsetof(ShapeEntryRecord, type) == 32);

class ShapeZone : public ZoneEntity {
public:
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kCylinder = 0;
    static constexpr uint32_t kBox = 1;

    ShapeZone() : ZoneEntity(1.0f) {}

    // Copies the record's shapes; no words of its own. A record shorter than its count says
    // has no entries. A stored float that is not finite or lies outside the city's range (a size
    // below 0) takes 0, named in one line: a size of 0 holds no point and is outside by distance.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    bool InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                      float radius) override;
    // The stored, untransformed position of entry index; false at or past the count.
    virtual bool GetEntryPoint(uint32_t index, Vec4* out) const;
    uint32_t EntryCount() const { return count_; }
    bool Entry(uint32_t index, ShapeEntryRecord* out) const;

    // The first entry's position as a point (origin without entries), carried by the actor.
    void GetPosition(Vec4* out) override;
    // Without actor: rotation by GetHeading (0) at GetPosition; with one: the actor's rotation at
    // GetPosition.
    void GetMatrix(Mat44* out) override;
    // The larger of the first entry's width and depth.
    float GetRadius() override;
    // Cylinder: twice its width each; box: width, depth, height; otherwise 0.
    float GetWidth() override;
    float GetLength() override;
    float GetHeight() override;

    // The first entry of type 0 or 1 decides; none: false.
    bool Contains(const Vec4& point) override;
    // By the first entry's type: box 0 inside, else sqrt(1 + e^2); cylinder as the circle zone,
    // 1.0 beside it above or below; others 0.
    float SignedDistance(const Vec4& point) override;

private:
    void Keep(MissionRecordReader* record, const MissionStreamCursor& where);
    // The point in entry e's box frame.
    Vec4 InBoxFrame(const ShapeEntryRecord& e, const Vec4& point);
    bool InsideCylinder(const ShapeEntryRecord& e, const Vec4& point);

    std::unique_ptr<ShapeEntryRecord[]> entries_;
    uint32_t count_ = 0;
};

class WorldPartToggle : public MissionEntity, public AnimatedPropControl {
public:
    static constexpr uint32_t kNoPart = 9999999;
    static constexpr uint32_t kHighestPart = 1000;
    static constexpr int32_t kSectorKey = -4;

    // The part index (above 1000: none), then five words skipped.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    // Clear / set the part's bit in the instance's disabled-part bits.
    void Activate() override;
    void Deactivate() override;
    virtual float Reserved() { return 0.0f; }

    // Kind 18: the part's bit in the second bit array; the part index; the animated object
    // operations inside the instance's ranges (forward while flag is clear, mode 0 or 1).
    bool IsOn() override;
    uintptr_t GetTarget() override { return part; }
    void Play(float value, uint8_t flag, int32_t flag2) override;
    bool IsAnimating() override;
    void Stop() override;
    float Progress() override;

    // The switchable instance holding the part, or null (no instance, no part, or a part at or
    // past the instance's count); *record its 32-byte part record.
    WorldSector* Locate(const uint8_t** record) const;

    uint32_t part = kNoPart;

private:
    WorldSector* LocateInRanges(const uint8_t** record) const;
};

class ClipPickup : public MissionEntity, public AiObjectInterface, public ClipInterface, public MissionListedEntity {
public:
    static constexpr uint32_t kHealth = 20;
    static constexpr uint32_t kHighestWeapon = 8;
    static constexpr uint32_t kHighestSounding = 9;
    static constexpr float kReach = 1.5f;
    static constexpr int32_t kIdleTicks = 120;
    static constexpr float kHealAmount = 0.25f;
    static constexpr uint16_t kModelBase = 0xE400;
    static constexpr uint32_t kDrawFlags = 16;
    static constexpr uint32_t kNightFlag = 0x40;

    ~ClipPickup() override;
    // Kind, heading, position x, y, z.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    // Once: active, not collected, on the update and draw lists.
    void Activate() override;
    // When active: off both lists, neither active nor collected.
    void Deactivate() override;

    bool IsCollected() override { return collected != 0; }
    bool IsActive() override { return active != 0; }
    void SetCollected(uint8_t value) override { collected = value; }
    void SetClips(uint32_t count) override { clips = count; }

    void GetPosition(Vec4* out) override { *out = position; }

    // The ticks until the next look: 120 inactive or collected, 1 without a player, the
    // distance + 1.5 (at most 120) out of reach, else 1 after giving.
    int32_t Update() override;
    void Draw(RenderView* view) override;

    uint8_t active = 0;
    uint8_t collected = 0;
    uint32_t kind = 0;
    float heading = 0.0f;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t clips = 1;
};

class PlacedObject : public MissionEntity, public PositionedObject {
public:
    // Angles a, b, c (c has no effect), then position x, y, z.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;

    void GetPosition(Vec4* out) override { *out = position; }
    // RotX(a) x RotY(b) at the position.
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return angles.y; }
    float GetScalarState() override { return 0.0f; }
    void GetVelocity(Vec4* out) override { *out = Vec4(0.0f, 0.0f, 0.0f, 1.0f); }
    float GetRange() override { return 0.0f; }
    float GetRadius() override { return 0.0f; }
    float GetLength() override { return 0.0f; }
    float GetHeight() override { return 0.0f; }
    float GetWidth() override { return 0.0f; }

    Vec4 angles{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
};

class AdaptiveMarker : public MissionEntity, public AiObjectInterface, public MissionListedEntity {
public:
    static constexpr uint32_t kBlipKind = 5;
    static constexpr uint16_t kModelBase = 0x7C00;
    static constexpr uint32_t kDrawFlags = 16;
    static constexpr float kBobHeight = 0.5f;
    static constexpr float kBobRate = 7.0f;
    static constexpr float kFarthest = 100.0f;
    enum Truth : int32_t { kListed = 0, kAdaptive = 1, kBlipFlag = 2, kHidden = 3 };

    ~AdaptiveMarker() override;
    // Position x, y, z, angle 1, angle 2, marker type.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    // Once: listed markers join the display list (blip kind 5, the blip flag), others the draw
    // list; both the update list.
    void Activate() override;
    void Deactivate() override;
    // The position while attached, else (0, 0, 0, 0).
    virtual Vec4 GetAttachedPosition();
    virtual void SetPosition(const Vec4& p) { position = p; }
    void SetAttachTo(MissionEntityTemplate* attachTo) override { attachTo_ = attachTo; }
    void SetAdaptiveFlag(int32_t which, bool value) override;
    void SetMaxAdaptiveHeight(float height) override { maxAdaptiveHeight = height; }

    // Without actor the stored position; with one the actor's matrix translation, stored y added.
    void GetPosition(Vec4* out) override;

    // Bob and adaptive height; answers 1.
    int32_t Update() override;
    void Draw(RenderView* view) override;
    // The instance Draw submits (unless hidden).
    InstanceParams Instance();

    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    float angle1 = 0.0f;
    float angle2 = 0.0f;
    uint32_t markerType = 0;
    uint8_t active = 0;
    float bob = 0.0f;
    float adaptiveHeight = 0.0f;
    float maxAdaptiveHeight = 0.0f;
    bool truths[4] = {true, false, false, false};

private:
    class Display : public MissionDisplayObject {
    public:
        explicit Display(AdaptiveMarker* marker) : marker_(marker) {}
        void GetPosition(Vec4* out) override { marker_->GetPosition(out); }
        void Draw(ViewFrameContext* context) override;
        AiPositionedObject* GetOwnerPositioned() override { return nullptr; }

    private:
        AdaptiveMarker* marker_;
    };
    PositionedObject* Carrier() const;
    MissionEntityTemplate* attachTo_ = nullptr;
    Display display_{this};
};
