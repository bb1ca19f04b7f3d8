// DeviceSettings: the device-side creation of buffers, textures and surfaces for the resource
// objects.
#include <cstring>

#include "platform/Debug.h"
#include "render/DeviceSettings.h"
#include "render/RendererGlobals.h"
#include "render/ResourceObjects.h"
#include "render/TextureImage.h"

using namespace platform;

namespace {
// Shared body for vertex and index buffers: the caller passes the typed create, lock and unlock
// calls, and this template decides usage, pool and whether an existing buffer stays. An unknown
// usage kind is refused before the buffer is touched.
template <class Buffer, class Create, class Lock, class Unlock>
DisplayResult CreateBuffer(GpuDevice* device, const BufferDesc& desc, const std::uint8_t* source, Buffer** buffer,
                           Create create, Lock lock, Unlock unlock) {
    if (!buffer) return kDisplayFail;
    std::uint32_t usage;
    std::uint32_t pool;
    if (desc.usageKind == BufferDesc::kStatic) {
        // A static buffer that already exists is kept with its contents, so this answers success
        // even without a device and does not copy source again.
        if (*buffer) return kDisplayOk;
        usage = kUsageWriteOnly;
        pool = kPoolManaged;
    } else if (desc.usageKind == BufferDesc::kDynamic) {
        usage = kUsageWriteOnly | kUsageDynamic;
        // Direct3D does not restore default-pool buffers after a device reset, so a dynamic buffer
        // is released and made anew on each call that gets past the device check.
        pool = kPoolDefault;
    } else {
        return kDisplayFail;
    }
    if (!device) return kDisplayFail;
    if (*buffer) {
        platform::Release(*buffer);
        *buffer = nullptr;
    }
    DisplayResult result = create(usage, pool, buffer);
    if (result < 0 || !*buffer) return result < 0 ? result : kDisplayFail;
    // The copy is clamped to the buffer: copySize 400 with length 256 writes 256 bytes. A null
    // source or a zero copySize leaves the new buffer unwritten and still counts as success.
    const std::uint32_t copy = desc.copySize < desc.length ? desc.copySize : desc.length;
    if (source && copy > 0) {
        void* data = nullptr;
        result = lock(*buffer, 0, copy, kLockNone, &data);
        if (result < 0) return result;
        std::memcpy(data, source, copy);
        unlock(*buffer);
    }
    return kDisplayOk;
}

void ReleaseObjects(TextureResource& resource) {
    if (resource.Surface()) platform::Release(resource.Surface());
    if (resource.Texture()) platform::Release(resource.Texture());
    resource.SetObjects(nullptr, nullptr);
}

// Creates a kind-0 texture from its encoded image: size, format and levels from the image.
DisplayResult CreateFromImage(GpuDevice* device, const ResourceDesc& desc, GpuTexture** texture) {
    TextureImage image{};
    if (!DecodeTextureImage(desc.source, desc.sourceSize, &image)) return kDisplayFail;
    DisplayResult result =
        CreateTexture(device, image.width, image.height, image.levels, 0, image.format, kPoolManaged, texture);
    if (result < 0 || !*texture) return result < 0 ? result : kDisplayFail;
    // Each image level goes to the same level of the texture. A failed write gives the whole
    // texture back and nulls the pointer, so the caller does not store a half-filled one.
    for (std::uint32_t level = 0; level < image.levels; ++level) {
        result = WriteTextureLevel(*texture, 0, level, image.levelData[level], image.levelSize[level]);
        if (result < 0) {
            platform::Release(*texture);
            *texture = nullptr;
            return result;
        }
    }
    return kDisplayOk;
}
}  // namespace

DisplayResult DeviceSettings::CreateVertexBuffer(const BufferDesc& desc, const std::uint8_t* source,
                                                 GpuVertexBuffer** buffer) {
    GpuDevice* device = m_device;
    return CreateBuffer(
        device, desc, source, buffer,
        [&](std::uint32_t usage, std::uint32_t pool, GpuVertexBuffer** out) {
            return platform::CreateVertexBuffer(device, desc.length, usage, pool, out);
        },
        LockVertexBuffer, UnlockVertexBuffer);
}

// Differs from the vertex version in the typed calls and the index format. Indices are 16 bits
// wide, so a length of 600 bytes holds 300 of them.
DisplayResult DeviceSettings::CreateIndexBuffer(const BufferDesc& desc, const std::uint8_t* source,
                                                GpuIndexBuffer** buffer) {
    GpuDevice* device = m_device;
    return CreateBuffer(
        device, desc, source, buffer,
        [&](std::uint32_t usage, std::uint32_t pool, GpuIndexBuffer** out) {
            return platform::CreateIndexBuffer(device, desc.length, usage, display_format::kIndex16, pool, out);
        },
        LockIndexBuffer, UnlockIndexBuffer);
}

// Works by kind: early answers first, then the size markers are resolved, the old objects
// released, and the new ones created and stored. On failure after the release the resource no
// longer has its previous objects.
DisplayResult DeviceSettings::CreateTextureResource(TextureResource& resource) {
    ResourceDesc& desc = resource.Desc();
    if (desc.kind == ResourceDesc::kNone) return kDisplayOk;
    // Managed textures survive a device reset, so an existing one is kept; the other kinds go on
    // to be released and made again.
    if (desc.kind == ResourceDesc::kTexture && resource.Texture()) return kDisplayOk;
    if (desc.width == ResourceDesc::kBackBufferSize || desc.height == ResourceDesc::kBackBufferSize) {
        SurfaceDesc back{};
        if (!g_displayObjects.backBuffer || GetSurfaceDesc(g_displayObjects.backBuffer, &back) < 0)
            return kDisplayFail;
        if (desc.width == ResourceDesc::kBackBufferSize) desc.width = static_cast<std::int32_t>(back.width);
        if (desc.height == ResourceDesc::kBackBufferSize) desc.height = static_cast<std::int32_t>(back.height);
    }
    ReleaseObjects(resource);
    if (!m_device) return kDisplayFail;
    // Guards the unsigned casts below: a negative width would become a huge number, so unsized
    // requests keep kDisplayFail. An encoded image brings its own size and skips this test.
    const bool sized = desc.width > 0 && desc.height > 0;
    const std::uint32_t width = static_cast<std::uint32_t>(desc.width);
    const std::uint32_t height = static_cast<std::uint32_t>(desc.height);
    GpuTexture* texture = nullptr;
    GpuSurface* surface = nullptr;
    DisplayResult result = kDisplayFail;
    switch (desc.kind) {
        case ResourceDesc::kTexture:
            if (desc.source) {
                result = CreateFromImage(m_device, desc, &texture);
            } else if (sized) {
                result = CreateTexture(m_device, width, height, desc.mipLevels, 0, desc.format, kPoolManaged,
                                       &texture);
            }
            break;
        case ResourceDesc::kRenderTarget:
            if (sized)
                result = CreateTexture(m_device, width, height, 1, kUsageRenderTarget, display_format::kX8R8G8B8,
                                       kPoolDefault, &texture);
            break;
        case ResourceDesc::kDepthSurface:
            if (sized) result = CreateDepthStencilSurface(m_device, width, height, display_format::kD24S8, &surface);
            break;
        case ResourceDesc::kDeviceDepthSurface:
        case ResourceDesc::kBackBuffer:
            surface = desc.kind == ResourceDesc::kBackBuffer ? g_displayObjects.backBuffer
                                                              : g_displayObjects.depthSurface;
            if (surface) {
                // The resource will release this surface as its own, so it takes a reference;
                // without it ReleaseObjects would use up the one held by the display device.
                platform::AddRef(surface);
                result = kDisplayOk;
            }
            break;
        default: break;
    }
    if (result >= 0 && texture) result = GetTextureSurface(texture, 0, 0, &surface);
    // Stored even on failure: a texture whose surface could not be fetched stays owned here and is
    // released by the next ReleaseObjects.
    resource.SetObjects(texture, surface);
    if (result < 0) {
        DebugPrintf("DeviceSettings: texture resource of kind %d not created (%s)\n", desc.kind,
                    DisplayResultName(result));
    }
    return result;
}

void DeviceSettings::ReleaseTextureResource(TextureResource& resource) { ReleaseObjects(resource); }
