#pragma once
// The one object that owns the renderer's per-frame machinery and the device objects the
// effects and views share:
// - the registered view renderers (16), flushed once per presented frame from slot 15 down;
// - the frame allocator, rewound at every end of frame; the event query; the capture countdown;
// - the render variables and the per-container table through which model handles
//   (container << 10 | model) reach model records and stream records;
// - texture lookup by texture id, the special-texture map and the cube textures;
// - the vertex declarations, vertex and pixel programs and constant records by index;
// - 64 dynamic buffer slots whose written byte ranges are uploaded once per frame.
// The display device drives its frame: clear, begin the scene, render the views, end the
// scene, present on the next frame, end the frame; and its release and restore around a reset.
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/Display.h"
#include "render/RenderSettings.h"
#include "render/ResourceObjects.h"

class ViewRenderer;
struct TextureRecord;

struct ModelDrawLists;

// The models a container's drawing entry offers: consecutive model records and, for a chunk
// package, their drawable form (one per record, in the same order).
struct ModelTable {
    const std::uint8_t* models;
    std::uint32_t modelCount;
    const ModelDrawLists* lists = nullptr;
};

// A render package's two texture sets by texture index: set 0 by its texture records (what the
// low half of a texture id and of a sub-record's texture handle counts), set 1 by the textures
// of its texture block in the order they were made.
struct PackageTextures {
    TextureRecord* const* sets[2];
    std::uint32_t counts[2];
};

// A container's vertex streams: per vertex buffer number its buffer handle, length and format
// words; one index buffer for all; a chunk package's textures.
struct StreamEntry {
    ResourceHandle vertexBuffer;
    std::uint32_t length;
    std::uint32_t format[2];  // stride in bytes, and the second 16-bit count in the low half
};
struct ContainerStreams {
    const StreamEntry* streams;
    std::uint32_t count;
    ResourceHandle indexBuffer;
    const PackageTextures* textures = nullptr;
};
// What FindStream answers: the device objects looked up afresh.
struct StreamRecord {
    platform::GpuVertexBuffer* vertexBuffer;
    std::uint32_t length;
    std::uint32_t format[2];
    platform::GpuIndexBuffer* indexBuffer;
};

// Dynamic buffer slot types.
inline constexpr std::uint32_t kBufferSlotDevice = 1;  // a device vertex buffer fed from memory
inline constexpr std::uint32_t kBufferSlotMemory = 2;  // memory only
struct ByteRange {
    std::uint32_t start;
    std::uint32_t length;
};
// The index of the first range that overlaps or touches [start, end], count when none (the
// dirty-range merge's search).
std::uint32_t FirstTouchingRange(const ByteRange* ranges, std::uint32_t count, std::uint32_t start, std::uint32_t end);

struct BufferSlot {
    static constexpr std::uint32_t kMaxRanges = 256;
    std::uint32_t type;  // 0 free
    std::uint32_t size;
    platform::GpuVertexBuffer* buffer;
    ResourceHandle handle;  // 0xFFFFFFFF for memory-only slots
    std::uint8_t* memory;
    ByteRange ranges[kMaxRanges];
    std::uint32_t rangeCount;
    bool dirty;
};

// A constant record: start register, vector count and the data (null binds nothing).
struct ConstantRecord {
    std::uint32_t startRegister;
    std::uint32_t vectorCount;
    const float* data;
};

// What the renderer last set on the device: the ids of the bound textures (stages 0-3), vertex
// buffer and index buffer, -1 for none, and the cube texture slots.
struct CurrentStateRecord {
    static constexpr int kResourceIds = 6;
    static constexpr int kCubeSlots = 2;
    std::int32_t resourceIds[kResourceIds];
    platform::GpuTexture* textures[kCubeSlots];
};

class WorldRenderer {
public:
    static constexpr int kMaxViews = 16;
    static constexpr int kContainerKinds = 4;
    static constexpr int kContainers = 64;
    static constexpr std::uint32_t kModelRecordSize = 392;
    static constexpr std::uint32_t kModelBoundsOffset = 0x28;
    static constexpr std::uint32_t kFrameAllocatorBytes = 5000000;
    static constexpr std::uint32_t kFrameAlignment = 16;
    static constexpr int kBufferSlots = 64;
    static constexpr int kPackageTextureSlots = 0x41;
    static constexpr int kSpecialTextureNodes = 64;
    static constexpr int kCubeSlots = CurrentStateRecord::kCubeSlots;
    static constexpr int kChannels = 6;
    static constexpr int kDeclarations = 8;
    static constexpr int kVertexPrograms = 13;
    static constexpr int kPixelPrograms = 1;
    static constexpr int kConstantRecords = 16;
    static constexpr std::uint32_t kGenericTextureId = 0xFFFF0000u;
    static constexpr std::uint32_t kNoTextureHalf = 0xCCCCu;
    static constexpr std::uint32_t kQuadVertexBytes = 20;
    static constexpr std::uint32_t kScratchBytes = 4096;
    // Declarations by index. The coloured model shares the lit model's 48 bytes, but its float4 at
    // 32 is the vertex colour (r, g, b, a, 0-1) where a lit model keeps its tangent: the vertices
    // game code writes into dynamic streams (render-buffer items, rings, water, marks) carry it.
    enum Declaration {
        kDeclSprite,
        kDeclLitModel,
        kDeclLitModel2,
        kDeclLine,
        kDeclMorph,
        kDeclSkinned,
        kDeclBillboard,
        kDeclColouredModel
    };

    // Inline: the queueing of every draw asks for it.
    [[gnu::always_inline]] static WorldRenderer& Instance() {
        static WorldRenderer renderer;
        return renderer;
    }

    // Needs the device and the frame's back-buffer and depth surfaces; false without them.
    // Clears the tables, opens its resource blocks, creates the frame allocator, the generic
    // texture record, the declarations and programs, the event query, the full-screen quad,
    // the noise and 16 x 16 textures; resets the render variables and the debug variables.
    bool Init(platform::GpuDevice* device, platform::GpuSurface* backBuffer, platform::GpuSurface* depthSurface);
    // Releases what Init created; true once everything is released.
    bool Shutdown();

    void ClearTargets();
    void BeginScene();
    // Capture countdown, dirty buffer ranges uploaded, cull mode, the registered views flushed
    // from slot 15 down to 0, texture stages 0-3 unbound, the event query issued, frame + 1.
    // Each flushed view draws inside its own viewport; the full viewport comes back after it.
    void RenderViews();
    // The device's whole viewport (pixels), set by the display device's frame before it clears.
    void SetFullViewport(const platform::Viewport& viewport) { m_fullViewport = viewport; }
    const platform::Viewport& FullViewport() const { return m_fullViewport; }
    void EndScene();
    platform::DisplayResult Present(platform::WindowId window);
    // Rewinds the frame allocator and resets every registered view for the next frame.
    void EndFrame();

    // Gives the view the first free slot as its id and its three draw lists; false (view stays
    // unregistered) when all 16 are taken or the lists cannot be made.
    bool RegisterView(ViewRenderer* view);
    void UnregisterView(ViewRenderer* view);
    ViewRenderer* GetViewRenderer(std::int32_t viewId) const;

    // Around a device reset: drop and recreate the default-pool objects the renderer owns
    // (programs, declarations, the query, the slots' buffers, render targets).
    void ReleaseForReset();
    void RestoreAfterReset();

    std::uint32_t FrameNumber() const { return m_frameNumber; }

    // A zeroed block of the frame allocator, valid until EndFrame; null (logged) when the
    // frame has used it up.
    void* FrameAlloc(std::uint32_t size);
    // The same for a size known when compiling. The block is cleared by copying zeros: a few
    // vector stores, where a memset becomes a string store, slow to start.
    template <std::uint32_t kSize>
    void* FrameAllocFixed() {
        struct alignas(16) Zeros {
            std::uint8_t bytes[kSize];
        };
        static constexpr Zeros kZeros{};
        const std::uint64_t start = (std::uint64_t{m_frameUsed} + kFrameAlignment - 1) & ~std::uint64_t{kFrameAlignment - 1};
        if (!m_frameMemory || start + kSize > kFrameAllocatorBytes) return FrameAlloc(kSize);
        void* block = m_frameMemory + start;
        std::memcpy(block, &kZeros, kSize);
        m_frameUsed = static_cast<std::uint32_t>(start + kSize);
        return block;
    }
    std::uint32_t FrameBytesUsed() const { return m_frameUsed; }

    // Capture list 0 or 1: answers its current entry and starts a two-frame countdown.
    std::uint32_t RequestCapture(int list);
    std::int32_t CaptureCountdown() const { return m_captureCountdown; }

    void SetRenderTime(float seconds) { m_renderTime = seconds; }
    float RenderTime() const { return m_renderTime; }

    // Container table, by kind 0-3 and container 0-63; null clears.
    void SetDrawingEntry(int kind, int container, const ModelTable* table);
    void SetResourceEntry(int kind, int container, const ContainerStreams* streams);
    void SetDynamicEntry(int kind, int container, void* descriptor);
    // What the table holds at (kind, container); null when empty or out of range.
    const ModelTable* DrawingEntry(int kind, int container) const {
        return kind >= 0 && kind < kContainerKinds && container >= 0 && container < kContainers
                   ? m_drawing[kind * kContainers + container]
                   : nullptr;
    }
    const ContainerStreams* ResourceEntry(int kind, int container) const {
        return kind >= 0 && kind < kContainerKinds && container >= 0 && container < kContainers
                   ? m_resources[kind * kContainers + container]
                   : nullptr;
    }
    // The model record of a handle, or null when its container has no such model.
    const std::uint8_t* FindModel(std::uint16_t handle) const;
    // The part lists, bounds and effect of the model FindModel answers; null when none.
    const ModelDrawLists* FindModelLists(std::uint16_t handle) const;
    // The dynamic descriptor of (kind, container of the handle) when its drawing entry is set.
    void* FindDynamic(int kind, std::uint16_t handle) const {
        const int at = kind * kContainers + (handle >> 10 & 63);
        if (kind < 0 || kind >= kContainerKinds || !m_drawing[at]) return nullptr;
        return m_dynamic[at];
    }
    // Kind 0: the stream of vertex buffer number (handle & 0x3FF) with the index buffer;
    // kinds 1 and 2: the dynamic package's stream. False when the container or the number
    // has no stream.
    bool FindStream(std::uint16_t handle, int kind, StreamRecord* record) const;

    // Texture ids: 0x0000-0x0040 a render package slot, the chunk package registered under that
    // container number (the low half indexes one of its two texture sets, set 0 or 1 by the
    // selector; slot 0x40 holds no package), 0xFFFC / 0xFFFE / 0xF00D the special-texture map,
    // 0xFFFF the generic entry (the low half becomes its material word), 0xCCCC or a low half
    // 0xCCCC none. A render package's textures are looked up inline (every queued part asks);
    // the rest out of line.
    TextureRecord* LookupTexture(std::uint32_t id, int set) {
        const std::uint32_t high = id >> 16;
        const std::uint32_t low = id & 0xFFFFu;
        if (high >= static_cast<std::uint32_t>(kPackageTextureSlots) || low == kNoTextureHalf)
            return LookupOtherTexture(id);
        const ContainerStreams* package = high < static_cast<std::uint32_t>(kContainers) ? m_resources[high] : nullptr;
        const PackageTextures* textures = package ? package->textures : nullptr;
        const int which = set ? 1 : 0;
        if (!textures || !textures->sets[which] || low >= textures->counts[which]) return nullptr;
        return textures->sets[which][low];
    }
    // LookupTexture (set 0) for a draw about to be queued: an id that names a texture no loaded
    // package or map holds is logged, once per id while the renderer lives (the first
    // kMissingTexturesLogged such ids), so that a gap in the data shows in the log.
    static constexpr int kMissingTexturesLogged = 64;
    TextureRecord* LookupDrawnTexture(std::uint32_t id);
    // Insert-if-absent; false when the id is present or the map is full.
    bool AddSpecialTexture(std::uint32_t id, TextureRecord* record);
    void RemoveSpecialTexture(std::uint32_t id);
    // The record entered under exactly this id, whatever its high half; null when none.
    TextureRecord* FindSpecialTexture(std::uint32_t id);
    TextureRecord* GenericTexture() { return m_genericTexture; }

    // A one-level cube from six textures of a set (edge and format of the first); null when the
    // cube cannot be made (the slot cleared) or a face cannot be filled (the slot kept).
    platform::GpuTexture* CreateCubeTexture(TextureRecord* const* textures, std::uint32_t count, int slot);
    void ReleaseCubeTexture(int slot);
    platform::GpuTexture* CubeTexture(int slot) const;
    const CurrentStateRecord& CurrentState() const { return m_currentState; }
    // Channel order by index: 0, 1, 2, 3 after start-up.
    const std::uint8_t* ChannelTable() const { return m_channels; }

    // The declarations and programs; nothing when already created.
    void CreateShaders();
    void ReleaseShaders();
    bool ShadersCreated() const { return m_shadersCreated; }
    platform::DisplayResult BindVertexShader(int index);
    platform::DisplayResult BindPixelShader(int index);
    platform::DisplayResult BindDeclaration(int index);
    platform::DisplayResult BindVertexConstants(int index);
    platform::DisplayResult BindPixelConstants(int index);
    void SetVertexConstantRecord(int index, const ConstantRecord& record);
    void SetPixelConstantRecord(int index, const ConstantRecord& record);
    platform::GpuVertexDeclaration* DeclarationAt(int index) const;
    // Binds the model's index buffer and vertex stream; answers the stream's second 16-bit count.
    std::uint16_t BindGeometry(std::uint16_t modelHandle, int kind);

    // The first free of the 64 slots with memory of the size (and, for type 1, a device
    // buffer); null when all are in use or the memory cannot be had.
    BufferSlot* AcquireBufferSlot(std::uint32_t type, std::uint32_t size, std::uint8_t** memory);
    void ReleaseBufferSlot(BufferSlot* slot);
    // Adds the written bytes [start, start + length) to the slot's pending uploads.
    void AddDirtyRange(BufferSlot* slot, std::uint32_t start, std::uint32_t length);
    const BufferSlot& Slot(int index) const { return m_slots[index]; }
    // The device buffer of the slot a slot handle names; null for any other handle.
    platform::GpuVertexBuffer* FindSlotBuffer(ResourceHandle handle) const;

    RenderVariables& Variables() { return m_variables; }
    void ApplyRenderSetting(const char* text) { ApplyRenderSettings(m_variables, text); }
    const ResourceBlockIds& Blocks() const { return m_blocks; }
    platform::GpuTexture* NoiseTexture() const;
    platform::GpuTexture* SmallTexture() const;
    platform::GpuVertexBuffer* QuadBuffer() const;
    // The generator of the noise texture's bytes (0-254); replaceable for tests.
    void SetNoiseSource(std::function<std::uint32_t()> source) { m_noiseSource = std::move(source); }

private:
    struct SpecialNode {
        std::uint32_t id;
        TextureRecord* record;
        std::int32_t next;
    };

    bool InitCore();
    void ShutdownCore();
    void UploadDirtySlots();
    // LookupTexture past the render package slots.
    TextureRecord* LookupOtherTexture(std::uint32_t id);
    void CreateSharedGeometry();
    void ReleaseSharedGeometry();
    TextureRecord** FindSpecial(std::uint32_t id);
    TextureRecord** FindOrInsertSpecial(std::uint32_t id);
    bool SlotBuffer(BufferSlot& slot);
    void RecreateSlotBuffers();

    platform::GpuDevice* m_device = nullptr;  // the cache holds the reference
    platform::Viewport m_fullViewport{0, 0, 640, 480, 0.0f, 1.0f};
    ViewRenderer* m_views[kMaxViews] = {};
    const ModelTable* m_drawing[kContainerKinds * kContainers] = {};
    const ContainerStreams* m_resources[kContainerKinds * kContainers] = {};
    void* m_dynamic[kContainerKinds * kContainers] = {};
    SpecialNode m_specialNodes[kSpecialTextureNodes] = {};
    std::uint32_t m_missingTextures[kMissingTexturesLogged] = {};
    int m_missingTextureCount = 0;
    std::int32_t m_specialHead = -1;
    std::int32_t m_specialFree = -1;
    TextureRecord* m_genericTexture = nullptr;
    CurrentStateRecord m_currentState = {};
    std::uint8_t m_channels[kChannels] = {};
    bool m_shadersCreated = false;
    platform::GpuVertexDeclaration* m_declarations[kDeclarations] = {};
    platform::GpuVertexProgram* m_vertexPrograms[kVertexPrograms] = {};
    platform::GpuPixelProgram* m_pixelPrograms[kPixelPrograms] = {};
    ConstantRecord m_vertexConstants[kConstantRecords] = {};
    ConstantRecord m_pixelConstants[kConstantRecords] = {};
    BufferSlot m_slots[kBufferSlots] = {};
    ResourceBlockIds m_blocks;
    std::uint8_t* m_frameMemory = nullptr;
    std::uint32_t m_frameUsed = 0;
    std::uint32_t m_frameReserve = 0;
    platform::GpuQuery* m_query = nullptr;
    bool m_queryInFlight = false;
    ResourceHandle m_quadHandle = kNoResource;
    ResourceHandle m_noiseHandle = kNoResource;
    ResourceHandle m_smallHandle = kNoResource;
    std::uint8_t* m_scratch = nullptr;
    std::function<std::uint32_t()> m_noiseSource;
    RenderVariables m_variables{};
    std::int32_t m_captureCountdown = 0;
    std::uint32_t m_frameNumber = 0;
    float m_renderTime = 0.0f;
};
