/*
 * Drives on-screen meters for missions and fires wires when a watched value reaches its limit.
 * Five script nodes follow a character's damage, the distance between two actors, the clearing of
 * an area, a vehicle's speed and the damage a vehicle takes. Each reads its settings in
 * LoadProperties, shows its elements in Start, writes a bar value in Update and hides the elements
 * in Stop. Several Updates call Stop themselves once the outcome is decided. Element numbers are
 * shared: the character bar for player 1 and the vehicle damage meter both use 18 and 19.
 */
#include "script/HudMeterNodes.h"

#include "core/ImplementationSwitch.h"
#include "script/NodeCreation.h"
#include "script/PropertyReader.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "script/Wires.h"
#include "session/ImpactResolver.h"
#include "session/MissionRandom.h"

VELKOR_REGISTER_OBJECT(CharacterBarNode, &CreateScriptNodeInPool<CharacterBarNode>);
VELKOR_REGISTER_OBJECT(ProximityBarNode, &CreateScriptNodeInPool<ProximityBarNode>);
VELKOR_REGISTER_OBJECT(AreaClearanceNode, &CreateScriptNodeInPool<AreaClearanceNode>);
VELKOR_REGISTER_OBJECT(MinimumSpeedNode, &CreateScriptNodeInPool<MinimumSpeedNode>);
VELKOR_REGISTER_OBJECT(VehicleDamageMeterNode, CreateOnHeap<VehicleDamageMeterNode>);
VELKOR_DECLARE_POOLED(CharacterBarNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ProximityBarNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(AreaClearanceNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(MinimumSpeedNode, kScriptNodePool);

namespace {

VehicleNodePorts* Hud() { return GetVehicleNodePorts(); }

// An actor without the damage interface counts as fully damaged, which empties the character bar
// and ends the vehicle damage meter as destroyed.
float DamageOrOne(MissionEntityTemplate* actor) {
    auto* damage = QueryInterface<DamageQuery>(actor);
    return damage ? damage->GetDamage() : 1.0f;
}

// Returns false and leaves the output untouched when the actor offers neither interface, so
// callers must test the result before using the position.
bool MeterPosition(MissionEntityTemplate* actor, Vec4* out) {
    auto* placed = QueryInterface<AiObjectInterface>(actor);
    if (!placed) {
        // Vehicles answer their moving-object interface.
        auto* moving = ActorMoving(actor);
        if (!moving) return false;
        moving->GetPosition(out);
        return true;
    }
    placed->GetPosition(out);
    return true;
}

int32_t NoAreaObjects(MissionEntityTemplate*) { return 0; }
// Shared by all area clearance nodes and never null, so they can call it unchecked. The default
// counts no objects, which leaves an area's bar at zero and its wires unfired.
AreaClearanceNode::ObjectCounter g_areaObjectCounter = &NoAreaObjects;

// The damage reading counts as full within a float's rounding.
bool MeterNearlyOne(float v) { return v > 1.0f - 1e-5f && v < 1.0f + 1e-5f; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---- character bar ----

void CharacterBarNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pCharacter", &character_);
    reader.GetBool("pShowName", &showName_);
    int32_t player = 1;
    reader.GetInt("pPlayerNum", &player);
    // Player numbers other than 2 and 3 fall back to the first player's pair, 18 and 19.
    bar_ = player == 2 ? 27 : (player == 3 ? 30 : 18);
    name_ = player == 2 ? 29 : (player == 3 ? 32 : 19);
    if (showName_) reader.GetTextRef("pCharacterName", &nameText_);
    loaded_ = true;
}

CharacterBarNode::~CharacterBarNode() {
    if (loaded_) Hide();
}

void CharacterBarNode::Hide() {
    Hud()->HideElement(bar_);
    // The name element is touched only if this node was set to show it.
    if (showName_) Hud()->HideElement(name_);
}

void CharacterBarNode::Start() {
    if (!loaded_) return;
    Hud()->ShowElement(bar_);
    if (showName_) {
        Hud()->ShowElement(name_);
        Hud()->SetElementText(name_, nameText_);
    }
    ScriptNode::Start();
}

int32_t CharacterBarNode::Update() {
    // The bar shows what is left: damage of 0.25 gives 0.75, and readings outside 0 to 1 are
    // clamped.
    Hud()->SetElementValue(bar_, Clamp01(1.0f - DamageOrOne(character_)));
    return 1;
}

void CharacterBarNode::Stop() {
    if (!loaded_) return;
    Hide();
    ScriptNode::Stop();
}

// ---- proximity bar ----

void ProximityBarNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pActor1", &actors_[0]);
    reader.GetActor("pActor2", &actors_[1]);
    reader.GetFloat("pMaxDistance", &max_);
    reader.GetFloat("pMinDistance", &min_);
    // Precomputed so that Update only multiplies: limits of 10 and 50 give 1/40, and a distance of
    // 30 then shows as 0.5. A span of zero or less uses 1 and avoids the division.
    scale_ = max_ - min_ > 0.0f ? 1.0f / (max_ - min_) : 1.0f;
    reader.GetTextRef("pProximityText", &text_);
    reader.GetWireCollection("pWireCollection", &wires_);
    loaded_ = true;
}

void ProximityBarNode::Start() {
    if (!loaded_) return;
    Hud()->ShowElement(kElement);
    ScriptNode::Start();
}

void ProximityBarNode::Stop() {
    if (!loaded_) return;
    Hud()->HideElement(kElement);
    ScriptNode::Stop();
}

int32_t ProximityBarNode::Update() {
    Vec4 a, b;
    // Without both positions there is no distance, so the bar keeps its last value and no wire
    // fires.
    if (!MeterPosition(actors_[0], &a) || !MeterPosition(actors_[1], &b)) return 1;
    Vec4 d;
    d.Sub(a, b);
    float distance = d.Length();
    if (distance > max_ || distance < min_) {
        // The distance is clamped to the limit it crossed, so the value written after Stop is one
        // end of the bar. Leaving the range on either side fires the same wires and ends the run.
        distance = distance > max_ ? max_ : min_;
        FireOff(wires_);
        Stop();
    }
    Hud()->SetElementValue(kElement, (distance - min_) * scale_);
    return 1;
}

void ProximityBarNode::Draw(RenderView*) {
    if (ImplementationSwitch::Current(GetGlobalSwitchId()) != 0) return;
    Hud()->DrawText(text_, 0.25f, 0.14166667f, 2, 0.5f);
}

// ---- area clearance ----

void AreaClearanceNode::SetObjectCounter(ObjectCounter counter) { g_areaObjectCounter = counter ? counter : &NoAreaObjects; }
AreaClearanceNode::ObjectCounter AreaClearanceNode::ObjectCounterInUse() { return g_areaObjectCounter; }

void AreaClearanceNode::LoadProperties(PropertyReader& reader) {
    reader.GetFlags("pFlags", &flags_);
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetActor("pArea", &area_);
    reader.GetInt("pPercentageForSuccess", &percentage_);
    reader.GetBool("pDisplayBar", &displayBar_);
    // Scales the cleared share so that the required percentage fills the bar: 50 gives a factor of
    // 2. Zero would divide by zero and is treated like 100.
    factor_ = percentage_ != 0 ? 1.0f / (float(percentage_) * 0.01f) : 1.0f;
    loaded_ = true;
}

void AreaClearanceNode::Start() {
    // A second run is allowed only when bit 2 of the flags is set.
    if (!loaded_ || IsRunning() || (startedOnce_ && (flags_ & 2u) == 0)) return;
    if (displayBar_) Hud()->ShowElement(kElement);
    // The count at the start is the reference for the whole run; progress is measured against it.
    initial_ = float(g_areaObjectCounter(area_));
    reciprocal_ = initial_ > 0.001f ? 1.0f / initial_ : 1.0f;
    startedOnce_ = true;
    ScriptNode::Start();
}

int32_t AreaClearanceNode::Update() {
    float value = 0.0f;
    if (initial_ > 0.001f) {
        // With 40 objects at first, 30 left and 50 percent required, this is 10 * 0.025 * 2 = 0.5.
        // At 20 left it reaches 1 and the wires fire. An area that starts empty skips this and
        // never succeeds.
        value = (initial_ - float(g_areaObjectCounter(area_))) * reciprocal_ * factor_;
        if (value >= 1.0f) {
            value = 1.0f;
            FireOn(wires_);
            Stop();
        }
    }
    if (displayBar_) Hud()->SetElementValue(kElement, value);
    return kInterval;
}

void AreaClearanceNode::Stop() {
    // Update calls this on success, so the check keeps a later Stop from hiding the element again.
    if (!IsRunning()) return;
    if (displayBar_) Hud()->HideElement(kElement);
    ScriptNode::Stop();
}

// ---- minimum speed ----

void MinimumSpeedNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pVehicle", &vehicle_);
    reader.GetFloat("pMinimumSpeed", &minimum_);
    int32_t grace = 3;
    reader.GetInt("pGraceTime", &grace);
    grace_ = float(grace);
    uint8_t audio[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    if (reader.GetBytes8("pWarningAudio", audio)) {
        bank_ = audio[0];
        sample_ = audio[1];
    }
    // Only the wire collection decides whether the node counts as loaded; Update copes with a
    // missing vehicle by taking its speed as zero.
    loaded_ = reader.GetWireCollection("pWireCollection", &wires_);
}

void MinimumSpeedNode::Start() {
    if (!loaded_) return;
    Hud()->ShowElement(13);
    Hud()->ShowElement(24);
    ScriptNode::Start();
}

void MinimumSpeedNode::Stop() {
    if (!loaded_) return;
    Hud()->HideElement(21);
    Hud()->HideElement(13);
    Hud()->HideElement(24);
    // Zero means that no warning is playing, so the handle is cleared once it has been stopped.
    if (sound_) Hud()->StopWarning(sound_);
    sound_ = 0;
    ScriptNode::Stop();
}

// Keeps a warning timer that rises while the vehicle is too slow and falls again once it has
// recovered. The warning ends when the timer is back at zero, and the vehicle explodes when it
// exceeds the grace time.
int32_t MinimumSpeedNode::Update() {
    PositionedObject* moving = ActorMoving(vehicle_);
    Vec4 velocity(0, 0, 0, 0);
    if (moving) moving->GetVelocity(&velocity);
    const float speed = velocity.Length();
    if (speed < minimum_) {
        // The sound is disarmed after playing and armed again only on recovery, so one slow spell
        // plays it once.
        if (soundArmed_) sound_ = Hud()->PlayWarning(bank_, sample_);
        warning_ = true;
        soundArmed_ = false;
        speedGood_ = false;
    }
    // The margin of 0.1 prevents flicker around the limit: with a minimum of 20, a speed of 19.9
    // starts the warning, 20.05 changes nothing and 20.2 counts as recovered.
    if (speed > minimum_ + 0.1f && !speedGood_) {
        if (sound_) Hud()->StopWarning(sound_);
        sound_ = 0;
        soundArmed_ = true;
        speedGood_ = true;
    }
    if (!warning_) {
        Hud()->HideElement(21);
        timer_ = 0.0f;
        return 1;
    }
    Hud()->ShowElement(21);
    // Time spent too slow has to be worked off at the same rate, so a short burst of speed does
    // not clear a long warning.
    timer_ += speedGood_ ? -kTick : kTick;
    // No grace at all: the bar is full at once.
    float fraction = grace_ > 0.0f ? timer_ / grace_ : 1.0f;
    if (speedGood_ && timer_ <= 0.0f) {
        timer_ = 0.0f;
        warning_ = false;
    } else if (timer_ > grace_) {
        FireOff(wires_);
        // Stopping first hides the elements and silences the warning before the explosion. The
        // wires have fired by then, even if the vehicle no longer exists.
        Stop();
        if (VehicleEntityBase* vehicle = ActorVehicle(vehicle_)) {
            vehicle->Explode();
            auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver);
            auto* random = ServiceTable::Get<MissionRandom>(ServiceId::MissionRandom);
            if (resolver) {
                Vec4 at;
                vehicle->GetPosition(&at);
                // The midpoint stands in for a missing random service and puts the blast exactly
                // at the vehicle. Random values from 0 to 1 shift it by up to 0.4 in x and 0.8 in
                // y and z.
                const float rx = random ? random->NextFloat() : 0.5f;
                const float ry = random ? random->NextFloat() : 0.5f;
                const float rz = random ? random->NextFloat() : 0.5f;
                BlastRecord blast;
                blast.position = Vec4(at.x + (rx - 0.5f) * 0.8f, at.y + (ry - 0.5f) * 1.6f, at.z + (rz - 0.5f) * 1.6f, at.w);
                blast.strength = 1.0f;
                blast.radius = 10.0f;
                blast.kind = 8;
                blast.variant = 2;
                resolver->Explode(blast);
            }
        }
    }
    Hud()->SetElementValue(21, fraction);
    return 1;
}

// ---- vehicle damage meter ----

void VehicleDamageMeterNode::LoadProperties(PropertyReader& reader) {
    reader.GetFloat("pMinForce", &minForce_);
    reader.GetFloat("pMaxForce", &maxForce_);
    reader.GetFloat("pHealth", &health_);
    reader.GetFloat("pBulletDamage", &bulletDamage_);
    // Equal (or crossed) forces would divide by zero or less: the span becomes 1.0.
    if (!(maxForce_ - minForce_ > 0.0f)) maxForce_ = minForce_ + 1.0f;
    reader.GetTextRef("pText", &text_);
    reader.GetBool("pInvincibleTyres", &tyres_);
    const bool wires = reader.GetWireCollection("pWireCollection", &wires_);
    const bool vehicle = reader.GetActor("pVehicle", &vehicle_);
    // Both are required, because the outcome is reported through the wires and read from the
    // vehicle.
    loaded_ = wires && vehicle;
}

PhysBody* VehicleDamageMeterNode::GetWatchedObject() {
    auto* body = QueryInterface<BodyQuery>(vehicle_);
    return body ? body->GetBody() : nullptr;
}

// Adds up damage between updates; Update compares the total with health_. A bullet costs a fixed
// amount whatever its force, while other contacts count by force.
void VehicleDamageMeterNode::OnDamage(int32_t kind, float force) {
    if (kind == kBullet) {
        damage_ += bulletDamage_;
        return;
    }
    if (force <= minForce_) return;
    // One contact adds between 0 and 1: with limits of 10 and 30, a force of 20 adds 0.5 and a
    // force of 50 adds 1. LoadProperties keeps the divisor above zero.
    damage_ += ((force < maxForce_ ? force : maxForce_) - minForce_) / (maxForce_ - minForce_);
}

void VehicleDamageMeterNode::Start() {
    auto* registry = ServiceTable::Get<ContactListenerSet>(ServiceId::ContactListenerSet);
    // Health must be positive because Update divides by it, and without the listener set no
    // contact damage could be collected.
    if (!loaded_ || IsRunning() || !registry || !vehicle_ || !(health_ > 0.0f)) return;
    registry->AddListener(this);
    registered_ = true;
    if (VehicleEntityBase* vehicle = ActorVehicle(vehicle_)) vehicle->SetPartsQuery(tyres_ ? 1 : 0);
    Hud()->ShowElement(18);
    if (text_.IsValid()) {
        Hud()->ShowElement(19);
        Hud()->SetElementText(19, text_);
    }
    ScriptNode::Start();
}

int32_t VehicleDamageMeterNode::Update() {
    // Damage beyond health_ is noted at the end of one update and acted on here in the next, so
    // the bar is written once more before the node stops.
    if (destroyed_) {
        Stop();
        return 1;
    }
    if (MeterNearlyOne(DamageOrOne(vehicle_))) {
        // The two flags tell Stop the outcome: finished_ alone means failure through a wheel,
        // while both together mean the vehicle was destroyed.
        destroyed_ = finished_ = true;
        Stop();
        return 1;
    }
    Hud()->SetElementValue(18, 1.0f - damage_ / health_);
    if (VehicleEntityBase* vehicle = ActorVehicle(vehicle_)) {
        for (int32_t wheel = 0; wheel < 6; ++wheel) {
            if (vehicle->GetWheelFlagA(wheel) || vehicle->GetWheelFlagB(wheel)) {
                finished_ = true;
                Stop();
                return 1;
            }
        }
    }
    if (damage_ > health_) destroyed_ = finished_ = true;
    return 1;
}

// Shared by Stop and the destructor. The registered_ flag makes a second call harmless to the
// listener set, and a node that never started removes nothing from it.
void VehicleDamageMeterNode::Release() {
    Hud()->HideElement(18);
    if (text_.IsValid()) Hud()->HideElement(19);
    if (!registered_) return;
    if (auto* registry = ServiceTable::Get<ContactListenerSet>(ServiceId::ContactListenerSet)) registry->RemoveListener(this);
    registered_ = false;
}

void VehicleDamageMeterNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    Release();
    // Wires fire only for an outcome Update has decided; a Stop from elsewhere just cleans up.
    // Destruction also sets full damage on the vehicle, after Release has taken this node off the
    // listener set.
    if (finished_) {
        if (destroyed_) {
            if (VehicleEntityBase* vehicle = ActorVehicle(vehicle_)) vehicle->SetFullDamage();
            FireOn(wires_);
        } else {
            FireOff(wires_);
        }
    }
    ScriptNode::Stop();
}

VehicleDamageMeterNode::~VehicleDamageMeterNode() {
    // Release rather than Stop, so destroying the node takes it out of the listener set without
    // firing wires.
    if (loaded_) Release();
}
