#pragma once
// What every runtime object of the mission data shares: made by ObjectFactory id (199-210) for one
// "EMOB" entry, initialised from the stream (or by its actor template with the template's values),
// reached by others through small numbered interface kinds. A kind the class lacks is null and
// every caller tests it. Entity data names other objects by their MissionObjectList index.
#include <cstdint>

#include "core/Vec4.h"
#include "session/MissionObjectSet.h"
#include "vehicles/VehicleInterfaces.h"

class CameraInterface;
class FollowedCharacter;
class MissionEntityTemplate;
class VehicleEntityBase;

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

// Kind 1: what scripts ask and set of a mission character.
class CharacterAgentInterface {
public:
    virtual ~CharacterAgentInterface() = default;
    virtual void SetPersonality(int32_t index) = 0;
    virtual bool IsInVehicle() = 0;
    virtual int32_t GetControlState() = 0;
    virtual bool IsOnFoot() = 0;
    virtual bool HasWeapon() = 0;
    virtual bool GetCharacterFlag() = 0;
    virtual void SetWeapon(int32_t kind) = 0;
    virtual void SetReducedDamage(uint8_t value) = 0;
    virtual void SetFlagB(uint8_t value) = 0;
};

// Kind 2: damage 0 is unhurt, 1 dead.
class DamageInterface {
public:
    virtual ~DamageInterface() = default;
    virtual float GetDamage() = 0;
    virtual void SetDamage(float damage) = 0;
    virtual void ApplyDamage(float damage) = 0;
    virtual float GetVulnerability() = 0;
    virtual void SetVulnerability(float vulnerability) = 0;
};

// Kind 3: the entity's pursuit registration, which = side 0 or 1.
class FelonyInterface {
public:
    virtual ~FelonyInterface() = default;
    virtual float GetFelony(int32_t which) = 0;
    virtual void SetFelony(float value, int32_t which) = 0;
    virtual bool GetSideFlag(int32_t which) = 0;
    virtual void AddFelony(float amount) = 0;
    virtual void EnablePursuit() = 0;
    virtual void DisablePursuit() = 0;
};

// Kind 4.
class DamageQuery : public OneMethodInterface {
public:
    virtual float GetDamage() = 0;
};

// Kind 8: moves the vehicle's body to the matrix.
class PlacementInterface {
public:
    virtual ~PlacementInterface() = default;
    virtual void PlaceAt(const Mat44& matrix) = 0;
};

// Kind 13.
class WeaponsInterface {
public:
    virtual ~WeaponsInterface() = default;
    virtual void AddWeapon(int32_t kind, int32_t clips) = 0;
    virtual void AddAmmo(int32_t kind, int32_t rounds) = 0;
    virtual void Unused() {}
    virtual void RemoveAllWeapons() = 0;
};

// Kind 15: a new camera looking as the entity says; both entries give the same.
class CameraSource : public TwoMethodInterface {
public:
    virtual CameraInterface* CreateCamera() = 0;
    virtual CameraInterface* CreateCameraAgain() { return CreateCamera(); }
};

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

// Kind 18: one animated world object (the prop switch's nearest one, the toggle's part). Play,
// IsAnimating, Stop and Progress act only on an object inside its owner's animated ranges.
class AnimatedPropControl {
public:
    virtual ~AnimatedPropControl() = default;
    virtual bool IsOn() = 0;
    // The prop switch: its object's owner (address, 0 without one); the toggle: its part index.
    virtual uintptr_t GetTarget() = 0;
    virtual void Play(float value, uint8_t reverse, int32_t flag) = 0;
    virtual bool IsAnimating() = 0;
    virtual void Stop() = 0;
    virtual float Progress() = 0;
};

class MissionEntity : public MissionStreamObject {
public:
    // The interface of that kind, or null; kind 0 is the entity itself. A class answering a kind
    // hands out exactly the type KindOf maps it to.
    virtual void* GetInterface(int32_t kind) { return kind == InterfaceKind::kEntity ? this : nullptr; }
    virtual void Activate() {}
    virtual void Deactivate() {}
    // What a camera looking at the entity asks to show differently: the real character of an
    // entity with kind 1, the live vehicle of one with kind 12; null while there is none.
    virtual FollowedCharacter* GetRealCharacter() { return nullptr; }
    virtual VehicleEntityBase* GetLiveVehicle() { return nullptr; }
    // A path's two completion queries for the script: 0 finished, 1 failed (its character dead).
    virtual bool CompletionQuery(int32_t which) {
        (void)which;
        return false;
    }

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
    // A pad recording starts on the entity's vehicle: the vehicle is made from its configuration.
    virtual void UseConfiguration() {}
    virtual void SetType(int32_t type) { (void)type; }
    // A two-point effect's end points, index 0 and 1.
    virtual void SetEndPoint(int32_t index, const Vec4& point) {
        (void)index;
        (void)point;
    }
};

// The kind of each interface type; an entity answering a kind hands out exactly that type.
template <class T>
struct KindOf;
#define VELKOR_INTERFACE_KIND(Type, kind)                 \
    template <>                                           \
    struct KindOf<Type> {                                 \
        static constexpr int32_t value = InterfaceKind::kind; \
    }
VELKOR_INTERFACE_KIND(MissionEntity, kEntity);
VELKOR_INTERFACE_KIND(AiObjectInterface, kPosition);
VELKOR_INTERFACE_KIND(PositionedObject, kPositioned);
VELKOR_INTERFACE_KIND(CharacterAgentInterface, kCharacterAgent);
VELKOR_INTERFACE_KIND(DamageInterface, kDamage);
VELKOR_INTERFACE_KIND(FelonyInterface, kFelony);
VELKOR_INTERFACE_KIND(DamageQuery, kDamageQuery);
VELKOR_INTERFACE_KIND(PlacementInterface, kPlacement);
VELKOR_INTERFACE_KIND(WeaponsInterface, kWeapons);
VELKOR_INTERFACE_KIND(CameraSource, kCameraSource);
VELKOR_INTERFACE_KIND(ZoneInterface, kZone);
VELKOR_INTERFACE_KIND(ClipInterface, kClip);
VELKOR_INTERFACE_KIND(AnimatedPropControl, kAnimatedProp);
#undef VELKOR_INTERFACE_KIND

// The typed interface of an entity or template (anything with GetInterface), null when absent.
template <class T, class Holder>
T* QueryInterface(Holder* holder) {
    return holder ? static_cast<T*>(holder->GetInterface(KindOf<T>::value)) : nullptr;
}

// An "EMOB" reference word: 0xC001D00D, an index at or past the list's count (a later entry
// not made yet) or a missing list is no object.
constexpr uint32_t kNoMissionObject = 0xC001D00Du;
RootObject* ResolveMissionObject(uint32_t reference);

// What a float stored in an object's data may hold. Places and sizes farther than kStoredLimit
// from zero lie outside any city, and the squares that distances and lengths take of them overflow.
struct StoredFloatRange {
    static constexpr float kStoredLimit = 1.0e6f;
    float lowest;
    float highest;
};
constexpr StoredFloatRange kAnyFinite{-3.4028235e38f, 3.4028235e38f};
constexpr StoredFloatRange kWithinCity{-StoredFloatRange::kStoredLimit, StoredFloatRange::kStoredLimit};
constexpr StoredFloatRange kSizeWithinCity{0.0f, StoredFloatRange::kStoredLimit};

// True when value is finite and inside range. Otherwise one line names the file and object being read
// at `where`, the field, what is wrong and what the object does instead: "<replacement> used", or
// `instead` when given.
bool CheckStoredFloat(const MissionStreamCursor& where, const char* field, float value, StoredFloatRange range,
                      float replacement, const char* instead = nullptr);

// Null when the vector's three parts are finite and inside range; else what is wrong with the
// first that is not, naming it ("<what> x is 1e+30, outside -1e+06 to 1e+06" or "<what> x is not
// finite"), the text kept until the next call. For records that place an object.
const char* StoredVectorFault(const char* what, const float v[3], StoredFloatRange range);

// An entity's own stream words: rounds to 4 once, then 32-bit words in order. A word past the
// stream's end leaves its output at the caller's default and marks the reader short.
class EntityWordReader {
public:
    explicit EntityWordReader(MissionStreamCursor& cursor);
    bool Word(uint32_t* out);
    bool Int(int32_t* out);
    // A NaN or infinity, or a value outside range, leaves the caller's default in place (a
    // non-finite place or angle would stall the streaming and the physics) and says which object
    // and field it was.
    bool Float(float* out, const char* field, StoredFloatRange range = kAnyFinite);
    // A reference word resolved now; past the data: null.
    bool Reference(RootObject** out);
    bool Short() const { return short_; }

private:
    MissionStreamCursor& cursor_;
    bool short_ = false;
};
