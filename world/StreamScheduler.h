#pragma once
// Decides which parts of the open city container are in memory and which are switched on
// (ServiceFactory 162). Every tick it rebuilds all deadlines from the registered regions and
// the keyed requests, orders the requests by deadline and loads at most one chunk at a time
// into a fixed set of slots, evicting what is needed latest.
#include <cstdint>

#include "world/CityStreamSource.h"
#include "world/StreamFocus.h"
#include "world/StreamRequest.h"
#include "world/StreamSlot.h"

class CityStreamSource;
class RenderView;
class StreamRegion;
struct Sprite;
class ProximityRegistry;

// Set when a request needed now finds no slot; the gameplay state reads and clears it.
extern bool StreamUrgentLoadFailed;
// 0 Miami, 1 Nice, 2 Istanbul; written by Configure.
extern int32_t StreamCurrentCity;

class StreamScheduler : public StreamFocus {
public:
    static constexpr int kGridSide = 15;
    static constexpr int kCells = kGridSide * kGridSide;
    static constexpr int kInteriors = 16;
    static constexpr int kKeys = 28;
    static constexpr int kMaxRegions = 20;
    static constexpr int kSlots = 18;
    static constexpr float kFarAnswer = 691200.0f;
    static constexpr float kCancelled = 1000000.0f;

    StreamScheduler();
    ~StreamScheduler() override;

    // Opens the container through a new streaming regions service (ServiceFactory 94).
    void Configure(const char* name, int cellSlots, int classTwoSlots);
    // Same, with a source the caller owns (it must outlive Shutdown).
    void ConfigureWith(CityStreamSource* source, const char* name, int cellSlots, int classTwoSlots);
    // 0 the head is needed now and not loaded, 1 loading, 2 idle; while flushing 3 or 4.
    int Update();
    float RequestDeadline(int key, float lead);
    int CancelKey(int key);
    void Flush();
    int PollUnloaded();
    void Shutdown();

    bool AddRegion(StreamRegion* region, bool primary);
    void RemoveRegion(StreamRegion* region);
    int RegionCount() const { return m_regionCount; }
    StreamRegion* Region(int i) const { return m_regions[i]; }
    StreamRegion* PrimaryRegion() const { return m_primary; }
    bool GetFocusPosition(float* x, float* z) const override;

    void ActiveInterior(float* radius, float* x, float* z) const;
    void InteriorFlags(bool* interiorActive, bool* companionLoaded) const {
        *interiorActive = m_interiorActive;
        *companionLoaded = m_companionLoaded;
    }
    int ActiveInteriorIndex() const { return m_activeInterior; }
    int ActiveInteriorType() const { return m_activeType; }
    int InteriorCount() const;
    InteriorRecord& InteriorRecordAt(int k) const { return m_header.interiors[k]; }
    int InteriorType(int k) const { return m_interiorType[k]; }

    ProximityRegistry* Proximity() const { return m_proximity; }
    void RefreshProximity();
    void ReleaseProximity();

    // What the regions visit.
    float OriginX() const { return m_x0; }
    float OriginZ() const { return m_z0; }
    int Side() const { return m_side; }
    uint8_t CellMap(int i, int j) const { return m_cellMap[i + j * kGridSide]; }
    StreamRequest& CellRequest(int i, int j) { return m_cells[i + j * kGridSide]; }
    StreamRequest& SuperRegionRequest(int b) { return m_superRegions[b]; }
    StreamRequest& InteriorRequest(int k) { return m_interiors[k]; }
    StreamRequest& CompanionRequest(int k) { return m_companions[k]; }
    StreamRequest& WholeCityRequest() { return m_wholeCity; }
    StreamRequest& KeyedRequest(int n) { return m_keyed[n]; }
    float KeyDeadline(int n) const { return m_keyDeadline[n]; }
    int FarCounter() const { return m_farCounter; }

    // The queue in order, for inspection: the first request or null, then each next.
    const StreamRequest* QueueHead() const { return m_sentinel.next == &m_sentinel ? nullptr : m_sentinel.next; }
    const StreamRequest* QueueNext(const StreamRequest* r) const { return r->next == &m_sentinel ? nullptr : r->next; }

    // Slots in array order: A, B, C x3, D (9 places, 6 used), E (4 places, N2 used).
    StreamSlot& Slot(int n) { return m_slots[n]; }
    int32_t GroupSize(StreamGroup g) const { return m_groupSize[static_cast<int>(g)]; }
    bool Busy() const { return m_busy; }

    // Debug overlay, drawn by the world root only while DebugMapEnabled (off by default): the
    // 15 x 15 cells, each interior and each region as flat quads in cell units, brighter the
    // further their request has come (and when needed now); for the first region the caption
    // "sc adjustment =%7.4f, radius = %7.4f" (its margin and effective radius).
    static bool DebugMapEnabled;
    static constexpr int kDebugMapSprites = kCells + kInteriors + kMaxRegions;
    void DrawDebugMap(RenderView* view);
    // The overlay's quads (at most kDebugMapSprites) and caption; answers the quad count.
    int BuildDebugMap(Sprite* out, char* caption, int captionCapacity);
    // The caption of the last DrawDebugMap.
    const char* DebugMapCaption() const { return m_debugCaption; }

    // Orders the requested, not yet loaded requests by deadline (then estimate) behind the
    // whole-city request; Update runs it once the deadlines are known.
    void RebuildQueue();

    // Loading steps (also used by Update).
    void StartNext(StreamRequest& request);
    StreamSlot* SelectSlot(StreamGroup group, float deadline, bool companion);
    void StepLoad();

    static void ResetRequest(StreamRequest& request, float value);
    void InsertByDeadlineFromCallback(StreamRequest& request);
    static void MinDeadline(StreamRequest& request, float value);

private:
    void EmptyQueue();
    void InsertByDeadline(StreamRequest& request);
    void ApplyLandmarks(int cityId);
    template <class F>
    void ForEachSlot(F f);
    float Now() const;

    StreamRequest m_cells[kCells];
    uint8_t m_cellMap[kCells] = {};
    StreamRequest m_superRegions[16];
    StreamRequest m_wholeCity;
    StreamRequest m_interiors[kInteriors];
    StreamRequest m_companions[kInteriors];
    StreamRequest m_keyed[kKeys];
    float m_keyDeadline[kKeys] = {};
    int32_t m_interiorType[kInteriors] = {};

    StreamRegion* m_regions[kMaxRegions] = {};
    int m_regionCount = 0;
    StreamRegion* m_primary = nullptr;

    StreamRequest m_sentinel;
    // Requests gathered by a queue rebuild in gathering order, with the orderable bits of their
    // deadline and estimate, and the packed sort keys (see RebuildQueue).
    static constexpr int kQueueCapacity = kCells + 16 + 1 + 2 * kInteriors + kKeys;
    struct Gathered {
        StreamRequest* request;
        uint32_t deadline, estimate;
    };
    Gathered m_gathered[kQueueCapacity] = {};
    uint64_t m_sortKeys[kQueueCapacity] = {};
    int m_gatheredCount = 0;
    bool m_busy = false, m_starting = false, m_flushing = false;
    StreamSlot* m_pendingSlot = nullptr;
    StreamRequest* m_pendingRequest = nullptr;
    int m_farCounter = 0;
    int m_classTwoSlots = 0;
    int m_side = 0;
    float m_x0 = 0.0f, m_z0 = 0.0f;
    CityHeader m_header;
    int32_t m_groupSize[5] = {};  // in whole sectors
    int32_t m_interiorBytes = 0;   // group B before rounding: 128 turns the interiors off
    StreamSlot m_slots[kSlots];

    CityStreamSource* m_source = nullptr;
    bool m_ownsSource = false;
    bool m_configured = false;
    ProximityRegistry* m_proximity = nullptr;
    bool m_interiorActive = false, m_companionLoaded = false;
    int m_activeInterior = -1;
    int m_activeType = 0;
    char m_debugCaption[96] = {};
};
