#pragma once
// How a backend is picked.
//
// The headless backend (platform/headless/) keeps the model behind every interface: windows and
// their message queue, message boxes, input devices with their buffers, ranges and dead zones,
// display objects with their references and states. It is always linked; with no host attached it
// is the deterministic in-process backend every test uses.
//
// A device backend (platform/desktop/, built when CMake finds SDL2 and then defining
// VELKOR_HAVE_DESKTOP for the program) attaches one host per area when it starts. The model calls
// its host wherever a real device must act (make a window, clear, present, rumble) and answers
// the host's failure as its own; the host feeds what the devices report through the model's own
// entry points (posted window messages, key and mouse events, controller states, client sizes).
// Attaching null detaches the host: the area is headless again.
//
// The process entry starts the desktop backend unless the run is bounded
// (VELKOR_HEADLESS_FRAMES=N) or VELKOR_BACKEND=headless asks for headless; a desktop backend that
// cannot start leaves everything headless. A new area (sound, movies) follows the same pattern:
// a host interface here whose calls default to success, the call sites in its headless model, the
// implementation in platform/desktop/, attached by the desktop start-up.
#include <cstdint>

#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

namespace platform {

// The real windows behind the window model, and the boxes shown over them.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The model made a window (popup, top level); false refuses it and the creation fails.
    virtual bool CreateWindow(WindowId, const WindowCreation&) { return true; }
    virtual void ShowWindow(WindowId) {}
    virtual void DestroyWindow(WindowId) {}
    // The game found the queue empty: post what the devices reported since the last pump.
    virtual void Pump() {}
    virtual void SetCursor(CursorId) {}
    // Screen coordinates (as posted with wheel messages) to client coordinates.
    virtual bool ScreenToClient(WindowId, std::int32_t*, std::int32_t*) { return false; }
    // What the system does with a message the game left alone (after the model's own handling).
    virtual void DefaultWindowProcedure(WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) {}
    // The model has recorded the box; the host shows it and returns when it is dismissed.
    virtual void ShowMessageBox(WindowId, const char*, const char*, MessageBoxIcon) {}
};
void AttachWindowHost(WindowHost* host);
WindowHost* AttachedWindowHost();

// Where the input model's outputs reach real devices.
class InputHost {
public:
    virtual ~InputHost() = default;
    // Constant force (-10000 ... 10000) on the controller of attachment index `controller`.
    virtual bool SetConstantForce(int, std::int32_t, int) { return true; }
    virtual bool IsCapsLockOn() { return false; }
    virtual void SendCapsLockKey(bool) {}
    // The mouse takes (held) or gives back the system pointer of the window: hidden, kept in the
    // window and reporting relative movement while held.
    virtual void HoldMouse(WindowId, bool) {}
};
void AttachInputHost(InputHost* host);
InputHost* AttachedInputHost();

// The drawing behind the display model. The model checks arguments, references and loss first
// and calls the host only for calls it would answer Ok; the host's negative answer is the call's.
//
// Once the host's display connection is gone (ConnectionLost: the desktop's X server went), the
// model calls none of its entries but the releases (ReleaseDevice, ResourceReleased,
// EffectReleased): nothing is drawn or presented, and every call is answered as the headless
// backend answers it, so the game runs on to the quit the loss posts. The headless backend has no
// connection to lose.
class DisplayHost {
public:
    virtual ~DisplayHost() = default;
    // Asked before each call; true from the loss on. Safe to ask from the game's thread at any time.
    virtual bool ConnectionLost() { return false; }
    // Fills the adapters, modes, format rules and capabilities the model answers from; false when
    // there is no display (the display system cannot be created).
    virtual bool Describe(headless::DisplayScript*) { return true; }
    virtual DisplayResult CreateDevice(GpuDevice*, WindowId, const PresentParameters&) { return kDisplayOk; }
    // The device's last reference went.
    virtual void ReleaseDevice(GpuDevice*) {}
    virtual DisplayResult Reset(GpuDevice*, const PresentParameters&) { return kDisplayOk; }
    virtual DisplayResult Present(GpuDevice*, WindowId) { return kDisplayOk; }
    virtual DisplayResult Clear(GpuDevice*, std::uint32_t, const DisplayRect*, std::uint32_t, std::uint32_t, float,
                                std::uint32_t) {
        return kDisplayOk;
    }
    virtual DisplayResult SetViewport(GpuDevice*, const Viewport&) { return kDisplayOk; }
    virtual DisplayResult SetRenderState(GpuDevice*, std::uint32_t, std::uint32_t) { return kDisplayOk; }
    virtual DisplayResult SetSamplerState(GpuDevice*, std::uint32_t, std::uint32_t, std::uint32_t) {
        return kDisplayOk;
    }
    virtual DisplayResult SetTextureStageState(GpuDevice*, std::uint32_t, std::uint32_t, std::uint32_t) {
        return kDisplayOk;
    }
    virtual DisplayResult SetGammaRamp(GpuDevice*, const GammaRamp&) { return kDisplayOk; }
    // Resources: the model keeps every byte; the host mirrors them into device objects. Lengths,
    // offsets and sizes in bytes; `bytes` is always the whole buffer as the model now holds it.
    virtual DisplayResult CreateBuffer(const void*, bool /*index*/, std::uint32_t /*length*/, std::uint32_t /*usage*/) {
        return kDisplayOk;
    }
    // [offset, offset + size) was written under a lock of these flags and is unlocked now.
    virtual DisplayResult BufferWritten(const void*, bool /*index*/, std::uint32_t /*offset*/, std::uint32_t /*size*/,
                                        std::uint32_t /*flags*/, const std::uint8_t* /*bytes*/,
                                        std::uint32_t /*length*/) {
        return kDisplayOk;
    }
    virtual DisplayResult CreateTexture(const GpuTexture*, const TextureDesc&) { return kDisplayOk; }
    // One whole level (face of a cube) as WriteTextureLevel received it.
    virtual DisplayResult TextureWritten(const GpuTexture*, std::uint32_t /*face*/, std::uint32_t /*level*/,
                                         const std::uint8_t*, std::uint32_t /*size*/) {
        return kDisplayOk;
    }
    // A buffer, texture, declaration, query or surface lost its last reference.
    virtual void ResourceReleased(const void*) {}
    // A surface as the model holds it: a level (and face) of a texture, a created depth-stencil
    // surface, or the device's back buffer or depth surface. `bytes` are the model's texels after
    // the call (null for the device's own surfaces).
    enum class SurfaceKind : std::uint8_t { TextureLevel, DepthStencil, BackBuffer, DeviceDepth };
    struct SurfaceRef {
        const GpuSurface* surface;
        SurfaceKind kind;
        const GpuTexture* texture;
        std::uint32_t face, level;
        SurfaceDesc desc;
        const std::uint8_t* bytes;
        std::uint32_t size;
    };
    virtual DisplayResult CreateDepthStencilSurface(const GpuSurface*, const SurfaceDesc&) { return kDisplayOk; }
    // The model copied `from` into `to` (same size and format), or filled the surface (colour ARGB).
    virtual DisplayResult SurfaceCopied(const SurfaceRef& /*to*/, const SurfaceRef& /*from*/) { return kDisplayOk; }
    virtual DisplayResult SurfaceFilled(const SurfaceRef&, std::uint32_t /*colour*/) { return kDisplayOk; }
    // Event queries: issued after the work so far; reached (kDisplayOk) or not yet (kDisplayNotYet).
    virtual DisplayResult IssueQuery(const GpuQuery*) { return kDisplayOk; }
    virtual DisplayResult QueryReached(const GpuQuery*) { return kDisplayOk; }
    // Effects: made from their description; a technique (0-based) the device cannot run is
    // invalid, so selection passes it over.
    virtual DisplayResult CreateEffect(const GpuEffect*, const EffectDesc&) { return kDisplayOk; }
    virtual bool TechniqueValid(const GpuEffect*, std::uint32_t /*technique*/) { return true; }
    virtual void EffectReleased(const GpuEffect*) {}
    // One parameter of the effect in a pass as last committed (floats empty for textures).
    struct EffectValue {
        const char* name;
        EffectParamType type;
        std::uint32_t count;
        bool shared;
        bool set;
        const float* floats;
        std::uint32_t floatCount;
        const GpuTexture* texture;
    };
    // A draw with everything bound when it was made.
    struct Stream {
        const void* buffer;          // null when unbound
        const std::uint8_t* bytes;   // the buffer's bytes
        std::uint32_t length, offset, stride;
    };
    struct DrawCall {
        bool indexed;
        std::uint32_t type;
        std::int32_t baseVertex;
        std::uint32_t minIndex, vertexCount, start, primitives;  // start: vertex, or index if indexed
        Stream streams[kVertexStreams];
        const void* indices;
        const std::uint8_t* indexBytes;
        std::uint32_t indexLength;
        const void* declaration;
        const VertexElement* elements;
        std::uint32_t elementCount;
        const GpuTexture* textures[kTextureStages];
        const float* vertexConstants;  // kVertexConstantRegisters float4 registers
        const float* pixelConstants;   // kPixelConstantRegisters float4 registers
        // The effect in a pass (null for none), its technique (0-based) and committed values.
        const GpuEffect* effect;
        std::uint32_t technique;
        const EffectValue* effectValues;
        std::uint32_t effectValueCount;
    };
    virtual DisplayResult Draw(GpuDevice*, const DrawCall&) { return kDisplayOk; }
    // Back buffer 0 into level 0 of the texture, stretched, unfiltered.
    virtual DisplayResult CopyBackBufferToTexture(GpuDevice*, const GpuTexture*) { return kDisplayOk; }
};
void AttachDisplayHost(DisplayHost* host);
DisplayHost* AttachedDisplayHost();

}  // namespace platform
