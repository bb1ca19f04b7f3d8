#pragma once
// ModelBank (ServiceFactory 80): one vehicle body per loaded vehicle model, and which models
// the city's model package (".vvs") can supply. Models arrive in "UPVH" records through the
// bank's handlers (load class 2): the level's own models for good, further ones streamed by
// the stream scheduler on request. Pending requests keep their expected ready time, and a
// short cancelled list makes a model that arrives after its request was dropped unusable
// until it is asked for again. Game time ("now") is the game clock's ticks / 120.
#include <cstdint>
#include <vector>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"

class ChunkFile;
class UpvhChunkHandler;
class VehicleBody;

class ModelBank : public RootObject, public ChunkHandlerProvider {
public:
    static constexpr int kMaxPending = 8;
    static constexpr int kMaxModels = 16;
    static constexpr int kCancelledSlots = 8;
    static constexpr int32_t kNoModel = 103;  // an empty cancelled slot
    static constexpr float kLead = 10.0f;
    static constexpr float kQuickLead = 6.25f;
    static constexpr float kReplaceMargin = 0.125f;

    ModelBank();
    ~ModelBank() override;

    // ChunkHandlerProvider: "UPVH" handlers.
    ChunkHandler* CreateHandler() override;
    void DestroyHandler(ChunkHandler* handler) override;

    bool IsLoaded(int32_t model) const;
    bool HasModel(int32_t model) const { return PackageIndex(model) >= 0; }
    // The model's body, else the first available model's body in id order; null when none.
    VehicleBody* GetBody(int32_t model) const;
    int32_t ModelIdOfBody(const VehicleBody* body) const;
    int32_t ModelCount() const { return m_packageModels; }
    int ListModels(int32_t* out, int capacity) const;
    // Forgets pending requests whose ready time has come.
    void Update();
    void MarkOutgoing(int32_t model);
    void ClearOutgoing(int32_t model);
    // Seconds until the model is expected; 0 with *noRequest set when nothing was asked.
    float Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick);
    float Load(int32_t model, bool* noRequest);
    void Drop(int32_t model, bool* noRequest);
    void LoadNow(int32_t model, bool* noRequest);
    // The model package (null detaches): counts its model chunks.
    void AttachPackage(ChunkFile* package);
    // source names where the record came from in the line of a body not made.
    void AddModelKeyed(int32_t model, const uint8_t* record, uint32_t size, int32_t key,
                       const char* source = "a vehicle model record");
    void AddModel(int32_t model, const uint8_t* record, uint32_t size, const char* source = "a vehicle model record");
    void ReleaseModel(int32_t model);

    // The model's chunk in the package (its streaming key), or -1.
    int PackageIndex(int32_t model) const;
    bool IsPending(int32_t model) const;
    bool IsCancelled(int32_t model) const;
    int PendingCount() const { return m_pendingCount; }
    float PendingTime(int32_t model) const;
    int ListedCount() const { return m_modelCount; }
    int HandlerCount() const { return static_cast<int>(m_handlers.size()); }
    // Set when a request was refused for a full list (logged too).
    bool Overflowed() const { return m_overflowed; }

    struct Entry {
        int32_t model;
        VehicleBody* body;
        bool streamed, outgoing, usable;
    };
    const Entry* Find(int32_t model) const;

private:
    struct Pending {
        int32_t model;
        float readyAt;
    };

    Entry* FindEntry(int32_t model);
    void CreateBody(int32_t model, const uint8_t* record, uint32_t size, int32_t key, const char* source);
    void Settle(int32_t model);
    // Logs and flags a full pending list.
    bool PendingRoom(int32_t model);
    bool AddPending(int32_t model, float readyAt);
    void RemovePendingAll(int32_t model);
    void RemovePendingFirst(int32_t model);
    void Uncancel(int32_t model);
    void Cancel(int32_t model);
    // The scheduler's expected ready time for the key, or false when no scheduler answers.
    bool RequestKey(int key, float lead, float* readyAt);
    void CancelKey(int key);
    float Now() const;

    std::vector<UpvhChunkHandler*> m_handlers;
    int32_t m_cancelled[kCancelledSlots];
    ChunkFile* m_package = nullptr;
    int32_t m_packageModels = 0;
    Pending m_pending[kMaxPending] = {};  // by model id
    int m_pendingCount = 0;
    Entry m_models[kMaxModels] = {};  // by model id
    int m_modelCount = 0;
    bool m_overflowed = false;
};
