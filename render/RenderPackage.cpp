/*
 * Drives a block of render data through a small state machine: a chunk is checked and remembered,
 * the next Update poll uploads it, and a later unload or container move is finished by a further
 * poll. The uploading and releasing are done by m_data; the code here decides when they happen and
 * adds the extra textures of container 52. The dynamic types bypass that machine: they acquire a
 * buffer slot and put pointers to members of this object into the renderer's tables. Teardown
 * therefore takes those entries out before it frees what they point to.
 */
#include "render/RenderPackage.h"

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "render/RendererGlobals.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

VELKOR_REGISTER_OBJECT(RenderPackage, CreateOnHeap<RenderPackage>);

namespace {
// Not owned here. It stays null until Install is called, so AfterLoad and AddSkyTextures test it
// and fall back to fixed answers.
PackageLevelInfo* g_levelInfo = nullptr;

// Dynamic-model tables take the lowest container number no live table holds.
std::uint64_t g_dynamicModelNumbers = 0;

// Scans from bit 0 for the first clear bit. With numbers 0, 1 and 3 taken the mask is 1011 in
// binary, so 2 is returned and the mask becomes 1111. Returns -1 when all are taken.
std::int32_t TakeModelNumber() {
    for (std::int32_t n = 0; n < WorldRenderer::kContainers; ++n) {
        if (!(g_dynamicModelNumbers >> n & 1u)) {
            g_dynamicModelNumbers |= std::uint64_t{1} << n;
            return n;
        }
    }
    return -1;
}

// The range test lets callers pass -1 and keeps the shift count within the 64-bit mask.
void GiveBackModelNumber(std::int32_t n) {
    if (n >= 0 && n < WorldRenderer::kContainers) g_dynamicModelNumbers &= ~(std::uint64_t{1} << n);
}

// The high half of a sky id tells its kind and the low half its number. RemoveSkyTextures relies
// on this to choose the matching release call.
constexpr std::uint32_t kCubeHigh = 0xC00B0000u;
constexpr std::uint32_t kSpecialHigh = 0xF00D0000u;
constexpr std::uint32_t kRenderPackageCubeFaces = 6;
}  // namespace

void PackageLevelInfo::Install(PackageLevelInfo* info) { g_levelInfo = info; }
PackageLevelInfo* PackageLevelInfo::Installed() { return g_levelInfo; }

RenderPackage::~RenderPackage() {
    if (m_type != kTypeNone) Teardown();
}

std::uint32_t RenderPackage::GetTag() const { return MakeTag("MDPC"); }

// The comparison is strict: a request made at frame 100 passes first at frame 111, when ten whole
// frames lie between.
bool RenderPackage::FramesPassed() const {
    return m_requestFrame + kFrameDelay < WorldRenderer::Instance().FrameNumber();
}

// ---- Init and teardown ---------------------------------------------------------------------------------

void RenderPackage::Init(std::int32_t type, const DynamicPackageDescriptor* descriptor) {
    // A second Init on a live package first gives back its entries, buffer and model number;
    // otherwise the renderer would keep pointers to the old stream or table.
    if (m_type != kTypeNone) Teardown();
    m_loadingEnabled = 0;
    m_hasDescriptor = descriptor != nullptr;
    if (descriptor) m_descriptor = *descriptor;
    switch (type) {
        case kTypeChunk:
            m_loadingEnabled = 1;
            break;
        case kTypeDynamicStream: {
            if (!descriptor) {
                platform::DebugOutput("RenderPackage: a dynamic stream needs a descriptor\n");
                // The type is still set below, but there is no stream, which is why WriteStream
                // and RebuildStream test m_stream as well as the type.
                break;
            }
            // Enlarges the stored copy, so 400 elements per model become 600. RebuildStream reads
            // the same field and must not apply the factor again.
            if (m_descriptor.layout == PackageStream::kLayoutQuads)
                m_descriptor.elementsPerModel = m_descriptor.elementsPerModel * 3 / 2;
            // The stream must exist before the next two calls: MakeDynamicBuffer configures it
            // with the slot, and RegisterDynamic hands its address to the renderer.
            m_stream = std::make_unique<PackageStream>();
            MakeDynamicBuffer(PackageStream::kElementBytes,
                              std::uint64_t{m_descriptor.modelCount} * m_descriptor.elementsPerModel);
            RegisterDynamic(kTypeDynamicStream, m_descriptor.container);
            m_scratch.assign(kScratchBytes, 0);
            break;
        }
        case kTypeDynamicModel:
            // With a descriptor, type 2 is just a vertex buffer: no table, no container number and
            // no renderer entry, so AddDynamicModel returns false for it.
            if (descriptor) {
                MakeDynamicBuffer(DynamicModelTable::kVertexBytes,
                                  std::uint64_t{m_descriptor.modelCount} * m_descriptor.elementsPerModel);
            } else {
                // No buffer is made yet, because its size depends on the models still to be
                // registered. RebuildStream makes it from the table's vertex total.
                m_models = std::make_unique<DynamicModelTable>();
                const std::int32_t number = TakeModelNumber();
                // Records that the number came from the shared mask, so Teardown gives back only a
                // number this package took.
                m_holdsModelNumber = number >= 0;
                if (number < 0) platform::DebugOutput("RenderPackage: all 64 dynamic-model numbers are in use\n");
                RegisterDynamic(kTypeDynamicModel, number);
                // RegisterDynamic sets the container id for streams only, and AddDynamicModel
                // builds its handles from it.
                m_containerId = number;
            }
            break;
        default:
            break;
    }
    m_data.CreateTexturePack();
    m_type = type;
}

void RenderPackage::Teardown() {
    if (m_type == kTypeChunk && m_data.HasHeader()) {
        // Released while loaded: nothing may keep pointing at the data.
        m_data.UnregisterDrawing();
        m_data.Unregister();
        if (m_registered) RemoveSkyTextures();
        m_registered = 0;
    }
    // Order matters from here: the renderer entries go first, then the slot, which is detached
    // from the stream and the table while both still exist, and only then those objects
    // themselves.
    UnregisterDynamic();
    ReleaseDynamicBuffer();
    if (m_models) {
        m_models->Reset();
        m_models.reset();
    }
    if (m_holdsModelNumber) GiveBackModelNumber(m_containerId);
    m_holdsModelNumber = false;
    m_stream.reset();
    m_scratch.clear();
    m_data.FreeTexturePack();
    // A chunk taken but not yet uploaded is simply forgotten. The memory belongs to whoever passed
    // it in and is not freed here.
    m_pendingChunk = nullptr;
    m_pendingSize = 0;
    m_loadingEnabled = 0;
    m_state = State::Idle;
    m_type = kTypeNone;
}

void RenderPackage::OnFrame() {
    if (m_frameListener) m_frameListener->OnPackageFrame(this);
}

// ---- Loading and unloading ----------------------------------------------------------------------------

bool RenderPackage::TakeChunk(std::uint8_t* data, std::uint32_t size, const char* source) {
    // Accepted data is only pointed to, not copied, so it must stay valid until Update has
    // uploaded it, and longer when it is resident.
    if (!IsIdle() || !m_loadingEnabled || !data || size == 0) return false;
    if (m_data.HasHeader()) {
        // Its upload could only fail; the loaded data stays as it is.
        platform::DebugOutput("RenderPackage: holds a chunk already, another ignored\n");
        return false;
    }
    // The global switch is read once, at this moment. Update later uploads with the stored value,
    // so changing the switch in between has no effect on this chunk.
    m_dataResident = ChunkDataResident;
    // The check runs before the pending fields and the state are set, so a bad block leaves the
    // package idle.
    if (!ValidateMdpc(BlockView(data, size), m_dataResident != 0, source)) return false;
    m_data.SetSource(source);
    m_pendingChunk = data;
    m_pendingSize = size;
    m_state = State::Load;
    return true;
}

void RenderPackage::HandleChunk(ChunkFile& file, int index) {
    if (!IsIdle() || !m_loadingEnabled) return;
    if (file.GetChunkId(index) != MakeTag("MDPC") || file.GetChunkVersion(index) != kMdpcVersion) return;
    const std::uint32_t size = file.GetChunkSize(index);
    // The chunk lies in the loading job's buffer, which the package writes its fix-ups into.
    auto* data = const_cast<std::uint8_t*>(file.GetChunkData(index));
    if (size == 0 || !data) return;
    TakeChunk(data, size, file.Name());
}

// Passes the resident choice to TakeChunk through the global switch and puts the old value back
// whether or not the block was taken, so other loads keep their setting.
bool RenderPackage::HandleBlock(std::uint8_t* data, std::uint32_t size, bool resident) {
    const std::uint8_t saved = ChunkDataResident;
    ChunkDataResident = resident ? 1 : 0;
    const bool taken = TakeChunk(data, size, "a render block");
    ChunkDataResident = saved;
    if (!taken) platform::DebugOutput("RenderPackage: block not taken\n");
    return taken;
}

// On an empty package the container change only records the id. Upload writes it over the one
// stored in the chunk, so it has to be recorded before the Update that uploads.
void RenderPackage::LoadInto(std::int32_t containerId, ChunkFile& file, int index) {
    m_data.ChangeContainer(containerId, containerId);
    HandleChunk(file, index);
}

// The raw value replaces the container half of texture handles that carry the raw-container mark.
// LoadInto passes the id itself for it.
void RenderPackage::ChangeContainer(std::int32_t containerId, ChunkFile& file, int index, std::int32_t rawValue) {
    m_data.ChangeContainer(containerId, rawValue);
    HandleChunk(file, index);
}

// Only the drawing entry goes now. Buffers and textures stay until Update finds the frame delay
// over, because frames already queued may still read them.
void RenderPackage::Unload() {
    if (!m_dataResident || !IsIdle()) return;
    m_requestFrame = WorldRenderer::Instance().FrameNumber();
    m_state = State::Unload;
    if (m_registered) m_data.UnregisterDrawing();
}

// Does at most one step per call. False means poll again; true means the package is idle, also
// after a failed upload, so a caller waiting for it does not hang.
bool RenderPackage::Update() {
    switch (m_state) {
        case State::Load: {
            const bool uploaded = m_data.Upload(m_pendingChunk, m_pendingSize, m_dataResident != 0,
                                                RenderPackageData::kKindChunk);
            m_pendingChunk = nullptr;
            m_pendingSize = 0;
            if (!uploaded) {
                // Another try cannot succeed: the data has its header. End idle, holding nothing.
                platform::DebugOutput("RenderPackage: upload failed, package left empty\n");
                m_data.Unregister();
                m_state = State::Idle;
                return true;
            }
            // Upload has to come first, as it builds the model lists the drawing entry refers to.
            // The container id is then copied before AfterLoad, which branches on it.
            m_data.RegisterDrawing();
            m_state = State::Idle;
            m_registered = 1;
            m_containerId = m_data.ContainerId();
            AfterLoad();
            return true;
        }
        case State::Unload: {
            if (!m_dataResident) return true;
            if (!m_registered) {
                m_state = State::Idle;
                return true;
            }
            // Synchronous or not, one try per poll: a failed unregister is retried next time.
            if (!SynchronousUnloading && !FramesPassed()) return false;
            if (!m_data.Unregister()) return false;
            m_registered = 0;
            m_state = State::Idle;
            RemoveSkyTextures();
            return true;
        }
        case State::FinishContainerChange:
            if (!FramesPassed()) return false;
            m_data.FinishContainerChange();
            m_containerId = m_data.ContainerId();
            m_state = State::Idle;
            return true;
        case State::Idle:
            return true;
    }
    return false;
}

void RenderPackage::AssignContainer(std::int32_t containerId) {
    if (m_dataResident) return;
    if (containerId == kCurrentContainer) containerId = m_containerId;
    // False covers a refused id, a package without data, and a detached package that was attached
    // at once. None of these needs a wait, so the id is just read back from the header.
    if (!m_data.ChangeContainer(containerId, containerId)) {
        m_containerId = m_data.HasHeader() ? m_data.ContainerId() : m_containerId;
        return;
    }
    if (SynchronousLoading) {
        m_data.FinishContainerChange();
        m_containerId = m_data.ContainerId();
        // An earlier change still waiting is finished by this one.
        if (m_state == State::FinishContainerChange) m_state = State::Idle;
        return;
    }
    // The old container id stays in force until Update finishes the change. A second request
    // during the wait restarts the delay and replaces the pending id.
    m_requestFrame = WorldRenderer::Instance().FrameNumber();
    m_state = State::FinishContainerChange;
}

// ---- Packages 52 and 6 ----------------------------------------------------------------------------------

void RenderPackage::AfterLoad() {
    PackageLevelInfo* level = PackageLevelInfo::Installed();
    if (m_containerId == kSkyContainer) AddSkyTextures();
    // Without a level the defaults 0 and 1 fail the test. A load into container 6 that fails it
    // leaves the switch as it was, while a load into any other container clears it.
    if (m_containerId == kNightCityContainer) {
        const std::int32_t city = level ? level->CityId() : 0;
        const std::int32_t dayNight = level ? level->DayNightIndex() : 1;
        if ((city == 3 || city == 4) && dayNight == 2) NightCitySwitch = 1;
    } else {
        NightCitySwitch = 0;
    }
}

// The returned pointers are borrowed: m_skyRecords owns the records until RemoveSkyTextures. Each
// record has its own allocation, so growth of that vector does not move it. The loop stops at the
// first part that fails, so the result can be shorter than count.
std::vector<TextureRecord*> RenderPackage::MakeRecordTextures(std::uint32_t record, std::uint32_t count) {
    std::vector<TextureRecord*> made;
    const TexturePack* pack = m_data.Pack();
    if (!pack) return made;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TextureLayer* layers = nullptr;
        if (!pack->SetPartMaterial(record, i, &layers)) break;
        auto texture = std::make_unique<TextureRecord>();
        if (!texture->MakeFromHandle(MakeResourceHandle(pack->Group(), layers[0].textureIndex))) break;
        made.push_back(texture.get());
        m_skyRecords.push_back(std::move(texture));
    }
    return made;
}

void RenderPackage::AddSkyTextures() {
    if (!m_data.TexturesReady()) return;
    PackageLevelInfo* level = PackageLevelInfo::Installed();
    const bool night = level && level->TimeOfDay() == kNightTimeOfDay;
    WorldRenderer& renderer = WorldRenderer::Instance();
    // An id is remembered only when the renderer accepted the texture, so removal touches nothing
    // this package did not add. Id 0xC00B0001 is created as cube number 1.
    auto cube = [&](std::uint32_t record, std::uint32_t id) {
        const std::vector<TextureRecord*> faces = MakeRecordTextures(record, kRenderPackageCubeFaces);
        if (!faces.empty() && renderer.CreateCubeTexture(faces.data(), static_cast<std::uint32_t>(faces.size()),
                                                         static_cast<int>(id & 0xFFFFu)))
            m_skyIds.push_back(id);
    };
    auto special = [&](std::uint32_t record, std::uint32_t id) {
        const std::vector<TextureRecord*> texture = MakeRecordTextures(record, 1);
        if (!texture.empty() && renderer.AddSpecialTexture(id, texture[0])) m_skyIds.push_back(id);
    };
    // The texture records are laid out differently by time of day: record 0 is cube 1 at night but
    // cube 0 otherwise, where record 1 supplies cube 1.
    if (night) {
        cube(0, kCubeHigh | 1);
        special(1, kSpecialHigh | 2);
        special(2, kSpecialHigh | 3);
        special(3, kSpecialHigh | 4);
    } else {
        cube(1, kCubeHigh | 1);
        cube(0, kCubeHigh | 0);
        special(2, kSpecialHigh | 4);
    }
}

void RenderPackage::RemoveSkyTextures() {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // The renderer was given raw pointers to the records, so its entries are removed before the
    // records are freed. With both lists empty the call does nothing.
    for (std::uint32_t id : m_skyIds) {
        if ((id & 0xFFFF0000u) == kCubeHigh)
            renderer.ReleaseCubeTexture(static_cast<int>(id & 0xFFFFu));
        else
            renderer.RemoveSpecialTexture(id);
    }
    m_skyIds.clear();
    m_skyRecords.clear();
}

// ---- Dynamic packages -----------------------------------------------------------------------------------

bool RenderPackage::MakeDynamicBuffer(std::uint32_t elementBytes, std::uint64_t elements) {
    // The old slot is released first, so a false return leaves the package with no buffer rather
    // than the previous one.
    ReleaseDynamicBuffer();
    const std::uint64_t bytes = elements * elementBytes;
    // The product is kept in 64 bits because the slot takes a 32-bit size: 134217728 elements of
    // 32 bytes make 4294967296, one more than fits, and are refused.
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    std::uint8_t* memory = nullptr;
    m_slot = WorldRenderer::Instance().AcquireBufferSlot(kBufferSlotDevice, static_cast<std::uint32_t>(bytes), &memory);
    if (!m_slot) return false;
    // Filled in place: the renderer holds the address of m_dynamicStreams, so a rebuilt buffer is
    // seen without registering again.
    m_dynamicStream = StreamEntry{m_slot->handle, m_slot->size, {elementBytes, 0}};
    m_dynamicStreams = ContainerStreams{&m_dynamicStream, 1, kNoResource};
    if (m_stream) m_stream->Configure(m_slot, m_descriptor.elementsPerModel, m_descriptor.layout);
    if (m_models) m_models->SetSlot(m_slot);
    return true;
}

void RenderPackage::ReleaseDynamicBuffer() {
    // The stream and the table lose their slot before it is released, so neither can write into
    // memory that has been handed back.
    if (m_stream) m_stream->Configure(nullptr, m_descriptor.elementsPerModel, m_descriptor.layout);
    if (m_models) m_models->SetSlot(nullptr);
    if (m_slot) WorldRenderer::Instance().ReleaseBufferSlot(m_slot);
    m_slot = nullptr;
    m_dynamicStream = StreamEntry{};
    m_dynamicStreams = ContainerStreams{};
}

void RenderPackage::RegisterDynamic(std::int32_t kind, std::int32_t container) {
    UnregisterDynamic();
    // Container -1 is allowed and means that the package stays out of the renderer's tables.
    if (container < 0 || container >= WorldRenderer::kContainers) return;
    WorldRenderer& renderer = WorldRenderer::Instance();
    const ModelTable* held = renderer.DrawingEntry(kind, container);
    if (held != nullptr && held != &m_dynamicModels)
        platform::DebugPrintf("RenderPackage: container %d taken over from another package\n", container);
    m_dynamicModels = ModelTable{nullptr, m_hasDescriptor ? m_descriptor.modelCount : DynamicModelTable::kEntries};
    renderer.SetDrawingEntry(kind, container, &m_dynamicModels);
    renderer.SetResourceEntry(kind, container, &m_dynamicStreams);
    // The entry is an untyped pointer, so the kind it is stored under is what tells a reader which
    // class it points to.
    void* dynamic = kind == kTypeDynamicModel ? static_cast<void*>(m_models.get()) : static_cast<void*>(m_stream.get());
    renderer.SetDynamicEntry(kind, container, dynamic);
    m_dynamicKind = kind;
    m_dynamicContainer = container;
    if (kind == kTypeDynamicStream) m_containerId = container;
}

void RenderPackage::UnregisterDynamic() {
    if (m_dynamicContainer < 0) return;
    WorldRenderer& renderer = WorldRenderer::Instance();
    // A package that took the container over since keeps its entries.
    if (renderer.DrawingEntry(m_dynamicKind, m_dynamicContainer) == &m_dynamicModels) {
        renderer.SetDrawingEntry(m_dynamicKind, m_dynamicContainer, nullptr);
        renderer.SetResourceEntry(m_dynamicKind, m_dynamicContainer, nullptr);
        renderer.SetDynamicEntry(m_dynamicKind, m_dynamicContainer, nullptr);
    }
    // Marks the entry as gone, so a repeated call returns at the top.
    m_dynamicContainer = -1;
    m_dynamicKind = -1;
}

void RenderPackage::WriteStream(std::uint32_t count, const StreamElement* elements, std::uint16_t modelHandle) {
    if (m_type == kTypeDynamicStream && m_stream) m_stream->Write(count, elements, modelHandle);
}

bool RenderPackage::AddDynamicModel(std::uint16_t* handle, const DynamicModelItem& item) {
    if (handle) *handle = 0xFFFF;
    if (m_type != kTypeDynamicModel || !m_models || m_containerId < 0) return false;
    if (m_nextItem >= DynamicModelTable::kEntries) {
        platform::DebugOutput("RenderPackage: all 1024 dynamic-model items are used\n");
        return false;
    }
    // The low ten bits hold the item and the bits above them the container: item 3 in container 5
    // gives 5123. The limit of 1024 items keeps the item out of the container bits.
    const auto made = static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_containerId) << 10 | m_nextItem);
    if (!m_models->RegisterModel(item, made)) return false;
    // Advanced only after the table accepts the item, so a refused one uses up no number. Removing
    // a model does not lower it, so the limit counts registrations, not live models.
    ++m_nextItem;
    if (handle) *handle = made;
    return true;
}

bool RenderPackage::RebuildStream() {
    if (m_type == kTypeDynamicStream && m_stream)
        return MakeDynamicBuffer(PackageStream::kElementBytes,
                                 std::uint64_t{m_descriptor.modelCount} * m_descriptor.elementsPerModel);
    // Call this after registering models. With a total of zero vertices the old buffer is released
    // and the result is false.
    if (m_type == kTypeDynamicModel && m_models)
        return MakeDynamicBuffer(DynamicModelTable::kVertexBytes, m_models->TotalVertices());
    return false;
}

void RenderPackage::RemoveDynamicModel(std::uint16_t item) {
    if (m_type == kTypeDynamicModel && m_models) m_models->RemoveModel(item);
}
