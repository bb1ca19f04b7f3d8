/*
 * Replaces the object factory's creators for class ids 199 to 210 while a TemplateKit lives, so
 * that code creating those classes gets KitEntity objects. The entities and the impact resolver
 * write their calls to the live kit's log through one global pointer, and actors appear there by
 * their index in the kit's list. Loading takes just enough from the stream to keep the cursor in
 * step and to pick up a position. The kit's destructor gives the factory its former creators back.
 */
#include "TemplateKit.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "session/kit/MissionFileWriter.h"

namespace testkit {

namespace {

// Holds one kit at a time: a second would take over the log, and the end of either clears the
// pointer.
TemplateKit* g_templateKit = nullptr;

void Note(const std::string& line) {
    if (g_templateKit) g_templateKit->log.push_back(line);
}

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

std::string Point(const Vec4& p) { return "(" + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + ")"; }

std::string Actor(const void* actor) { return g_templateKit ? g_templateKit->Name(actor) : "?"; }

// The creator takes no arguments, so the class id is built into the function, one instance per id.
template <int kClass>
RootObject* CreateEntity() {
    return new KitEntity(kClass);
}

template <int... kClasses>
struct EntityCreators {
    // The order matters: entry i must create class 199 + i, because the constructor registers the
    // table by that sum.
    static constexpr CreateFunction table[] = {&CreateEntity<kClasses>...};
};
using Creators = EntityCreators<199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210>;

}  // namespace

KitEntity::KitEntity(int classId_) : classId(classId_) {
    position_.owner = this;
    positioned_.owner = this;
    clip_.owner = this;
}

// An entity that outlives the kit leaves no line, since Note does nothing without a live kit.
KitEntity::~KitEntity() { Note("destroy " + std::to_string(classId)); }

bool KitEntity::LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) {
    // Stays 0 for a class without words of its own, so the cursor doesn't move and the position is
    // kept.
    uint32_t length = 0;
    // Reads as much as the real class would: nothing, or words from the next multiple of 4.
    const bool reads = EmobOwnWordsOfClass(classId) != 0;
    // The length is checked against what is left before anything is copied or skipped. A failure
    // returns before the load line is logged.
    if (reads && (!cursor.Align(4) || !cursor.Read(&length, 4) || length > cursor.Left())) return false;
    // The first 12 bytes are taken as x, y and z, and the skip below passes the whole payload. A
    // length of 20 sets the position and skips 20; a length of 8 skips 8 and leaves the position
    // alone.
    if (length >= 12) {
        float xyz[3];
        std::memcpy(xyz, cursor.position, 12);
        position = Vec4(xyz[0], xyz[1], xyz[2], 1.0f);
    }
    cursor.Skip(length);
    Note("load " + std::to_string(classId) + (record ? " record " + std::to_string(record->GetSize()) : ""));
    return true;
}

void* KitEntity::GetInterface(int32_t kind) {
    switch (kind) {
        case InterfaceKind::kEntity:
            // Each case converts to the exact interface type before the pointer becomes void*, as
            // the address can differ between bases. The caller must cast back to that same type.
            return static_cast<MissionEntity*>(this);
        case InterfaceKind::kPosition:
            return static_cast<AiObjectInterface*>(&position_);
        case InterfaceKind::kPositioned:
            return static_cast<PositionedObject*>(&positioned_);
        case InterfaceKind::kZone:
            return static_cast<ZoneInterface*>(&zone_);
        case InterfaceKind::kClip:
            return static_cast<ClipInterface*>(&clip_);
        case 7:
        case 11:
        case 16:
            // These kinds are within range but answer null, so they must stay ahead of the default
            // case.
            return nullptr;
        default:
            // Other kinds in range get the address of their own element in others_, which isn't
            // null; 0, negative and too large kinds get null.
            return kind > 0 && kind < InterfaceKind::kCount ? &others_[kind] : nullptr;
    }
}

void KitEntity::Activate() {
    active = true;
    Note("activate " + std::to_string(classId));
}

void KitEntity::Deactivate() {
    active = false;
    Note("deactivate " + std::to_string(classId));
}

bool KitEntity::InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                             float value) {
    linked[0] = attachTo;
    // Logged before loading, so this line precedes the load line and is there even when loading
    // fails.
    Note("attached " + std::to_string(classId) + " " + Actor(attachTo) + " " + Number(value));
    return LoadFromStream(record, cursor);
}

bool KitEntity::InitRoute(MissionRecordReader* record, MissionEntityTemplate* character, MissionStreamCursor& cursor,
                          float speed, uint32_t flags, float burnoutTime) {
    linked[0] = character;
    Note("route " + Actor(character) + " " + Number(speed) + " " + std::to_string(flags) + " " + Number(burnoutTime));
    return LoadFromStream(record, cursor);
}

bool KitEntity::InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* lookAt,
                           MissionEntityTemplate* attachTo, float zoom, float blur, float speed) {
    linked[0] = lookAt;
    linked[1] = attachTo;
    Note("camera " + Actor(lookAt) + " " + Actor(attachTo) + " " + Number(zoom) + " " + Number(blur) + " " +
         Number(speed));
    return LoadFromStream(record, cursor);
}

void KitEntity::SetAttachTo(MissionEntityTemplate* attachTo) {
    linked[0] = attachTo;
    Note("attach " + Actor(attachTo));
}

void KitEntity::SetAdaptiveFlag(int32_t which, bool value) {
    Note("flag " + std::to_string(which) + " " + (value ? "true" : "false"));
}

void KitEntity::SetMaxAdaptiveHeight(float height) { Note("height " + Number(height)); }

void KitEntity::SetType(int32_t type) { Note("type " + std::to_string(type)); }

void KitEntity::SetEndPoint(int32_t index, const Vec4& point) {
    // Only indices 0 and 1 are stored, but any index is logged.
    if (index == 0 || index == 1) ends[index] = point;
    Note("end " + std::to_string(index) + " " + Point(point));
}

void KitEntity::Clip::SetClips(uint32_t count) { Note("clips " + std::to_string(count)); }

int32_t KitImpactResolver::Explode(BlastRecord blast) {
    // Records the blast and returns 0 without harming anything.
    Note("explode " + Point(blast.position) + " " + Number(blast.strength) + " " + Number(blast.radius) + " " +
         std::to_string(blast.kind) + " " + std::to_string(blast.variant));
    return 0;
}

TemplateKit* TemplateKit::Live() { return g_templateKit; }

std::string TemplateKit::Name(const void* actor) const {
    if (actor == nullptr) return "none";
    // The first match decides, so an actor listed twice goes by its lower index. An actor not in
    // the list gives "?".
    for (size_t i = 0; i < actors.size(); ++i) {
        if (actors[i] == actor) return "#" + std::to_string(i);
    }
    return "?";
}

TemplateKit::TemplateKit() {
    g_templateKit = this;
    for (int i = 0; i < 12; ++i) {
        // The old creator has to be saved before Register replaces it.
        saved_[i] = ObjectFactory::Entry(199 + i).create;
        ObjectFactory::Register(Creators::table[i], ObjectId(199 + i));
    }
}

TemplateKit::~TemplateKit() {
    for (int i = 0; i < 12; ++i) ObjectFactory::Register(saved_[i], ObjectId(199 + i));
    g_templateKit = nullptr;
}

std::vector<uint8_t> KitEntityData(float x, float y, float z) {
    // Holds only the three floats; the length word that LoadFromStream reads first isn't included.
    std::vector<uint8_t> out(12);
    const float xyz[3] = {x, y, z};
    std::memcpy(out.data(), xyz, 12);
    return out;
}

}  // namespace testkit
