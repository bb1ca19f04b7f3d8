/*
 * Hands out render buffers from a fixed slot table, fills their item streams and queues their
 * draws. The manager creates a buffer, whose slot index becomes its container number, and Init
 * makes the package behind it. SetItem then copies a word and sends shared elements to the
 * package, and a draw passes by handle to the installed sink or the scene's own. Destroying a
 * buffer hands its package to a task that waits for the unload to settle.
 */
#include "render/RenderBuffer.h"

#include <new>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "render/WorldRenderer.h"

VELKOR_REGISTER_OBJECT(RenderBuffer, CreateOnHeap<RenderBuffer>);
VELKOR_REGISTER_SERVICE(RenderBufferManager, CreateOnHeap<RenderBufferManager>);

namespace {
RenderBufferDrawSink* g_drawSink = nullptr;
// One scratch array serves all buffers, so an item's elements must be in place right before its
// SetItem call; filling them for another item overwrites them.
StreamElement g_sharedDescriptor[RenderBuffer::kSharedElements] = {};

DisplayDevice* Device() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }

// Gives a package back to the display device.
void ReleasePackageNow(RenderPackage* package) {
    // Without a display device there is nobody to return the package to, so it is torn down and
    // destroyed here.
    if (DisplayDevice* device = Device()) {
        device->ReleasePackage(&package);
    } else {
        package->Teardown();
        DestroyPooled(package);
    }
}

// Unloads a package and, once its Update settles, releases it; owned by the task list.
class PackageReleaseTask : public DeferredTask {
public:
    // The unload starts as soon as the task is built, before the task list first runs it.
    explicit PackageReleaseTask(RenderPackage* package) : m_package(package) { m_package->Unload(); }
    bool Run() override {
        // False means the unload has not settled and the package must stay alive; true comes only
        // after the release.
        if (!m_package->Update()) return false;
        ReleasePackageNow(m_package);
        m_package = nullptr;
        return true;
    }

private:
    RenderPackage* m_package;
};
}  // namespace

void RenderBufferDrawSink::Install(RenderBufferDrawSink* sink) { g_drawSink = sink; }
RenderBufferDrawSink* RenderBufferDrawSink::Installed() { return g_drawSink; }

// ---- RenderBuffer --------------------------------------------------------------------------------------

RenderBuffer::~RenderBuffer() {
    if (m_package) {
        // The package can outlive this buffer while the task waits, so it must stop reporting
        // frames to an object that is gone.
        m_package->SetFrameListener(nullptr);
        auto* task = new (std::nothrow) PackageReleaseTask(m_package);
        TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
        if (!task || !tasks || !tasks->AddOwnedTask(task)) {
            // No task list to wait on: the stream's unload settles at once.
            delete task;
            // The task has no destructor that releases the package, so deleting it above leaves
            // exactly one release, made here.
            ReleasePackageNow(m_package);
        }
    }
    m_package = nullptr;
    m_callback = nullptr;
}

bool RenderBuffer::Init(std::int32_t container, std::uint32_t a, std::int32_t count, std::uint32_t c,
                        std::uint32_t d) {
    // A count of 0 passes. The container has to fit the table because it forms the upper part of
    // each item handle.
    if (count < 0 || count > static_cast<std::int32_t>(PackageStream::kModels) || container < 0 ||
        container >= WorldRenderer::kContainers)
        return false;
    m_items.assign(static_cast<std::size_t>(count), 0);
    m_container = container;
    m_itemCount = count;
    m_word = c;
    m_kind = d;
    DisplayDevice* device = Device();
    if (!device) return false;
    const DynamicPackageDescriptor descriptor{a, static_cast<std::uint32_t>(count), c, container, d};
    device->CreatePackage(&m_package, RenderPackage::kTypeDynamicStream, &descriptor);
    // Success is judged by the pointer CreatePackage filled in, not by a return value.
    return m_package != nullptr;
}

StreamElement* RenderBuffer::GetDescriptor() { return g_sharedDescriptor; }

void RenderBuffer::SetItem(std::int32_t item, std::uint32_t value) {
    if (item < 0 || item >= m_itemCount) return;
    m_items[static_cast<std::size_t>(item)] = value;
    // The clamp keeps the read inside the shared array: a value of 24 sends 24 elements, a value
    // of 2000 sends 1024.
    const std::uint32_t count = value < kSharedElements ? value : kSharedElements;
    if (m_package) m_package->WriteStream(count, g_sharedDescriptor, ItemHandle(item));
}

void RenderBuffer::DrawItem(std::int32_t item, const Mat44& matrix, RenderView* view) {
    if (item < 0 || item >= m_itemCount) return;
    // The handle joins container and item: container 5, item 3 gives 5 << 10 | 3, which is 5123.
    DrawHandle(ItemHandle(item), m_items[static_cast<std::size_t>(item)], matrix, view, m_texture);
}

void RenderBuffer::DrawHandle(std::uint16_t handle, std::uint32_t value, const Mat44& matrix, RenderView* view,
                              std::uint32_t texture) {
    if (!view) return;
    void* descriptor = WorldRenderer::Instance().FindDynamic(1, handle);
    if (!descriptor) return;
    const RenderBufferDraw draw{matrix, handle, value, descriptor, texture};
    RenderBufferDrawSink* sink = g_drawSink ? g_drawSink : &SceneRenderer::RenderBufferSink();
    // The draw record lives on this stack frame, so a sink that queues it has to copy what it
    // keeps.
    sink->QueueRenderBufferDraw(*view, draw);
}

void RenderBuffer::SetFrameCallback(RenderBufferCallback* callback) {
    // The callback is not owned: it must outlive the buffer or be replaced with null, which
    // OnPackageFrame checks for.
    m_callback = callback;
    if (m_package) m_package->SetFrameListener(this);
}

void RenderBuffer::OnPackageFrame(RenderPackage*) {
    if (m_callback) m_callback->OnRenderBufferFrame(this);
}

// ---- RenderBufferManager -------------------------------------------------------------------------------

RenderBufferManager::~RenderBufferManager() {
    // Each slot is passed by its own address, so Release clears it directly; empty slots return at
    // once.
    for (RenderBuffer*& slot : m_slots) Release(&slot);
}

RenderBuffer* RenderBufferManager::Create(RenderBuffer** out, std::uint32_t a, std::int32_t count, std::uint32_t c,
                                          std::uint32_t d) {
    if (out) *out = nullptr;
    for (int index = 0; index < kSlots; ++index) {
        if (m_slots[index]) continue;
        RootObject* object = ObjectFactory::Create(ObjectId::RenderBuffer);
        RenderBuffer* buffer = object ? static_cast<RenderBuffer*>(object) : nullptr;
        if (!buffer) return nullptr;
        // The lowest free index is used as the container number. A failed Init ends the search,
        // and the slot stays free because it is filled only after success.
        if (!buffer->Init(index, a, count, c, d)) {
            DestroyPooled(object);
            return nullptr;
        }
        m_slots[index] = buffer;
        if (out) *out = buffer;
        return buffer;
    }
    platform::DebugOutput("RenderBufferManager: all 44 render-buffer slots are taken\n");
    return nullptr;
}

void RenderBufferManager::Release(RenderBuffer** buffer) {
    if (!buffer || !*buffer) return;
    // The pointer is saved first because the caller's reference, possibly a slot itself, is
    // cleared before the search and the destruction.
    RenderBuffer* held = *buffer;
    *buffer = nullptr;
    for (RenderBuffer*& slot : m_slots) {
        if (slot == held) slot = nullptr;
    }
    DestroyPooled(static_cast<RootObject*>(held));
}
