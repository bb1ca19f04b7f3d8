/*
 * Opens a city's chunk container, turns region numbers into chunks and reads those chunks into
 * loader buffers. OpenCity gathers the package records, reads the lookup tables and starts the
 * first record; PollReads then finishes the records one by one before it polls the region loads.
 * Loaders come from a fixed pool through RequestLoad, and their Load and Unload calls put them on
 * the active list that PollReads works off. Package records and model loads share one file, so
 * each side checks the other before it reads. Close takes everything down in a fixed order and
 * must run before another city is opened.
 */
#include "world/StreamingRegionsService.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/ChunkHandler.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "render/DisplayDevice.h"
#include "world/LevelSetupQueries.h"
#include "world/ModelBank.h"
#include "world/ProviderFaces.h"
#include "world/WorldDataContainer.h"

VELKOR_REGISTER_SERVICE(StreamingRegionsService, CreateOnHeap<StreamingRegionsService>);

namespace {

// "GEGL" is a container inside the city container, and ReadLookups takes "GSIL", "GRIL", "IRLU",
// "GILH" and "GESI" from it. "GESR", "GEIR", "IRCT" and "PCSL" are looked for among the city
// container's own chunks, "MDPC" in the package files.
constexpr uint32_t kGegl = MakeTag("GEGL");
constexpr uint32_t kGsil = MakeTag("GSIL");
constexpr uint32_t kGril = MakeTag("GRIL");
constexpr uint32_t kIrlu = MakeTag("IRLU");
constexpr uint32_t kGilh = MakeTag("GILH");
constexpr uint32_t kGesi = MakeTag("GESI");
constexpr uint32_t kGesr = MakeTag("GESR");
constexpr uint32_t kGeir = MakeTag("GEIR");
constexpr uint32_t kIrct = MakeTag("IRCT");
constexpr uint32_t kPcsl = MakeTag("PCSL");
constexpr uint32_t kMdpc = MakeTag("MDPC");
constexpr int kPathCapacity = 64;
constexpr size_t kRecordAlignment = 4096;
constexpr size_t kBufferAlignment = 64;
// "GESI": cell map offset, interior list kind, interior count, interior list offset.
constexpr uint32_t kGesiCellMap = 12, kGesiKind = 16, kGesiCount = 20, kGesiInteriors = 24;
// The last header word starts at byte 24 and takes 4 bytes, so a shorter section cannot be read in
// full.
constexpr uint32_t kGesiSize = 28;

// The index counts 32-bit words, not bytes: i = 3 reads bytes 12 to 15. Copying with memcpy keeps
// the read valid when p is not aligned for an int32_t.
int32_t Word(const uint8_t* p, int32_t i) {
    int32_t v;
    std::memcpy(&v, p + 4 * static_cast<size_t>(i), 4);
    return v;
}

void DisplayPackageMode(int32_t mode) {
    if (auto* display = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) display->SetLoadMode(mode);
}
StreamingRegionsService::PackageModeSink g_modeSink = &DisplayPackageMode;

ChunkHandlerProvider* RenderProvider() { return ProviderFaces::Of(ServiceId::DisplayDevice); }

}  // namespace

void StreamingRegionsService::SetPackageModeSink(PackageModeSink sink) {
    // Null restores the default, so g_modeSink can be called without a check.
    g_modeSink = sink ? sink : &DisplayPackageMode;
}

// ---- ChunkRegionLoader ----

ChunkRegionLoader::ChunkRegionLoader(StreamingRegionsService& service, uint8_t* buffer, ChunkLoadJob* job,
                                     int loadClass, int32_t size, uint32_t key)
    : m_service(service), m_buffer(buffer), m_job(job), m_class(loadClass), m_size(size), m_key(key) {}

// True means only that the read was started; the end shows up later through PollLoad. On false the
// loader is idle again and off the active list, and the slot records a failed load.
bool ChunkRegionLoader::Load(int number) {
    m_service.AddActive(this);
    m_state = kLoading;
    m_handler = nullptr;
    // Class 0 loaders serve two kinds of number: above kLastSuperRegion the number is looked up as
    // an interior, while the loader keeps its own class, job and buffer.
    int path = (m_class == 0 && number > StreamingRegionsService::kLastSuperRegion) ? 3 : m_class;
    ChunkFile* file = &m_service.m_container;
    int32_t chunk = -1;
    switch (path) {
        case 0:
            chunk = m_service.SuperRegionChunk(number);
            // Super-region n belongs to record n + 1, so number 1 takes record 2, and number 0
            // gets no handler. The end bound keeps a large number from reaching an interior's
            // record.
            if (chunk >= 0 && number > 0) m_handler = m_service.RecordHandler(number + 1, 0, m_service.m_firstInterior);
            break;
        case 1:
            chunk = m_service.CellChunk(number);
            break;
        case 3:
            chunk = m_service.InteriorChunk(number);
            // The handler is found by distance from the first "IRCT" chunk: with m_firstIrct 40
            // and m_firstInterior 6, chunk 43 gives record 9. This holds only while the interior
            // chunks and the chunks of Interiors.pcs follow the same order.
            if (chunk >= 0 && m_service.m_firstIrct >= 0)
                m_handler = m_service.RecordHandler(m_service.m_firstInterior + (chunk - m_service.m_firstIrct),
                                                    m_service.m_firstInterior, m_service.m_firstModel);
            break;
        case 2: {
            file = &m_service.m_modelPackage;
            ModelBank* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
            int models = bank ? bank->ModelCount() : 0;
            // A model number is itself the chunk index in the model package, so both the bank's
            // count and the file's count have to cover it.
            if (number >= 0 && number < models && number < file->GetChunkCount()) chunk = number;
            if (chunk >= 0)
                m_handler = m_service.RecordHandler(m_service.m_firstModel + number, m_service.m_firstModel,
                                                    m_service.m_recordCount);
            break;
        }
        default:
            break;
    }
    // The size is raised to at least 0 before the comparison, because a negative one cast to
    // unsigned would let almost any chunk pass. A missing job or buffer counts as not fitting too.
    bool fits = chunk >= 0 && chunk < file->GetChunkCount() && m_job != nullptr && m_buffer != nullptr &&
                file->ChunkSize(chunk) <= static_cast<uint32_t>(std::max(m_size, 0));
    if (chunk >= 0 && !fits)
        platform::DebugPrintf("RegionLoader: %s: chunk %d does not fit its slot, not loaded\n", file->Name(), chunk);
    if (!fits) {
        m_handler = nullptr;
        m_state = kIdle;
        m_service.RemoveActive(this);
        return false;
    }
    // A package read of the same file must land before the file takes another read.
    m_service.WaitRecordRead(file);
    // The job is handed the buffer without a length, so the capacity is placed in its first bytes
    // before the start.
    if (m_size > 0) std::memcpy(m_buffer, &m_size, sizeof(m_size));
    if (m_key == kUnkeyed) {
        m_job->Start(file, chunk, m_buffer);
    } else {
        m_job->StartKeyed(m_key, file, chunk, m_buffer);
    }
    // A job still idle after its start has taken no read. Without this exit PollLoad could take
    // the load for finished and switch the handler on.
    if (m_job->GetState() == ChunkLoadJob::kIdle) {
        m_handler = nullptr;
        m_state = kIdle;
        m_service.RemoveActive(this);
        return false;
    }
    return true;
}

void ChunkRegionLoader::Activate() {
    if (m_job) m_job->NotifyAttach();
}

void ChunkRegionLoader::Deactivate() {
    if (m_job) m_job->NotifyDetach();
}

// Puts the loader back on the active list, where PollLoad waits for the end. Called while a load
// is still running, it replaces kLoading, so that load no longer switches its handler on.
void ChunkRegionLoader::Unload() {
    m_service.AddActive(this);
    m_state = kUnloading;
    if (m_handler) {
        if (ChunkHandlerProvider* render = RenderProvider()) render->Deactivate(m_handler);
    }
    if (m_job) m_job->Unload();
}

// True means the loader has nothing left to wait for, also after a failed read. PollActiveLoads
// passes remove as false because it compacts the active list itself, and a removal from inside its
// loop would shift entries it has not visited yet.
bool ChunkRegionLoader::PollLoad(bool remove) {
    if (m_state == kIdle) return true;
    bool failed = false;
    if (m_job && !m_job->Poll()) {
        if (!m_job->HasFailed()) return false;
        // A failed read hands nothing over: the load ends with nothing to switch on.
        platform::DebugPrintf("RegionLoader: class %d read failed\n", m_class);
        failed = true;
    }
    // An unload ends only when the handler reports ready as well as the job; a load does not wait
    // for the handler.
    if (m_state == kUnloading && m_handler && !m_handler->IsReady()) return false;
    if (m_state == kLoading && m_handler && !failed) {
        if (ChunkHandlerProvider* render = RenderProvider()) render->Activate(m_handler, static_cast<int>(m_key));
    }
    m_state = kIdle;
    if (remove) m_service.RemoveActive(this);
    return true;
}

// ---- StreamingRegionsService ----

StreamingRegionsService::StreamingRegionsService() = default;

StreamingRegionsService::~StreamingRegionsService() {
    CityHeader header;
    // Any trace of an opened city calls for the full Close, including one left by an OpenCity that
    // returned 0. The header is a throwaway, needed only as an argument.
    if (m_worldData || m_gegl || m_recordCount > 0) Close(&header);
    while (m_loaders) DestroyLoader(m_loaders);
    m_container.Close();
}

// Returns 1 when the lookups are usable, otherwise 0. A 0 can come after the world data, records
// or buffers were already created; they stay until Close, and m_worldData blocks another open
// until then.
int StreamingRegionsService::OpenCity(const char*, CityHeader* header) {
    *header = CityHeader{};
    m_cachedCell = m_cachedSuper = m_cachedInterior = m_cachedFirst = m_cachedModel = 0;
    m_firstKnown = false;
    if (m_worldData) {
        platform::DebugOutput("StreamingRegionsService: a city is open already\n");
        return 0;
    }
    m_worldData = CreateService<WorldDataContainer>(ServiceId::WorldDataContainer);
    if (m_worldData) {
        ThreeMethodInterface* face = nullptr;
        m_worldData->CreateServices(&face);
    }

    char path[kPathCapacity] = {};
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    if (setup) setup->CityContainerPath(path);
    if (path[0] == '\0' || !m_container.Open(path)) {
        platform::DebugPrintf("StreamingRegionsService: city container \"%s\" not opened\n", path);
        return 0;
    }

    int gegl = -1;
    bool packages = false;
    m_firstIrct = -1;
    for (int i = 0; i < m_container.GetChunkCount(); ++i) {
        uint32_t tag = m_container.GetChunkId(i);
        if (tag == kGegl) gegl = i;
        // Chunk 0 is never taken as the first interior, in step with LargestTagged, which also
        // starts at chunk 1.
        if (tag == kIrct && i > 0 && m_firstIrct < 0) m_firstIrct = i;
        if (tag == kPcsl) packages = true;
    }
    m_recordCount = 0;
    if (packages) {
        char base[kPathCapacity];
        std::snprintf(base, sizeof base, "%s", path);
        // Cuts at the first dot, so "CITY.DAT" leads to "CITY\SuperRegions.pcs".
        if (char* dot = std::strchr(base, '.')) *dot = '\0';
        // The longer suffix has 17 characters; with at most 63 from base and the terminator that
        // makes 81, within the 84 bytes here.
        char file[kPathCapacity + 20];
        std::snprintf(file, sizeof file, "%s\\SuperRegions.pcs", base);
        CollectRecords(m_superFile, file);
        std::snprintf(file, sizeof file, "%s\\Interiors.pcs", base);
        CollectRecords(m_interiorFile, file);
    }
    // Models come last: the records lie as super-regions, interiors, models, and the start indexes
    // set further down depend on that order.
    AttachModelPackage(packages);

    if (gegl < 0 || !ReadLookups(gegl, header)) {
        platform::DebugPrintf("StreamingRegionsService: %s: no usable \"GEGL\" lookups%s, nothing streamed\n", path,
                              gegl < 0 ? " (no such chunk)" : "");
        // With m_current at the end, PollReads skips the records and goes straight to the active
        // loads.
        m_current = m_recordCount;  // nothing is read
        return 0;
    }
    m_current = 0;
    // Chunk counts can serve as record indexes because CollectRecords adds one record for each
    // chunk. With 6 and 10 chunks, interiors take records 6 to 15 and models start at 16.
    m_firstInterior = m_superFile.GetChunkCount();
    m_firstModel = m_firstInterior + m_interiorFile.GetChunkCount();
    if (m_recordCount > 0) StartRecord(m_records[0]);
    return 1;
}

void StreamingRegionsService::CollectRecords(ChunkFile& file, const char* path) {
    if (!file.Open(path)) {
        platform::DebugPrintf("StreamingRegionsService: no packages in \"%s\"\n", path);
        return;
    }
    for (int i = 0; i < file.GetChunkCount(); ++i) {
        // A chunk with another tag still adds this empty record, so that a record's place keeps
        // matching its chunk index. StartRecord and PollRecord pass over it as done.
        PackageRecord r;
        if (file.GetChunkId(i) == kMdpc) {
            r.file = &file;
            r.index = i;
            // Asks for at least one byte, since a null buffer would mark the record as having
            // nothing to read.
            r.buffer = static_cast<uint8_t*>(platform::AlignedAlloc(std::max<uint32_t>(file.ChunkSize(i), 1), kRecordAlignment));
            ChunkHandlerProvider* render = RenderProvider();
            r.handler = render ? render->CreateHandler() : nullptr;
        }
        if (!AddRecord(r)) return;
    }
}

void StreamingRegionsService::AttachModelPackage(bool collect) {
    // Refills the key pool, even when no model package opens afterwards. Entries from m_keysOut
    // upward are free, the ones below are handed out.
    for (int k = 0; k < kModelKeys; ++k) m_keys[k] = kFirstModelKey + static_cast<uint32_t>(k);
    m_keysOut = 0;
    ModelBank* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    char path[kPathCapacity] = {};
    if (LevelSetupQueries* setup = LevelSetupQueries::Live()) setup->ModelPackagePath(path);
    if (path[0] == '\0' || !m_modelPackage.Open(path)) {
        platform::DebugPrintf("StreamingRegionsService: no model package \"%s\"\n", path);
        return;
    }
    if (collect) {
        for (int i = 0; i < m_modelPackage.GetChunkCount(); ++i) {
            // Unlike in CollectRecords, other chunks leave no empty record here: model n goes with
            // the n-th "MDPC" chunk, counted from 0, which is how Load finds its handler.
            if (m_modelPackage.GetChunkId(i) != kMdpc) continue;
            PackageRecord r;
            r.file = &m_modelPackage;
            r.index = i;
            r.keyed = 1;
            r.buffer = static_cast<uint8_t*>(
                platform::AlignedAlloc(std::max<uint32_t>(m_modelPackage.ChunkSize(i), 1), kRecordAlignment));
            ChunkHandlerProvider* render = RenderProvider();
            r.handler = render ? render->CreateHandler() : nullptr;
            if (!AddRecord(r)) break;
        }
    }
    // The bank gets the package even when no records were collected, as model loads read from the
    // same file.
    if (bank) bank->AttachPackage(&m_modelPackage);
}

// Takes over the record's buffer and handler. When the table is full it frees both, so a caller
// that gets false only has to stop adding.
bool StreamingRegionsService::AddRecord(const PackageRecord& record) {
    if (m_recordCount >= kMaxRecords) {
        platform::DebugPrintf("StreamingRegionsService: more than %d packages, the rest skipped\n", kMaxRecords);
        if (record.buffer) platform::AlignedFree(record.buffer);
        if (record.handler) {
            if (ChunkHandlerProvider* render = RenderProvider()) render->DestroyHandler(record.handler);
        }
        return false;
    }
    m_records[m_recordCount++] = record;
    return true;
}

// Loads "GEGL" into m_gegl, waits for it and opens it as a container in memory. False means no
// lookups can be used; a faulty section inside costs only the data that depends on it. The header
// receives pointers into the "GESI" section, not copies, so they must not be used after Close.
bool StreamingRegionsService::ReadLookups(int geglChunk, CityHeader* header) {
    uint32_t size = m_container.ChunkSize(geglChunk);
    m_gegl = static_cast<uint8_t*>(platform::AlignedAlloc(std::max<uint32_t>(size, 1), kBufferAlignment));
    if (!m_gegl || m_container.LoadChunk(geglChunk, m_gegl, false) == nullptr) return false;
    m_container.WaitLoad();
    if (m_container.LoadFailed()) return false;
    // The smaller of the two sizes keeps the inner container within the allocated buffer.
    uint32_t stored = std::min(m_container.GetChunkSize(geglChunk), size);
    m_lookups.SetChunkName(m_container.Name(), geglChunk);
    if (!m_lookups.OpenFromMemory(m_gegl, stored, true)) return false;

    int gesi = -1;
    for (int i = 0; i < m_lookups.GetChunkCount(); ++i) {
        uint32_t tag = m_lookups.GetChunkId(i);
        const uint8_t* data = m_lookups.GetChunkData(i);
        // Rounds down, so a section of 10 bytes counts as 2 words and its last 2 bytes are
        // ignored.
        int32_t words = static_cast<int32_t>(m_lookups.GetChunkSize(i) / 4);
        if (tag == kGsil) {
            m_gsil = data;
            m_gsilCount = words;
        } else if (tag == kGril) {
            m_gril = data;
            m_grilPairs = words / 2;
        } else if (tag == kIrlu) {
            m_irlu = data;
            m_irluHalf = words / 2;  // pairs; checked against "GILH" below
        } else if (tag == kGilh) {
            m_gilh = data;
            m_gilhWords = words;
        } else if (tag == kGesi) {
            gesi = i;
        }
    }
    // Counts the lookups trust only as far as their sections reach.
    if (!m_gilh) {
        // Both tables take their entry counts from "GILH" and are dropped without it. "GSIL" goes
        // by its own length and stays.
        m_gril = nullptr;
        m_grilPairs = 0;
        m_irlu = nullptr;
        m_irluHalf = 0;
    } else {
        // Word 0 is the number of "GRIL" pairs in use. A count of 120 over 100 stored pairs is cut
        // to 100, and a negative one becomes 0.
        int32_t cells = GilhWord(0);
        if (cells < 0 || cells > m_grilPairs) {
            if (m_gril)
                platform::DebugPrintf("StreamingRegionsService: %s: \"GRIL\" shorter than the \"GILH\" count, the rest unused\n",
                                      m_lookups.Name());
            cells = std::clamp(cells, 0, m_grilPairs);
        }
        m_grilPairs = cells;
        // Word 2 is the number of pairs in each half of "IRLU". A half of 50 needs 100 pairs, and
        // with only 90 the whole table is dropped, as the second half would run past its end. The
        // 64-bit product keeps a huge count from overflowing.
        int32_t half = GilhWord(2);
        if (half < 0 || 2 * static_cast<int64_t>(half) > m_irluHalf) {
            if (m_irlu)
                platform::DebugPrintf("StreamingRegionsService: %s: \"IRLU\" shorter than its halves, left out\n",
                                      m_lookups.Name());
            m_irlu = nullptr;
            half = 0;
        }
        // From here m_irluHalf holds the pairs of one half, no longer those of the whole section.
        m_irluHalf = half;
    }
    if (gesi >= 0) {
        uint8_t* base = const_cast<uint8_t*>(m_lookups.GetChunkData(gesi));
        uint32_t length = m_lookups.GetChunkSize(gesi);
        if (length < kGesiSize || base == nullptr) {
            platform::DebugPrintf("StreamingRegionsService: %s: \"GESI\" too short, left out\n", m_lookups.Name());
        } else {
            int32_t kind = Word(base, kGesiKind / 4), count = Word(base, kGesiCount / 4);
            // As an unsigned value a negative offset becomes very large and fails the length check
            // below.
            uint32_t mapAt = static_cast<uint32_t>(Word(base, kGesiCellMap / 4));
            if (mapAt <= length) {
                header->cellMap = base + mapAt;
                int32_t cells = std::max(CellCount(), 0);
                // The map ends at the section's end or at the cell count, whichever comes first: a
                // length of 128 with the map at 28 and 140 cells gives 100.
                header->cellMapSize = static_cast<int32_t>(std::min<uint32_t>(length - mapAt, static_cast<uint32_t>(cells)));
            } else {
                platform::DebugPrintf("StreamingRegionsService: %s: \"GESI\" cell map outside the section, left out\n",
                                      m_lookups.Name());
            }
            header->interiorListKind = kind;
            if (kind == 2) {
                uint32_t listAt = static_cast<uint32_t>(Word(base, kGesiInteriors / 4));
                // Computed in 64 bits, because offset plus count times record size could wrap in
                // 32 bits and seem to fit.
                uint64_t end = static_cast<uint64_t>(listAt) + static_cast<uint64_t>(std::max(count, 0)) * sizeof(InteriorRecord);
                // The list is used in place as InteriorRecord objects, so its address must suit
                // their alignment. An offset outside the section is replaced by 0 here so that no
                // pointer beyond it is formed.
                bool aligned = (reinterpret_cast<uintptr_t>(base + (listAt <= length ? listAt : 0)) % alignof(InteriorRecord)) == 0;
                if (count > 0 && listAt <= length && end <= length && aligned) {
                    header->interiorCount = count;
                    header->interiors = reinterpret_cast<InteriorRecord*>(base + listAt);
                } else if (count != 0) {
                    platform::DebugPrintf("StreamingRegionsService: %s: \"GESI\" interior list outside the section, left out\n",
                                          m_lookups.Name());
                }
            }
        }
    }
    return true;
}

// Gives 0 for a missing or short section, which callers read as an empty table. The word index
// must not be negative.
int32_t StreamingRegionsService::GilhWord(int word) const {
    return (m_gilh && word < m_gilhWords) ? Word(m_gilh, word) : 0;
}

// The number is the index into "GSIL" itself, so no search is needed. Like the other two lookups
// it returns -1 for an unknown number and for a chunk the container does not have.
int32_t StreamingRegionsService::SuperRegionChunk(int number) const {
    if (!m_gsil || number < 0 || number >= m_gsilCount) return -1;
    int32_t chunk = Word(m_gsil, number);
    return chunk >= 0 && chunk < m_container.GetChunkCount() ? chunk : -1;
}

// Searches the pairs of number and chunk from the front. The first match decides, even when its
// chunk is out of range, so a later duplicate is never used.
int32_t StreamingRegionsService::CellChunk(int number) const {
    if (!m_gril) return -1;
    for (int32_t p = 0; p < m_grilPairs; ++p) {
        if (Word(m_gril, 2 * p) != number) continue;
        int32_t chunk = Word(m_gril, 2 * p + 1);
        return chunk >= 0 && chunk < m_container.GetChunkCount() ? chunk : -1;
    }
    return -1;
}

int32_t StreamingRegionsService::InteriorChunk(int number) const {
    if (!m_irlu) return -1;
    // Numbers from kSecondHalf upward are searched only in the second half: with 50 pairs in each,
    // those are pairs 50 to 99.
    int32_t first = number < kSecondHalf ? 0 : m_irluHalf;
    for (int32_t p = first; p < first + m_irluHalf; ++p) {
        if (Word(m_irlu, 2 * p) != number) continue;
        int32_t chunk = Word(m_irlu, 2 * p + 1);
        return chunk >= 0 && chunk < m_container.GetChunkCount() ? chunk : -1;
    }
    return -1;
}

// Limits the record to its own group and to the records that were really added, as the table may
// have filled up early. Null lets the load go on without a handler.
ChunkHandler* StreamingRegionsService::RecordHandler(int record, int first, int end) const {
    end = std::min(end, m_recordCount);
    return record >= first && record < end ? m_records[record].handler : nullptr;
}

// A cached 0 stands for not yet known, so a container without such a chunk is scanned again on
// each call. Chunk 0 is left out; FirstSuperRegionSize reports it separately.
int32_t StreamingRegionsService::LargestTagged(uint32_t tag, int32_t* cache) {
    if (*cache != 0) return *cache;
    int32_t largest = 0;
    for (int i = 1; i < m_container.GetChunkCount(); ++i)
        if (m_container.GetChunkId(i) == tag)
            largest = std::max<int32_t>(largest, static_cast<int32_t>(m_container.ChunkSize(i)));
    *cache = largest;
    return largest;
}

int32_t StreamingRegionsService::LargestCellChunk() { return LargestTagged(kGeir, &m_cachedCell); }
int32_t StreamingRegionsService::LargestSuperRegionChunk() { return LargestTagged(kGesr, &m_cachedSuper); }
int32_t StreamingRegionsService::LargestInteriorChunk() { return LargestTagged(kIrct, &m_cachedInterior); }

int32_t StreamingRegionsService::FirstSuperRegionSize() {
    if (m_cachedFirst == 0)
        m_cachedFirst = m_container.GetChunkCount() > 0 && m_container.GetChunkId(0) == kGesr
                            ? static_cast<int32_t>(m_container.ChunkSize(0))
                            : 0;
    return m_cachedFirst;
}

int32_t StreamingRegionsService::LargestModelChunk() {
    if (m_cachedModel != 0) return m_cachedModel;
    int32_t largest = 0;
    // "MDPC" chunks are skipped because they are read into record buffers, not into a loader's
    // buffer.
    for (int i = 0; i < m_modelPackage.GetChunkCount(); ++i)
        if (m_modelPackage.GetChunkId(i) != kMdpc)
            largest = std::max<int32_t>(largest, static_cast<int32_t>(m_modelPackage.ChunkSize(i)));
    m_cachedModel = largest;
    return largest;
}

// ---- Package reads ----

bool StreamingRegionsService::StartRecord(PackageRecord& record) {
    // True means there is nothing to wait for before polling, which includes an empty record. Only
    // a busy model package gives false.
    if (!record.file || !record.buffer) return true;
    // The model package may be busy with a model load: the record waits its turn.
    if (record.file == &m_modelPackage) {
        for (int i = 0; i < m_activeCount; ++i)
            if (m_active[i]->m_class == 2 && m_active[i]->m_state == ChunkRegionLoader::kLoading) return false;
    }
    // Set before the read is asked for, so a refused read is not asked for again; PollRecord goes
    // on to check the file's state.
    record.started = true;
    if (record.file->LoadChunk(record.index, record.buffer, true) == nullptr)
        platform::DebugPrintf("StreamingRegionsService: %s: package chunk %d not read\n", record.file->Name(), record.index);
    return true;
}

void StreamingRegionsService::WaitRecordRead(ChunkFile* file) {
    if (m_current >= m_recordCount) return;
    PackageRecord& r = m_records[m_current];
    // Only the current record can have a read under way. A buffer still present shows that its
    // data has not been handed over yet.
    if (r.started && r.file == file && r.buffer) file->WaitLoad();
}

// True means the record is finished, whether its package was handed over, its read failed or it
// was empty. False asks for another call.
bool StreamingRegionsService::PollRecord(PackageRecord& record) {
    if (!record.file || !record.buffer) return true;
    if (!record.started && !StartRecord(record)) return false;
    if (record.file->PollLoad() != 0) return false;
    if (record.file->LoadFailed()) {
        platform::DebugPrintf("StreamingRegionsService: %s: package chunk %d read failed, skipped\n", record.file->Name(),
                              record.index);
    } else if (record.handler) {
        // The handler goes through load and unload in one go here, while the record's buffer still
        // exists. ChunkDataResident is 0 only for the load itself and has to be back at 1 before
        // the unload.
        ChunkDataResident = 0;
        if (record.keyed)
            record.handler->LoadKeyed(kFirstModelKey, *record.file, record.index);
        else
            record.handler->Load(*record.file, record.index);
        ChunkDataResident = 1;
        record.handler->IsReady();
        record.handler->Unload();
        record.handler->IsReady();
    }
    platform::AlignedFree(record.buffer);
    // A null buffer marks the record as done, so a further poll returns at once and FreeRecords
    // does not free it twice.
    record.buffer = nullptr;
    return true;
}

// Finishes at most one record per call and returns false even after the last, so true takes a
// further call that finds no active load left. Region loads are not polled while records remain,
// except when a record waits for the model package.
bool StreamingRegionsService::PollReads() {
    if (m_current < m_recordCount) {
        PackageRecord& r = m_records[m_current];
        if (!PollRecord(r)) {
            // A record waiting for the model package lets the model load finish first.
            if (!r.started && r.file && r.buffer) PollActiveLoads();
            return false;
        }
        // Records 0 and 1 are left as they are; the super-region path in Load starts at record 2,
        // and a load switches its own handler on again.
        if (m_current >= 2 && r.handler) {
            if (ChunkHandlerProvider* render = RenderProvider()) render->Deactivate(r.handler);
        }
        ++m_current;
        // The result can be ignored: a record that has to wait is started by a later PollRecord.
        if (m_current < m_recordCount) StartRecord(m_records[m_current]);
        return false;
    }
    return PollActiveLoads();
}

// Compacts the list in place. kept never passes i, so no unvisited entry is overwritten: with A, B
// and C active and B finished, A and C remain in that order.
bool StreamingRegionsService::PollActiveLoads() {
    int kept = 0;
    for (int i = 0; i < m_activeCount; ++i) {
        ChunkRegionLoader* loader = m_active[i];
        if (!loader->PollLoad(false)) m_active[kept++] = loader;
    }
    m_activeCount = kept;
    return m_activeCount == 0;
}

// ---- Loaders ----

RegionLoader* StreamingRegionsService::RequestLoad(int loadClass, int32_t bufferSize) {
    // Only class 2 loaders draw a key from the pool; it limits them to kModelKeys at a time.
    uint32_t key = ChunkRegionLoader::kUnkeyed;
    if (loadClass == 2) {
        if (m_keysOut >= kModelKeys) {
            platform::DebugPrintf("StreamingRegionsService: more than %d model loaders\n", kModelKeys);
            return nullptr;
        }
        key = m_keys[m_keysOut++];
    }
    int node = 0;
    while (node < kMaxLoaders && m_loaderUsed[node]) ++node;
    if (node == kMaxLoaders || !m_worldData) {
        platform::DebugOutput(m_worldData ? "StreamingRegionsService: loader pool full\n"
                                          : "StreamingRegionsService: no city open for a loader\n");
        // Puts the key back, or each failed request would shrink the pool.
        if (loadClass == 2) m_keys[--m_keysOut] = key;
        return nullptr;
    }
    // Without a positive size there is no buffer, and such a loader refuses every chunk in Load.
    uint8_t* buffer =
        bufferSize > 0 ? static_cast<uint8_t*>(platform::AlignedAlloc(static_cast<size_t>(bufferSize), kBufferAlignment))
                       : nullptr;
    ChunkLoadJob* job = nullptr;
    m_worldData->CreateLoader(&job, loadClass);
    auto* loader = new (m_loaderStore[node]) ChunkRegionLoader(*this, buffer, job, loadClass, bufferSize, key);
    m_loaderUsed[node] = true;
    // Appending at the tail keeps the list in order of creation, so Close destroys the oldest
    // loader first.
    ChunkRegionLoader** tail = &m_loaders;
    while (*tail) tail = &(*tail)->m_next;
    *tail = loader;
    return loader;
}

// Searches the list first, so a pointer that is not in it, null included, is ignored.
void StreamingRegionsService::ReleaseLoad(RegionLoader* loader) {
    for (ChunkRegionLoader* l = m_loaders; l; l = l->m_next) {
        if (l != loader) continue;
        // Loaders may be released in any order: the key goes into the last handed-out place. With
        // 3 keys out it lands in m_keys[2], and the next request takes it.
        if (l->m_class == 2 && l->m_key != ChunkRegionLoader::kUnkeyed && m_keysOut > 0) m_keys[--m_keysOut] = l->m_key;
        DestroyLoader(l);
        return;
    }
}

// The loader leaves both lists before anything is freed, so polling cannot reach it. The job goes
// before the buffer it reads into.
void StreamingRegionsService::DestroyLoader(ChunkRegionLoader* loader) {
    RemoveActive(loader);
    for (ChunkRegionLoader** p = &m_loaders; *p; p = &(*p)->m_next) {
        if (*p == loader) {
            *p = loader->m_next;
            break;
        }
    }
    if (loader->m_job) {
        if (m_worldData)
            m_worldData->DestroyLoader(&loader->m_job);
        else
            DestroyPooled(static_cast<RootObject*>(loader->m_job));
    }
    if (loader->m_buffer) platform::AlignedFree(loader->m_buffer);
    // The pool place follows from the distance to the start of the store, and is worked out before
    // the destructor ends the object.
    int node = static_cast<int>((reinterpret_cast<unsigned char*>(loader) - m_loaderStore[0]) / sizeof(m_loaderStore[0]));
    loader->~ChunkRegionLoader();
    m_loaderUsed[node] = false;
}

int StreamingRegionsService::LoaderCount() const {
    int n = 0;
    for (ChunkRegionLoader* l = m_loaders; l; l = l->m_next) ++n;
    return n;
}

// Adding twice has no effect, so an Unload during a running load does not make PollActiveLoads
// visit the loader twice.
void StreamingRegionsService::AddActive(ChunkRegionLoader* loader) {
    for (int i = 0; i < m_activeCount; ++i)
        if (m_active[i] == loader) return;
    if (m_activeCount < kMaxActive) m_active[m_activeCount++] = loader;
}

void StreamingRegionsService::RemoveActive(ChunkRegionLoader* loader) {
    // Keeps the order of the others and changes nothing when the loader is not listed.
    ChunkRegionLoader** end = std::remove(m_active, m_active + m_activeCount, loader);
    m_activeCount = static_cast<int>(end - m_active);
}

// ---- Closing ----

void StreamingRegionsService::FreeRecords() {
    // The files are closed before the buffers are freed, as a started record's read has one of
    // them as its target.
    m_superFile.Close();
    m_interiorFile.Close();
    m_modelPackage.Close();
    for (int i = 0; i < m_recordCount; ++i) {
        if (m_records[i].buffer) platform::AlignedFree(m_records[i].buffer);
        m_records[i] = PackageRecord{};
    }
    m_recordCount = m_current = m_firstInterior = m_firstModel = 0;
}

void StreamingRegionsService::ForgetLookups() {
    m_lookups.Close();
    if (m_gegl) platform::AlignedFree(m_gegl);
    m_gegl = nullptr;
    // These point into the lookup data and must not outlive it.
    m_gsil = m_gril = m_irlu = m_gilh = nullptr;
    m_gsilCount = m_grilPairs = m_irluHalf = m_gilhWords = 0;
}

// Takes the city down from its users to its owners: handlers, loaders, lookups, packages and last
// the world data. Also works on a city that was opened only in part.
void StreamingRegionsService::Close(CityHeader* header) {
    g_modeSink(3);
    ChunkHandlerProvider* render = RenderProvider();
    // Destroys handlers in reverse order of creation, between the two mode changes. Loaders may
    // still hold pointers to them, but DestroyLoader does not touch those.
    for (int i = m_recordCount - 1; i >= 0; --i) {
        PackageRecord& r = m_records[i];
        if (r.file && r.handler && render) render->DestroyHandler(r.handler);
        r.handler = nullptr;
    }
    g_modeSink(0);
    // Jobs give their handlers back to the container's services: they go before it.
    while (m_loaders) DestroyLoader(m_loaders);
    // DestroyLoader does not return model keys, only ReleaseLoad does, so the count is reset here.
    m_keysOut = 0;
    m_container.Close();
    *header = CityHeader{};
    ForgetLookups();
    // The bank has to let go of the model package before FreeRecords closes it.
    if (ModelBank* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank)) bank->AttachPackage(nullptr);
    FreeRecords();
    if (m_worldData) {
        // When the table still lists this object it is destroyed through the table, so that no
        // stale entry remains; otherwise it is destroyed directly.
        if (ServiceTable::Get(ServiceId::WorldDataContainer) == m_worldData)
            ServiceTable::Destroy(ServiceId::WorldDataContainer);
        else
            DestroyPooled(static_cast<RootObject*>(m_worldData));
    }
    m_worldData = nullptr;
    m_firstIrct = -1;
    m_cachedCell = m_cachedSuper = m_cachedInterior = m_cachedFirst = m_cachedModel = 0;
}
