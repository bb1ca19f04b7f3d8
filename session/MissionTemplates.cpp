/*
 * Turns mission stream data into live entities. A template first takes its settings from a
 * PropertySource, then Spawn builds the entity and passes those settings on, so properties have to
 * be read before Spawn. Spawn leaves the result in entity_, which Activate and Deactivate later
 * work through. Two templates also hand out pointers that outlive a single call: the blast
 * template gives an effect its position source, and the attached-object template puts its entity
 * in the collision registry. Both take those pointers back in their destructors.
 */
#include "session/MissionTemplates.h"

#include "session/CollisionRegistry.h"
#include "session/ImpactResolver.h"
#include "session/PropertySource.h"

// Registration pairs a template class with a function that creates it on the heap. A new template
// class needs its own line here as well.
VELKOR_REGISTER_OBJECT(BlastEffectTemplate, CreateOnHeap<BlastEffectTemplate>);
VELKOR_REGISTER_OBJECT(ToggleObjectTemplate, CreateOnHeap<ToggleObjectTemplate>);
VELKOR_REGISTER_OBJECT(RouteTemplate, CreateOnHeap<RouteTemplate>);
VELKOR_REGISTER_OBJECT(RadiusObjectTemplate, CreateOnHeap<RadiusObjectTemplate>);
VELKOR_REGISTER_OBJECT(AdaptivePropTemplate, CreateOnHeap<AdaptivePropTemplate>);
VELKOR_REGISTER_OBJECT(AttachedObjectTemplate, CreateOnHeap<AttachedObjectTemplate>);
VELKOR_REGISTER_OBJECT(CameraTemplate, CreateOnHeap<CameraTemplate>);
VELKOR_REGISTER_OBJECT(PlainObjectTemplate, CreateOnHeap<PlainObjectTemplate>);
VELKOR_REGISTER_OBJECT(ClipObjectTemplate, CreateOnHeap<ClipObjectTemplate>);
VELKOR_REGISTER_OBJECT(AnimatedPropTemplate, CreateOnHeap<AnimatedPropTemplate>);
VELKOR_REGISTER_OBJECT(RecordObjectTemplate, CreateOnHeap<RecordObjectTemplate>);

namespace {

using namespace InterfaceKind;

// Looked up on each call rather than cached, and the result can be null, so callers test it before
// use.
MissionEffects* Effects() { return ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects); }

// A null entity is skipped, so a template whose Spawn has not run or has failed can still be
// activated without effect.
void ActivateEntity(MissionEntity* entity) {
    if (entity) entity->Activate();
}
void DeactivateEntity(MissionEntity* entity) {
    if (entity) entity->Deactivate();
}

}  // namespace

// ---- BlastEffectTemplate ----

BlastEffectTemplate::BlastEffectTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition, kZone})) {}

// Kinds 6 and 7 were started with a pointer to source_, a member of this template. Starting the
// effect again with a null source replaces that pointer before the member dies, and only then is
// the effect stopped. following_ is set only for these two types, so the else branch means type 7.
// Deactivate leaves following_ set, so this also runs for an effect that was already stopped.
BlastEffectTemplate::~BlastEffectTemplate() {
    MissionEffects* effects = Effects();
    if (!following_ || effects == nullptr) return;
    if (type == 6) {
        effects->StartKind6(effect, nullptr);
        effects->StopKind6(effect);
    } else {
        effects->StartKind7(effect, nullptr);
        effects->StopKind7(effect);
    }
}

void BlastEffectTemplate::ReadProperties(PropertySource* reader) {
    GetFiniteFloat(reader, "pForce", &force);
    reader->GetInt("pRange", &range);
    reader->GetInt("pType", &type);
    reader->GetActorOrNone("pAttachTo", &attachTo);
}

// The entity is made and initialised first, so a failed spawn creates no effect. Only types 2, 6
// and 7 need an effect object in advance; types 1, 4 and 5 do their work in Activate.
MissionStreamObject* BlastEffectTemplate::Spawn(ObjectId classId, MissionRecordReader* record,
                                                MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(classId);
    if (!Keep(entity, entity != nullptr && entity->InitAttached(record, cursor, attachTo, 0.0f))) return nullptr;
    if (MissionEffects* effects = Effects()) {
        if (type == 2) {
            // These end points are only starting values: Activate moves both ends to the entity's
            // position before it starts the effect.
            effect = effects->CreateTwoPoint(Vec4(0.0f, 0.0f, 0.0f, 1.0f), Vec4(2.0f, 0.0f, 0.0f, 1.0f));
        } else if (type == 6) {
            effect = effects->CreateKind6();
        } else if (type == 7) {
            effect = effects->CreateKind7();
        }
    }
    return entity_;
}

// Reads the owner's current entity at each call, so the answer follows the entity as it moves.
// Without an AiObjectInterface the origin is returned.
Vec4 BlastEffectTemplate::Source::GetPosition() {
    Vec4 position(0.0f, 0.0f, 0.0f, 1.0f);
    if (auto* object = QueryInterface<AiObjectInterface>(owner_->Entity())) object->GetPosition(&position);
    return position;
}

// The entity is activated whatever the type is, but the effect needs a position, so an entity
// without AiObjectInterface stops after that first step. Type values with no case below add
// nothing more.
void BlastEffectTemplate::Activate() {
    ActivateEntity(entity_);
    auto* object = QueryInterface<AiObjectInterface>(entity_);
    if (object == nullptr) return;
    Vec4 position;
    object->GetPosition(&position);
    MissionEffects* effects = Effects();
    switch (type) {
        case 1:
        case 4:
        case 5:
            if (auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver)) {
                BlastRecord blast;
                blast.position = position;
                blast.strength = force;
                blast.radius = static_cast<float>(range);
                blast.kind = kBlastKind;
                // Type 1 gives variant 1, type 4 gives variant 2 and the remaining type here, 5,
                // gives variant 0.
                blast.variant = type == 1 ? 1u : type == 4 ? 2u : 0u;
                resolver->Explode(blast);
            }
            break;
        case 2: {
            // The second end lies 50 units along +x: an entity at (10, 0, 5) gets its far end at
            // (60, 0, 5). Entity and effect receive the same two points.
            Vec4 far = position;
            far.x += 50.0f;
            entity_->SetEndPoint(0, position);
            entity_->SetEndPoint(1, far);
            if (effects) {
                effects->MoveTwoPoint(effect, position, far);
                effects->StartTwoPoint(effect);
            }
            break;
        }
        case 6:
            if (effects) {
                effects->PlaceKind6(effect);
                effects->StartKind6(effect, &source_);
                // Records that the effect now holds a pointer to source_, which the destructor has
                // to take back.
                following_ = true;
            }
            break;
        case 7:
            if (effects) {
                effects->PlaceKind7(effect);
                effects->StartKind7(effect, &source_);
                following_ = true;
            }
            break;
        default:
            break;
    }
}

// Types 1, 4 and 5 explode once in Activate and keep no effect, so there is nothing to stop for
// them.
void BlastEffectTemplate::Deactivate() {
    MissionEffects* effects = Effects();
    if (effects == nullptr) return;
    if (type == 2) effects->StopTwoPoint(effect);
    if (type == 6) effects->StopKind6(effect);
    if (type == 7) effects->StopKind7(effect);
}

// ---- ToggleObjectTemplate ----

ToggleObjectTemplate::ToggleObjectTemplate() : MissionEntityTemplate(Kinds({kEntity, kAnimatedProp})) {}

void ToggleObjectTemplate::ReadProperties(PropertySource* reader) { reader->GetFlags("pFlags", &flags); }

// The class id from the caller is ignored. Bit 0 of the flags picks the starting state, and either
// way the entity is told explicitly: flags 3 activates it, flags 2 deactivates it.
MissionStreamObject* ToggleObjectTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    if (!SpawnFromStream(ObjectId::WorldPartToggle, record, cursor)) return nullptr;
    if (flags & 1u) {
        Activate();
    } else {
        Deactivate();
    }
    return entity_;
}

void ToggleObjectTemplate::Activate() { ActivateEntity(entity_); }
void ToggleObjectTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- RouteTemplate ----

RouteTemplate::RouteTemplate() : MissionEntityTemplate(Kinds({kEntity})) {}

void RouteTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActor("pCharacter", &character);
    GetFiniteFloat(reader, "pSpeed", &speed);
    reader->GetFlags("pFlags", &flags);
    GetFiniteFloat(reader, "pBurnoutTime", &burnoutTime);
}

// If Make returns null, the && skips InitRoute and Keep is told the spawn failed. The other Spawn
// methods that call Make use the same pattern.
MissionStreamObject* RouteTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(ObjectId::MissionRoute);
    return Keep(entity,
                entity != nullptr && entity->InitRoute(record, character, cursor, speed, flags, burnoutTime));
}

void RouteTemplate::Activate() { ActivateEntity(entity_); }
void RouteTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- RadiusObjectTemplate ----

RadiusObjectTemplate::RadiusObjectTemplate() : MissionEntityTemplate(Kinds({kPosition, kPositioned, kZone})) {}

void RadiusObjectTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActorOrNone("pAttachTo", &attachTo);
    GetFiniteFloat(reader, "pRadius", &radius);
}

// Makes whatever class the caller names. With pRadius 15, InitAttached gets 0 when a record is
// present and 15 when there is none.
MissionStreamObject* RadiusObjectTemplate::Spawn(ObjectId classId, MissionRecordReader* record,
                                                 MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(classId);
    // A record carries the zone's own size; the property counts only without one.
    const float value = record ? 0.0f : radius;
    return Keep(entity, entity != nullptr && entity->InitAttached(record, cursor, attachTo, value));
}

void RadiusObjectTemplate::Activate() { ActivateEntity(entity_); }
void RadiusObjectTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- AdaptivePropTemplate ----

AdaptivePropTemplate::AdaptivePropTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition})) {}

// Bit 16 is inverted while bits 17 to 19 are not: flags of 0 give true, false, false, false, and
// 0x30000 gives false, true, false, false. The height is read as an integer and stored as a float.
void AdaptivePropTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActorOrNone("pAttachTo", &attachTo);
    int32_t flags = 0;
    reader->GetInt("pFlags", &flags);
    const uint32_t bits = static_cast<uint32_t>(flags);
    truths[0] = (bits & (1u << 16)) == 0;
    truths[1] = (bits & (1u << 17)) != 0;
    truths[2] = (bits & (1u << 18)) != 0;
    truths[3] = (bits & (1u << 19)) != 0;
    int32_t height = 0;
    reader->GetInt("pMaxAdaptiveHeight", &height);
    maxAdaptiveHeight = static_cast<float>(height);
}

// The record is not passed on. The settings are applied after the stream spawn because they go to
// the new entity itself, so every respawn has to repeat them.
MissionStreamObject* AdaptivePropTemplate::Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor& cursor) {
    MissionEntity* entity = SpawnFromStream(ObjectId::AdaptiveMarker, nullptr, cursor);
    if (entity == nullptr) return nullptr;
    entity->SetAttachTo(attachTo);
    for (int32_t i = 0; i < 4; ++i) entity->SetAdaptiveFlag(i, truths[i]);
    entity->SetMaxAdaptiveHeight(maxAdaptiveHeight);
    return entity;
}

void AdaptivePropTemplate::Activate() { ActivateEntity(entity_); }
void AdaptivePropTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- AttachedObjectTemplate ----

AttachedObjectTemplate::AttachedObjectTemplate() : MissionEntityTemplate(Kinds({kPosition, kPositioned, kZone})) {}

AttachedObjectTemplate::~AttachedObjectTemplate() { Unregister(); }

void AttachedObjectTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActorOrNone("pAttachTo", &attachTo);
}

// Can be called repeatedly: registered_ is cleared even when the registry no longer exists, so a
// second call does nothing.
void AttachedObjectTemplate::Unregister() {
    if (registered_ != nullptr) {
        if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(registered_);
        registered_ = nullptr;
    }
}

MissionStreamObject* AttachedObjectTemplate::Spawn(ObjectId classId, MissionRecordReader* record,
                                                   MissionStreamCursor& cursor) {
    // A restart destroyed the entity this one registered: the registry must not keep it.
    Unregister();
    // Without this reset, Activate would return early after a restart and the new entity would be
    // neither registered nor activated.
    active_ = false;
    MissionEntity* entity = Make(classId);
    return Keep(entity, entity != nullptr && entity->InitAttached(record, cursor, attachTo, 0.0f));
}

// active_ keeps a second call from adding the same entity twice. When the registry is missing or
// full the entity is still activated; registered_ then stays null and Unregister has nothing to
// remove.
void AttachedObjectTemplate::Activate() {
    if (active_ || entity_ == nullptr) return;
    active_ = true;
    CollisionRegistry* registry = CollisionRegistry::Instance();
    auto* positioned = QueryInterface<PositionedObject>(entity_);
    if (registry != nullptr && positioned != nullptr && registry->HasRoom()) {
        registry->Add(positioned);
        registered_ = positioned;
    }
    entity_->Activate();
}

// Leaves the registry before the entity is deactivated, and does nothing unless Activate ran since
// the last spawn or Deactivate.
void AttachedObjectTemplate::Deactivate() {
    if (!active_) return;
    active_ = false;
    Unregister();
    DeactivateEntity(entity_);
}

// ---- CameraTemplate ----

CameraTemplate::CameraTemplate() : MissionEntityTemplate(Kinds({kEntity, kCameraSource})) {}

void CameraTemplate::ReadProperties(PropertySource* reader) {
    reader->GetActor("pLookAt", &lookAt);
    reader->GetActor("pAttachTo", &attachTo);
    GetFiniteFloat(reader, "pCameraZoom", &zoom);
    GetFiniteFloat(reader, "pBlur", &blur);
    GetFiniteFloat(reader, "pSpeed", &speed);
    // Written so that a NaN takes the safe end too.
    if (!(zoom >= 1.0f)) zoom = 1.0f;
    if (!(blur >= 0.0f)) blur = 0.0f;
    // A plain comparison is enough here, as the line above has already turned NaN into 0. A blur
    // of 1.7 becomes 1 and -0.2 becomes 0.
    if (blur > 1.0f) blur = 1.0f;
    // Zero counts as too slow as well, so the speed passed to InitCamera is always above the
    // rejected range or exactly kMinSpeed.
    if (!(speed > 0.0f)) speed = kMinSpeed;
}

MissionStreamObject* CameraTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(ObjectId::MissionCameraEntity);
    return Keep(entity,
                entity != nullptr && entity->InitCamera(record, cursor, lookAt, attachTo, zoom, blur, speed));
}

void CameraTemplate::Activate() { ActivateEntity(entity_); }
void CameraTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- PlainObjectTemplate ----

PlainObjectTemplate::PlainObjectTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition})) {}

// Ignores both the class id and the record, and leaves activation to a later call.
MissionStreamObject* PlainObjectTemplate::Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor& cursor) {
    return SpawnFromStream(ObjectId::MissionMarker, nullptr, cursor);
}

// ---- ClipObjectTemplate ----

ClipObjectTemplate::ClipObjectTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition, kClip})) {}

void ClipObjectTemplate::ReadProperties(PropertySource* reader) {
    reader->GetFlags("pClips", &clips);
    // Starts at 1, so a read that leaves it untouched keeps the object active at spawn.
    uint32_t flags = 1;
    reader->GetFlags("pFlags", &flags);
    activeAtSpawn = (flags & 1u) != 0;
}

MissionStreamObject* ClipObjectTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    if (!SpawnFromStream(ObjectId::ClipPickup, record, cursor)) return nullptr;
    if (activeAtSpawn) Activate();
    return entity_;
}

// The clips are set before the entity is activated, and set again on every later Activate. An
// entity without ClipInterface is still activated.
void ClipObjectTemplate::Activate() {
    if (entity_ == nullptr) return;
    if (auto* clip = QueryInterface<ClipInterface>(entity_)) clip->SetClips(clips);
    entity_->Activate();
}

void ClipObjectTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- AnimatedPropTemplate ----

AnimatedPropTemplate::AnimatedPropTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition, kAnimatedProp})) {}

void AnimatedPropTemplate::ReadProperties(PropertySource* reader) { reader->GetInt("pType", &type); }

// The type is set before Activate so that the entity already has it when it starts. Unlike the
// clip template, this one activates on every successful spawn.
MissionStreamObject* AnimatedPropTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    MissionEntity* entity = SpawnFromStream(ObjectId::AnimatedPropSwitch, record, cursor);
    if (entity == nullptr) return nullptr;
    entity->SetType(type);
    Activate();
    return entity;
}

void AnimatedPropTemplate::Activate() { ActivateEntity(entity_); }
void AnimatedPropTemplate::Deactivate() { DeactivateEntity(entity_); }

// ---- RecordObjectTemplate ----

RecordObjectTemplate::RecordObjectTemplate() : MissionEntityTemplate(Kinds({kEntity, kPosition, kPositioned})) {}

// Has no settings of its own to apply, but unlike the plain object it hands the record on to the
// stream spawn.
MissionStreamObject* RecordObjectTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    return SpawnFromStream(ObjectId::PlacedObject, record, cursor);
}
