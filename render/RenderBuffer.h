#pragma once
// Render buffers: small tables of per-item words backed by a dynamic stream package (type 1).
// Game code that draws many copies of simple geometry (sky and water pieces, vehicle parts,
// head-up display items, effects) takes a buffer from the RenderBufferManager (service 4, made
// at level start, destroyed at level end), writes elements into the shared descriptor, stores
// them for an item with SetItem and queues item draws with a matrix into a render view. Each
// buffer owns one container number (its slot), so its items are addressed as
// container << 10 | item, like models. A released buffer's package is unloaded and released by
// a deferred task on a later task-list run, so no frame in flight loses its data.
#include <cstdint>
#include <vector>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "render/PackageStream.h"
#include "render/RenderPackage.h"

class RenderBuffer;
class RenderView;

// Told once per drawn frame, with the buffer, so its owner can refresh the items.
class RenderBufferCallback {
public:
    virtual ~RenderBufferCallback() = default;
    virtual void OnRenderBufferFrame(RenderBuffer* buffer) = 0;
};

// An item draw as DrawItem builds it.
struct RenderBufferDraw {
    Mat44 matrix;
    std::uint16_t modelHandle;
    std::uint32_t value;
    void* dynamicDescriptor;  // the kind-1 dynamic entry of the handle's container
    // Texture id the item is drawn with; 0 takes the renderer's generic texture, whose material
    // the scene's passes skip, so an item meant to be seen names its own.
    std::uint32_t texture;
};

// Where item draws go: the view's scene submission (SceneRenderer::RenderBufferSink) unless
// another sink is installed.
class RenderBufferDrawSink {
public:
    virtual ~RenderBufferDrawSink() = default;
    virtual void QueueRenderBufferDraw(RenderView& view, const RenderBufferDraw& draw) = 0;

    // Null goes back to scene submission.
    static void Install(RenderBufferDrawSink* sink);
    static RenderBufferDrawSink* Installed();
};

class RenderBuffer : public RootObject, public RenderPackageListener {
public:
    // Elements the shared descriptor holds; SetItem stores at most this many.
    static constexpr std::uint32_t kSharedElements = 1024;

    RenderBuffer() = default;
    // Frees the item words and hands the package to a deferred release.
    ~RenderBuffer() override;

    // count item words; the package holds count models of c elements each, of kind d (the
    // drawing type every item draws with, PackageStream::kLayout...; a the stream's stride
    // word). False when the words cannot be had, the arguments are unusable or no package can be
    // made.
    bool Init(std::int32_t container, std::uint32_t a, std::int32_t count, std::uint32_t c, std::uint32_t d);
    // The elements every render buffer's SetItem reads.
    static StreamElement* GetDescriptor();
    // items[item] = value, and the first value elements of the shared descriptor become the
    // item's stream (at most the shared capacity). An item past the count does nothing.
    void SetItem(std::int32_t item, std::uint32_t value);
    // Queues a draw of the item with the matrix and the buffer's texture into the view; nothing
    // for an item past the count or while the container is not registered.
    void DrawItem(std::int32_t item, const Mat44& matrix, RenderView* view);
    // The same for any render-buffer handle (container << 10 | item) whose stream holds value
    // elements, drawn with the texture id; nothing while the handle's container has no dynamic
    // stream.
    static void DrawHandle(std::uint16_t handle, std::uint32_t value, const Mat44& matrix, RenderView* view,
                           std::uint32_t texture = 0);
    // The texture id every item of this buffer is drawn with (0 until set: the generic texture).
    void SetTexture(std::uint32_t texture) { m_texture = texture; }
    std::uint32_t Texture() const { return m_texture; }
    void SetFrameCallback(RenderBufferCallback* callback);
    // Named by callers, defined nowhere: nothing to do.
    void FirstSetup() {}
    void MissionSetup() {}

    // RenderPackageListener
    void OnPackageFrame(RenderPackage* package) override;

    std::int32_t Container() const { return m_container; }
    std::int32_t ItemCount() const { return m_itemCount; }
    // The kind given at creation.
    std::uint32_t Kind() const { return m_kind; }
    std::uint32_t ItemValue(std::int32_t item) const {
        return item >= 0 && item < m_itemCount ? m_items[static_cast<std::size_t>(item)] : 0;
    }
    RenderPackage* Package() const { return m_package; }
    std::uint16_t ItemHandle(std::int32_t item) const {
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_container) << 10 | (static_cast<std::uint32_t>(item) & 0x3FFu));
    }

private:
    RenderPackage* m_package = nullptr;
    RenderBufferCallback* m_callback = nullptr;
    std::int32_t m_container = -1;
    std::int32_t m_itemCount = -1;
    std::uint32_t m_word = 0xFFFFFFFFu;
    std::uint32_t m_texture = 0;
    std::uint32_t m_kind = 0;
    std::vector<std::uint32_t> m_items;
};

// ServiceFactory RenderBufferManager: 44 buffer slots.
class RenderBufferManager : public RootObject {
public:
    static constexpr int kSlots = 44;

    // Releases the buffers still held.
    ~RenderBufferManager() override;

    // A buffer in the first free slot (its container number), initialised with the arguments;
    // null (logged) when all 44 are taken or Init fails.
    RenderBuffer* Create(RenderBuffer** out, std::uint32_t a, std::int32_t count, std::uint32_t c, std::uint32_t d);
    // Frees the slot holding the buffer and destroys it; the reference is cleared.
    void Release(RenderBuffer** buffer);

    RenderBuffer* Slot(int index) const { return index >= 0 && index < kSlots ? m_slots[index] : nullptr; }

private:
    RenderBuffer* m_slots[kSlots] = {};
};
