/*
 * Builds the level's character models from a chunk and looks them up by key or index. LoadModels
 * validates the records first and only then creates a CharacterModel for each, which in turn
 * creates its attach point list. Models and points keep pointers into the chunk instead of copies,
 * so Unload has to run before the chunk memory goes. A separate table of live sets lets InSlot
 * recognise the object in the service slot.
 */
#include "animation/CharacterModel.h"

#include "animation/Skeleton.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_OBJECT(CharacterModel, CreateOnHeap<CharacterModel>);
VELKOR_REGISTER_SERVICE(CharacterModelSet, CreateOnHeap<CharacterModelSet>);
VELKOR_REGISTER_PROVIDER_FACE(CharacterModelSet, CharacterModelSet);

CharacterModel::~CharacterModel() { DestroyPooled(static_cast<RootObject*>(points_)); }

void CharacterModel::Init(const CharacterModelRecord* record) {
    record_ = record;
    RootObject* object = ObjectFactory::Create(ObjectId::AttachPointList);
    // Without a list the model stays usable, but points_ is null and FindAttachPoint answers null.
    if (object == nullptr) return;
    points_ = static_cast<AttachPointList*>(object);
    // The attach point records start right behind the 32-byte model record, which is where record
    // + 1 points.
    points_->Init(record->attachPointCount, reinterpret_cast<const AttachPointRecord*>(record + 1));
}

uint32_t CharacterModel::RecordSize() const {
    // With two attach points this is 32 + 2 x 80 = 192 bytes.
    return uint32_t(sizeof(CharacterModelRecord) + sizeof(AttachPointRecord) * record_->attachPointCount);
}

const AttachPoint* CharacterModel::FindAttachPoint(uint32_t key) const {
    return points_ != nullptr ? points_->FindByKey(key) : nullptr;
}

namespace {

// The sets alive, so that a slot's object can be told to be one without asking its type.
constexpr int kMaxLiveSets = 8;
CharacterModelSet* g_liveSets[kMaxLiveSets] = {};

}  // namespace

// Takes the first free place in the table. A set made while all eight are taken is not listed, and
// InSlot does not find it.
CharacterModelSet::CharacterModelSet() {
    for (CharacterModelSet*& slot : g_liveSets) {
        if (slot == nullptr) {
            slot = this;
            break;
        }
    }
}

CharacterModelSet::~CharacterModelSet() {
    Unload();
    for (CharacterModelSet*& slot : g_liveSets)
        if (slot == this) slot = nullptr;
}

CharacterModelSet* CharacterModelSet::InSlot() {
    RootObject* service = ServiceTable::Get(ServiceId::CharacterModelSet);
    if (service == nullptr) return nullptr;
    // Both sides are compared as RootObject pointers, since the set has several base classes and
    // their addresses can differ.
    for (CharacterModelSet* set : g_liveSets)
        if (set != nullptr && static_cast<RootObject*>(set) == service) return set;
    return nullptr;
}

uint32_t CharacterModelSet::Tag() const { return MakeTag("UPXD"); }

uint32_t CharacterModelSet::LoadModels(ChunkFile& file, int index) {
    // Earlier models go first, so they are gone even when the new chunk turns out to be bad.
    Unload();
    const BlockView chunk = file.GetChunkView(index);
    UpxdHeader header;
    if (!chunk.Read(0, &header)) {
        platform::DebugPrintf("UPXD chunk of %s: no header, no models\n", file.Name());
        return 0;
    }
    // Models would be left pointing at released memory, so none are made, though the stored count
    // is still returned.
    if (!ChunkDataResident) {
        platform::DebugPrintf("UPXD chunk of %s: chunk memory does not stay, no models\n", file.Name());
        return header.modelCount;
    }
    // Every record that will be read is checked before any model is made.
    const uint32_t read = header.modelCount < uint32_t(kCapacity) ? header.modelCount : uint32_t(kCapacity);
    const CharacterModelRecord* records[kCapacity] = {};
    uint64_t at = kHeaderSize;
    for (uint32_t i = 0; i < read; ++i) {
        const auto* record = chunk.At<CharacterModelRecord>(at);
        const uint32_t points = record != nullptr ? record->attachPointCount : 0;
        // The point count is limited before it is used to test that the points lie inside the
        // chunk.
        const bool fits = record != nullptr && points <= uint32_t(kMaxAttachPoints) &&
                          chunk.CanRead<AttachPointRecord>(at + sizeof(CharacterModelRecord), points);
        bool bonesOk = fits;
        for (uint32_t p = 0; bonesOk && p < points; ++p) {
            const AttachPointRecord& point = reinterpret_cast<const AttachPointRecord*>(record + 1)[p];
            bonesOk = point.boneIndex < kMaxBoneIndex && StoredMatrixFinite(point.offset);
        }
        if (!bonesOk) {
            platform::DebugPrintf("UPXD chunk of %s: model record %u is bad, no models\n", file.Name(), i);
            return header.modelCount;
        }
        records[i] = record;
        // Records vary in length: the first starts at 16, and if it has two points the next starts
        // at 16 + 32 + 160 = 208.
        at += sizeof(CharacterModelRecord) + sizeof(AttachPointRecord) * uint64_t(points);
    }
    for (uint32_t i = 0; i < read; ++i) {
        RootObject* object = ObjectFactory::Create(ObjectId::CharacterModel);
        if (object == nullptr) break;
        auto* model = static_cast<CharacterModel*>(object);
        model->Init(records[i]);
        models_[count_++] = model;
    }
    // This is the chunk's count, not the number made: a header saying 70 returns 70 while
    // ModelCount is at most 60.
    return header.modelCount;
}

void CharacterModelSet::Unload() {
    for (int i = 0; i < count_; ++i) {
        DestroyPooled(static_cast<RootObject*>(models_[i]));
        models_[i] = nullptr;
    }
    count_ = 0;
}

const CharacterModel* CharacterModelSet::ModelAt(int index) const {
    return index >= 0 && index < count_ ? models_[index] : nullptr;
}

const CharacterModel* CharacterModelSet::FindModel(uint32_t key) const {
    for (int i = 0; i < count_; ++i)
        if (models_[i]->Key() == key) return models_[i];
    // An unknown key falls back to model 0, so callers get null only when no models are loaded.
    return FirstModel();
}

uint32_t CharacterModelSet::FirstModelKey() const {
    const CharacterModel* first = FirstModel();
    return first != nullptr ? first->Key() : 0;
}
