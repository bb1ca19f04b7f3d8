/*
 * Script nodes that turn mission properties into changes of the game world. LoadProperties fills a
 * node's fields and has to come before Start, which checks them and passes the result on through
 * the ScriptNodePort. Some nodes do all their work in that one Start call. The others also call
 * ScriptNode::Start to get running and then poll the player's vehicle, a leader or a walking
 * character in Update. A node with a question or a result to report fires its wires, and their
 * targets act before the call returns.
 */
#include "script/WorldNodes.h"

#include <cmath>

#include "platform/Debug.h"
#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "script/Wires.h"
#include "session/MissionEntityTemplate.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(TrafficDensityNode, &CreateNodeInPool<TrafficDensityNode>);
VELKOR_REGISTER_OBJECT(PursuitSetupNode, &CreateNodeInPool<PursuitSetupNode>);
VELKOR_REGISTER_OBJECT(CheatNode, &CreateNodeInPool<CheatNode>);
VELKOR_REGISTER_OBJECT(LeaderPaceNode, &CreateNodeInPool<LeaderPaceNode>);
VELKOR_REGISTER_OBJECT(PedestrianLevelNode, &CreateNodeInPool<PedestrianLevelNode>);
VELKOR_REGISTER_OBJECT(UnlockNode, &CreateNodeInPool<UnlockNode>);
// The one node here that is created on the heap, so it has no VELKOR_DECLARE_POOLED line below.
VELKOR_REGISTER_OBJECT(VehicleDeliveryNode, CreateOnHeap<VehicleDeliveryNode>);
// These lines match the nodes registered with CreateNodeInPool above, so the two lists have to
// change together.
VELKOR_DECLARE_POOLED(TrafficDensityNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(PursuitSetupNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CheatNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(LeaderPaceNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(PedestrianLevelNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(UnlockNode, kScriptNodePool);

namespace {

// The character model names of the pursuit units, hashed the same way wherever they are named.
constexpr uint32_t WorldNameHash(const char* name) {
    // This is 32-bit FNV-1a: the byte is xored in first, then multiplied, and the other order
    // would give different hashes. The uint8_t cast keeps a character above 127 from being
    // sign-extended where char is signed.
    uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ uint8_t(*name)) * 16777619u;
    return h;
}

// One row of what PursuitSideUnits takes: a model, a number and three character name hashes.
struct WorldPursuitUnit {
    int32_t model;
    int32_t number;
    uint32_t hashes[3];
};

// Indexed by "pType" minus 2, so the row order is part of the script format: type 2 takes the cop
// row, type 6 the guard row.
constexpr WorldPursuitUnit kWorldPursuitUnits[5] = {
    {38, 9, {WorldNameHash("cop_a"), WorldNameHash("cop_b"), WorldNameHash("cop_c")}},
    {55, 13, {WorldNameHash("swat_a"), WorldNameHash("swat_b"), WorldNameHash("swat_c")}},
    {50, 1, {WorldNameHash("goon_a"), WorldNameHash("goon_b"), WorldNameHash("goon_c")}},
    {72, 1, {WorldNameHash("gang_a"), WorldNameHash("gang_b"), WorldNameHash("gang_c")}},
    {34, 8, {WorldNameHash("guard_a"), WorldNameHash("guard_b"), WorldNameHash("guard_c")}},
};

// Enum properties arrive unsigned, while the fields use negative markers: 0xFFFFFFFD becomes -3,
// which is TrafficDensityNode::kDefault.
int32_t WorldSigned(uint32_t v) { return int32_t(v); }

}  // namespace

// Items count from 1 and the table from 0, so item 6 reads kModels[5] and gives 43. Callers can
// take 0 as "no such item" because no entry in the table is 0.
int32_t VehicleModelOfItem(int32_t item) {
    static constexpr int32_t kModels[15] = {37, 35, 33, 66, 80, 43, 51, 13, 77, 42, 54, 65, 79, 78, 41};
    return item >= 1 && item <= 15 ? kModels[item - 1] : 0;
}

// ---- traffic density ----

void TrafficDensityNode::LoadProperties(PropertyReader& reader) {
    // One variable serves all three reads, which works because it is used only after a read that
    // succeeded. A property that is absent leaves its field at the default.
    uint32_t v = 0;
    if (reader.GetEnum("pDensity", &v)) density_ = WorldSigned(v);
    if (reader.GetEnum("pParkedCarDensity", &v)) parked_ = WorldSigned(v);
    if (reader.GetEnum("pAttractorParkedCarDensity", &v)) attractor_ = WorldSigned(v);
    reader.GetFloat("pPingInRadius", &pingIn_);
    reader.GetFloat("pPingOutRadius", &pingOut_);
    reader.GetFlags("pFlags", &flags_);
    loaded_ = true;
}

// A second Start does nothing unless flag bit 1 is set; the default flags of 2 have it set.
void TrafficDensityNode::Start() {
    if (!loaded_ || (started_ && !(flags_ & 2u))) return;
    started_ = true;
    ScriptNodePort& port = NodePort();
    // Comes before the new counts, so the release applies to the traffic from before this node.
    if (flags_ & (1u << 16)) port.TrafficReleaseAll(0);
    port.TrafficSetCategoryCount(1, parked_ == kDefault ? 1 : parked_);
    // The two arrays run in parallel: with kDefault category 2 gets 4 and category 3 gets 2, while
    // an explicit value goes to all five categories alike.
    static constexpr int32_t kAttractorCategories[5] = {2, 3, 5, 6, 7};
    static constexpr int32_t kAttractorDefaults[5] = {4, 2, 4, 4, 4};
    for (int i = 0; i < 5; ++i)
        port.TrafficSetCategoryCount(kAttractorCategories[i], attractor_ == kDefault ? kAttractorDefaults[i] : attractor_);
    port.TrafficSetCategoryCount(0, density_ == kDefault ? 7 : density_);
    // Both radii have to exceed 10. With the initial -1 in either one, the session keeps the band
    // it has.
    if (pingIn_ > 10.0f && pingOut_ > 10.0f)
        if (WorldSession* session = WorldSession::Live()) session->SetTrafficBand(pingIn_, pingOut_);
}

// ---- pursuit set-up ----

void PursuitSetupNode::LoadProperties(PropertyReader& reader) {
    reader.GetInt("pChasers", &chasers_);
    reader.GetInt("pType", &type_);
    reader.GetInt("pArmour", &armour_);
    int32_t flags = 0;
    if (reader.GetInt("pFlags", &flags)) flags_ = uint32_t(flags);
    static const char* const kNames[3] = {"pGoonWeapon1", "pGoonWeapon2", "pGoonWeapon3"};
    for (int i = 0; i < 3; ++i) {
        int32_t w = 0;
        // Script weapons 1 to 9 become 0 to 8. A missing or out-of-range value becomes -1, which
        // Start skips.
        weapons_[i] = reader.GetInt(kNames[i], &w) && w >= 1 && w <= 9 ? w - 1 : -1;
    }
}

// Type 1 addresses side 0 and changes only its armour, chasers and player options. Every other
// type addresses side 1, which is cleared first and may then get units and weapons.
void PursuitSetupNode::Start() {
    ScriptNodePort& port = NodePort();
    const int32_t side = type_ == 1 ? 0 : 1;
    if (type_ != 1) {
        port.PursuitClearSide(side);
        // A type outside 1 to 6 still clears side 1 but gives it no units, and the range check
        // keeps the table index within 0 to 4.
        if (type_ >= 2 && type_ <= 6) {
            const WorldPursuitUnit& unit = kWorldPursuitUnits[type_ - 2];
            port.PursuitSideUnits(side, unit.model, unit.hashes, unit.number);
        }
    }
    if (armour_ != kUntouched) {
        // The value -3 selects the neutral factor of 1.0, while kUntouched (-2) never gets this
        // far.
        if (armour_ == -3) {
            port.PursuitSetArmour(side, 1.0f);
        } else if (armour_ == -1) {
            // (armour + 1) would divide by zero: the side keeps its factor.
            platform::DebugOutput("PursuitSetupNode: armour -1 ignored\n");
        } else {
            // The factor works out as 4 / (armour + 1): 0 gives 4.0, 3 gives 1.0 and 7 gives 0.5.
            port.PursuitSetArmour(side, 1.0f / ((float(armour_) + 1.0f) * 0.25f));
        }
    }
    if (chasers_ != kUntouched) {
        int32_t chasers = chasers_;
        // Chasers are written in tenths: -3 stands for 2 and so gives 0.2, and 10 gives 1.0. The
        // value -10 resets both sides, whatever the type, and then sets this side to 0.
        if (chasers == -3) chasers = 2;
        if (chasers == -10) {
            chasers = 0;
            port.PursuitResetSide(0);
            port.PursuitResetSide(1);
        }
        port.PursuitSetChasers(side, float(chasers) * 0.1f);
    }
    // Flag bits 16 to 19 drive options 4, 8, 16 and 32. A clear bit is sent as false, so it
    // switches the option off: flags 0x50000 turn 4 and 16 on, 8 and 32 off.
    if (port.PursuitKnowsPlayer())
        for (uint32_t bit = 0; bit < 4; ++bit)
            port.PursuitPlayerOption(side, 4u << bit, (flags_ & (1u << (16 + bit))) != 0);
    if (type_ != 1) {
        if (weapons_[0] >= 0) port.PursuitWeapon(side, 0, weapons_[0]);
        if (weapons_[1] >= 0) port.PursuitWeapon(side, 1, weapons_[1]);
        if (weapons_[2] >= 0) port.PursuitWeapon(side, 2, weapons_[2]);
    }
}

// ---- cheat ----

void CheatNode::LoadProperties(PropertyReader& reader) {
    uint32_t cheat = 0;
    if (reader.GetEnum("pCheat", &cheat)) cheat_ = WorldSigned(cheat);
    reader.GetWireCollection("pWireCollection", &wires_);
}

// Cheats 2 and 3 take effect here once per run. Cheat 1 needs only the running state, since its
// work is done in Update.
void CheatNode::Start() {
    if (IsRunning()) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    ScriptNodePort& port = NodePort();
    if (cheat_ == 2) {
        // Side 0 is emptied first, then side 1 is built up through the same port calls that
        // PursuitSetupNode uses.
        port.PursuitSetChasers(0, 0.0f);
        port.PursuitResetSide(0);
        static constexpr uint32_t kCheatHashes[3] = {WorldNameHash("cheat_unit"), 0, 0};
        port.PursuitSideUnits(1, 19, kCheatHashes, 9);
        port.PursuitWeapon(1, 0, 5);
        port.PursuitSetArmour(1, 1.0f);
        // PursuitSetupNode would send this value for a "pChasers" of 100.
        port.PursuitSetChasers(1, 10.0f);
        port.PursuitPlayerValue(1, 1.0f);
        port.PursuitPlayerOption(1, 4, true);
        port.PursuitPlayerOption(1, 8, true);
        port.PursuitPlayerOption(1, 16, true);
        port.PursuitPlayerOption(1, 32, false);
    } else if (cheat_ == 3) {
        port.SetPedestrianAlternativeMode();
    }
}

// inVehicle_ makes the treatment happen once per boarding: it is set when a vehicle first shows up
// and cleared by an update that finds none.
int32_t CheatNode::Update() {
    if (cheat_ != 1) return 10;
    VehicleEntityBase* vehicle = NodePort().PlayerVehicle();
    if (!vehicle) {
        inVehicle_ = false;
    } else if (!inVehicle_) {
        inVehicle_ = true;
        NodePort().CheatTreatment(vehicle);
    }
    return 10;
}

// ---- leader pace ----

void LeaderPaceNode::LoadProperties(PropertyReader& reader) {
    // Without a leader nothing more is read, and loaded_ stays as it was.
    if (!reader.GetActor("pLeader", &leader_)) return;
    bool useDefaults = true;
    reader.GetBool("pUseDefaults", &useDefaults);
    if (!useDefaults) {
        reader.GetFloat("pIntensity1", &intensity_[0]);
        reader.GetFloat("pIntensity2", &intensity_[1]);
        reader.GetFloat("pIntensity3", &intensity_[2]);
        reader.GetFloat("pDistance1", &distance_[0]);
        reader.GetFloat("pDistance2", &distance_[1]);
    }
    uint32_t flags = 0;
    // "pFlags" is required, since loaded_ takes the result of reading it. Bit 1 lets the node
    // start again after a stop.
    loaded_ = reader.GetFlags("pFlags", &flags);
    mayRepeat_ = (flags & 2u) != 0;
}

void LeaderPaceNode::Start() {
    if (!loaded_ || (started_ && !mayRepeat_) || IsRunning()) return;
    started_ = true;
    // Scheduled first: a refused start leaves no listener behind that no stop would take away.
    ScriptNode::Start();
    if (!IsRunning()) return;
    listening_ = NodePort().AddPlayerListener(this);
}

// Undoes what the run left behind: the listener goes if it was added, and the player's present
// vehicle returns to a pace of 1.0.
void LeaderPaceNode::Stop() {
    if (!IsRunning()) return;
    ScriptNodePort& port = NodePort();
    if (listening_) port.RemovePlayerListener(this);
    listening_ = false;
    if (VehicleEntityBase* vehicle = port.PlayerVehicle()) port.SetPace(vehicle, 1.0f);
    ScriptNode::Stop();
}

// Update and Stop reach only the vehicle the player has at that moment, so the vehicle that comes
// with this event is reset here.
void LeaderPaceNode::OnControlEvent(int32_t kind, VehicleEntityBase* vehicle) {
    if (kind == 3 && vehicle) NodePort().SetPace(vehicle, 1.0f);
}

float LeaderPaceNode::Factor(const Vec4& v, const Vec4& l, const Vec4& f) const {
    const Vec4 d(v.x - l.x, v.y - l.y, v.z - l.z, v.w - l.w);
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // The dot product over the distance is the cosine to the leader's facing when f has unit
    // length. Above 0.6 the vehicle is ahead and gets intensity_[0]. The test for dist > 0 avoids
    // dividing by zero when both stand on one spot.
    if (dist > 0.0f && (f.x * d.x + f.y * d.y + f.z * d.z + f.w * d.w) / dist > 0.6f) return intensity_[0];
    // Behind the leader the factor rises in two straight pieces. With the defaults 4 away gives
    // 0.9 + 0.15 * 4 / 8 = 0.975, 14 away gives 1.05 + 6 / 12 * 0.15 = 1.125, and from 20 on it is
    // 1.2. Neither division can meet a zero: its branch is not entered when distance_[0] is 0 or
    // the two distances are equal.
    if (dist < distance_[0]) return intensity_[0] + (intensity_[1] - intensity_[0]) * dist / distance_[0];
    if (dist < distance_[1])
        return intensity_[1] + (dist - distance_[0]) / (distance_[1] - distance_[0]) * (intensity_[2] - intensity_[1]);
    return intensity_[2];
}

// The leader is looked up on every call, and with no vehicle or no leader the last pace set stays
// in force.
int32_t LeaderPaceNode::Update() {
    ScriptNodePort& port = NodePort();
    VehicleEntityBase* vehicle = port.PlayerVehicle();
    PositionedObject* leader = NodeActorMoving(leader_);
    if (!vehicle || !leader) return 10;
    Vec4 v, l, f;
    vehicle->GetPosition(&v);
    leader->GetPosition(&l);
    leader->GetDirection(&f);
    port.SetPace(vehicle, Factor(v, l, f));
    return 10;
}

// ---- pedestrian level ----

void PedestrianLevelNode::LoadProperties(PropertyReader& reader) {
    // use_ holds the state: 0 not loaded, 1 may repeat, 2 good for one start, 3 used up. Any
    // missing property leaves it at 0, so Start does nothing.
    use_ = 0;
    if (!reader.GetFlags("pNone", &levels_[0]) || !reader.GetFlags("pLow", &levels_[1]) ||
        !reader.GetFlags("pNormal", &levels_[2]) || !reader.GetFlags("pHigh", &levels_[3]))
        return;
    uint32_t flags = 0;
    if (reader.GetFlags("pFlags", &flags)) use_ = (flags & 2u) ? 1u : 2u;
}

void PedestrianLevelNode::Start() {
    if (use_ != 1 && use_ != 2) return;
    // The port takes the levels from high to none, the reverse of the array order.
    NodePort().SetPedestrianLevels(levels_[3], levels_[2], levels_[1], levels_[0]);
    if (use_ == 2) use_ = 3;
}

// ---- unlock ----

void UnlockNode::LoadProperties(PropertyReader& reader) {
    uint32_t v = 0;
    if (reader.GetEnum("pItem", &v)) item_ = WorldSigned(v);
    if (reader.GetEnum("pWeapon", &v)) weapon_ = WorldSigned(v);
    reader.GetEnum("pAction", &action_);
    reader.GetWireCollection("pWireCollection", &wires_);
}

// When an item and a weapon are both asked about, each answer fires the wires on its own, the
// item's first.
void UnlockNode::Start() {
    ScriptNodePort& port = NodePort();
    auto answer = [this](bool yes) {
        if (yes) FireOn(wires_);
        else FireOff(wires_);
    };
    int32_t kind = -1, code = 0;
    if (item_ >= 100 && item_ <= 109) {
        kind = 1;
        // Each city has a block of 16 codes, so the ten items of one city never run into the next:
        // city 1 with item 103 gives 19.
        code = port.CurrentCity() * 16 + (item_ - 100);
    } else if (item_ >= 1 && item_ <= 15) {
        kind = 0;
        code = VehicleModelOfItem(item_);
    }
    if (kind >= 0) {
        // The question wins when both action bits are set, and nothing is unlocked then.
        if (action_ & 2u) answer(port.IsUnlocked(kind, code));
        else if (action_ & 1u) port.Unlock(kind, code);
    }
    // Weapons can only be asked about here. Script numbers 1 to 9 become 0 to 8 for the port.
    if (weapon_ >= 1 && weapon_ <= 9 && (action_ & 2u)) answer(port.IsWeaponAvailable(weapon_ - 1));
}

// ---- vehicle delivery ----

void VehicleDeliveryNode::LoadProperties(PropertyReader& reader) {
    // Cleared first, so a load that stops at a missing property leaves the node unable to start.
    loaded_ = false;
    uint32_t item = 0;
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetActor("pCharacter", &character_) ||
        !reader.GetActor("pMarker", &marker_) || !reader.GetEnum("pType", &item) || !reader.GetFlags("pFlags", &flags_) ||
        !reader.GetInt("pTintValue", &tint_) || !reader.GetFloat("pGreenRadius", &green_) ||
        !reader.GetFloat("pYellowRadius", &yellow_) || !reader.GetFloat("pRedRadius", &red_))
        return;
    const int32_t model = VehicleModelOfItem(WorldSigned(item));
    // An item outside 1 to 15 keeps the model already set, at first 37.
    if (model) model_ = model;
    loaded_ = character_ && marker_;
}

void VehicleDeliveryNode::Start() {
    if (!loaded_ || IsRunning() || (hasRun_ && !(flags_ & 2u))) return;
    // Update tests the rings from the inside out and relies on this order. Written as a negation,
    // the test also refuses a NaN radius.
    if (!(red_ <= yellow_ && yellow_ <= green_)) return;
    PositionedObject* marker = NodeActorMoving(marker_);
    if (!NodeActorMoving(character_) || !marker) return;
    // The marker's place and heading are copied once, so a marker that moves later does not shift
    // the delivery.
    marker->GetPosition(&markerPosition_);
    markerHeading_ = marker->GetHeading();
    if (!NodePort().HasVehicleManager()) return;
    active_ = hasRun_ = true;
    greenReached_ = yellowReached_ = requested_ = false;
    ScriptNode::Start();
}

// A failed creation gets one more try after the farthest traffic vehicle has been removed. FireOn
// reports a delivered vehicle, FireOff a second failure.
void VehicleDeliveryNode::Deliver() {
    ScriptNodePort& port = NodePort();
    VehicleEntityBase* vehicle = port.CreateVehicle(model_, markerPosition_, markerHeading_, tint_);
    if (!vehicle) {
        port.TrafficDespawnFarthest();
        vehicle = port.CreateVehicle(model_, markerPosition_, markerHeading_, tint_);
    }
    if (vehicle) {
        port.TrafficAddVehicle(vehicle);
        port.RequestModel(model_, model_ == kKeptModel ? 1 : 0);
        FireOn(wires_);
    } else {
        FireOff(wires_);
    }
    active_ = false;
    // With kKeptModel the node goes on running but idle, as active_ is false, and its model
    // request is dropped only in Stop.
    if (model_ != kKeptModel) Stop();
}

int32_t VehicleDeliveryNode::Update() {
    // Asked anew each time: the character's entity may go while the node runs.
    PositionedObject* walker = NodeActorMoving(character_);
    if (!active_ || !walker) return 10;
    ScriptNodePort& port = NodePort();
    Vec4 at;
    walker->GetPosition(&at);
    const float dx = at.x - markerPosition_.x, dy = at.y - markerPosition_.y, dz = at.z - markerPosition_.z,
                dw = at.w - markerPosition_.w;
    // Squared distances are compared with squared radii, which saves the square root.
    const float d2 = dx * dx + dy * dy + dz * dz + dw * dw;
    // Red counts only after yellow was reached. The first update here requests the model at stage
    // 3, later ones wait until it is loaded and then deliver.
    if (yellowReached_ && d2 <= red_ * red_) {
        if (!requested_) {
            port.RequestModel(model_, 3);
            requested_ = true;
            return 10;
        }
        if (!port.IsModelLoaded(model_)) return 10;
        Deliver();
    } else if (d2 <= yellow_ * yellow_) {
        // Asked once per visit: the vehicle manager answers a repeated switch request for the
        // same model with false, which would drop the stage before the walker reaches red.
        if (greenReached_ && !yellowReached_) {
            yellowReached_ = port.RequestModel(model_, 2);
            requested_ = false;
        }
    } else {
        if (d2 <= green_ * green_) {
            if (!greenReached_) greenReached_ = port.RequestModel(model_, 1);
        } else {
            port.RequestModel(model_, 0);
            greenReached_ = false;
        }
        // Falling back outside yellow restarts the later stages. The green stage is kept until the
        // walker also leaves green.
        yellowReached_ = requested_ = false;
    }
    return 10;
}

void VehicleDeliveryNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    if (model_ == kKeptModel) NodePort().RequestModel(model_, 0);
    ScriptNode::Stop();
}
