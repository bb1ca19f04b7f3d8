#pragma once
// What every runtime object of the mission data shares: made by ObjectFactory id (199-210) for one
// "EMOB" entry, initialised from the stream (or by its actor template with the template's values),
// reached by others through small numbered interface kinds. A kind the class lacks is null and
// every caller tests it. Entity data names other objects by their MissionObjectList index.
#include <cstdint>

#include "core/Vec4.h"
#include "session/MissionObjectSet.h"
#include "vehicles/VehicleInterfaces.h"

class MissionEntityTemplate;

// The interface kinds; 7, 11 and 16 name nothing.
namespace InterfaceKind {
constexpr int32_t kEntity = 0;
constexpr int32_t kCharacterAgent = 1;
constexpr int32_t kDamage = 2;
constexpr int32_t kFelony = 3;
constexpr int32_t kDamageQuery = 4;
constexpr int32_t kBodyQuery = 5;
constexpr int32_t kPosition = 6;  // AiObjectInterface
constexpr int32_t kPlacement = 8;
constexpr int32_t kVehicleChannels = 9;
constexpr int32_t kPositioned = 10;  // PositionedObject
constexpr int32_t kVehicleControl = 12;
constexpr int32_t kWeapons = 13;
constexpr int32_t kZone = 14;
constexpr int32_t kCameraSource = 15;
constexpr int32_t kClip = 17;
constexpr int32_t kAnimatedProp = 18;
constexpr int32_t kCount = 19;
}  // namespace InterfaceKind

// Kind 14: zero or less from SignedDistance counts as inside.
class ZoneInterface : public ThreeMethodInterface {
public:
    virtual bool Contains(const Vec4& point) = 0;
    virtual float GetRadius() = 0;
    virtual float SignedDistance(const Vec4& point) = 0;
};

// Kind 17: a pickup of weapon clips.
class ClipInterface {
public:
    virtual ~ClipInterface() = default;
    virtual bool IsCollected() = 0;
    virtual bool IsActive() = 0;
    virtual void SetCollected(uint8_t value) = 0;
    virtual void SetClips(uint32_t count) = 0;
};

class MissionEntity : public MissionStreamObject {
public:
    // The interface of that kind, or null; kind 0 is the entity itself. A class answering a kind
    // hands out exactly the type KindOf maps it to.
    virtual void* GetInterface(int32_t kind) { return kind == InterfaceKind::kEntity ? this : nullptr; }
    virtual void Activate() {}
    virtual void Deactivate() {}

    // What the templates hand their entities; a class overrides those its template calls, the
    // defaults read the stream alone so that a mismatched class still stays in step.
    // The zones', attached objects' and blasts' initialisation: value is a zone's radius
    // (non-zero replaces the stream's), 0 for the others.
    virtual bool InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                              float value);
    virtual bool InitRoute(MissionRecordReader* record, MissionEntityTemplate* character, MissionStreamCursor& cursor,
                           float speed, uint32_t flags, float burnoutTime);
    virtual bool InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* lookAt,
                            MissionEntityTemplate* attachTo, float zoom, float blur, float speed);
    virtual void SetAttachTo(MissionEntityTemplate* attachTo) { (void)attachTo; }
    // The adaptive marker's four truth values, which 0-3, one call each.
    virtual void SetAdaptiveFlag(int32_t which, bool value) {
        (void)which;
        (void)value;
    }
    virtual void SetMaxAdaptiveHeight(float height) { (void)height; }
    virtual void SetType(int32_t type) { (void)type; }
    // A two-point effect's end points, index 0 and 1.
    virtual void SetEndPoint(int32_t index, const Vec4& point) {
        (void)index;
        (void)point;
    }
};

template <class T>
struct KindOf;
template <>
struct KindOf<MissionEntity> {
    static constexpr int32_t value = InterfaceKind::kEntity;
};
template <>
struct KindOf<AiObjectInterface> {
    static constexpr int32_t value = InterfaceKind::kPosition;
};
template <>
struct KindOf<PositionedObject> {
    static constexpr int32_t value = InterfaceKind::kPositioned;
};
template <>
struct KindOf<ZoneInterface> {
    static constexpr int32_t value = InterfaceKind::kZone;
};
template <>
struct KindOf<ClipInterface> {
    static constexpr int32_t value = InterfaceKind::kClip;
};

// The typed interface of an entity or template (anything with GetInterface), null when absent.
template <class T, class Holder>
T* QueryInterface(Holder* holder) {
    return holder ? static_cast<T*>(holder->GetInterface(KindOf<T>::value)) : nullptr;
}

// An "EMOB" reference word: 0xC001D00D, an index at or past the list's count (a later entry
// not made yet) or a missing list is no object.
constexpr uint32_t kNoMissionObject = 0xC001D00Du;
RootObject* ResolveMissionObject(uint32_t reference);

// An entity's own stream words: rounds to 4 once, then 32-bit words in order. A word past the
// stream's end leaves its output at the caller's default and marks the reader short.
class EntityWordReader {
public:
    explicit EntityWordReader(MissionStreamCursor& cursor);
    bool Word(uint32_t* out);
    bool Int(int32_t* out);
    bool Float(float* out);
    // A reference word resolved now; past the data: null.
    bool Reference(RootObject** out);
    bool Short() const { return short_; }

private:
    MissionStreamCursor& cursor_;
    bool short_ = false;
};
