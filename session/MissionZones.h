#pragma once
// Small mission entities that scripts use as places and switches:
// - MissionZone (ObjectFactory 200, "EMOB" type 3): a horizontal circle, optionally carried by
//   its attach actor; kinds 6, 10, 14 over ZoneEntity, the base it shares with the ShapeZone.
// - MissionMarker (206, type 9): two points and two values; kind 6.
// - AnimatedPropSwitch (208, type 11): a handle on the animated world object (door, gate,
//   barrier) nearest to its point, found afresh at every use; kinds 6 and 18.
#include <cstdint>

#include "session/MissionEntity.h"

class AnimatedObjectManager;
class WorldSector;

// Kinds 6 (through the positioned object), 10 and 14 over one object; kind 0 the entity.
class ZoneEntity : public MissionEntity, public PositionedObject, public ZoneInterface {
public:
    void* GetInterface(int32_t kind) override;
    // Both interfaces answer the same radius.
    float GetRadius() override = 0;
    // Forwarded to the carrier: heading and speed 0 without one, velocity (0, 0, 0, w) at rest.
    float GetHeading() override;
    float GetScalarState() override;
    void GetVelocity(Vec4* out) override;
    float GetRange() override { return 0.0f; }

protected:
    // The attach actor's positioned object for one query, or null. While a query of this zone
    // is asking its carrier, a nested query (an attachment cycle in the data) sees none.
    class Carried {
    public:
        explicit Carried(ZoneEntity* zone);
        ~Carried();
        Carried(const Carried&) = delete;
        Carried& operator=(const Carried&) = delete;
        PositionedObject* carrier = nullptr;

    private:
        ZoneEntity* zone_;
    };
    explicit ZoneEntity(float restingVelocityW) : restingVelocityW_(restingVelocityW) {}
    MissionEntityTemplate* attachTo_ = nullptr;
    bool asking_ = false;

private:
    float restingVelocityW_;
};

class MissionZone : public ZoneEntity {
public:
    MissionZone() : ZoneEntity(0.0f) {}
    static constexpr float kSmallestRadius = 0.3f;
    static constexpr float kSmallRadiusReplacement = 2.0f;

    // The 16 bytes {disabled word, centre x, centre z, radius}; no attachment. A centre part
    // that is not finite or lies outside the city's range is 0, such a radius the replacement,
    // each named in one line.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // The same; a non-zero override replaces the stored radius before the small-radius rule.
    bool InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                      float radiusOverride) override;

    // Kind 6 / 10: the centre, carried by the attach actor's matrix when there is one.
    void GetPosition(Vec4* out) override;
    // The attach actor's (identity without one).
    void GetMatrix(Mat44* out) override;
    float GetRadius() override { return radius; }
    float GetLength() override { return 2.0f * radius; }
    float GetHeight() override { return 2.0f * radius; }
    float GetWidth() override { return 2.0f * radius; }

    // Kind 14: strict circle test; sqrt(dx^2 + dz^2 + 1) - radius. Disabled: false, 0.
    bool Contains(const Vec4& point) override;
    float SignedDistance(const Vec4& point) override;

    uint32_t disabled = 0;
    Vec4 centre{0.0f, 0.0f, 0.0f, 1.0f};
    float radius = kSmallRadiusReplacement;

private:
    bool Read(MissionStreamCursor& cursor, float radiusOverride);
    // Horizontal offset of the point from the current centre, squared.
    float OffsetSquared(const Vec4& point);
};

class MissionMarker : public MissionEntity, public AiObjectInterface {
public:
    static constexpr float kRadius = 3.0f;
    // Two points (x, y, z), a value word and a flag word (low byte kept).
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    virtual void GetSecondPoint(Vec4* out) { *out = second; }
    virtual uint32_t GetValue() { return value; }
    virtual uint8_t GetFlag() { return flag; }
    virtual float GetRadius() { return kRadius; }
    // Kind 6: the first point.
    void GetPosition(Vec4* out) override { *out = first; }

    Vec4 first{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 second{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t value = 0;
    uint8_t flag = 0;
    uint8_t flagB = 0;
};

class AnimatedPropSwitch : public MissionEntity, public AiObjectInterface, public AnimatedPropControl {
public:
    static constexpr float kSearchRadius = 30.0f;
    static constexpr int32_t kSearchCapacity = 50;
    static constexpr int32_t kNotFound = 9999999;

    // Deactivates first, so that the object's state bit ends set.
    ~AnimatedPropSwitch() override;
    // The point (x, y, z); type 0.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    // Clears the found object's state bit; types 1 and 2 add the point to the PointFlagSet
    // (flagged for type 2).
    void Activate() override;
    // Sets the found object's state bit; types 1 and 2 remove the point.
    void Deactivate() override;
    void SetType(int32_t type) override { switchType = static_cast<uint32_t>(type); }

    void GetPosition(Vec4* out) override { *out = point; }

    // Kind 18.
    bool IsOn() override;
    uintptr_t GetTarget() override;
    void Play(float value, uint8_t reverse, int32_t flag) override;
    bool IsAnimating() override;
    void Stop() override;
    float Progress() override;

    // The nearest animated object within 30.0 (at most 50 asked), located in its sector; false
    // when there is none or either manager is missing.
    bool Search();

    Vec4 point{0.0f, 0.0f, 0.0f, 1.0f};
    const uint8_t* found = nullptr;
    WorldSector* owner = nullptr;
    int32_t index = kNotFound;
    uint32_t switchType = 0;

private:
    // Search, and the object lies in its owner's animated ranges.
    bool SearchInRanges();
};
