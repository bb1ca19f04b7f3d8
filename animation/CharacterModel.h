#pragma once
// Character models of the level's "UPXD" chunk. A CharacterModel (ObjectFactory 28) names a
// model by the hash of its name and gives the renderer's model id, its skeleton's index in the
// SkeletonSet (also the lookup's gender key), a shadow model id and its attach points.
// CharacterModelSet (ServiceFactory 30) is the chunk's provider and handler: Load checks the
// whole chunk and makes one model per record, at most 60.
#include <cstddef>
#include <cstdint>

#include "animation/AttachPoint.h"
#include "core/ChunkHandler.h"
#include "core/Offset.h"
#include "core/RootObject.h"

struct UpxdHeader {
    uint32_t modelCount;
    uint8_t unread[12];
};
static_assert(sizeof(UpxdHeader) == 16);

// A model record; its attach points follow at offset 32.
struct CharacterModelRecord {
    uint32_t key;            // name hash of the model
    uint32_t drawId;         // the renderer's model id
    uint32_t skeletonIndex;  // in the SkeletonSet
    uint32_t attachPointCount;
    uint32_t shadowId;       // 0xFFFFFFFF for none
    uint32_t extra;          // further model word
    uint8_t unread[8];
};
static_assert(sizeof(CharacterModelRecord) == 32 && offsetof(CharacterModelRecord, shadowId) == 16);

class CharacterModel : public RootObject {
public:
    static constexpr uint32_t kNoShadow = 0xFFFFFFFFu;

    // Destroys its attach point list pool-aware.
    ~CharacterModel() override;
    // Takes a record the set has checked; makes its attach point list.
    virtual void Init(const CharacterModelRecord* record);
    virtual uint32_t Key() const { return record_->key; }
    // 32 + 80 x the attach point count.
    virtual uint32_t RecordSize() const;
    virtual uint32_t DrawId() const { return record_->drawId; }
    virtual uint32_t SkeletonIndex() const { return record_->skeletonIndex; }
    virtual uint32_t AttachPointCount() const { return record_->attachPointCount; }
    virtual uint32_t ShadowId() const { return record_->shadowId; }
    virtual uint32_t ExtraWord() const { return record_->extra; }
    // The attach point with that key, or null.
    virtual const AttachPoint* FindAttachPoint(uint32_t key) const;
    const AttachPointList* AttachPoints() const { return points_; }

private:
    const CharacterModelRecord* record_ = nullptr;
    AttachPointList* points_ = nullptr;
};

class CharacterModelSet : public RootObject, public ChunkHandlerProvider, public ChunkHandler {
public:
    static constexpr int kCapacity = 60;
    static constexpr int kMaxAttachPoints = 2;
    static constexpr uint32_t kMaxBoneIndex = 22;
    static constexpr uint32_t kHeaderSize = 16;

    CharacterModelSet();
    // Destroys every model pool-aware.
    ~CharacterModelSet() override;
    // The model set in its slot, or null when the slot holds none or something else.
    static CharacterModelSet* InSlot();

    // The first model whose key equals key, else FirstModel (null without models).
    virtual const CharacterModel* FindModel(uint32_t key) const;
    const CharacterModel* Find(uint32_t key) const { return FindModel(key); }
    // Model index; null past the models.
    virtual const CharacterModel* ModelAt(int index) const;
    virtual const CharacterModel* FirstModel() const { return ModelAt(0); }
    // The key of model 0; 0 without models.
    virtual uint32_t FirstModelKey() const;
    virtual int ModelCount() const { return count_; }

    // Loads the chunk and answers its stored model count. The records read (at most 60) are
    // checked first: inside the chunk, at most 2 attach points, bone indices below 22; a bad
    // chunk loads no model (logged). A later load replaces the earlier models.
    uint32_t LoadModels(ChunkFile& file, int index);

    // ChunkHandlerProvider: the handler is the set itself.
    ChunkHandler* CreateHandler() override { return this; }
    void DestroyHandler(ChunkHandler*) override {}

    // ChunkHandler.
    void Load(ChunkFile& file, int index) override { LoadModels(file, index); }
    // The models point into the chunk: they go with it.
    void Unload() override;
    uint32_t Tag() const override;

private:
    CharacterModel* models_[kCapacity] = {};
    int count_ = 0;
};
