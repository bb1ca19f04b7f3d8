#pragma once
// StreamingRegionsService (ServiceFactory 94): owns the open city container and what the
// stream scheduler needs to load pieces of it. Opening a city creates the world-data
// container, reads the "GEGL" lookups (super-region, cell and interior number -> container
// chunk), queues the render packages of the ".pcs" files and the model package, and hands the
// model package to the model bank. Each scheduler slot gets a ChunkRegionLoader that loads one
// container chunk at a time through a chunk load job of its load class.
#include <cstdint>

#include "core/ChunkFile.h"
#include "world/CityStreamSource.h"
#include "world/RegionLoader.h"

class ChunkHandler;
class ChunkHandlerProvider;
class ChunkLoadJob;
class StreamingRegionsService;
class WorldDataContainer;

class ChunkRegionLoader : public RegionLoader {
public:
    // Marks a load that gives its handlers no key.
    static constexpr uint32_t kUnkeyed = 0x0ABCDEF0;
    enum State : uint8_t { kIdle = 0, kLoading = 1, kUnloading = 2 };

    ChunkRegionLoader(StreamingRegionsService& service, uint8_t* buffer, ChunkLoadJob* job, int loadClass,
                      int32_t size, uint32_t key);
    // False when the number names no chunk (or one larger than the buffer).
    bool Load(int number) override;
    void Activate() override;
    void Deactivate() override;
    void Unload() override;
    bool IsUnloadDone() override { return PollLoad(true); }
    // True once the job is idle and the render package settled; activates the package of a
    // finished load. A failed read ends the load too (logged), with nothing to activate.
    bool PollLoad(bool remove);

    int LoadClass() const { return m_class; }
    uint32_t Key() const { return m_key; }
    State GetState() const { return m_state; }
    ChunkHandler* PackageHandler() const { return m_handler; }
    ChunkLoadJob* Job() const { return m_job; }
    uint8_t* Buffer() const { return m_buffer; }
    int32_t BufferSize() const { return m_size; }

private:
    friend class StreamingRegionsService;
    StreamingRegionsService& m_service;
    uint8_t* m_buffer;
    ChunkLoadJob* m_job;
    int m_class;
    int32_t m_size;
    uint32_t m_key;
    ChunkHandler* m_handler = nullptr;
    State m_state = kIdle;
    ChunkRegionLoader* m_next = nullptr;  // loader pool order
};

class StreamingRegionsService : public CityStreamSource {
public:
    static constexpr int kMaxRecords = 64;
    static constexpr int kMaxActive = 32;
    static constexpr int kMaxLoaders = 32;
    static constexpr int kModelKeys = 8;
    static constexpr uint32_t kFirstModelKey = 20;
    // Interior numbers from here are looked up in the second half of "IRLU"; a class-0 number
    // above kLastSuperRegion is an interior.
    static constexpr int kSecondHalf = 128;
    static constexpr int kLastSuperRegion = 120;

    // One render package of the ".pcs" files or the model package, read right after opening.
    struct PackageRecord {
        ChunkFile* file = nullptr;  // null: nothing to read
        int index = 0;
        uint8_t keyed = 0;
        uint8_t* buffer = nullptr;
        ChunkHandler* handler = nullptr;
        bool started = false;
    };

    // The display device's package mode (3 while packages are given back, then 0); tests and
    // builds without a display device install their own. Null restores the display device.
    using PackageModeSink = void (*)(int32_t mode);
    static void SetPackageModeSink(PackageModeSink sink);

    StreamingRegionsService();
    ~StreamingRegionsService() override;

    int OpenCity(const char* name, CityHeader* header) override;
    void Close(CityHeader* header) override;
    bool PollReads() override;
    RegionLoader* RequestLoad(int loadClass, int32_t bufferSize) override;
    void ReleaseLoad(RegionLoader* loader) override;
    int32_t CellCount() override { return GilhWord(0); }
    int32_t SecondListCount() { return GilhWord(1); }
    int32_t LargestCellChunk() override;
    int32_t LargestSuperRegionChunk() override;
    int32_t LargestInteriorChunk() override;
    int32_t FirstSuperRegionSize() override;
    int32_t LargestModelChunk() override;

    // Container chunk of a lookup, or -1 when it has none.
    int32_t SuperRegionChunk(int number) const;
    int32_t CellChunk(int number) const;
    int32_t InteriorChunk(int number) const;

    ChunkFile& Container() { return m_container; }
    ChunkFile& ModelPackage() { return m_modelPackage; }
    int RecordCount() const { return m_recordCount; }
    const PackageRecord& Record(int i) const { return m_records[i]; }
    int CurrentRecord() const { return m_current; }
    int FirstInteriorRecord() const { return m_firstInterior; }
    int FirstModelRecord() const { return m_firstModel; }
    int FirstInteriorChunk() const { return m_firstIrct; }
    int ActiveLoadCount() const { return m_activeCount; }
    int LoaderCount() const;
    WorldDataContainer* WorldData() const { return m_worldData; }

private:
    friend class ChunkRegionLoader;

    void CollectRecords(ChunkFile& file, const char* path);
    void AttachModelPackage(bool collect);
    bool AddRecord(const PackageRecord& record);
    bool ReadLookups(int geglChunk, CityHeader* header);
    void WaitRecordRead(ChunkFile* file);
    bool PollRecord(PackageRecord& record);
    bool StartRecord(PackageRecord& record);
    void FreeRecords();
    void ForgetLookups();
    int32_t GilhWord(int word) const;
    int32_t LargestTagged(uint32_t tag, int32_t* cache);
    // The handler of a record in [first, end), else null.
    ChunkHandler* RecordHandler(int record, int first, int end) const;
    // Polls the active loads, dropping the finished ones; true when none is left.
    bool PollActiveLoads();

    void AddActive(ChunkRegionLoader* loader);
    void RemoveActive(ChunkRegionLoader* loader);
    void DestroyLoader(ChunkRegionLoader* loader);

    ChunkFile m_container;
    ChunkFile m_superFile, m_interiorFile, m_modelPackage;

    uint8_t* m_gegl = nullptr;
    ChunkFile m_lookups;  // the "GEGL" copy opened as an image
    const uint8_t* m_gsil = nullptr;
    int32_t m_gsilCount = 0;
    const uint8_t* m_gril = nullptr;
    int32_t m_grilPairs = 0;
    const uint8_t* m_irlu = nullptr;
    int32_t m_irluHalf = 0;
    const uint8_t* m_gilh = nullptr;
    int32_t m_gilhWords = 0;

    int32_t m_cachedCell = 0, m_cachedSuper = 0, m_cachedInterior = 0, m_cachedFirst = 0, m_cachedModel = 0;
    bool m_firstKnown = false;

    WorldDataContainer* m_worldData = nullptr;

    PackageRecord m_records[kMaxRecords];
    int m_recordCount = 0;
    int m_current = 0;
    int m_firstInterior = 0;
    int m_firstModel = 0;
    int m_firstIrct = -1;

    alignas(ChunkRegionLoader) unsigned char m_loaderStore[kMaxLoaders][sizeof(ChunkRegionLoader)];
    bool m_loaderUsed[kMaxLoaders] = {};
    ChunkRegionLoader* m_loaders = nullptr;  // pool list, oldest first

    ChunkRegionLoader* m_active[kMaxActive] = {};
    int m_activeCount = 0;

    uint32_t m_keys[kModelKeys] = {};
    int m_keysOut = 0;
};
