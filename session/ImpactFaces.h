#pragma once
// What the impact resolver asks of the services above the session: the characters of the
// pedestrian population and the behaviour manager it runs, the weapon data, the shot and voice
// sound tables, the HUD's hit-direction marker, pursuit, traffic, the effect manager, and the
// debris manager's thrown charges. Each service's owner (or app/) registers its face through
// LevelFaces for the service's id; a service that is absent, or has no face, is skipped.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "world/LevelServiceFaces.h"

class DebrisRing;
class PositionalSoundObject;
class VehicleImpactEffect;
struct ProximityChargeParams;
struct ShotRecord;

// The on-foot character as shots and blasts reach it; the characters layer implements it.
class HittableCharacter {
public:
    virtual ~HittableCharacter() = default;
    virtual Vec4 GetPosition() = 0;
    virtual float GetHeading() = 0;
    virtual bool IsDead() = 0;
    // Character::ApplyDamage (amount, position, object, one-shot): a shot passes (damage, shot
    // origin, shooter, 0), a blast (strength, blast position, null, 0); the character derives
    // the push direction from the position.
    virtual void ApplyDamage(float amount, const Vec4& position, HittableCharacter* object, uint8_t oneShot) = 0;
    // 0 the player, 1 to 12 the other categories.
    virtual int32_t GetCategory() = 0;
    // What a shot sound of this shooter follows; null leaves the sound at its point.
    virtual PositionalSoundObject* SoundObject() { return nullptr; }
};

// PedPopulation (slot PedPopulation) and the CBehaviourManager it runs.
struct CharacterListFace {
    static constexpr int32_t kLists = 13;
    static constexpr int32_t kListCapacity = 32;
    // Category list index (0-12): its characters in *out, the count answered (at most 32).
    int32_t (*getCategoryList)(RootObject* population, int32_t index, HittableCharacter* const** out);
    // Every character AI record within 32 units of the point gets its alert value -1.0.
    void (*alertAround)(RootObject* population, const Vec4& point);
    // The player shot the character.
    void (*onPlayerShot)(RootObject* population, HittableCharacter* victim);
};

// WeaponManager (slot WeaponManager).
struct WeaponDataFace {
    float (*getRange)(RootObject* weapons, int32_t kind);
    // shot is null and headHit false for what is not a character.
    float (*getDamage)(RootObject* weapons, int32_t kind, float distance, const ShotRecord* shot, bool headHit);
};

// PositionalSoundTable of the shots (slot LevelSoundManager146): keys are weapon kinds, 9 for
// blasts; PlayForKind plays a surface's impact (19 for water).
struct ShotSoundFace {
    void (*playAt)(RootObject* table, const Vec4& position, int32_t key, PositionalSoundObject* object);
    void (*playForKind)(RootObject* table, const Vec4& position, int32_t surface);
};

// CharacterVoiceManager (slot LevelSoundManager143): PlayGeneralD, the hit cry.
struct HitCryFace {
    void (*playGeneralD)(RootObject* voices, const Vec4& position);
};

// HudManager (slot HudManager): Flash (player, side) arms the hit-direction marker.
struct HitDirectionFace {
    void (*flash)(RootObject* hud, int32_t player, int32_t side);
};

// PursuitSystem (slot PursuitSystem): the shot notices, by 14.140's slot names.
struct PursuitShotFace {
    // A shot ended (hit or not).
    void (*onShotFired)(RootObject* pursuit, HittableCharacter* shooter);
    // A shot struck a world part, a loose body or a vehicle.
    void (*onShotHit)(RootObject* pursuit, HittableCharacter* shooter);
    void (*onCharacterShot)(RootObject* pursuit, HittableCharacter* shooter, HittableCharacter* victim);
    // A fused charge was thrown.
    void (*onExplosion)(RootObject* pursuit, HittableCharacter* shooter);
};

// TrafficManager (slot TrafficManager): the line of a shot; ignored while traffic is inactive.
struct TrafficShotFace {
    void (*onShotLine)(RootObject* traffic, const Vec4& origin, const Vec4& direction);
};

// EffectManager (slot EffectManager).
struct ImpactEffectFace {
    // An impact puff from its pool, null when the pool is dry.
    VehicleImpactEffect* (*acquireImpactPuff)(RootObject* effects);
    // AcquireExplosion, SetVariant (variant), Start (position); nothing when the pool is dry.
    void (*startExplosion)(RootObject* effects, const Vec4& position, int32_t variant);
    // The debris ring, or null.
    DebrisRing* (*getDebrisRing)(RootObject* effects);
    // A bullet mark at the point along the normal.
    void (*addTracer)(RootObject* effects, const Vec4& point, const Vec4& normal, float width);
};

// DebrisManager (slot DebrisManager): the thrown charges it carries.
struct ChargeThrowFace {
    void (*throwFusedCharge)(RootObject* debris, const Vec4& position, const Vec4& direction);
    void (*throwProximityCharge)(RootObject* debris, const Vec4& position, const Vec4& direction,
                                 const ProximityChargeParams& params);
};

// A service in its slot together with its face; both null when either is missing.
template <class Face>
struct FacedService {
    RootObject* service = nullptr;
    const Face* face = nullptr;
    explicit operator bool() const { return service != nullptr; }
};

template <class Face>
FacedService<Face> Faced(ServiceId id) {
    RootObject* service = ServiceTable::Get(id);
    const Face* face = LevelFaces<Face>::Get(id);
    if (service == nullptr || face == nullptr) return {};
    return {service, face};
}
