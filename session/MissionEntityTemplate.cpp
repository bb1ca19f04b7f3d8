/*
 * Turns actor type codes into template objects and carries each template through binding, property
 * reading and the making of its entity. Load comes first and ties the template to an entry of the
 * object set. Later SpawnFromStream makes the entity, lets it read its data from the cursor and
 * passes the outcome to Keep, which alone sets the entity pointer to a made entity. GetInterface
 * answers from that pointer.
 */
#include "session/MissionEntityTemplate.h"

#include <cmath>

#include "platform/Debug.h"
#include "session/PropertySource.h"

namespace {

struct ActorType {
    uint32_t code;
    ObjectId classId;
};
constexpr ActorType kActorTypes[] = {
    {2, ObjectId::MissionCharacterTemplate}, {3, ObjectId::MissionVehicleTemplate},
    {4, ObjectId::RadiusObjectTemplate},     {5, ObjectId::AdaptivePropTemplate},
    {6, ObjectId::RouteTemplate},            {7, ObjectId::CharacterControlTemplate},
    {8, ObjectId::BlastEffectTemplate},      {9, ObjectId::CameraTemplate},
    {100, ObjectId::AttachedObjectTemplate}, {101, ObjectId::PlainObjectTemplate},
    {102, ObjectId::ToggleObjectTemplate},   {103, ObjectId::ClipObjectTemplate},
    {104, ObjectId::AnimatedPropTemplate},   {105, ObjectId::RecordObjectTemplate},
};

}  // namespace

ObjectId MissionEntityTemplate::ClassOfActorType(uint32_t typeCode) {
    for (const ActorType& type : kActorTypes) {
        if (type.code == typeCode) return type.classId;
    }
    return ObjectId(0xFFFF);
}

MissionEntityTemplate* MissionEntityTemplate::CreateActor(uint32_t typeCode) {
    const ObjectId classId = ClassOfActorType(typeCode);
    // The unknown-code marker is caught here and never reaches the factory.
    if (classId == ObjectId(0xFFFF)) return nullptr;
    return static_cast<MissionEntityTemplate*>(ObjectFactory::Create(classId));
}

MissionEntityTemplate* MissionEntityTemplate::Load(PropertySource* reader, uint32_t emobIndex, int64_t) {
    // The set must have loaded its stream by now: it ignores an index at or above its entry count,
    // and loading clears earlier bindings.
    if (auto* set = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet)) set->BindTemplate(this, emobIndex);
    if (reader) ReadProperties(reader);
    return this;
}

bool MissionEntityTemplate::GetFiniteFloat(PropertySource* reader, const char* name, float* field) {
    // A short property fills only the start of the value, as the reader does for the field.
    float value = *field;
    if (!reader->GetFloat(name, &value)) return false;
    // The field is written only after both checks, so a missing and a non-finite value alike leave
    // the default.
    if (!std::isfinite(value)) {
        platform::DebugPrintf("MissionEntityTemplate: property \"%s\" is not finite, its default kept\n", name);
        return false;
    }
    *field = value;
    return true;
}

void* MissionEntityTemplate::GetInterface(int32_t kind) {
    // The range check has to precede the shift, which is undefined for a negative or too large
    // count. With kinds_ at binary 101, kinds 0 and 2 are passed to the entity and kind 1 gives
    // null.
    if (entity_ == nullptr || kind < 0 || kind >= InterfaceKind::kCount || (kinds_ & (1u << kind)) == 0) return nullptr;
    return entity_->GetInterface(kind);
}

MissionEntity* MissionEntityTemplate::Make(ObjectId classId) {
    return static_cast<MissionEntity*>(ObjectFactory::Create(classId));
}

MissionEntity* MissionEntityTemplate::Keep(MissionEntity* entity, bool initialised) {
    // A restart's object set has destroyed the last one.
    entity_ = nullptr;
    if (entity == nullptr) return nullptr;
    if (!initialised) {
        platform::DebugPrintf("MissionEntityTemplate: entity of actor %p not read from the stream\n",
                              static_cast<void*>(this));
        delete entity;
        return nullptr;
    }
    entity_ = entity;
    return entity;
}

MissionEntity* MissionEntityTemplate::SpawnFromStream(ObjectId classId, MissionRecordReader* record,
                                                      MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(classId);
    // A class that could not be created reaches Keep as null and returns quietly; the debug line
    // there is for entities that exist but failed to read.
    return Keep(entity, entity != nullptr && entity->LoadFromStream(record, cursor));
}
