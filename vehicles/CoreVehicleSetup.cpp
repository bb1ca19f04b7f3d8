// Set-up: binding a vehicle to its dynamics model and body, resetting it to an undamaged
// state, and the configuration record that may pre-damage and colour it.
#include <cstring>

#include "core/Factory.h"
#include "core/Random.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelSetupQueries.h"

namespace {

constexpr int32_t kCoreVehicleSetupMainSize = 32;
constexpr int32_t kCoreVehicleSetupDamageSize = 36;
constexpr int32_t kCoreVehicleSetupMarkSize = 28;

// The first node of that kind and type: its index, or its part index when asked; -1 when none.
int32_t FindNode(const VehicleModelBinding& model, uint16_t kind, uint16_t type, bool partIndex) {
    for (int32_t n = 0; n < model.nodeCount; ++n) {
        const VehicleNodeRecord& node = model.nodes[n];
        if (node.kind != kind || node.type != type) continue;
        return partIndex ? model.PartOf(node) : n;
    }
    return -1;
}

// How far a configuration record handed over without its size reaches, by its own lead and
// block headers: the section offset and the blocks' stated lengths, each at most its known size.
int32_t ConfigurationExtent(const uint8_t* record) {
    if (!record) return 0;
    uint16_t section;
    // The fields are copied out with memcpy because the record is plain bytes with no promised
    // alignment. The caller must pass a record whose headers can really be read, as there is no
    // size here to check against.
    std::memcpy(&section, record + 6, 2);
    uint32_t header;
    std::memcpy(&header, record + section, 4);
    // A block counts as at least its own 4-byte header, so a stated length of 0 gives 4, and a
    // main block stating 40 gives 32.
    auto stated = [&](int32_t at, int32_t known) {
        const int32_t length = record[at + 1];
        return length < 4 ? 4 : (length > known ? known : length);
    };
    int32_t end = section + stated(section, kCoreVehicleSetupMainSize);
    // The walk steps by the raw stated length, whereas the end uses the limited one. With section
    // 8 and a stated 40, the end is 40 but the next block is read at 48.
    int32_t next = section + record[section + 1];
    if (header & (1u << 16)) {
        end = next + stated(next, kCoreVehicleSetupDamageSize);
        next += record[next + 1];
    }
    if (header & (1u << 17)) end = next + stated(next, kCoreVehicleSetupMarkSize);
    return end;
}

}  // namespace

void CoreVehicle::SetupCommon(DynamicsModel* source, VehicleBody* sourceBody) {
    lightPass = 0.5f;
    dynamics = source;
    positionSource = source;
    // Without a registered service the manager already held is left as it was.
    if (auto* service = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) manager = service;
    // The effect port attached by the owner, else the one installed for the run, with its dust
    // puffs and bursts.
    if (!effects) effects = VehicleEffectPort::Installed();
    // Only empty slots are filled, so helpers attached earlier survive a second set-up.
    if (effects && !dustPuffs) dustPuffs = effects->DustPuffs();
    if (effects && !bursts) bursts = effects->Bursts();
    controller = nullptr;
    controllerFlag = 0;

    if (parts) TeardownParts();  // a second set-up: bodies and hinge users go first
    CacheBody(sourceBody);
    EnsureParts();
    // This is a node index, not a part index, so it has to be used with model.nodes.
    roofNode = FindNode(model, 1, 38, false);

    articulation = nullptr;
    state = 0;
    destroyed = shapeSwapped = 0;
    partsQuery = eventFlag = bodyFlag = overrideFlag = 0;
    matricesBuilt = wrecked = statusSuppressed = statusPulseA = statusPulseB = lightsSuppressed = 0;
    effectCountdown = 0;
    // Tick takes one off each time, so this reaches zero on the second tick after set-up.
    contactCountdown = 2;
    drawnDetail = 0;
    if (deformData) ReleaseDeformData();
    ownerKind = 4;
    recycleFlag = 4;
    steerState = SteerState{};
    previousSteerState = SteerState{};
    partTearTimer = controlFadeTimer = controlFadeTotal = 0.0f;
    blinkPhase = 0.0f;
    toggleState = 0;
    toggleLockout = 0.0f;
    attachedObject = this;

    trailHistory.Reset();
    flatTyreNode = -1;
    for (WheelHit& w : wheelHits) w = WheelHit();
    for (float& c : colour) c = 1.0f;
    colourIndex = 255;
    velocity.Set(0.0f, 0.0f, 0.0f, 0.0f);
    angularVelocity.Set(0.0f, 0.0f, 0.0f, 0.0f);

    LevelSetupQueries* level = LevelSetupQueries::Live();
    timeOfDay = level ? level->GetTimeOfDay() : 1;
    // Clearing the cache mark makes the next DamageLevel call work the level out again from the
    // zeroed damage and offset.
    damageCached = 0;
    damageLevel = damage = damageOffset = 0.0f;
    effectTimer = fireCooldown = fireIntensity = 0.0f;

    for (float& a : appearanceValues) a = 1.0f;
    float (*random)() = randomFloat ? randomFloat : &FastRandomFloat;
    // Spreads vehicles by about four percent either way: a random value of 0 gives 1.041667, 0.5
    // gives 1.0 and 1 gives about 0.958333.
    variation = 1.0f + 0.041667f - random() * 0.083333336f;

    partLink.Set(static_cast<ContactListener*>(this), this, this);
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (physBody) {
        PhysBody::SetListener(physBody, &partLink);
        PhysBody::SetFilterWord(physBody, 1);
    }

    for (ListenerPair& l : listeners) l = ListenerPair{nullptr, 0};
    listenerCount = 0;
    registered = 1;
    userCount = 0;
    driveClaimed = 0;

    // These dimensions stand when the model has no root shape or the shape has no parts; otherwise
    // the box below replaces them.
    size.Set(2.0f, 1.5f, 5.0f, 0.0f);
    extraFloat = 0.0f;
    for (Vec4& c : boxCorners) c.Set(0.0f, 0.0f, 0.0f, 1.0f);
    if (model.rootShape && model.rootShape->partCount > 0) {
        const PhysPart* box = PhysShape::GetPart(model.rootShape, 0);
        const Vec4 h = PhysPart::Dimensions(box);
        const Mat44 placement = PhysPart::Matrix(box);
        // The half-extent vector turned into the vehicle's frame.
        const Vec4 e(h.x * placement.m[0][0] + h.y * placement.m[1][0] + h.z * placement.m[2][0],
                     h.x * placement.m[0][1] + h.y * placement.m[1][1] + h.z * placement.m[2][1],
                     h.x * placement.m[0][2] + h.y * placement.m[1][2] + h.z * placement.m[2][2], 0.0f);
        const Vec4 c = placement.Row(3);
        // The turned half extents may be negative, so the full size doubles their absolute values.
        // Half extents of 1, 0.75 and 2.5 under a quarter turn about y give a size of 5, 1.5 and
        // 2.
        size.Set(2.0f * (e.x < 0 ? -e.x : e.x), 2.0f * (e.y < 0 ? -e.y : e.y), 2.0f * (e.z < 0 ? -e.z : e.z), 0.0f);
        const float ride = body ? body->RideHeight() : 0.0f;
        // The bits of the index choose the corner: bit 0 the x side, bit 1 the upper face, bit 2
        // the z side. Corner 5 is therefore positive x, lower, positive z. Lower corners sit at
        // minus the ride height instead of the bottom of the box, or at 0 without a body.
        for (int32_t i = 0; i < 8; ++i) {
            const float sx = (i & 1) ? 1.0f : -1.0f;
            const bool upper = (i & 2) != 0;
            const float sz = (i & 4) ? 1.0f : -1.0f;
            boxCorners[i].Set(c.x + sx * e.x, upper ? c.y + e.y : -ride, c.z + sz * e.z, 1.0f);
        }
        extraFloat = c.y + e.y;
    }

    InitPartRecords();
    for (VehicleAttachment& a : attachments) a = VehicleAttachment();
    for (VehicleLight& l : lights) l = VehicleLight();

    SetUpShapes(physBody);

    // Without a body the fire point is disabled, belongs to no part (-1) and lies at the origin.
    const VehicleFirePoint fire = body ? body->FirePoint() : VehicleFirePoint{0, -1, Vec4(0, 0, 0, 1)};
    effectEnabled = fire.enabled;
    effectPart = fire.part;
    firePoint.Set(fire.point.x, fire.point.y, fire.point.z, 1.0f);

    hornValue = 0.0f;
    for (float& z : zoneDamage) z = 0.0f;
    SetColour(0);
    SetUpLights();

    // The tyre entry holds a node index, while the three below hold part indices; -1 means the
    // model has no such node.
    flatTyreNode = FindNode(model, 8, 72, false);
    type112Part = FindNode(model, 1, 112, true);
    type4Part = FindNode(model, 1, 4, true);
    type5Part = FindNode(model, 1, 5, true);
}

// Leaves the vehicle at its defaults: no configuration is applied and the steer state is not
// updated, unlike in SetupSized.
void CoreVehicle::SetupFromBody(DynamicsModel* source, VehicleBody* sourceBody) { SetupCommon(source, sourceBody); }

bool CoreVehicle::RecordFits(const void* configuration, int32_t size) {
    const auto* record = static_cast<const uint8_t*>(configuration);
    // The lead must be at least 8 bytes, because the two offsets read below occupy bytes 4 to 7.
    if (record == nullptr || size < 8) return false;
    uint16_t dynamics, section;
    std::memcpy(&dynamics, record + 4, 2);
    std::memcpy(&section, record + 6, 2);
    // The first offset must lie strictly inside the record, whereas the section offset may equal
    // the size, which means there are no blocks.
    if (dynamics >= size) return false;
    // A block: its 4-byte header and the stated length (at least the header) inside the record.
    int32_t at = section;
    // Each successful call moves the position past one block, so the next call tests the one that
    // follows. From 8 in a 40-byte record, a stated 32 ends exactly at 40 and passes, while 33
    // fails.
    const auto block = [&]() {
        if (at > size - 4) return false;
        const int32_t stated = record[at + 1];
        if (stated < 4 || stated > size - at) return false;
        at += stated;
        return true;
    };
    // Blocks starting right at the end: the record has none, the vehicle keeps its defaults.
    if (at == size) return true;
    // The header has to be read before block() moves the position off it. With fewer than 4 bytes
    // left it stays 0 and the call below rejects the record.
    uint32_t header = 0;
    if (at <= size - 4) std::memcpy(&header, record + at, 4);
    if (!block()) return false;
    // Both flags come from the first block's header. If only bit 17 is set, the mark block
    // directly follows the main one.
    if ((header & (1u << 16)) && !block()) return false;
    if ((header & (1u << 17)) && !block()) return false;
    return true;
}

void CoreVehicle::SetupSized(const void* configuration, int32_t size, DynamicsModel* source, VehicleBody* sourceBody) {
    // The common reset must come first, since it would wipe out damage or colour taken from the
    // configuration.
    SetupCommon(source, sourceBody);
    if (configuration) ApplyConfiguration(configuration, size);
    UpdateSteerState();
    UpdateSteerState();
}

void CoreVehicle::Setup(const void* configuration, DynamicsModel* source, VehicleBody* sourceBody) {
    // A null configuration gets an extent of 0 and is then skipped by SetupSized, so the vehicle
    // is set up with its defaults.
    SetupSized(configuration, ConfigurationExtent(static_cast<const uint8_t*>(configuration)), source, sourceBody);
}

void CoreVehicle::HitWithState(const void* configuration) {
    HitWithStateSized(configuration, ConfigurationExtent(static_cast<const uint8_t*>(configuration)));
}
