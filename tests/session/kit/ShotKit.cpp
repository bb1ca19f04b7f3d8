/*
 * Carries out the scripted side of a shot test. The ShotStandIns constructor fills nine service
 * slots and registers one face for each. A face is a table of lambdas that receive the service
 * object, follow its kit pointer back to the ShotStandIns, and then log a line, record the
 * arguments or hand out a value the test has set. KitImpactWorld answers the resolver from
 * containers the test fills beforehand and does no geometry of its own. Characters, vehicles,
 * puffs and the world share the kit's log, so the order of calls across them can be checked.
 */
#include "session/kit/ShotKit.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "world/LevelServiceFaces.h"
#include "world/ThrownCharges.h"

namespace {

// Gives six significant digits without trailing zeros, so 1.0f becomes "1" and 0.25f becomes
// "0.25". Expected log lines in tests must be written in that form.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

// The cast is unchecked: these faces may only be called with a KitShotService, which is what the
// constructor puts in the same slots.
ShotStandIns& Kit(RootObject* service) { return *static_cast<KitShotService*>(service)->kit; }

// The listener of the kit's vehicle bodies: the resolver asks the link for its vehicle only.
class KitQuietListener : public ContactListener {
public:
    void OnContact(const VehicleContact&) override {}
};
// One object without state serves the links of all kits.
KitQuietListener g_quietListener;

const CharacterListFace kListFace = {
    [](RootObject* service, int32_t index, HittableCharacter* const** out) {
        // The index must lie below kLists, as it isn't checked. The pointer handed out is the
        // vector's own storage, so adding a character to this list can invalidate it.
        auto& list = Kit(service).lists[index];
        *out = list.data();
        return int32_t(list.size());
    },
    [](RootObject* service, const Vec4& point) { Kit(service).log.Add("population.alert " + KitPoint(point)); },
    [](RootObject* service, HittableCharacter* victim) {
        Kit(service).log.Add("population.playershot " + KitName(victim));
    },
};

const WeaponDataFace kWeaponFace = {
    [](RootObject* service, int32_t) { return Kit(service).range; },
    [](RootObject* service, int32_t kind, float distance, const ShotRecord* shot, bool headHit) {
        // The query is kept for the test but has no influence on the answer: at any distance, with
        // or without a head hit, the result is kit.damage, 0.25 unless the test changes it.
        ShotStandIns& kit = Kit(service);
        kit.damageQueries.push_back({kind, distance, shot != nullptr, headHit});
        return kit.damage;
    },
};

const ShotSoundFace kSoundFace = {
    [](RootObject* service, const Vec4& position, int32_t key, PositionalSoundObject*) {
        Kit(service).log.Add("sound.at " + std::to_string(key) + " " + KitPoint(position));
    },
    [](RootObject* service, const Vec4& position, int32_t surface) {
        Kit(service).log.Add("sound.kind " + std::to_string(surface) + " " + KitPoint(position));
    },
};

const HitCryFace kCryFace = {
    [](RootObject* service, const Vec4& position) { Kit(service).log.Add("voice.cry " + KitPoint(position)); },
};

const HitDirectionFace kHudFace = {
    [](RootObject* service, int32_t player, int32_t side) {
        Kit(service).log.Add("hud.flash " + std::to_string(player) + " " + std::to_string(side));
    },
};

const PursuitShotFace kPursuitFace = {
    [](RootObject* service, HittableCharacter* shooter) { Kit(service).log.Add("pursuit.fired " + KitName(shooter)); },
    [](RootObject* service, HittableCharacter* shooter) { Kit(service).log.Add("pursuit.hit " + KitName(shooter)); },
    [](RootObject* service, HittableCharacter* shooter, HittableCharacter* victim) {
        Kit(service).log.Add("pursuit.character " + KitName(shooter) + " " + KitName(victim));
    },
    [](RootObject* service, HittableCharacter* shooter) {
        Kit(service).log.Add("pursuit.explosion " + KitName(shooter));
    },
};

const TrafficShotFace kTrafficFace = {
    [](RootObject* service, const Vec4& origin, const Vec4& direction) {
        Kit(service).log.Add("traffic.line " + KitPoint(origin) + " " + KitPoint(direction));
    },
};

const ImpactEffectFace kEffectFace = {
    [](RootObject* service) -> VehicleImpactEffect* {
        ShotStandIns& kit = Kit(service);
        // Lets a test run the supply dry: with puffsAvailable at 1 the first request gets a puff
        // and the second gets null.
        if (kit.puffsAvailable <= 0) return nullptr;
        --kit.puffsAvailable;
        // The deque leaves existing elements in place when it grows at the end, so puffs already
        // handed out stay valid.
        kit.puffs.emplace_back(&kit.log);
        return &kit.puffs.back();
    },
    [](RootObject* service, const Vec4& position, int32_t variant) {
        Kit(service).log.Add("effects.explosion " + std::to_string(variant) + " " + KitPoint(position));
    },
    [](RootObject* service) -> DebrisRing* {
        ShotStandIns& kit = Kit(service);
        // Spawns on the ring are collected in ring.spawns and leave no line in the log.
        return kit.hasRing ? &kit.ring : nullptr;
    },
    [](RootObject* service, const Vec4& point, const Vec4& normal, float width) {
        Kit(service).log.Add("effects.mark " + KitPoint(point) + " " + KitPoint(normal) + " " + Number(width));
    },
};

const ChargeThrowFace kChargeFace = {
    [](RootObject* service, const Vec4& position, const Vec4& direction) {
        Kit(service).log.Add("debris.fused " + KitPoint(position) + " " + KitPoint(direction));
    },
    [](RootObject* service, const Vec4& position, const Vec4& direction, const ProximityChargeParams& params) {
        // Of the charge parameters only the speed reaches the log.
        Kit(service).log.Add("debris.proximity " + KitPoint(position) + " " + KitPoint(direction) + " " +
                             Number(params.speed));
    },
};

}  // namespace

// The w component is left out, so vectors that differ only in w log alike. (1, 0.5, -2) gives "(1
// 0.5 -2)".
std::string KitPoint(const Vec4& v) {
    // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on a chain of + starting at a literal.
    std::string text("(");
    text += Number(v.x);
    text += ' ';
    text += Number(v.y);
    text += ' ';
    text += Number(v.z);
    text += ')';
    return text;
}

// Any character that is not null must be a KitShotCharacter, since the cast isn't checked.
std::string KitName(HittableCharacter* character) {
    return character ? static_cast<KitShotCharacter*>(character)->name : "none";
}

// Damage is only recorded. It never sets dead, so a test that needs a victim to die sets the flag
// itself. The position and oneShot are found in hits, not in the log line.
void KitShotCharacter::ApplyDamage(float amount, const Vec4& at, HittableCharacter* object, uint8_t oneShot) {
    hits.push_back({amount, at, object, oneShot});
    log_->Add(name + ".damage " + Number(amount) + " " + KitName(object));
}

void KitImpactPuff::Start(const Vec4& point, const Vec4& direction) {
    // The preset must be set before Start to show up here; otherwise the line carries the initial
    // -1.
    log_->Add("effects.puff " + std::to_string(preset) + " " + KitPoint(point) + " " + KitPoint(direction));
}

bool KitShotVehicle::ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) {
    log_->Add(name + ".pointhit " + KitPoint(point) + " " + KitPoint(normal) + " " + Number(strength));
    return passThrough;
}

void KitShotVehicle::Explode() { log_->Add(name + ".explode"); }

void KitImpactWorld::CastRay(const PhysRay& ray, PhysRayHit* hit, int32_t steps) {
    // Recorded before the answer is chosen, so casts also counts the rays that found the script
    // used up.
    casts.push_back({ray, steps});
    // Each cast takes the front answer whatever its origin or direction. With two scripted
    // answers, a third cast gets the reset hit with the ray's full length.
    if (rays.empty()) {
        PhysRayHit::Reset(hit, ray.length);
        return;
    }
    *hit = rays.front();
    rays.pop_front();
}

// The blast is logged and nothing more; no body or part is moved or damaged by it.
void KitImpactWorld::QueueBlast(const Vec4& centre, float radius, float strength) {
    log_->Add("physics.blast " + KitPoint(centre) + " " + Number(radius) + " " + Number(strength));
}

bool KitImpactWorld::WaveHeightAt(Vec4* point) {
    // The point is logged as passed in and not written to, so the caller keeps its own height even
    // when the answer is true.
    log_->Add("water.probe " + KitPoint(*point));
    return water;
}

bool KitImpactWorld::FindPart(const void* record, WorldPartRef* out) {
    const auto found = parts.find(record);
    // An unknown record leaves out untouched, so the caller must look at the result first.
    if (found == parts.end()) return false;
    *out = WorldPartRef{nullptr, 0, static_cast<const uint8_t*>(record), found->second};
    return true;
}

int32_t KitImpactWorld::CollectParts(const Vec4&, float, WorldPartRef* out, Vec4* positions, int32_t capacity) {
    // Kept so that a test can check how much room the caller offered.
    collectCapacity = capacity;
    int32_t count = 0;
    // Centre and radius are ignored: the test decides what is near by filling nearParts. With
    // three entries and a capacity of 2, the first two are written and 2 is returned. The broken
    // flag is always false here, whatever parts says about the record.
    for (const auto& [record, position] : nearParts) {
        if (count >= capacity) break;
        out[count] = WorldPartRef{nullptr, 0, record, false};
        // The count moves on only after both arrays are written, so out[i] and positions[i]
        // describe the same part.
        positions[count++] = position;
    }
    return count;
}

void KitImpactWorld::DamagePart(const WorldPartRef& part, const Vec4& impact, float damage, PhysBody* body) {
    damages.push_back({part.record, impact, damage, body});
    log_->Add("part.damage " + KitPoint(impact) + " " + Number(damage));
}

PhysBody* KitImpactWorld::LinkedBody(const WorldPartRef& part) {
    // The lookup goes by record alone, so a part found by FindPart and one from CollectParts lead
    // to the same body.
    const auto found = linked.find(part.record);
    return found == linked.end() ? nullptr : found->second;
}

int32_t KitImpactWorld::NearbyVehicles(const Vec4&, VehicleEntityBase** out, int32_t capacity, float radius) {
    // The radius is recorded but filters nothing; vehicles come back in the order the test listed
    // them, up to the capacity.
    vehicleRadius = radius;
    vehicleCapacity = capacity;
    int32_t count = 0;
    for (KitShotVehicle* vehicle : vehicles)
        if (count < capacity) out[count++] = vehicle;
    return count;
}

PhysRayHit KitImpactWorld::Hit(float distance, int32_t surface, PhysBody* body, const void* placement,
                               const Vec4& normal, float seeThrough) {
    // Fields not assigned below keep their zero or default values.
    PhysRayHit hit{};
    hit.result = PhysRayHit::kHit;
    hit.distance = distance;
    hit.seeThrough = seeThrough;
    hit.surface = surface;
    hit.normal = normal;
    hit.body = body;
    // The placement is only stored as an address here, not read through.
    hit.placement = static_cast<const PhysGeom*>(placement);
    return hit;
}

ShotStandIns::ShotStandIns() {
    const ServiceId ids[] = {ServiceId::PedPopulation, ServiceId::WeaponManager, ServiceId::LevelSoundManager146,
                             ServiceId::LevelSoundManager143, ServiceId::HudManager, ServiceId::PursuitSystem,
                             ServiceId::TrafficManager, ServiceId::EffectManager, ServiceId::DebrisManager};
    for (ServiceId id : ids) {
        // The service table keeps the address of each element, which a deque preserves as more are
        // appended; a vector could move them.
        services_.emplace_back();
        services_.back().kit = this;
        ServiceTable::Set(id, &services_.back());
        ids_.push_back(id);
    }
    // These two faces must be read before they are replaced below, because the destructor
    // registers them again. The other seven are set to null there.
    savedSounds_ = LevelFaces<ShotSoundFace>::Get(ServiceId::LevelSoundManager146);
    savedCry_ = LevelFaces<HitCryFace>::Get(ServiceId::LevelSoundManager143);
    LevelFaces<CharacterListFace>::Set(ServiceId::PedPopulation, &kListFace);
    LevelFaces<WeaponDataFace>::Set(ServiceId::WeaponManager, &kWeaponFace);
    LevelFaces<ShotSoundFace>::Set(ServiceId::LevelSoundManager146, &kSoundFace);
    LevelFaces<HitCryFace>::Set(ServiceId::LevelSoundManager143, &kCryFace);
    LevelFaces<HitDirectionFace>::Set(ServiceId::HudManager, &kHudFace);
    LevelFaces<PursuitShotFace>::Set(ServiceId::PursuitSystem, &kPursuitFace);
    LevelFaces<TrafficShotFace>::Set(ServiceId::TrafficManager, &kTrafficFace);
    LevelFaces<ImpactEffectFace>::Set(ServiceId::EffectManager, &kEffectFace);
    LevelFaces<ChargeThrowFace>::Set(ServiceId::DebrisManager, &kChargeFace);
}

ShotStandIns::~ShotStandIns() {
    // The slots are emptied while services_ still exists, so the table isn't left pointing at
    // destroyed objects.
    for (ServiceId id : ids_) Drop(id);
    LevelFaces<CharacterListFace>::Set(ServiceId::PedPopulation, nullptr);
    LevelFaces<WeaponDataFace>::Set(ServiceId::WeaponManager, nullptr);
    LevelFaces<ShotSoundFace>::Set(ServiceId::LevelSoundManager146, savedSounds_);
    LevelFaces<HitCryFace>::Set(ServiceId::LevelSoundManager143, savedCry_);
    LevelFaces<HitDirectionFace>::Set(ServiceId::HudManager, nullptr);
    LevelFaces<PursuitShotFace>::Set(ServiceId::PursuitSystem, nullptr);
    LevelFaces<TrafficShotFace>::Set(ServiceId::TrafficManager, nullptr);
    LevelFaces<ImpactEffectFace>::Set(ServiceId::EffectManager, nullptr);
    LevelFaces<ChargeThrowFace>::Set(ServiceId::DebrisManager, nullptr);
}

void ShotStandIns::Drop(ServiceId id) {
    // The slot is cleared only while it holds one of this kit's services. A slot that is already
    // empty or was given another object stays as it is, so dropping twice does no harm. The face
    // remains registered.
    RootObject* held = ServiceTable::Get(id);
    for (KitShotService& service : services_)
        if (held == &service) ServiceTable::Clear(id);
}

KitShotCharacter* ShotStandIns::AddCharacter(const std::string& name, const Vec4& position, int32_t category,
                                             int32_t list) {
    characters.push_back(std::make_unique<KitShotCharacter>(&log, name, position, category));
    // An explicit list wins, then a category within range, then list 0. Category 2 with list 5 is
    // entered in list 5 but still reports category 2; category 20 without a list goes into list 0.
    // An explicit list must be below kLists.
    const int32_t index = list >= 0 ? list : (category >= 0 && category < CharacterListFace::kLists ? category : 0);
    // The lists only borrow the pointer; characters owns the object.
    lists[index].push_back(characters.back().get());
    return characters.back().get();
}

KitShotVehicle* ShotStandIns::AddVehicle(const std::string& name, const Vec4& position) {
    // The kit owns the vehicle, but NearbyVehicles finds it only once the test also adds it to
    // world.vehicles.
    vehicles_.push_back(std::make_unique<KitShotVehicle>(&log, name, position));
    return vehicles_.back().get();
}

PhysBody* ShotStandIns::BodyOf(KitShotVehicle* vehicle) {
    bodies_.push_back(std::make_unique<PhysBody>());
    PhysBody* body = bodies_.back().get();
    // Must come before the listener is set, as it would wipe it.
    std::memset(static_cast<void*>(body), 0, sizeof(PhysBody));
    links_.push_back(std::make_unique<OwnerLink>());
    links_.back()->Set(&g_quietListener, vehicle, nullptr);
    // Without a vehicle the body has no listener at all, although a link was made. Each call
    // creates a new body, so one vehicle can have several.
    body->listener = vehicle ? links_.back().get() : nullptr;
    return body;
}
