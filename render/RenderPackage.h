#pragma once
// A render package owns one block of model and texture data and makes it drawable. The display
// device creates packages into its table of 1000 slots and calls OnFrame for each every frame.
//
// Type 0 packages take an "MDPC" chunk from a level container through the chunk-handler
// interface (or a byte block through HandleBlock), upload its textures, vertex and index
// buffers and register its models under a container number 0-63, so every model is reachable
// by the handle container << 10 | model number. Unloading and moving to another container wait
// 10 rendered frames, so no frame in flight draws from freed data. Types 1 and 2 are dynamic
// packages whose vertices game code writes every frame (PackageStream, DynamicModelTable).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "render/PackageStream.h"
#include "render/RenderPackageData.h"
#include "render/TextureRecord.h"

class ChunkFile;
class RenderPackage;

// Told once per drawn frame, with the package.
class RenderPackageListener {
public:
    virtual ~RenderPackageListener() = default;
    virtual void OnPackageFrame(RenderPackage* package) = 0;
};

// What packages 52 and 6 ask of the level; the application installs the level set-up's
// answers. Without one, time of day 0, city 0 and day-night index 1 are assumed.
class PackageLevelInfo {
public:
    virtual ~PackageLevelInfo() = default;
    virtual std::int32_t TimeOfDay() = 0;  // 3 is night
    virtual std::int32_t CityId() = 0;
    virtual std::int32_t DayNightIndex() = 0;  // 2 is night

    static void Install(PackageLevelInfo* info);
    static PackageLevelInfo* Installed();
};

// Descriptor words of a dynamic package (CreatePackage types 1 and 2).
struct DynamicPackageDescriptor {
    static constexpr int kWords = 5;
    std::uint32_t format;         // passed to the stream record as its stride
    std::uint32_t modelCount;     // models (items) addressed by handle
    std::uint32_t elementsPerModel;  // type 1: elements reserved per model (x 3/2 for layout 4)
    std::int32_t container;       // type 1: container number 0-63 (-1 none)
    std::uint32_t layout;         // type 1: the stream's kind (PackageStream::kLayout...)
};
static_assert(sizeof(DynamicPackageDescriptor) == DynamicPackageDescriptor::kWords * 4);

class RenderPackage : public RootObject, public ChunkHandler {
public:
    static constexpr std::int32_t kTypeChunk = 0;
    static constexpr std::int32_t kTypeDynamicStream = 1;
    static constexpr std::int32_t kTypeDynamicModel = 2;
    static constexpr std::int32_t kTypeNone = 4;  // before Init and after Teardown
    // AssignContainer's stand-in for the current container id.
    static constexpr std::int32_t kCurrentContainer = 0x0ABCDEF0;
    static constexpr std::uint32_t kFrameDelay = 10;
    static constexpr std::uint32_t kScratchBytes = 4096;
    static constexpr std::int32_t kNightTimeOfDay = 3;
    static constexpr std::int32_t kSkyContainer = 52;
    static constexpr std::int32_t kNightCityContainer = 6;

    enum class State : std::int32_t { Load = 0, Unload = 1, FinishContainerChange = 2, Idle = 3 };

    ~RenderPackage() override;

    // ---- Chunk-handler slots ----
    // A container change to the id, then HandleChunk.
    void LoadInto(std::int32_t containerId, ChunkFile& file, int index);
    // When idle with loading enabled and the entry is "MDPC" version 6 of non-zero size: takes
    // the chunk for the next Update (the streaming switch says whether it stays resident).
    void HandleChunk(ChunkFile& file, int index);
    // When idle and resident: the unload starts (the data leaves the drawing table at once).
    void Unload() override;
    // The state machine; true once the package has settled.
    bool Update();
    std::uint32_t GetTag() const;

    void LoadKeyed(std::uint32_t key, ChunkFile& file, int index) override {
        LoadInto(static_cast<std::int32_t>(key), file, index);
    }
    void Load(ChunkFile& file, int index) override { HandleChunk(file, index); }
    bool IsReady() override { return Update(); }
    std::uint32_t Tag() const override { return GetTag(); }

    // Takes an "MDPC" block held elsewhere (a font's glyph page): the block is checked whole
    // and must stay valid and writable while the package holds it when resident; when not
    // resident only its resident part is kept (copied at the next Update). False (nothing
    // taken, logged) when the package is busy or the block is bad. Update then loads it.
    bool HandleBlock(std::uint8_t* data, std::uint32_t size, bool resident);

    // type 0 chunk package, 1 dynamic stream, 2 dynamic model; the descriptor (null for chunk
    // packages and for type-2 dynamic-model tables) describes a dynamic buffer.
    void Init(std::int32_t type, const DynamicPackageDescriptor* descriptor);
    // Undoes Init by type (a loaded chunk package unregisters its data first).
    void Teardown();

    void SetFrameListener(RenderPackageListener* listener) { m_frameListener = listener; }
    void OnFrame();

    // A container change to (id, raw value), then HandleChunk.
    void ChangeContainer(std::int32_t containerId, ChunkFile& file, int index, std::int32_t rawValue);
    // Type 1: the model's elements into the stream.
    void WriteStream(std::uint32_t count, const StreamElement* elements, std::uint16_t modelHandle);
    // Type 2: registers the item under the next item number; false (handle 0xFFFF) when the
    // package has no table, all 1024 numbers are used or the table ignored the item.
    bool AddDynamicModel(std::uint16_t* handle, const DynamicModelItem& item);
    // Makes the dynamic buffer afresh for the stored descriptor (type 1) or the registered
    // vertex total (type 2); false when no slot can be had.
    bool RebuildStream();
    void RemoveDynamicModel(std::uint16_t item);
    // Moves a package that does not keep its chunk resident to another container (-1 detaches).
    void AssignContainer(std::int32_t containerId);
    std::int32_t GetContainerId() const { return m_containerId; }

    std::int32_t Type() const { return m_type; }
    State GetState() const { return m_state; }
    bool LoadingEnabled() const { return m_loadingEnabled != 0; }
    bool IsRegistered() const { return m_registered != 0; }
    bool DataResident() const { return m_dataResident != 0; }
    std::uint32_t RequestFrame() const { return m_requestFrame; }
    const RenderPackageData& Data() const { return m_data; }
    RenderPackageData& Data() { return m_data; }
    PackageStream* Stream() const { return m_stream.get(); }
    DynamicModelTable* Models() const { return m_models.get(); }

private:
    bool TakeChunk(std::uint8_t* data, std::uint32_t size, const char* source);
    bool IsIdle() const { return m_state == State::Idle; }
    bool FramesPassed() const;
    // Package 52's sky textures and package 6's night-city switch, after a load.
    void AfterLoad();
    void AddSkyTextures();
    void RemoveSkyTextures();
    // Makes textures of one of the pack's texture records (up to six of its parts).
    std::vector<TextureRecord*> MakeRecordTextures(std::uint32_t record, std::uint32_t count);
    bool MakeDynamicBuffer(std::uint32_t elementBytes, std::uint64_t elements);
    void ReleaseDynamicBuffer();
    void RegisterDynamic(std::int32_t kind, std::int32_t container);
    void UnregisterDynamic();

    std::int32_t m_type = kTypeNone;
    RenderPackageData m_data;
    std::uint8_t* m_pendingChunk = nullptr;
    std::uint32_t m_pendingSize = 0;
    std::uint32_t m_requestFrame = 0;
    std::int32_t m_containerId = -1;
    std::int32_t m_loadingEnabled = 0;
    State m_state = State::Idle;
    std::uint8_t m_registered = 0;
    RenderPackageListener* m_frameListener = nullptr;
    std::uint8_t m_dataResident = 1;

    // Dynamic packages.
    DynamicPackageDescriptor m_descriptor{};
    bool m_hasDescriptor = false;
    std::vector<std::uint8_t> m_scratch;
    std::unique_ptr<PackageStream> m_stream;
    std::unique_ptr<DynamicModelTable> m_models;
    BufferSlot* m_slot = nullptr;
    StreamEntry m_dynamicStream{};
    ContainerStreams m_dynamicStreams{};
    ModelTable m_dynamicModels{};
    std::int32_t m_dynamicKind = -1;
    std::int32_t m_dynamicContainer = -1;
    std::uint32_t m_nextItem = 0;
    bool m_holdsModelNumber = false;

    // Package 52's textures and the ids they went in under.
    std::vector<std::unique_ptr<TextureRecord>> m_skyRecords;
    std::vector<std::uint32_t> m_skyIds;
};
