// WorldRenderer: the frame, the registered views, the frame allocator and the container table.
#include "render/WorldRenderer.h"

#include <cstring>
#include <new>

#include "core/Random.h"
#include "platform/Debug.h"
#include "render/PipelineState.h"
#include "render/RenderStateCache.h"
#include "render/ScreenTextures.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/ViewRenderer.h"

using namespace platform;

namespace {
// Runs the renderer's frame and owns the set-up and teardown around it. Init makes the device
// objects and the frame memory; ClearTargets, BeginScene, RenderViews and EndScene draw, Present
// shows the result, and EndFrame rewinds the frame memory, so blocks from FrameAlloc end there.
// Views take part once RegisterView has given them a slot and draw lists. The container table
// holds borrowed pointers, which FindModel, FindModelLists and FindStream reach from 16-bit
// handles. A device reset is bracketed by ReleaseForReset and RestoreAfterReset, which keep the
// slots' memory and the registered views.
constexpr std::uint32_t kRenderStateCullClockwise = 2;
}  // namespace

bool WorldRenderer::Init(GpuDevice* device, GpuSurface* backBuffer, GpuSurface* depthSurface) {
    // Without the device and the frame's surfaces there is nothing to render into.
    if (!device || !backBuffer || !depthSurface) return false;
    m_device = device;
    RenderStateCache::Instance().SetDevice(device);
    DefineStateBlocks(RenderStateCache::Instance());
    PipelineState::Instance().Reset();
    if (!InitCore()) return false;
    if (!m_frameMemory) m_frameMemory = new (std::nothrow) std::uint8_t[kFrameAllocatorBytes];
    if (!m_frameMemory) return false;
    m_frameUsed = 0;
    m_frameReserve = 0;
    m_captureCountdown = 0;
    m_frameNumber = 0;
    CreateShaders();
    if (!m_query) CreateEventQuery(m_device, &m_query);
    m_queryInFlight = false;
    CreateSharedGeometry();
    // Slots may already be held when the device comes: Shutdown leaves them with memory but no
    // buffer, and this gives them one again.
    RecreateSlotBuffers();
    if (!RecordPools::Instance().Create()) return false;
    ScreenTextures::Instance().Create();
    ResetRenderVariables(m_variables);
    InitDebugVariables();
    return true;
}

bool WorldRenderer::Shutdown() {
    RecordPools::Instance().Destroy();
    ReleaseSharedGeometry();
    if (m_query) platform::Release(m_query);
    m_query = nullptr;
    m_queryInFlight = false;
    ReleaseShaders();
    // The slots stay with their owners; only their device buffers go with the device.
    for (BufferSlot& slot : m_slots) {
        if (slot.buffer) platform::Release(slot.buffer);
        slot.buffer = nullptr;
    }
    delete[] m_frameMemory;
    m_frameMemory = nullptr;
    m_frameUsed = 0;
    ShutdownCore();
    // The cache holds the device reference and m_device is a plain pointer, so this comes after
    // the releases above, which still need a live device.
    RenderStateCache::Instance().SetDevice(nullptr);
    m_device = nullptr;
    return true;
}

void WorldRenderer::ClearTargets() {
    if (m_device)
        Clear(m_device, 0, nullptr, kClearTarget | kClearDepth | kClearStencil, 0xFF000000u, 1.0f, 0);
}

void WorldRenderer::BeginScene() {
    if (m_device) platform::BeginScene(m_device);
    PipelineState::Instance().Reset();
}

void WorldRenderer::RenderViews() {
    // RequestCapture sets 2, so the first RenderViews after it only counts down to 1, and the
    // second reaches 0 and marks the views. The test for > 0 keeps the count from going negative.
    if (m_captureCountdown > 0 && --m_captureCountdown == 0) {
        for (ViewRenderer* view : m_views) {
            if (view) view->SetFirstFrame();
        }
    }
    // Goes before the flushes, because the views' draws may read the slot buffers and would
    // otherwise see the previous frame's bytes.
    UploadDirtySlots();
    PipelineState::Instance().Reset();
    RenderStateCache::Instance().SetRenderState(kRenderStateCullMode, kRenderStateCullClockwise);
    // Slot 0 is flushed last, so a view in a lower slot can draw over those in higher ones.
    for (int slot = kMaxViews - 1; slot >= 0; --slot) {
        if (m_views[slot]) m_views[slot]->Flush();
    }
    if (m_device) {
        for (std::uint32_t stage = 0; stage < 4; ++stage) SetTexture(m_device, stage, nullptr);
    }
    if (m_query) {
        IssueQuery(m_query);
        m_queryInFlight = true;
    }
    ++m_frameNumber;
}

void WorldRenderer::EndScene() {
    if (m_device) platform::EndScene(m_device);
}

DisplayResult WorldRenderer::Present(WindowId window) {
    if (!m_device) return kDisplayFail;
    return platform::Present(m_device, nullptr, nullptr, window);
}

void WorldRenderer::EndFrame() {
    // Init sets the reserve to 0, so the next frame starts at the beginning of the block; pointers
    // handed out by FrameAlloc must not be used past this point.
    m_frameUsed = m_frameReserve;
    RecordPools::Instance().ResetCursors();
    for (ViewRenderer* view : m_views) {
        if (view) view->BeginViewFrame();
    }
}

void* WorldRenderer::FrameAlloc(std::uint32_t size) {
    // Rounds up to a multiple of 16: 20 used bytes give (20 + 15) & ~15 = 32, and 32 stays 32. The
    // sum is 64-bit so that a huge size cannot wrap past the limit test below.
    const std::uint64_t start = (std::uint64_t{m_frameUsed} + kFrameAlignment - 1) & ~std::uint64_t{kFrameAlignment - 1};
    if (!m_frameMemory) return nullptr;  // no device yet
    if (start + size > kFrameAllocatorBytes) {
        DebugPrintf("WorldRenderer: frame allocator used up, %u bytes refused; the record is dropped\n", size);
        return nullptr;
    }
    void* block = m_frameMemory + start;
    std::memset(block, 0, size);
    m_frameUsed = static_cast<std::uint32_t>(start + size);
    return block;
}

bool WorldRenderer::RegisterView(ViewRenderer* view) {
    if (!view) return false;
    for (int slot = 0; slot < kMaxViews; ++slot) {
        if (m_views[slot]) continue;
        // The lists are made before the slot is taken, so a failure leaves the table and the
        // view's id as they were.
        DrawListSet* lists = ShaderManager::Instance().CreateViewLists(*view);
        if (!lists) {
            DebugOutput("WorldRenderer: no memory for a view's draw lists; the view stays unregistered\n");
            return false;
        }
        m_views[slot] = view;
        view->SetViewId(slot);
        view->SetLists(lists);
        ShaderManager::Instance().BeginViewFrame(*view);
        view->BeginViewFrame();
        return true;
    }
    return false;
}

void WorldRenderer::UnregisterView(ViewRenderer* view) {
    if (!view) return;
    view->BeginViewFrame();
    for (ViewRenderer*& slot : m_views) {
        if (slot != view) continue;
        slot = nullptr;
        // The lists are destroyed while the view can still name them, then its pointer is cleared
        // so that nothing dangling stays behind; id -1 makes GetViewRenderer answer null.
        ShaderManager::Instance().DestroyViewLists(view->Lists());
        view->SetLists(nullptr);
        view->SetViewId(-1);
    }
}

ViewRenderer* WorldRenderer::GetViewRenderer(std::int32_t viewId) const {
    return viewId >= 0 && viewId < kMaxViews ? m_views[viewId] : nullptr;
}

void WorldRenderer::ReleaseForReset() {
    ReleaseShaders();
    if (m_query) platform::Release(m_query);
    m_query = nullptr;
    m_queryInFlight = false;
    for (BufferSlot& slot : m_slots) {
        if (slot.buffer) platform::Release(slot.buffer);
        slot.buffer = nullptr;
    }
    // Render targets, surfaces and dynamic buffers live in the default pool, in every table.
    ResourceTables::ReleaseAllForReset();
}

void WorldRenderer::RestoreAfterReset() {
    if (!m_device) return;
    // Works because ReleaseForReset cleared the created flag along with the objects; with the flag
    // still set, CreateShaders would return at once.
    CreateShaders();
    if (!m_query) CreateEventQuery(m_device, &m_query);
    RecreateSlotBuffers();
    ResourceTables::RestoreAll();
}

void WorldRenderer::RecreateSlotBuffers() {
    for (BufferSlot& slot : m_slots) {
        if (slot.type != kBufferSlotDevice || slot.buffer) continue;
        SlotBuffer(slot);
        // The whole memory copy goes up again with the next frame.
        slot.rangeCount = 0;
        AddDirtyRange(&slot, 0, slot.size);
    }
}

std::uint32_t WorldRenderer::RequestCapture(int list) {
    m_captureCountdown = 2;
    return ScreenTextures::Instance().GetCapture(list);
}

// ---- Container table ------------------------------------------------------------------------------

namespace {
bool ValidSlot(int kind, int container) {
    return kind >= 0 && kind < WorldRenderer::kContainerKinds && container >= 0 &&
           container < WorldRenderer::kContainers;
}
// Kinds are rows of 64: kind 2, container 5 gives 2 * 64 + 5 = 133 of 256 entries. Callers check
// with ValidSlot first unless their numbers cannot leave the range.
int Index(int kind, int container) { return kind * WorldRenderer::kContainers + container; }
}  // namespace

void WorldRenderer::SetDrawingEntry(int kind, int container, const ModelTable* table) {
    if (ValidSlot(kind, container)) m_drawing[Index(kind, container)] = table;
}

void WorldRenderer::SetResourceEntry(int kind, int container, const ContainerStreams* streams) {
    if (ValidSlot(kind, container)) m_resources[Index(kind, container)] = streams;
}

void WorldRenderer::SetDynamicEntry(int kind, int container, void* descriptor) {
    if (ValidSlot(kind, container)) m_dynamic[Index(kind, container)] = descriptor;
}

const std::uint8_t* WorldRenderer::FindModel(std::uint16_t handle) const {
    // A 16-bit handle shifted by 10 is at most 63, so no range check is needed. Handle 0x0C05 is
    // container 3, model 5, whose record starts 5 * 392 = 1960 bytes in.
    const ModelTable* table = m_drawing[Index(0, handle >> 10)];
    const std::uint32_t number = handle & 0x3FFu;
    if (!table || !table->models || number >= table->modelCount) return nullptr;
    return table->models + number * kModelRecordSize;
}

const ModelDrawLists* WorldRenderer::FindModelLists(std::uint16_t handle) const {
    const ModelTable* table = m_drawing[Index(0, handle >> 10)];
    const std::uint32_t number = handle & 0x3FFu;
    if (!table || !table->lists || number >= table->modelCount) return nullptr;
    return table->lists + number;
}


// False leaves the record untouched. True only says that the stream entry exists: either device
// object may still be null when its lookup finds nothing. Kinds other than 0 read stream 0,
// whatever the low ten bits say, and get no index buffer.
bool WorldRenderer::FindStream(std::uint16_t handle, int kind, StreamRecord* record) const {
    const int container = handle >> 10;
    if (!record || !ValidSlot(kind, container)) return false;
    const ContainerStreams* streams = m_resources[Index(kind, container)];
    if (!streams || !streams->streams) return false;
    const std::uint32_t number = kind == 0 ? handle & 0x3FFu : 0;
    if (number >= streams->count) return false;
    const StreamEntry& entry = streams->streams[number];
    // A dynamic package's stream names its buffer slot, whose handle is no vertex-buffer entry.
    platform::GpuVertexBuffer* vertices = nullptr;
    if (kind == 0) {
        if (const VertexBufferRecord* made = ResourceTables::VertexBuffers().Lookup(entry.vertexBuffer))
            vertices = made->Object();
    } else {
        vertices = FindSlotBuffer(entry.vertexBuffer);
    }
    const IndexBufferRecord* indices =
        kind == 0 ? ResourceTables::IndexBuffers().Lookup(streams->indexBuffer) : nullptr;
    *record = StreamRecord{vertices,
                           entry.length,
                           {entry.format[0], entry.format[1]},
                           indices ? indices->Object() : nullptr};
    return true;
}
