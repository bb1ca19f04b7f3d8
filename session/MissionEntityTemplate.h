#pragma once
// The actor of a mission's script data: created by type code at mission start, it reads its
// properties, binds itself to one "EMOB" entry, spawns that entry's entity when the object set
// creates its objects and from then on stands for it (activate, deactivate, interface by kind).
// The entity belongs to the object set; the template only points at it.
#include <cstdint>
#include <initializer_list>

#include "core/Factory.h"
#include "session/MissionEntity.h"
#include "session/MissionObjectSet.h"

class MissionStateStore;
class PropertySource;

class MissionEntityTemplate : public RootObject, public MissionSpawnTemplate {
public:
    // The ObjectFactory id an actor type code creates; ObjectId(0xFFFF) for a code outside the table.
    static ObjectId ClassOfActorType(uint32_t typeCode);
    // The actor of a type code, or null for a code outside the table (or an unregistered class).
    static MissionEntityTemplate* CreateActor(uint32_t typeCode);

    // Binds to the entry (the object set in its slot; none: no binding) and reads the properties.
    virtual MissionEntityTemplate* Load(PropertySource* reader, uint32_t emobIndex, int64_t actorId);
    // Meaningful for the character and vehicle templates only.
    virtual int64_t GetId() { return 0; }
    // Spawn (MissionSpawnTemplate): the entity, kept; null (nothing kept) when it cannot be made.
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The entity's interface of a kind the class lists; null otherwise or without an entity.
    virtual void* GetInterface(int32_t kind);
    // Second entry of the same query: every class answers it alike.
    void* GetInterfaceAgain(int32_t kind) { return GetInterface(kind); }
    // The state records of a registered actor (character and vehicle templates only).
    virtual void SaveState(MissionStateStore* store) { (void)store; }

    MissionEntity* Entity() const { return entity_; }

protected:
    explicit MissionEntityTemplate(uint32_t kinds) : kinds_(kinds) {}
    virtual void ReadProperties(PropertySource* reader) { (void)reader; }
    // GetFloat into the field, but a value that is not finite (from a damaged file) counts as
    // absent: the field keeps what it held and one line says so. True when a value was taken.
    static bool GetFiniteFloat(PropertySource* reader, const char* name, float* field);
    // Creates the entity of the id (null when the class is not registered); the caller
    // initialises it through Keep.
    static MissionEntity* Make(ObjectId classId);
    // Keeps the entity when its initialisation succeeded, else destroys it; the kept one or null.
    MissionEntity* Keep(MissionEntity* entity, bool initialised);
    // Make, LoadFromStream, Keep.
    MissionEntity* SpawnFromStream(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor);

    MissionEntity* entity_ = nullptr;

private:
    uint32_t kinds_;  // bit k: kind k answered
};

// The interface-kind set of a template class.
constexpr uint32_t Kinds(std::initializer_list<int32_t> kinds) {
    uint32_t mask = 0;
    for (int32_t k : kinds) mask |= 1u << k;
    return mask;
}
