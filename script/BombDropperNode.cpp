/*
 * Counts down in Update and, when the count falls below zero, fires a bomb through the
 * ImpactResolver from a point behind the vehicle. Start and Stop have no effect until
 * LoadProperties has run, which also fills the charge settings that the shots refer to.
 */
#include "script/BombDropperNode.h"

#include "script/NodeCreation.h"
#include "script/PropertyReader.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "session/ImpactResolver.h"

VELKOR_REGISTER_OBJECT(BombDropperNode, &CreateScriptNodeInPool<BombDropperNode>);
VELKOR_DECLARE_POOLED(BombDropperNode, kScriptNodePool);

void BombDropperNode::LoadProperties(PropertyReader& reader) {
    reader.GetInt("pTimer", &interval_);
    reader.GetInt("pDetonationTimer", &bomb_.fuseTicks);
    reader.GetFloat("pInitialVelocity", &bomb_.speed);
    reader.GetFloat("pProximity", &bomb_.triggerRadius);
    reader.GetFloat("pExplosionImpulseScale", &bomb_.blastStrength);
    reader.GetFloat("pExplosionRange", &bomb_.blastRadius);
    reader.GetFloat("pDamageScale", &damageScale_);
    int32_t index = -1;
    // Here pVehicle is an index into the actor table, and the actor found this way is the one that
    // drops the bombs.
    if (reader.GetInt("pVehicle", &index) && index >= 0)
        if (const auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable))
            vehicleAtIndex_ = table->GetAt(uint32_t(index));
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetActor("pVehicle", &vehicle_);
    countdown_ = interval_;
    loaded_ = true;
}

void BombDropperNode::Start() {
    if (loaded_ && !IsRunning()) ScriptNode::Start();
}

void BombDropperNode::Stop() {
    if (loaded_ && IsRunning()) ScriptNode::Stop();
}

int32_t BombDropperNode::Update() {
    if (!moving_) {
        moving_ = ActorMoving(vehicleAtIndex_);
        if (VehicleEntityBase* own = ActorVehicle(vehicleAtIndex_)) own->SetPartsQuery(1);
    }
    if (VehicleEntityBase* driven = GetVehicleNodePorts()->PlayerVehicle()) driven->SetAppearanceValue1(damageScale_);
    // The count keeps falling while there is no moving object, and the limit stops it from
    // overflowing.
    if (countdown_ > INT32_MIN) --countdown_;
    // An interval of 2 counts 1, 0, -1 and fires on the third update.
    if (countdown_ >= 0 || !moving_) return 1;
    Vec4 heading;
    moving_->GetDirection(&heading);
    Vec4 direction;
    direction.Normalise(heading.Scale(-1.0f));
    Mat44 matrix;
    moving_->GetMatrix(&matrix);
    const Vec4 origin = Mat44::Transform(matrix, Vec4(-0.4f, 0.8f, -1.3f, 1.0f));
    countdown_ = interval_;
    if (auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver)) {
        ShotRecord shot;
        shot.origin = origin;
        shot.direction = direction;
        shot.weaponKind = kBombWeaponKind;
        // Points at the node's own settings, not at a copy.
        shot.charge = &bomb_;
        resolver->Fire(shot);
    }
    return 1;
}
