/*
 * Works out what shots and blasts strike and passes on the damage, pushes, sounds and effects.
 * Fire announces a shot once, then either throws a charge or runs ResolvePellet for each ray; that
 * weighs the nearest character on the line against the physics ray and hands over to HitCharacter
 * or HitBody. Those steps take the weapon kind from lastKind_, so Fire must set it first.
 * ClassifyShot reuses the same search and ray only to answer what a shot would meet, and Explode
 * handles blasts apart from shots.
 */
#include "session/ImpactResolver.h"

#include <cmath>

#include "core/MemoryPools.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "physics/PhysBody.h"
#include "physics/PhysQuery.h"
#include "platform/Debug.h"
#include "session/ImpactFaces.h"
#include "session/ImpactWorld.h"
#include "session/RumbleEffects.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleMarkEffects.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(ImpactResolver, CreateOnHeap<ImpactResolver>);

namespace {

// Heights are relative to the character's position and radii are squared: the head is a band from
// 0.45 to 0.7 with radius 0.15, the body one from -1.0 to 0.5 with radius 0.3. Between 0.45 and
// 0.5 both bands apply, and TestShot asks for the head first.
constexpr float kHeadBelowAbove = 0.45f;
constexpr float kHeadBelow = 0.7f;
constexpr float kHeadRadiusSquared = 0.0225f;
constexpr float kBodyLow = -1.0f;
constexpr float kBodyHigh = 0.5f;
constexpr float kBodyRadiusSquared = 0.09f;
constexpr float kWordScale = 4.656612873e-10f;  // 2^-31
// Rays longer than this are traced with the step count of this length.
constexpr float kLongestSteppedRay = 10000.0f;
constexpr int32_t kBullet = 1;
const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);
const Vec4 kChunkLift(0.0f, 0.125f, 0.0f, 0.0f);

// The blast face is registered for the service id, not for one resolver, so it may be cleared only
// when the last resolver goes; a short-lived second one would otherwise cut off the first.
int g_liveResolvers = 0;

// Adapts the face's plain arguments to a BlastRecord. The cast is unchecked, so the object passed
// must be an ImpactResolver; the vehicle count that Explode answers is dropped.
void ExplodeThroughFace(RootObject* resolver, const Vec4& position, float strength, float radius, int32_t kind,
                        int32_t variant) {
    BlastRecord blast;
    blast.position = position;
    blast.strength = strength;
    blast.radius = radius;
    blast.kind = uint32_t(kind);
    blast.variant = uint32_t(variant);
    static_cast<ImpactResolver*>(resolver)->Explode(blast);
}

const ExplosionFace kExplosionFace = {&ExplodeThroughFace};

// The parameter t is a distance only while direction has unit length, which the range and hit
// comparisons in this resolver depend on.
Vec4 Along(const Vec4& origin, const Vec4& direction, float t) {
    return Vec4(origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t, origin.w);
}

// The cast to OwnerLink is unchecked, so a body's listener has to be one. The result starts as
// null, so an owner that fills in nothing counts as no vehicle.
VehicleEntityBase* VehicleOfBody(const PhysBody* body) {
    if (body == nullptr || body->listener == nullptr) return nullptr;
    VehicleEntityBase* vehicle = nullptr;
    static_cast<const OwnerLink*>(body->listener)->GetOwner(&vehicle);
    return vehicle;
}

bool IsPlayer(HittableCharacter* character) { return character != nullptr && character->GetCategory() == 0; }

// The pursuit notices, each skipped without the service or its operation.
void TellPursuit(void (*PursuitShotFace::*operation)(RootObject*, HittableCharacter*),
                 HittableCharacter* shooter) {
    const auto pursuit = Faced<PursuitShotFace>(ServiceId::PursuitSystem);
    if (pursuit && pursuit.face->*operation) (pursuit.face->*operation)(pursuit.service, shooter);
}

void PlayShotSound(const Vec4& position, int32_t key, PositionalSoundObject* object) {
    const auto sounds = Faced<ShotSoundFace>(ServiceId::LevelSoundManager146);
    if (sounds && sounds.face->playAt) sounds.face->playAt(sounds.service, position, key, object);
}

void PlayImpactSound(const Vec4& position, int32_t surface) {
    const auto sounds = Faced<ShotSoundFace>(ServiceId::LevelSoundManager146);
    if (sounds && sounds.face->playForKind) sounds.face->playForKind(sounds.service, position, surface);
}

void StartPuff(int32_t preset, const Vec4& point, const Vec4& direction) {
    const auto effects = Faced<ImpactEffectFace>(ServiceId::EffectManager);
    if (!effects || !effects.face->acquireImpactPuff) return;
    VehicleImpactEffect* puff = effects.face->acquireImpactPuff(effects.service);
    if (puff == nullptr) return;
    puff->SetSurfacePreset(preset);
    puff->Start(point, direction);
}

void AddMark(const Vec4& point, const Vec4& normal) {
    const auto effects = Faced<ImpactEffectFace>(ServiceId::EffectManager);
    if (effects && effects.face->addTracer)
        effects.face->addTracer(effects.service, point, normal, ImpactResolver::kMarkWidth);
}

DebrisRing* LiveDebrisRing() {
    const auto effects = Faced<ImpactEffectFace>(ServiceId::EffectManager);
    return effects && effects.face->getDebrisRing ? effects.face->getDebrisRing(effects.service) : nullptr;
}

// Calls visit (character) for every character of the 13 category lists, in list order.
template <class Visit>
void ForEachCharacter(Visit visit) {
    const auto population = Faced<CharacterListFace>(ServiceId::PedPopulation);
    if (!population || !population.face->getCategoryList) return;
    for (int32_t list = 0; list < CharacterListFace::kLists; ++list) {
        HittableCharacter* const* characters = nullptr;
        int32_t count = population.face->getCategoryList(population.service, list, &characters);
        if (characters == nullptr || count <= 0) continue;
        // A larger count is cut to the list's capacity so that the loop stays inside the list.
        if (count > CharacterListFace::kListCapacity) count = CharacterListFace::kListCapacity;
        for (int32_t i = 0; i < count; ++i)
            if (characters[i] != nullptr) visit(characters[i]);
    }
}

// Brings an angle into the range -pi to pi by taking off whole turns: 1.5 pi gives floor(2.5 pi /
// 2 pi) = 1 turn and becomes -0.5 pi, while -1.5 pi gives -1 turn and becomes 0.5 pi. Angles
// already in range come back untouched.
float WrapAngle(float angle) {
    constexpr float kTwoPi = 2.0f * kPi;
    if (angle > kPi || angle < -kPi) angle -= kTwoPi * std::floor((angle + kPi) / kTwoPi);
    return angle;
}

}  // namespace

ImpactResolver::ImpactResolver() : world_(&ImpactWorld::Live()) {
    rng_ = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    if (rng_ == nullptr) {
        // Without the factory's generator, one seeded alike keeps the spread deterministic.
        rng_ = new LaggedFibRng();
        rng_->Seed(LaggedFibRng::kFactorySeed);
    }
    ++g_liveResolvers;
    LevelFaces<ExplosionFace>::Set(ServiceId::ImpactResolver, &kExplosionFace);
}

ImpactResolver::~ImpactResolver() {
    DestroyPooled(rng_);
    if (--g_liveResolvers == 0) LevelFaces<ExplosionFace>::Set(ServiceId::ImpactResolver, nullptr);
}

// The world is borrowed, as the destructor does not delete it, so it has to outlive its use here.
// Null goes back to the live world.
void ImpactResolver::SetWorld(ImpactWorld* world) { world_ = world ? world : &ImpactWorld::Live(); }

// Projects the character onto the shot line and judges the line's nearest point by its height and
// horizontal offset from the character. A line passing level with the position but 0.25 to the
// side has h2 = 0.0625, too wide for the head yet within the body's 0.09, so it hits the body at
// distance t.
ImpactResolver::ShotTest ImpactResolver::TestShot(const Vec4& origin, const Vec4& direction, const Vec4& position) {
    Vec4 toCharacter;
    toCharacter.Sub(position, origin);
    const float t = Vec4::Dot(direction, toCharacter);
    // Written as a negation so that a NaN is a miss too, along with a character beside or behind
    // the origin.
    if (!(t > 0.0f)) return {kMiss, false};
    const Vec4 nearest = Along(origin, direction, t);
    const float dx = nearest.x - position.x;
    const float dy = nearest.y - position.y;
    const float dz = nearest.z - position.z;
    const float h2 = dx * dx + dz * dz;
    if (t < kHeadHitBelow && dy > kHeadBelowAbove && dy < kHeadBelow && h2 < kHeadRadiusSquared) return {t, true};
    if (dy >= kBodyLow && dy <= kBodyHigh && h2 <= kBodyRadiusSquared) return {t, false};
    return {kMiss, false};
}

// Surfaces not listed answer kNoPuff, on which ImpactPuffs starts no surface puff.
int32_t ImpactResolver::PuffPreset(int32_t surface) {
    switch (surface) {
    case 0: case 1: case 6: case 8: case 9: case 14: case 18: case 23: return 2;
    case 2: return 1;
    case 3: case 5: case 7: return 0;
    default: return kNoPuff;
    }
}

// Splits the circle into quarters, each including its upper edge but not its lower one. The angle
// must already be wrapped: 0 gives 3, half pi gives 2, minus half pi gives 0, and everything left,
// around plus or minus pi, gives 1.
int32_t ImpactResolver::HitDirectionMarker(float relativeHeading) {
    const float h = relativeHeading;
    if (h > -0.75f * kPi && h <= -0.25f * kPi) return 0;
    if (h > -0.25f * kPi && h <= 0.25f * kPi) return 3;
    if (h > 0.25f * kPi && h <= 0.75f * kPi) return 2;
    return 1;
}

Vec4 ImpactResolver::ScatterPellet(const Vec4& direction, LaggedFibRng& rng) {
    float draws[3];
    // A draw of 0 gives -kSpread, one of 2^31 gives about 0, and one near 2^32 gives about
    // +kSpread. Every pellet takes three draws in x, y, z order, so changing their number or order
    // changes the whole later sequence.
    for (float& draw : draws) draw = (float(rng.Next()) * kWordScale - 1.0f) * kSpread;
    const Vec4 scattered(direction.x + draws[0], direction.y + draws[1], direction.z + draws[2], direction.w);
    // The offsets change the vector's length, so it is made a unit again before distances are
    // measured along it.
    Vec4 unit;
    unit.Normalise(scattered);
    return unit;
}

// Without weapon data the range is 0: FindTarget then accepts nobody and CastShotRay casts
// nothing.
float ImpactResolver::WeaponRange(uint32_t kind) const {
    const auto weapons = Faced<WeaponDataFace>(ServiceId::WeaponManager);
    return weapons && weapons.face->getRange ? weapons.face->getRange(weapons.service, int32_t(kind)) : 0.0f;
}

float ImpactResolver::WeaponDamage(uint32_t kind, float distance, const ShotRecord* shot, bool headHit) const {
    const auto weapons = Faced<WeaponDataFace>(ServiceId::WeaponManager);
    return weapons && weapons.face->getDamage
               ? weapons.face->getDamage(weapons.service, int32_t(kind), distance, shot, headHit)
               : 0.0f;
}

// Keeps the nearest character short of the range; the strict comparison lets the first in list
// order win a tie. With range 50 and characters at 30, 20 and 20, the second is returned. The
// shooter is passed over because the line starts at him. Fire's shots do not skip the dead, so a
// body still stops them, while ClassifyShot looks past it.
ImpactResolver::Target ImpactResolver::FindTarget(const ShotRecord& shot, float range, bool skipDead) {
    Target target;
    float best = range + 1.0f;
    float limit = range;
    ForEachCharacter([&](HittableCharacter* character) {
        if (character == shot.shooter || (skipDead && character->IsDead())) return;
        const ShotTest test = TestShot(shot.origin, shot.direction, character->GetPosition());
        if (test.distance == kMiss || !(test.distance < limit) || !(test.distance < best)) return;
        best = limit = test.distance;
        target = Target{character, test.distance, test.headHit};
    });
    return target;
}

void ImpactResolver::CastShotRay(const ShotRecord& shot, float length, int32_t steps, PhysBody* ignored,
                                 PhysRayHit* hit) {
    // Zero, negative and NaN lengths all end here with a hit reset to length 0, and no ray reaches
    // the world.
    if (!(length > 0.0f)) {
        PhysRayHit::Reset(hit, length > 0.0f ? length : 0.0f);
        return;
    }
    PhysRay ray{};
    ray.ignored = ignored;
    ray.origin = Vec4(shot.origin.x, shot.origin.y, shot.origin.z, 0.0f);
    ray.direction = shot.direction;
    ray.length = length;
    ray.mask = kShotMask;
    world_->CastRay(ray, hit, steps);
}

// The record is taken by value because the shotgun loop overwrites its direction. Sound, rumble,
// traffic and alert come before the split by kind, so they happen once per shot rather than once
// per pellet.
void ImpactResolver::Fire(ShotRecord shot) {
    PlayShotSound(shot.origin, int32_t(shot.weaponKind), shot.shooter ? shot.shooter->SoundObject() : nullptr);
    if (IsPlayer(shot.shooter))
        if (auto* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects)) rumble->FadeRumble(0);
    const auto traffic = Faced<TrafficShotFace>(ServiceId::TrafficManager);
    if (traffic && traffic.face->onShotLine) traffic.face->onShotLine(traffic.service, shot.origin, shot.direction);
    if (shot.weaponKind != kSilentKind) {
        const auto population = Faced<CharacterListFace>(ServiceId::PedPopulation);
        if (population && population.face->alertAround) population.face->alertAround(population.service, shot.origin);
    }
    // ResolvePellet, HitCharacter and HitBody read the kind from here instead of from the record.
    lastKind_ = shot.weaponKind;

    // Charges leave before any ray is cast. Pursuit hears of a fused charge even when no debris
    // service could throw it; a proximity charge sends no notice from here.
    if (shot.weaponKind == kFusedChargeKind || shot.weaponKind == kProximityChargeKind) {
        const auto debris = Faced<ChargeThrowFace>(ServiceId::DebrisManager);
        if (shot.weaponKind == kFusedChargeKind) {
            if (debris && debris.face->throwFusedCharge)
                debris.face->throwFusedCharge(debris.service, shot.origin, shot.direction);
            TellPursuit(&PursuitShotFace::onExplosion, shot.shooter);
        } else if (shot.charge == nullptr) {
            // The throw dereferences the settings, so a null pointer has to be caught first.
            platform::DebugOutput("ImpactResolver: a proximity charge without its settings, nothing thrown\n");
        } else if (debris && debris.face->throwProximityCharge) {
            debris.face->throwProximityCharge(debris.service, shot.origin, shot.direction, *shot.charge);
        }
        return;
    }

    if (shot.weaponKind != kShotgunKind) {
        ResolvePellet(shot);
        return;
    }
    // The aim is kept apart so that each pellet scatters around it; scattering the previous
    // pellet's direction would let the spread drift.
    const Vec4 aim = shot.direction;
    for (int32_t i = 0; i < kPellets; ++i) {
        shot.direction = ScatterPellet(aim, *rng_);
        ResolvePellet(shot);
    }
}

void ImpactResolver::ResolvePellet(const ShotRecord& shot) {
    const float range = WeaponRange(lastKind_);
    const Target target = FindTarget(shot, range, false);
    // The ray ends at the character, so whatever it strikes lies no farther away than he does.
    const float length = target.character ? target.distance : range;
    const float stepped = length < kLongestSteppedRay ? length : kLongestSteppedRay;
    PhysRayHit hit;
    // One step plus one for each full step length: a ray of 2.5 step lengths gets three. A
    // quotient that does not convert falls back to a single step.
    CastShotRay(shot, length, 1 + WholePartOr<int32_t>(std::floor(stepped / kRayStepLength), 0), nullptr, &hit);
    const bool struck = hit.result == PhysRayHit::kHit;

    // A vehicle is taken before the character is considered, because HitBody decides whether the
    // shot passes through to him.
    if (struck && VehicleOfBody(hit.body) != nullptr) {
        // The water before the vehicle still absorbs the shot.
        const bool absorbed = WaterHit(shot, hit, range);
        HitBody(shot, hit, target, absorbed);
        return;
    }
    // Relies on an unobstructed ray reporting its full length as its distance, which here is the
    // target's distance. Anything solid in front gives a smaller value and shields the character.
    if (target.character != nullptr && hit.distance >= target.distance) {
        HitCharacter(shot, target, true);
        return;
    }

    const bool absorbed = WaterHit(shot, hit, range);
    if (!absorbed && struck) {
        PlayImpactSound(Along(shot.origin, shot.direction, hit.distance), hit.surface);
        ImpactPuffs(hit, shot);
    }
    WorldPartRef part;
    // Only a hit without a body is handled as a part here; HitBody looks up the part of a loose
    // body itself.
    if (struck && hit.body == nullptr && world_->FindPart(hit.placement, &part) && !part.broken) {
        const float damage = WeaponDamage(lastKind_, hit.distance, nullptr, false);
        world_->DamagePart(part, shot.direction.ScaleXyz(kPartImpactScale), damage, nullptr);
        // The damage can change what stands on the line, so the hit is taken afresh. From here on
        // the code must read hit.result, because struck still describes the first ray.
        CastShotRay(shot, length, 1, nullptr, &hit);
        TellPursuit(&PursuitShotFace::onShotHit, shot.shooter);
    }
    if (hit.result == PhysRayHit::kHit && hit.body != nullptr) {
        HitBody(shot, hit, target, absorbed);
        return;
    }
    if (!absorbed && hit.result == PhysRayHit::kHit) {
        const Vec4 point = Along(shot.origin, shot.direction, hit.distance);
        // Placements take the ray's normal and may be excluded from marks; a hit without a
        // placement is treated as ground, whose normal comes from the world.
        if (hit.placement != nullptr) {
            if (!world_->IsExcluded(hit.placement)) AddMark(point, hit.normal);
        } else {
            AddMark(point, world_->GroundNormal(point));
        }
    }
    TellPursuit(&PursuitShotFace::onShotFired, shot.shooter);
}

// fullNotice is false for a shot that came through a vehicle: the victim still takes damage and
// pursuit is told, but the direction marker, the population notice and the cry are left out.
void ImpactResolver::HitCharacter(const ShotRecord& shot, const Target& target, bool fullNotice) {
    HittableCharacter* victim = target.character;
    victim->ApplyDamage(WeaponDamage(lastKind_, target.distance, &shot, target.headHit), shot.origin, shot.shooter, 0);
    if (fullNotice) {
        if (IsPlayer(victim)) {
            const auto hud = Faced<HitDirectionFace>(ServiceId::HudManager);
            if (hud && hud.face->flash) {
                // The difference of two angles can leave the range HitDirectionMarker expects,
                // hence the wrap: 3.0 minus -3.0 is 6.0, which becomes about -0.28 and gives
                // marker 3.
                const float heading = Atan2Approx(shot.direction.x, shot.direction.z) - victim->GetHeading();
                hud.face->flash(hud.service, 0, HitDirectionMarker(WrapAngle(heading)));
            }
        }
        if (IsPlayer(shot.shooter)) {
            const auto population = Faced<CharacterListFace>(ServiceId::PedPopulation);
            if (population && population.face->onPlayerShot) population.face->onPlayerShot(population.service, victim);
        }
    }
    const auto pursuit = Faced<PursuitShotFace>(ServiceId::PursuitSystem);
    if (pursuit && pursuit.face->onCharacterShot) pursuit.face->onCharacterShot(pursuit.service, shot.shooter, victim);
    if (fullNotice) {
        const auto voices = Faced<HitCryFace>(ServiceId::LevelSoundManager143);
        if (voices && voices.face->playGeneralD) voices.face->playGeneralD(voices.service, victim->GetPosition());
    }
}

// Finds where the shot enters water and plays the splash there. On true the callers leave out the
// surface's sound, puff and mark, and a vehicle's point hit.
bool ImpactResolver::WaterHit(const ShotRecord& shot, const PhysRayHit& hit, float range) {
    Vec4 at;
    // A see-through distance from the ray already names the water point; otherwise the line is cut
    // with the open water's level.
    if (hit.seeThrough > 0.0f) {
        at = Along(shot.origin, shot.direction, hit.seeThrough);
    } else {
        // A level or rising shot cannot come down on the water, and this also keeps the division
        // below away from zero.
        if (!(shot.direction.y < 0.0f)) return false;
        const float level = world_->WaterLevel() + kOpenWaterOffset;
        // From height 10 over level 0 with direction.y at -0.5, t is 20. An origin already below
        // the level gives a negative t and is turned away by the next test.
        const float t = -(shot.origin.y - level) / shot.direction.y;
        if (!(t > 0.0f && t < range)) return false;
        // Something solid in front of the water stops the shot before it gets wet.
        if (hit.result == PhysRayHit::kHit && !(t < hit.distance)) return false;
        at = Along(shot.origin, shot.direction, t);
        // The lookup gets a copy because it takes a pointer it may write through; the splash stays
        // at the point computed on the line.
        Vec4 probe = at;
        if (!world_->WaveHeightAt(&probe)) return false;
    }
    PlayImpactSound(at, kWaterSurface);
    StartPuff(kWaterPuffPreset, at, kUp);
    return true;
}

void ImpactResolver::ImpactPuffs(const PhysRayHit& hit, const ShotRecord& shot) {
    if (hit.seeThrough >= 0.0f) StartPuff(kWaterPuffPreset, Along(shot.origin, shot.direction, hit.seeThrough), kUp);
    const int32_t preset = PuffPreset(hit.surface);
    if (preset != kNoPuff) StartPuff(preset, Along(shot.origin, shot.direction, hit.distance), hit.normal);
}

void ImpactResolver::HitBody(const ShotRecord& shot, const PhysRayHit& hit, const Target& target, bool absorbed) {
    // Listeners hear of the contact before the damage and the impulse change anything. The second
    // body is null because a bullet has none.
    if (PairContactSink* listeners = GameplayPorts::Installed().pairListeners)
        listeners->OnPairContact(hit.body, nullptr, shot.direction, kBullet);
    const Vec4 point = Along(shot.origin, shot.direction, hit.distance);
    if (VehicleEntityBase* vehicle = VehicleOfBody(hit.body)) {
        // An absorbed shot skips ApplyPointHit altogether, so neither the vehicle nor a character
        // behind it is touched.
        if (!absorbed && vehicle->ApplyPointHit(point, hit.normal, hit.distance) && target.character != nullptr) {
            // The shot went through: it reaches the character when nothing else lies between.
            PhysRayHit behind;
            // Casts again from the origin, ignoring this vehicle and ending at the character. The
            // exact comparison below holds only if a free ray hands back its length unchanged.
            CastShotRay(shot, target.distance, 1, hit.body, &behind);
            if (behind.distance == target.distance) HitCharacter(shot, target, false);
        }
        TellPursuit(&PursuitShotFace::onShotHit, shot.shooter);
        return;
    }
    const float damage = WeaponDamage(lastKind_, hit.distance, nullptr, false);
    WorldPartRef part;
    // The body's filter word serves as the placement to look up; when no part answers, the body is
    // just pushed.
    if (world_->FindPart(reinterpret_cast<const void*>(PhysBody::GetFilterWord(hit.body)), &part))
        world_->DamagePart(part, shot.direction.ScaleXyz(kPartImpactScale), damage, hit.body);
    // Scaling by mass gives light and heavy bodies the same change of speed for the same damage,
    // until the cap makes the heavier ones gain less.
    float magnitude = PhysBody::GetMass(hit.body) * kImpulsePerDamage * damage;
    if (magnitude > kMaxImpulse) magnitude = kMaxImpulse;
    const Vec4 impulse = shot.direction.ScaleXyz(magnitude);
    const Vec4* centre = PhysBody::GetPosition(hit.body);
    // The impulse acts at the struck point, given relative to the body's position, so an
    // off-centre hit also turns it.
    const Vec4 lever(point.x - centre->x, point.y - centre->y, point.z - centre->z, 0.0f);
    PhysBody::ApplyImpulseAtPoint(hit.body, &impulse, &lever);
    TellPursuit(&PursuitShotFace::onShotHit, shot.shooter);
    TellPursuit(&PursuitShotFace::onShotFired, shot.shooter);
}

// Predicts which category a shot would meet without damaging or announcing anything. It uses the
// record's own kind, not lastKind_, so it can be asked between shots without disturbing them.
int32_t ImpactResolver::ClassifyShot(ShotRecord shot) {
    if (shot.weaponKind == kFusedChargeKind) return kNoCharacter;
    const Target target = FindTarget(shot, WeaponRange(shot.weaponKind), true);
    if (target.character == nullptr) return kNoCharacter;
    PhysRayHit hit;
    CastShotRay(shot, target.distance, 1, nullptr, &hit);
    const bool vehicleFirst = hit.result == PhysRayHit::kHit && VehicleOfBody(hit.body) != nullptr;
    // A wall in front hides the character, but a vehicle does not, since a shot may go through it.
    if (!(hit.distance >= target.distance) && !vehicleFirst) return kNoCharacter;
    const int32_t category = target.character->GetCategory();
    // Categories shift down by one, so 1 answers 0; the player, category 0, counts as no
    // character.
    return category >= 1 && category <= kNoCharacter ? category - 1 : kNoCharacter;
}

// Answers the number of vehicles found in reach, which is 0 for a refused blast and for a kind
// that spares vehicles. Characters and parts are handled in either case of kind.
int32_t ImpactResolver::Explode(BlastRecord blast) {
    const Vec4& centre = blast.position;
    // A blast from damaged data would hand its NaN to every body and character in reach.
    if (!std::isfinite(blast.strength) || !std::isfinite(blast.radius) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        platform::DebugOutput("ImpactResolver: blast with a value that is not finite refused\n");
        return 0;
    }
    PlayShotSound(centre, kBlastSoundKey, nullptr);
    if (AlarmPointSink* alarm = GameplayPorts::Installed().alarm) alarm->SetBehaviourAlarmPoint(centre);
    world_->QueueBlast(centre, blast.radius, blast.strength * kBlastPhysicsScale);
    const auto effects = Faced<ImpactEffectFace>(ServiceId::EffectManager);
    if (effects && effects.face->startExplosion) effects.face->startExplosion(effects.service, centre, int32_t(blast.variant));
    DebrisRing* ring = LiveDebrisRing();
    if (ring) ring->Spawn(centre, kChunkLift, kChunkSize, kBlastChunks, 1);

    // A radius that is not positive reaches nothing (a negative one would square to a reach).
    const float radiusSquared = blast.radius > 0.0f ? blast.radius * blast.radius : 0.0f;
    ForEachCharacter([&](HittableCharacter* character) {
        const Vec4 p = character->GetPosition();
        const Vec4 d(p.x - centre.x, p.y - centre.y, p.z - centre.z, 0.0f);
        const float distanceSquared = d.LengthSquaredXyz();
        if (!(distanceSquared < radiusSquared)) return;
        // Strength falls off linearly to the edge and is capped at 1. With radius 10 and strength
        // 1.5, a character at distance 4 takes 0.6 * 1.5 = 0.9, and one at distance 2 would take
        // 1.2 and gets 1. The strict radius test above also rules out a division by zero.
        float strength = (blast.radius - SqrtF(distanceSquared)) / blast.radius * blast.strength;
        if (strength > 1.0f) strength = 1.0f;
        character->ApplyDamage(strength, centre, nullptr, 0);
    });

    WorldPartRef parts[kBlastParts];
    Vec4 positions[kBlastParts];
    // All parts are gathered before the first is damaged, so the damage cannot disturb the search.
    // At most kBlastParts fit.
    const int32_t partCount = world_->CollectParts(centre, blast.radius, parts, positions, kBlastParts);
    for (int32_t i = 0; i < partCount; ++i) {
        const Vec4 d(positions[i].x - centre.x, positions[i].y - centre.y, positions[i].z - centre.z, 0.0f);
        // The exact distance is tested again here with the same limit as for characters. Parts
        // inside it take a fixed damage without falloff.
        if (!(d.LengthSquaredXyz() < radiusSquared)) continue;
        world_->DamagePart(parts[i], d.ScaleXyz(kPartImpactScale), kPartBlastDamage, world_->LinkedBody(parts[i]));
    }

    if (blast.kind == kSparesVehicles) return 0;
    VehicleEntityBase* vehicles[kMaxVehicles] = {};
    // Vehicles are sought within kVehicleReach, whatever the blast's own radius. The answer may
    // exceed the array, so it is cut before the loop.
    int32_t count = world_->NearbyVehicles(centre, vehicles, kMaxVehicles, kVehicleReach);
    if (count > kMaxVehicles) count = kMaxVehicles;
    for (int32_t i = 0; i < count; ++i) {
        if (vehicles[i] == nullptr) continue;
        Vec4 at;
        // The position is read before the explosion, which may change the vehicle, and the chunks
        // then fly from that spot away from the blast.
        vehicles[i]->GetPosition(&at);
        vehicles[i]->Explode();
        const Vec4 away(at.x - centre.x, at.y - centre.y, at.z - centre.z, 0.0f);
        if (ring) ring->Spawn(at, away.ScaleXyz(kVehicleChunkScale), kChunkSize, kVehicleChunks, 1);
    }
    return count < 0 ? 0 : count;
}
