/*
 * Gives entity tests hand-built input bytes and services that record what an entity does. Words,
 * RawEmob and EntityStream lay out the bytes, and the stream leaves its cursor at the entity's own
 * data. PickupServices installs function tables whose functions reach the live instance through
 * g_live, so they may be called only while one exists. Entities that register through the update
 * and draw functions land in the lists that TickAll and DrawAll walk.
 */
#include "session/kit/EntityKit.h"

#include <cstring>

#include "core/Factory.h"
#include "session/ImpactFaces.h"

namespace entitykit {

namespace {

// Least significant byte first on any host: 0x04000014 is stored as 14 00 00 04.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Counts from the start of the buffer: five bytes padded to a multiple of 4 gain three. The filler
// is not zero, so a reader that takes padding for data gets 0xEE bytes.
void PadTo(std::vector<uint8_t>& out, size_t multiple) {
    while (out.size() % multiple) out.push_back(0xEE);
}

// Set by the PickupServices constructor and cleared by its destructor; the functions below use it
// without a null check.
PickupServices* g_live = nullptr;

template <class T>
void Erase(std::vector<T>& v, T item) {
    // Removes the first match only and keeps the order of the rest. It returns at once because
    // erase shifts the items the loop is indexing; an item not found changes nothing.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == item) {
            v.erase(v.begin() + long(i));
            return;
        }
}

const EntityUpdateListsFace kListsFace = {
    [](RootObject*, MissionListedEntity* e) {
        g_live->updated.push_back(e);
        g_live->log.push_back("update +");
    },
    [](RootObject*, MissionListedEntity* e) {
        Erase(g_live->updated, e);
        g_live->log.push_back("update -");
    },
    [](RootObject*, MissionListedEntity* e) {
        g_live->drawn.push_back(e);
        g_live->log.push_back("draw +");
    },
    [](RootObject*, MissionListedEntity* e) {
        Erase(g_live->drawn, e);
        g_live->log.push_back("draw -");
    },
};
const PickupSoundFace kPickupFace = {[](RootObject*) { g_live->log.push_back("pickup"); }};
const HealSoundFace kHealFace = {[](RootObject*, const Vec4& at) {
    g_live->log.push_back("heal");
    g_live->healAt = at;
}};
const PlayerCharacterFace kCharacterFace = {
    [](RootObject*, AiPositionedObject*) { return g_live->character; }};

}  // namespace

Words& Words::U(uint32_t value) {
    Put32(bytes, value);
    return *this;
}
Words& Words::F(float value) {
    uint32_t word;
    // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, stored as
    // 00 00 80 3F.
    std::memcpy(&word, &value, 4);
    return U(word);
}
Words& Words::Fs(std::initializer_list<float> values) {
    for (float v : values) F(v);
    return *this;
}

// Layout: the object count, then for each object its type on a 4-byte boundary, an optional record
// with its size word, and its own bytes directly after. Padding comes before an object, so nothing
// follows the last one's bytes.
std::vector<uint8_t> RawEmob(const std::vector<RawObject>& objects) {
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(objects.size()));
    for (const RawObject& object : objects) {
        PadTo(out, 4);
        Put32(out, object.type);
        if (object.record) {
            PadTo(out, 2);
            // The size takes the low 24 bits and 4 the top byte, so a 20-byte record gives
            // 0x04000014. A record must stay below 2^24 bytes or its size would run into the top
            // byte.
            Put32(out, static_cast<uint32_t>(object.record->size()) | (4u << 24));
            PadTo(out, 4);
            out.insert(out.end(), object.record->begin(), object.record->end());
        }
        out.insert(out.end(), object.own.begin(), object.own.end());
    }
    return out;
}

EntityStream::EntityStream(const std::vector<uint8_t>& own, const std::vector<uint8_t>* record) {
    std::vector<uint8_t> all;
    if (record) {
        Put32(all, static_cast<uint32_t>(record->size()) | (4u << 24));
        all.insert(all.end(), record->begin(), record->end());
        PadTo(all, 4);
    }
    // With a 6-byte record the size word and record take 10 bytes, padding makes 12, and own data
    // starts at 12. Without a record it starts at 0.
    const size_t ownAt = all.size();
    all.insert(all.end(), own.begin(), own.end());
    // The cursor points into this copy, so it is valid only as long as the stream keeps bytes_.
    bytes_ = std::make_unique<testkit::AlignedBytes>(all);
    cursor.position = bytes_->data();
    cursor.end = bytes_->data() + bytes_->size();
    if (record) {
        record_ = std::make_unique<MissionRecordReader>();
        record_->Read(cursor);
    }
    // Set from the saved offset, so the cursor starts at the own data wherever reading the record
    // left it.
    cursor.position = bytes_->data() + ownAt;
}

// A kind switched off answers null here and does not fall back to the base class. The marker
// addresses only serve as distinct non-null answers.
void* PlacedEntity::GetInterface(int32_t kind) {
    switch (kind) {
        case InterfaceKind::kPosition:
            // The result travels as void*, so it must be cast to the exact base the receiver casts
            // back to; another base could sit at a different address.
            return position ? static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(this)) : nullptr;
        case InterfaceKind::kPositioned: return positioned ? static_cast<PositionedObject*>(this) : nullptr;
        case InterfaceKind::kCharacterAgent: return characterKind ? &marker_[0] : nullptr;
        case InterfaceKind::kVehicleControl: return vehicleKind ? &marker_[1] : nullptr;
        default: return MissionEntity::GetInterface(kind);
    }
}

Actor::Actor(MissionEntity* entity) : MissionEntityTemplate(0x7FFFFu) { entity_ = entity; }

PickupServices::PickupServices() {
    g_live = this;
    // The earlier faces are read before the Set calls below overwrite them, for the destructor to
    // put back.
    saved_[0] = LevelFaces<EntityUpdateListsFace>::Get(ServiceId::ScriptUpdateLists);
    saved_[1] = LevelFaces<PickupSoundFace>::Get(ServiceId::LevelSoundManager146);
    saved_[2] = LevelFaces<HealSoundFace>::Get(ServiceId::LevelSoundManager143);
    saved_[3] = LevelFaces<PlayerCharacterFace>::Get(ServiceId::PedPopulation);
    LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, &kListsFace);
    LevelFaces<PickupSoundFace>::Set(ServiceId::LevelSoundManager146, &kPickupFace);
    LevelFaces<HealSoundFace>::Set(ServiceId::LevelSoundManager143, &kHealFace);
    LevelFaces<PlayerCharacterFace>::Set(ServiceId::PedPopulation, &kCharacterFace);
    ServiceTable::Set(ServiceId::ScriptUpdateLists, &lists_);
    ServiceTable::Set(ServiceId::LevelSoundManager146, &sounds_);
    ServiceTable::Set(ServiceId::LevelSoundManager143, &voices_);
    ServiceTable::Set(ServiceId::PedPopulation, &population_);
}

PickupServices::~PickupServices() {
    // The slots point at members of this object, so they are emptied before those members go.
    // Earlier services are not put back, only earlier faces.
    for (ServiceId id : {ServiceId::ScriptUpdateLists, ServiceId::LevelSoundManager146,
                         ServiceId::LevelSoundManager143, ServiceId::PedPopulation})
        ServiceTable::Clear(id);
    LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists,
                                           static_cast<const EntityUpdateListsFace*>(saved_[0]));
    LevelFaces<PickupSoundFace>::Set(ServiceId::LevelSoundManager146, static_cast<const PickupSoundFace*>(saved_[1]));
    LevelFaces<HealSoundFace>::Set(ServiceId::LevelSoundManager143, static_cast<const HealSoundFace*>(saved_[2]));
    LevelFaces<PlayerCharacterFace>::Set(ServiceId::PedPopulation, static_cast<const PlayerCharacterFace*>(saved_[3]));
    g_live = nullptr;
}

PickupServices* PickupServices::Live() { return g_live; }

std::vector<int32_t> PickupServices::TickAll() {
    std::vector<int32_t> answers;
    // Update may add or remove entities through the faces, which would upset a loop over updated
    // itself. With the copy, an entity added during the pass waits for the next tick, and one
    // removed is still called, so it must not be deleted before the pass ends.
    const std::vector<MissionListedEntity*> pass = updated;
    for (MissionListedEntity* e : pass) answers.push_back(e->Update());
    return answers;
}

void PickupServices::DrawAll(RenderView* view) {
    // Copied for the same reason as in TickAll: a Draw may change the list.
    const std::vector<MissionListedEntity*> pass = drawn;
    for (MissionListedEntity* e : pass) e->Draw(view);
}

void PickupCharacter::AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) {
    // The flag is written as a number, not a character: kind 3, two clips and unlimited 1 give "3
    // 2 1".
    weapons.push_back(std::to_string(kind) + " " + std::to_string(clips) + " " + std::to_string(unlimited));
}

}  // namespace entitykit
