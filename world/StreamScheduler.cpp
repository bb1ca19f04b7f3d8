/*
 * Keeps the city chunks near the registered regions in memory by running one load at a time.
 * ConfigureWith opens the city, sizes the five slot groups by their largest chunk and prepares the
 * requests. Update then advances the current load, clears and recomputes the deadlines, relinks
 * the queue behind m_sentinel and may hand its head to StartNext, which asks SelectSlot for a
 * slot. StepLoad carries that load on in later ticks through the pending slot and request. Flush
 * turns Update into a poll for idle slots, and Shutdown destroys the slots before closing the
 * source.
 */
#include "world/StreamScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "render/RenderView.h"
#include "world/CityStreamSource.h"
#include "world/LevelSetupQueries.h"
#include "world/ProximityRegistry.h"
#include "world/StreamRegion.h"

bool StreamUrgentLoadFailed = false;
bool StreamScheduler::DebugMapEnabled = false;
VELKOR_REGISTER_SERVICE(StreamScheduler, CreateOnHeap<StreamScheduler>);
int32_t StreamCurrentCity = 0;

namespace {

// Must agree with the 2048 in StreamRequest::Estimate, which turns a request's sector count back
// into bytes.
constexpr int32_t kSector = 2048;
// The scheduler whose queue the insertion callback fills.
StreamScheduler* g_scheduler = nullptr;

// The run of m_slots a group uses. For E the count is only the room: m_classTwoSlots says how many
// of its places are in use.
struct GroupPlace {
    int first, count;
};
// A, B, C, D (6 of 9 places used), E (N2 of 4 places used).
constexpr GroupPlace kGroupPlace[5] = {{0, 1}, {1, 1}, {2, 3}, {5, 6}, {14, 4}};
// Every pass over all slots: C, D, E, A, B.
constexpr StreamGroup kPassOrder[5] = {StreamGroup::C, StreamGroup::D, StreamGroup::E, StreamGroup::A,
                                       StreamGroup::B};

// An interior known by its position; a row with type 0 ends its table.
struct Landmark {
    float x, z, size;
    int32_t type;
};
constexpr Landmark kMiami[] = {
    {1635.82f, 1082.73f, 30.52f, 10}, {-2225.94f, 543.44f, 17.68f, 11}, {-1266.46f, -200.54f, 9.17f, 12},
    {-1902.23f, -435.70f, 14.56f, 13}, {-1059.32f, 1698.60f, 207.85f, 14}, {-553.34f, 674.63f, 16.40f, 15},
    {552.33f, 372.20f, 80.76f, 16},    {402.80f, -277.73f, 24.36f, 17},    {1287.90f, 8.22f, 14.65f, 18},
    {1632.95f, -778.11f, 42.67f, 19},  {2029.75f, -1719.28f, 57.33f, 20},  {0, 0, 0, 0}};
constexpr Landmark kNice[] = {
    {-2836.54f, 1147.35f, 26.97f, 1}, {-2056.19f, 964.44f, 18.33f, 2}, {-1636.81f, 708.80f, 34.02f, 3},
    {525.07f, -58.16f, 40.47f, 4},    {1928.01f, -99.52f, 12.88f, 5},  {364.33f, -643.45f, 18.11f, 6},
    {1094.18f, -1234.75f, 16.08f, 7}, {2532.50f, -416.72f, 9.32f, 8},  {3250.12f, 1080.26f, 7.05f, 9},
    {0, 0, 0, 0}};
constexpr Landmark kIstanbul[] = {
    {1986.71f, -702.65f, 35.74f, 21}, {1138.63f, -269.71f, 31.16f, 22}, {1990.43f, -1456.15f, 28.44f, 23},
    {1780.70f, 1855.05f, 28.01f, 24}, {783.02f, 2036.65f, 28.26f, 25},  {1863.90f, 1123.92f, 206.10f, 26},
    {1398.79f, 1561.68f, 62.08f, 27}, {1317.62f, 835.82f, 17.30f, 28},  {674.53f, 1443.89f, 125.87f, 29},
    {-1051.03f, 747.07f, 17.79f, 30}, {-1769.02f, 923.63f, 17.02f, 31}, {-1019.67f, 1689.82f, 24.61f, 32},
    {0, 0, 0, 0}};

// Rounds up to whole sectors: 1 gives 2048, 2049 gives 4096, and zero or less gives 0.
int32_t WholeSectors(int32_t bytes) { return bytes <= 0 ? 0 : (bytes + kSector - 1) / kSector * kSector; }

// Answers 0 without a live setup, which ConfigureWith and ApplyLandmarks treat as Istanbul.
int StreamSchedulerCityId() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    return setup ? setup->CityId() : 0;
}

// Float bits whose unsigned order is the float order; the zeros are one value, and a NaN is
// minus infinity (it sorts first).
uint32_t OrderableBits(float v) {
    // Negative zero compares equal to zero, so this replaces it with positive zero and both get
    // the same bits.
    if (v == 0.0f) v = 0.0f;
    if (std::isnan(v)) v = -INFINITY;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Negative values flip every bit, so a larger magnitude sorts lower; the others only gain the
    // top bit. So -1.0 becomes 0x407FFFFF and 1.0 becomes 0xBF800000.
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

}  // namespace

StreamScheduler::StreamScheduler() { m_sentinel.next = &m_sentinel; }

// The proximity registry outlives Shutdown so that the next ConfigureWith can reuse it; it is
// released only here or by an explicit ReleaseProximity.
StreamScheduler::~StreamScheduler() {
    if (m_configured) Shutdown();
    ReleaseProximity();
    if (g_scheduler == this) g_scheduler = nullptr;
}

// Seconds at 120 ticks each: 240 ticks give about 2.0. Without a clock the time stays 0, which
// RequestDeadline takes as the start of the game clock.
float StreamScheduler::Now() const {
    GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? static_cast<float>(clock->Ticks()) * 0.008333334f : 0.0f;
}

void StreamScheduler::Configure(const char* name, int cellSlots, int classTwoSlots) {
    auto* source = CreateService<CityStreamSource>(ServiceId::StreamingRegionsService);
    if (!source) platform::DebugPrintf("StreamScheduler: no streaming regions service for %s\n", name);
    ConfigureWith(source, name, cellSlots, classTwoSlots);
    // Set after the call, because ConfigureWith clears the flag for sources that belong to the
    // caller.
    m_ownsSource = source != nullptr;
}

// Does not close a source that is already open, so Shutdown has to run before a second call. A
// null source still leaves a configured scheduler, but StartNext then loads nothing.
void StreamScheduler::ConfigureWith(CityStreamSource* source, const char* name, int, int classTwoSlots) {
    // Must come before the requests are detached below: a sentinel still linked to a detached
    // request would lead a queue walk into a request that points at itself.
    EmptyQueue();
    m_classTwoSlots = std::clamp(classTwoSlots, 0, 4);
    // Byte sizes used without a source. The small ones round up to a single sector, and e is
    // exactly 1500 sectors.
    int32_t a = 1, c = 2, b = 3, d = 4, e = 3072000;
    int cityId = StreamSchedulerCityId();
    StreamCurrentCity = (cityId == 1 || cityId == 2) ? 0 : (cityId == 3 || cityId == 4) ? 1 : 2;

    m_source = source;
    m_ownsSource = false;
    m_header = CityHeader{};
    if (m_source) {
        m_source->OpenCity(name, &m_header);
        a = std::max(a, m_source->FirstSuperRegionSize());
        c = std::max(c, m_source->LargestSuperRegionChunk());
        d = std::max(d, m_source->LargestCellChunk());
        int32_t interior = m_source->LargestInteriorChunk();
        if (interior > b && b != 128) b = interior;
        e = m_source->LargestModelChunk();
    }
    // Kept unrounded because InteriorCount tests for exactly 128, which rounding would turn into
    // 2048.
    m_interiorBytes = b;
    // Slot sizes in whole sectors, so a request's sector count always fits its group.
    const int32_t sizes[5] = {WholeSectors(a), WholeSectors(b), WholeSectors(c), WholeSectors(d), WholeSectors(e)};
    std::copy(sizes, sizes + 5, m_groupSize);
    if (m_source) {
        // Load class by group from A to E. Class 2 belongs to E, so classTwoSlots sets how many E
        // slots are initialised.
        const int loadClass[5] = {0, 3, 0, 1, 2};
        for (int g = 0; g < 5; ++g) {
            int count = g == 4 ? m_classTwoSlots : kGroupPlace[g].count;
            for (int n = 0; n < count; ++n) m_slots[kGroupPlace[g].first + n].Init(*m_source, loadClass[g], sizes[g]);
        }
    }
    m_busy = m_starting = m_flushing = false;
    m_pendingSlot = nullptr;
    m_pendingRequest = nullptr;

    // Puts a request in its unloaded, unqueued state. Its size is the slot size of the whole
    // group, not that of its own chunk, and is capped at 32767 sectors to fit the field.
    auto setup = [](StreamRequest& r, int index, StreamGroup group, int32_t bytes, uint8_t kind) {
        r.index = static_cast<int16_t>(index);
        r.group = group;
        r.size = static_cast<int16_t>(std::min<int32_t>(bytes / kSector, INT16_MAX));
        r.kind = kind;
        r.state = StreamRequest::kNotLoaded;
        r.deadline = StreamRequest::kNotRequested;
        r.Detach();
    };
    int32_t cellCount = m_source ? m_source->CellCount() : 0;
    // The grid is square, so its side is the root of the cell count. The added 0.1 keeps a root
    // that lands just under a whole number from losing a cell: 225 gives 15.1, so 15. Larger
    // cities are cut to kGridSide.
    m_side = std::clamp(WholePartOr<int>(std::floor(std::sqrt(static_cast<float>(std::max(cellCount, 0))) + 0.1f), 0), 0,
                        kGridSide);
    for (int j = 0; j < kGridSide; ++j)
        for (int i = 0; i < kGridSide; ++i) {
            bool inside = i < m_side && j < m_side;
            // The source packs its rows m_side wide, while the arrays here keep a fixed stride of
            // kGridSide. With a side of 10, cell (3, 2) is number 23 in the source and entry 33
            // here. Places outside the grid get index -1.
            int n = i + j * m_side;
            m_cellMap[i + j * kGridSide] =
                inside && m_header.cellMap && n < m_header.cellMapSize ? m_header.cellMap[n] : 0;
            setup(m_cells[i + j * kGridSide], inside ? n : -1, StreamGroup::D, sizes[3], StreamRequest::kOrdinary);
        }
    // Centres the grid on the world origin, 240 being half a cell. A side of 15 gives the corner
    // (-3600, 3600); z falls as j grows.
    m_x0 = -static_cast<float>(m_side) * 240.0f;
    m_z0 = static_cast<float>(m_side) * 240.0f;
    // Entry 0 gets no region number, since index 0 goes to the whole-city request below.
    for (int s = 0; s < 16; ++s)
        setup(m_superRegions[s], s == 0 ? -1 : s, StreamGroup::C, sizes[2], StreamRequest::kOrdinary);
    // Index -1 marks a keyed entry as free, so -1 cannot serve as a key.
    for (int k = 0; k < kKeys; ++k) {
        setup(m_keyed[k], -1, StreamGroup::E, sizes[4], StreamRequest::kOrdinary);
        m_keyDeadline[k] = 0.0f;
    }
    m_farCounter = 0;
    for (int k = 0; k < kInteriors; ++k) {
        setup(m_interiors[k], k, StreamGroup::B, sizes[1], StreamRequest::kOrdinary);
        // Companions share group C with the super-regions; their indices 128 to 143 stay clear of
        // the super-regions' 1 to 15.
        setup(m_companions[k], 128 + k, StreamGroup::C, sizes[2], StreamRequest::kCompanion);
        m_interiorType[k] = 0;
    }
    if (m_header.interiorCount > kInteriors) {
        platform::DebugPrintf("StreamScheduler: %d interiors, only the first %d are streamed\n",
                              static_cast<int>(m_header.interiorCount), kInteriors);
    }
    for (int k = 0; k < InteriorCount(); ++k) {
        InteriorRecord& r = m_header.interiors[k];
        // Written as a negated range so that a NaN centre fails it too. Such records move far
        // outside the largest grid, and this must happen before ApplyLandmarks copies the centre
        // into the activation circle.
        if (!(r.centreX > -12000.0f && r.centreX < 12000.0f)) {
            r.centreX = r.centreZ = -12000.0f;
            r.radius = 40.0f;
        }
    }
    setup(m_wholeCity, 0, StreamGroup::A, sizes[0], StreamRequest::kWholeCity);
    g_scheduler = this;
    if (!m_proximity) m_proximity = ProximityRegistry::Create(this);
    ApplyLandmarks(cityId);
    m_activeInterior = -1;
    m_activeType = 0;
    m_interiorActive = m_companionLoaded = false;
    m_configured = true;
}

// Gives an interior the type of the landmark that lies within 20 units of its centre on both axes;
// if several rows match, the last one wins. Interiors without a match keep type 0.
void StreamScheduler::ApplyLandmarks(int cityId) {
    const Landmark* table = (cityId == 1 || cityId == 2) ? kMiami : (cityId == 3 || cityId == 4) ? kNice : kIstanbul;
    for (int k = 0; k < InteriorCount(); ++k) {
        InteriorRecord& r = m_header.interiors[k];
        for (const Landmark* row = table; row->type != 0; ++row)
            if (std::fabs(r.centreX - row->x) < 20.0f && std::fabs(r.centreZ - row->z) < 20.0f)
                m_interiorType[k] = row->type;
        // The radius grows before it is copied below, so the activation circle grows with it: a
        // type 10 interior of radius 50 ends with 254 for both.
        switch (m_interiorType[k]) {
        case 10: r.radius += 204.0f; break;
        case 16: r.radius += 104.0f; break;
        case 20: r.radius += 4.0f; break;
        default: break;
        }
        // This interior is activated from a separate circle, about 80 units from its landmark
        // position.
        if (m_interiorType[k] == 29) {
            r.activationX = 595.0f;
            r.activationZ = 1450.0f;
            r.activationRadius = 40.0f;
        } else {
            r.activationX = r.centreX;
            r.activationZ = r.centreZ;
            r.activationRadius = r.radius;
        }
    }
}

// The loops over m_header.interiors in this code are bounded by this count, so a missing list or
// an unexpected list kind yields 0 and the pointer is not touched.
int StreamScheduler::InteriorCount() const {
    if (m_interiorBytes == 128 || m_header.interiorListKind != 2 || !m_header.interiors) return 0;
    return std::clamp<int32_t>(m_header.interiorCount, 0, kInteriors);
}

// The queue link stays: only the rebuild in Update unlinks, so the list is never cut.
void StreamScheduler::ResetRequest(StreamRequest& request, float) { request.deadline = StreamRequest::kNotRequested; }

// Regions can overlap and visit a request more than once, so the earliest need wins: 4.0 and then
// 2.5 leaves 2.5.
void StreamScheduler::MinDeadline(StreamRequest& request, float value) {
    request.deadline = std::min(request.deadline, value);
}

// The queue holds exactly what the last rebuild gathered, so those are detached without
// following the links.
void StreamScheduler::EmptyQueue() {
    // Detaching makes InQueue false again, without which InsertByDeadline would refuse the request
    // in the next rebuild.
    for (int i = 0; i < m_gatheredCount; ++i) m_gathered[i].request->Detach();
    m_gatheredCount = 0;
    m_sentinel.deadline = StreamRequest::kNotRequested;
    m_sentinel.next = &m_sentinel;
}

void StreamScheduler::InsertByDeadlineFromCallback(StreamRequest& request) { InsertByDeadline(request); }

// Gathered during the rebuild and ordered once at its end (see RebuildQueue).
void StreamScheduler::InsertByDeadline(StreamRequest& request) {
    // A request visited by several regions enters once, and a loaded one stays out. Waiting and
    // loading requests do enter, with an estimate of 0.
    if (request.InQueue() || request.state == StreamRequest::kLoaded || m_gatheredCount >= kQueueCapacity) return;
    // Only marks the request as queued; RebuildQueue sets the real link after sorting.
    request.next = &m_sentinel;
    m_gathered[m_gatheredCount++] = {&request, OrderableBits(request.deadline), OrderableBits(request.Estimate())};
}

// Records when a keyed package is needed and answers a time on the same clock as Now. At 10
// seconds a lead of 3 stores 13 and answers 13.5; in the first 0.1 second the lead is ignored. A
// repeated key overwrites its entry, and with no free entry nothing is stored. The key is kept in
// 16 bits and must fit them.
float StreamScheduler::RequestDeadline(int key, float lead) {
    float now = Now();
    if (m_farCounter >= m_classTwoSlots) return now + kFarAnswer;
    bool immediate = now < 0.1f;
    float deadline = immediate ? now : now + lead;
    int found = -1;
    for (int n = 0; n < kKeys && found < 0; ++n)
        if (m_keyed[n].index == key) found = n;
    for (int n = 0; n < kKeys && found < 0; ++n)
        if (m_keyed[n].index == -1) found = n;
    if (found < 0) return kFarAnswer;
    m_keyed[found].index = static_cast<int16_t>(key);
    m_keyDeadline[found] = deadline;
    if (deadline > 100000.0f) ++m_farCounter;
    return immediate ? deadline : deadline + 0.5f;
}

int StreamScheduler::CancelKey(int key) {
    for (int n = 0; n < kKeys; ++n)
        if (m_keyed[n].index == key) {
            // The entry keeps its key and is not freed; the huge deadline merely sorts it behind
            // nearer requests.
            m_keyDeadline[n] = kCancelled;
            --m_farCounter;
        }
    return m_farCounter;
}

// Stores the pointer without taking ownership, so a region must be removed before it is destroyed.
// The first region does not become primary by itself.
bool StreamScheduler::AddRegion(StreamRegion* region, bool primary) {
    if (m_regionCount >= kMaxRegions) {
        platform::DebugPrintf("StreamScheduler: region refused, %d are registered already\n", kMaxRegions);
        return false;
    }
    m_regions[m_regionCount++] = region;
    if (primary) m_primary = region;
    return true;
}

void StreamScheduler::RemoveRegion(StreamRegion* region) {
    for (int i = 0; i < m_regionCount; ++i) {
        if (m_regions[i] != region) continue;
        // Update resets deadlines only through regions still registered, so requests that this
        // region alone reached would otherwise keep their last deadline.
        region->ComputeDeadlines(*this, &ResetRequest, false);
        // The last region fills the gap, which changes the order: removing A from A, B, C leaves
        // C, B. A removed primary is replaced by whichever region is then first.
        m_regions[i] = m_regions[--m_regionCount];
        m_regions[m_regionCount] = nullptr;
        if (m_primary == region) m_primary = m_regionCount > 0 ? m_regions[0] : nullptr;
        return;
    }
}

// Without a primary region, x and z are left untouched.
bool StreamScheduler::GetFocusPosition(float* x, float* z) const {
    if (!m_primary) return false;
    m_primary->Position(x, z);
    return true;
}

void StreamScheduler::ActiveInterior(float* radius, float* x, float* z) const {
    if (m_activeInterior < 0) {
        *radius = *x = *z = 0.0f;
        return;
    }
    const InteriorRecord& r = m_header.interiors[m_activeInterior];
    *radius = r.radius;
    *x = r.centreX;
    *z = r.centreZ;
}

template <class F>
void StreamScheduler::ForEachSlot(F f) {
    // Visits the same places ConfigureWith initialises, leaving out the unused ones of D and E.
    for (StreamGroup g : kPassOrder) {
        int gi = static_cast<int>(g);
        int count = g == StreamGroup::E ? m_classTwoSlots : kGroupPlace[gi].count;
        for (int n = 0; n < count; ++n) f(m_slots[kGroupPlace[gi].first + n]);
    }
}

int StreamScheduler::Update() {
    if (m_flushing) return PollUnloaded();
    // Runs first so that a read finished since the last tick is marked loaded and stays out of the
    // queue rebuilt below.
    StepLoad();
    for (int i = 0; i < m_regionCount; ++i) m_regions[i]->UpdatePosition();

    // All regions reset before any computes: they share requests, and a later reset would wipe a
    // deadline that another region had just set.
    for (int i = 0; i < m_regionCount; ++i) m_regions[i]->ComputeDeadlines(*this, &ResetRequest, false);
    for (StreamRequest& r : m_keyed)
        if (r.index != -1) ResetRequest(r, 0.0f);

    float now = Now();
    for (int i = 0; i < m_regionCount; ++i) m_regions[i]->ComputeDeadlines(*this, &MinDeadline, true);
    // Stored key times are absolute and request deadlines are relative. A key time of 13 gives 3
    // at second 10 and, clamped, 0 at second 14, which means needed now.
    for (int n = 0; n < kKeys; ++n)
        if (m_keyed[n].index != -1) MinDeadline(m_keyed[n], std::max(0.0f, m_keyDeadline[n] - now));

    RebuildQueue();

    m_interiorActive = m_companionLoaded = false;
    m_activeInterior = -1;
    m_activeType = 0;
    for (int k = 0; k < InteriorCount(); ++k) {
        // An interior counts as active only when it is needed now and already loaded. If several
        // qualify, the highest index is reported, while the companion flag is set if any of them
        // has its companion ready.
        if (m_interiors[k].deadline != 0.0f || m_interiors[k].state != StreamRequest::kLoaded) continue;
        m_interiorActive = true;
        m_activeInterior = k;
        m_activeType = m_interiorType[k];
        if (m_companions[k].deadline < 0.01f && m_companions[k].state == StreamRequest::kLoaded)
            m_companionLoaded = true;
    }

    ForEachSlot([](StreamSlot& s) { s.UpdateActivation(); });

    if (StreamRequest* head = m_sentinel.next; head != &m_sentinel) {
        // A head needed now starts at once and answers 0 even though its load may just have begun.
        if (head->deadline == 0.0f) {
            if (!m_busy) StartNext(*head);
            return 0;
        }
        if (!m_busy) {
            // Starts the head only when waiting would make some request late. With estimates of 1
            // second each and deadlines 1.5, 2.5 and 2.8, the running sums are 1, 2 and 3; the
            // third exceeds 2.8, so loading begins. Until then the slots keep what they hold.
            float sum = 0.0f;
            for (StreamRequest* r = head; r != &m_sentinel; r = r->next) {
                sum += r->Estimate();
                if (sum > r->deadline) {
                    StartNext(*head);
                    break;
                }
            }
        }
    }
    return m_busy ? 1 : 2;
}

void StreamScheduler::RebuildQueue() {
    EmptyQueue();
    // The whole city is needed now in every rebuild, so it heads the queue until it is loaded.
    m_wholeCity.deadline = 0.0f;
    InsertByDeadline(m_wholeCity);
    if (!g_scheduler) g_scheduler = this;
    StreamRequest* visits[StreamRegion::kMaxVisits];
    for (int i = 0; i < m_regionCount; ++i) {
        const int count = m_regions[i]->CollectRequests(*this, visits);
        for (int v = 0; v < count; ++v) InsertByDeadline(*visits[v]);
    }
    for (StreamRequest& r : m_keyed)
        if (r.index != -1) InsertByDeadline(r);

    // The order of inserting each into a sorted list: the whole city first, then by deadline and
    // estimate, an equal one before those inserted earlier. Each request sorts by one key:
    // deadline bits, then the rank of its estimate among the gathered ones, then its gathering
    // order reversed. The whole city, when gathered, was gathered first.
    const int first = m_gatheredCount > 0 && m_gathered[0].request == &m_wholeCity ? 1 : 0;
    static_assert(kQueueCapacity <= 512, "ranks and orders take 9 bits each");
    uint32_t estimates[kQueueCapacity];
    int distinct = 0;
    // Builds a sorted list of the distinct estimates, so each can be replaced by a 9-bit rank that
    // keeps the order and fits the packed key.
    for (int i = first; i < m_gatheredCount; ++i) {
        const uint32_t e = m_gathered[i].estimate;
        uint32_t* at = std::lower_bound(estimates, estimates + distinct, e);
        if (at != estimates + distinct && *at == e) continue;
        std::copy_backward(at, estimates + distinct, estimates + distinct + 1);
        *at = e;
        ++distinct;
    }
    for (int i = first; i < m_gatheredCount; ++i) {
        const uint64_t rank = uint64_t(std::lower_bound(estimates, estimates + distinct, m_gathered[i].estimate) - estimates);
        // Packs 32 bits of deadline, 9 of rank and 9 of reversed gathering order. Two requests
        // equal in deadline and estimate, gathered as 1 and 2, end in 510 and 509, so the later
        // one sorts first.
        m_sortKeys[i] = uint64_t(m_gathered[i].deadline) << 18 | rank << 9 | uint64_t(511 - i);
    }
    std::sort(m_sortKeys + first, m_sortKeys + m_gatheredCount);
    StreamRequest* prev = &m_sentinel;
    if (first) {
        prev->next = &m_wholeCity;
        prev = &m_wholeCity;
    }
    for (int i = first; i < m_gatheredCount; ++i) {
        // The low 9 bits lead back to the gathered entry: 508 stands for entry 3.
        prev->next = m_gathered[511 - (m_sortKeys[i] & 511)].request;
        prev = prev->next;
    }
    // Closes the ring; queue walks stop when they meet the sentinel.
    prev->next = &m_sentinel;
}

// Expects no load in progress, since it overwrites the pending slot and request. Without a slot
// the request stays queued and is tried again on a later tick.
void StreamScheduler::StartNext(StreamRequest& request) {
    if (!m_source) return;  // no container: nothing can load
    StreamSlot* slot = SelectSlot(request.group, request.deadline, request.kind == StreamRequest::kCompanion);
    if (!slot) {
        if (request.deadline == 0.0f) StreamUrgentLoadFailed = true;
        return;
    }
    m_pendingSlot = slot;
    m_busy = m_starting = true;
    m_pendingRequest = &request;
    request.state = StreamRequest::kWaiting;
    // An idle slot starts reading right away; one just released may still be emptying, and then
    // later ticks retry while m_starting stays set.
    StepLoad();
}

// Prefers an idle slot, otherwise evicts the occupant needed latest, provided it is not needed
// sooner than the request. With occupants at 2, 9 and 5, a request at 4 takes the slot at 9, while
// one at 12 gets none.
StreamSlot* StreamScheduler::SelectSlot(StreamGroup group, float deadline, bool companion) {
    int gi = static_cast<int>(group);
    int count = group == StreamGroup::E ? m_classTwoSlots : kGroupPlace[gi].count;
    StreamSlot* slots = &m_slots[kGroupPlace[gi].first];
    if (count == 0 || m_groupSize[gi] <= 0) return nullptr;

    // The slot to take, or the occupant needed latest; null = keep looking.
    auto pick = [&](bool companionsOnly, bool* sawAny) -> StreamSlot* {
        StreamSlot* candidate = nullptr;
        // Starting at 0 with a strict comparison means an occupant needed now is never a candidate
        // for eviction.
        float latest = 0.0f;
        for (int n = 0; n < count; ++n) {
            StreamSlot& s = slots[n];
            if (companionsOnly && !s.HoldsCompanionRequest()) continue;
            if (sawAny) *sawAny = true;
            if (s.IsIdle()) return &s;
            if (s.Request() && s.Deadline() > latest) {
                latest = s.Deadline();
                candidate = &s;
            }
        }
        return candidate;
    };
    StreamSlot* chosen = nullptr;
    if (companion) {
        bool sawCompanion = false;
        chosen = pick(true, &sawCompanion);
        // Companions first compete among themselves. If slots holding companions exist but all are
        // needed now, the request gives up rather than push out a super-region; only when there is
        // no such slot does it try the whole group.
        if (!chosen && sawCompanion) return nullptr;
    }
    if (!chosen) chosen = pick(false, nullptr);
    if (!chosen) return nullptr;
    if (chosen->IsIdle()) return chosen;
    if (chosen->Deadline() >= deadline) {
        chosen->Release();
        return chosen;
    }
    return nullptr;
}

// Two phases: wait for the chosen slot to become idle, then poll the read. One call handles only
// one of them, so a read is first polled on the call after it started.
void StreamScheduler::StepLoad() {
    if (m_starting) {
        if (m_pendingSlot->IsIdle()) {
            m_pendingSlot->StartLoad(*m_pendingRequest);
            m_starting = false;
        }
    } else if (m_busy && m_source && m_source->PollReads()) {
        m_busy = false;
        m_pendingRequest->state = StreamRequest::kLoaded;
    }
}

// m_flushing stays set until the next ConfigureWith, so Update loads nothing more after this.
void StreamScheduler::Flush() {
    m_flushing = true;
    ForEachSlot([](StreamSlot& s) { s.ReleaseIfBusy(); });
}

int StreamScheduler::PollUnloaded() {
    bool allIdle = true;
    // IsIdle stands first so that it is called on every slot, even after one was found not idle.
    ForEachSlot([&](StreamSlot& s) { allIdle = s.IsIdle() && allIdle; });
    return allIdle ? 4 : 3;
}

// The slots need the source for their own destruction. Regions stay registered, and a second call
// finds no source and does nothing to it.
void StreamScheduler::Shutdown() {
    if (m_source) ForEachSlot([&](StreamSlot& s) { s.Destroy(*m_source); });
    if (m_source) m_source->Close(&m_header);
    if (m_ownsSource) {
        // A source made by Configure normally sits in the service table and must be destroyed
        // through it; only when the table holds something else is it deleted directly.
        if (ServiceTable::Get(ServiceId::StreamingRegionsService) == m_source)
            ServiceTable::Destroy(ServiceId::StreamingRegionsService);
        else
            delete m_source;
    }
    m_source = nullptr;
    m_ownsSource = false;
    m_configured = false;
    m_busy = m_starting = false;
    if (g_scheduler == this) g_scheduler = nullptr;
}

void StreamScheduler::RefreshProximity() {
    if (m_proximity) m_proximity->Refresh(false);
}

void StreamScheduler::ReleaseProximity() {
    // Same ownership rule as for the source in Shutdown; deleting a null registry does nothing.
    if (m_proximity != nullptr && ServiceTable::Get(ServiceId::ProximityRegistry) == m_proximity)
        ProximityRegistry::Destroy();
    else
        delete m_proximity;
    m_proximity = nullptr;
}

namespace {
// Overlay layout in fractions of the render target: cells of kMapCell across (4:3 target).
constexpr float kMapLeft = 0.02f, kMapTop = 0.04f, kMapCell = 0.03f, kMapAspect = 4.0f / 3.0f;

// Grey when not requested; brighter by state; green when needed now.
void Shade(Sprite& s, const StreamRequest* r, float alpha) {
    float level = 0.15f;
    bool now = false;
    if (r) {
        // A requested chunk runs through 0.3, 0.5, 0.7 and 0.9 from not loaded to loaded. When
        // needed now, red and blue drop to a fifth, leaving green.
        level = r->deadline >= StreamRequest::kNotRequested ? 0.15f : 0.3f + 0.2f * float(r->state);
        now = r->deadline == 0.0f;
    }
    s.red = now ? 0.2f * level : level;
    s.green = level;
    s.blue = now ? 0.2f * level : level;
    s.alpha = alpha;
}

// A quad of the given size (cell units) centred at (u, v) (cell units from the map's corner).
Sprite Quad(float u, float v, float size) {
    Sprite s{};
    s.width = size * kMapCell;
    // The aspect factor makes the quad look square on a 4:3 target: size 1 is 0.03 wide and 0.04
    // high.
    s.height = size * kMapCell * kMapAspect;
    s.x = kMapLeft + u * kMapCell - 0.5f * s.width;
    s.y = kMapTop + v * kMapCell * kMapAspect - 0.5f * s.height;
    s.u1 = s.v1 = 1.0f;
    return s;
}
}  // namespace

// The caller's array needs room for kDebugMapSprites quads, which is 225 cells, 16 interiors and
// 20 regions. Cells are written first, interiors and regions after them.
int StreamScheduler::BuildDebugMap(Sprite* out, char* caption, int captionCapacity) {
    int n = 0;
    for (int j = 0; j < kGridSide; ++j)
        for (int i = 0; i < kGridSide; ++i) {
            Sprite s = Quad(float(i) + 0.5f, float(j) + 0.5f, 0.9f);
            const StreamRequest& r = m_cells[i + j * kGridSide];
            Shade(s, r.index < 0 ? nullptr : &r, 0.6f);
            out[n++] = s;
        }
    // World position to cell units from the map corner; z is flipped to match the rows. With a
    // side of 15 the world origin lands at (7.5, 7.5).
    auto toCells = [&](float x, float z, float* u, float* v) {
        *u = (x - m_x0) / 480.0f;
        *v = (m_z0 - z) / 480.0f;
    };
    for (int k = 0; k < InteriorCount(); ++k) {
        const InteriorRecord& rec = m_header.interiors[k];
        float u, v;
        toCells(rec.centreX, rec.centreZ, &u, &v);
        // The diameter in cells, at least 0.1 so that a small interior stays visible.
        Sprite s = Quad(u, v, std::max(2.0f * rec.radius / 480.0f, 0.1f));
        Shade(s, &m_interiors[k], 0.8f);
        s.blue = std::min(1.0f, s.blue + 0.4f);
        out[n++] = s;
    }
    for (int i = 0; i < m_regionCount; ++i) {
        float x, z, u, v;
        m_regions[i]->Position(&x, &z);
        toCells(x, z, &u, &v);
        Sprite s = Quad(u, v, std::max(2.0f * m_regions[i]->EffectiveRadius() / 480.0f, 0.1f));
        s.red = 1.0f;
        s.green = s.blue = i == 0 ? 0.2f : 0.5f;
        s.alpha = 0.5f;
        out[n++] = s;
    }
    if (caption && captionCapacity > 0) {
        caption[0] = '\0';
        if (m_regionCount > 0)
            std::snprintf(caption, static_cast<size_t>(captionCapacity), "sc adjustment =%7.4f, radius = %7.4f",
                          static_cast<double>(m_regions[0]->Margin()),
                          static_cast<double>(m_regions[0]->EffectiveRadius()));
    }
    return n;
}

// The caption is kept for the text layer (DebugMapCaption): the overlay has no font of its own.
void StreamScheduler::DrawDebugMap(RenderView* view) {
    if (!view) return;
    // Static because of its size, so all calls share one buffer and must not overlap.
    static Sprite sprites[kDebugMapSprites];
    int count = BuildDebugMap(sprites, m_debugCaption, sizeof m_debugCaption);
    static SpriteBatch batch;
    batch.texture = 0;
    // One batch holds at most kCapacity sprites, so a longer list is drawn in several, the last
    // one partly filled.
    for (int first = 0; first < count; first += int(SpriteBatch::kCapacity)) {
        batch.count = static_cast<uint32_t>(std::min<int>(count - first, int(SpriteBatch::kCapacity)));
        std::copy(sprites + first, sprites + first + batch.count, batch.sprites);
        view->DrawSpriteBatch(batch);
    }
}
