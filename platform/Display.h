#pragma once
// The display: adapters and their modes, capability checks, the one rendering device with its
// reset and loss, presenting, clearing, scenes, viewport, the back-buffer and depth surfaces,
// and the gamma ramp. Objects are opaque and reference counted (AddRef / Release); every call
// that can fail answers a DisplayResult (0 success, negative failure).
//
// The headless backend answers from a scripted description, records every call in order when
// asked (SetCallRecording), can fail any call and can lose the device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowId.h"

namespace platform {

// ---- Result codes ---------------------------------------------------------------------------
using DisplayResult = std::int32_t;
inline constexpr DisplayResult kDisplayOk = 0;
inline constexpr DisplayResult kDisplayFail = static_cast<DisplayResult>(0x80004005u);
inline constexpr DisplayResult kDisplayOutOfMemory = static_cast<DisplayResult>(0x8007000Eu);
inline constexpr DisplayResult kDisplayOutOfVideoMemory = static_cast<DisplayResult>(0x8876017Cu);
inline constexpr DisplayResult kDisplayDeviceLost = static_cast<DisplayResult>(0x88760868u);
inline constexpr DisplayResult kDisplayDeviceNotReset = static_cast<DisplayResult>(0x88760869u);
inline constexpr DisplayResult kDisplayNotAvailable = static_cast<DisplayResult>(0x8876086Au);
inline constexpr DisplayResult kDisplayInvalidCall = static_cast<DisplayResult>(0x8876086Cu);
inline constexpr DisplayResult kDisplayDriverInternalError = static_cast<DisplayResult>(0x88760827u);

// The name of a result for debug output ("DeviceLost", ...); unknown codes give "Unknown".
const char* DisplayResultName(DisplayResult result);

// ---- Values ---------------------------------------------------------------------------------
// Pixel formats by their numbers; 20 to 35 are the display formats an adapter can list.
namespace display_format {
inline constexpr std::uint32_t kR8G8B8 = 20;
inline constexpr std::uint32_t kA8R8G8B8 = 21;
inline constexpr std::uint32_t kX8R8G8B8 = 22;
inline constexpr std::uint32_t kR5G6B5 = 23;
inline constexpr std::uint32_t kX1R5G5B5 = 24;
inline constexpr std::uint32_t kA1R5G5B5 = 25;
inline constexpr std::uint32_t kA2R10G10B10 = 35;
inline constexpr std::uint32_t kFirstDisplay = 20;
inline constexpr std::uint32_t kLastDisplay = 35;
// Alpha only: one byte per texel, coverage 0 (clear) to 255 (opaque). It samples as colour
// (0, 0, 0) with that alpha; font glyph pages are stored so.
inline constexpr std::uint32_t kA8 = 28;
// Luminance only: one byte per texel, 0 black to 255 white; samples as (l, l, l) with alpha 1.
inline constexpr std::uint32_t kL8 = 50;
inline constexpr std::uint32_t kD24S8 = 75;
inline constexpr std::uint32_t kIndex16 = 101;
// Compressed texture formats are four-character codes.
inline constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}
inline constexpr std::uint32_t kDxt1 = FourCc('D', 'X', 'T', '1');
inline constexpr std::uint32_t kDxt2 = FourCc('D', 'X', 'T', '2');
inline constexpr std::uint32_t kDxt3 = FourCc('D', 'X', 'T', '3');
inline constexpr std::uint32_t kDxt4 = FourCc('D', 'X', 'T', '4');
inline constexpr std::uint32_t kDxt5 = FourCc('D', 'X', 'T', '5');
}  // namespace display_format

enum class DeviceType : std::uint32_t { Hardware = 1, Reference = 2, Software = 3 };

// Usage bits of a format check.
inline constexpr std::uint32_t kUsageRenderTarget = 0x1;
inline constexpr std::uint32_t kUsageQueryFilter = 0x20000;
// Resource kinds of a format check.
inline constexpr std::uint32_t kResourceSurface = 1;
inline constexpr std::uint32_t kResourceTexture = 3;

// Device creation behaviour.
inline constexpr std::uint32_t kCreateHardwareVertexProcessing = 0x40;

// Present parameter values.
inline constexpr std::uint32_t kSwapEffectDiscard = 1;
inline constexpr std::uint32_t kPresentIntervalDefault = 0;
inline constexpr std::uint32_t kPresentIntervalImmediate = 0x80000000u;

// Clear flags.
inline constexpr std::uint32_t kClearTarget = 1;
inline constexpr std::uint32_t kClearDepth = 2;
inline constexpr std::uint32_t kClearStencil = 4;

// Capability bits (DeviceCaps::caps2).
inline constexpr std::uint32_t kCaps2FullScreenGamma = 0x20000;
inline constexpr std::uint32_t kCaps2CanCalibrateGamma = 0x100000;
// Shader version words: vertex shaders 0xFFFE major.minor, pixel shaders 0xFFFF major.minor.
inline constexpr std::uint32_t VertexShaderVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
inline constexpr std::uint32_t PixelShaderVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}

// Gamma ramp flags.
inline constexpr std::uint32_t kGammaNoCalibration = 0;
inline constexpr std::uint32_t kGammaCalibrate = 1;

// Back-buffer kind.
inline constexpr std::uint32_t kBackBufferMono = 0;

// Render states and sampler states the renderer sets by number.
inline constexpr std::uint32_t kRenderStateCullMode = 22;
inline constexpr std::uint32_t kRenderStateMultisampleAntialias = 161;
inline constexpr std::uint32_t kRenderStateCount = 220;
inline constexpr std::uint32_t kSamplerMagFilter = 5;
inline constexpr std::uint32_t kSamplerMinFilter = 6;
inline constexpr std::uint32_t kSamplerMipFilter = 7;
inline constexpr std::uint32_t kFilterNone = 0;
inline constexpr std::uint32_t kFilterPoint = 1;
inline constexpr std::uint32_t kFilterLinear = 2;

// Render-state numbers (0-219) the state blocks use. On a GL 3.3 core backend blend, depth,
// stencil, cull and colour-mask states map to their GL state; alpha test, fog, specular and
// the texture-stage operations become program inputs.
namespace rs {
enum : std::uint32_t {
    ZEnable = 7, FillMode = 8, ShadeMode = 9, ZWriteEnable = 14, AlphaTestEnable = 15, LastPixel = 16,
    SrcBlend = 19, DestBlend = 20, CullMode = 22, ZFunc = 23, AlphaRef = 24, AlphaFunc = 25,
    DitherEnable = 26, AlphaBlendEnable = 27, FogEnable = 28, SpecularEnable = 29, FogColour = 34,
    FogTableMode = 35, FogStart = 36, FogEnd = 37, FogDensity = 38, RangeFogEnable = 48,
    StencilEnable = 52, StencilFail = 53, StencilZFail = 54, StencilPass = 55, StencilFunc = 56,
    StencilRef = 57, StencilMask = 58, StencilWriteMask = 59, TextureFactor = 60, Clipping = 136,
    Lighting = 137, Ambient = 139, FogVertexMode = 140, ColourVertex = 141, LocalViewer = 142,
    NormalizeNormals = 143, DiffuseMaterialSource = 145, SpecularMaterialSource = 146,
    AmbientMaterialSource = 147, EmissiveMaterialSource = 148, VertexBlend = 151, ClipPlaneEnable = 152,
    PointSize = 154, PointSizeMin = 155, PointSpriteEnable = 156, PointScaleEnable = 157, PointScaleA = 158,
    PointScaleB = 159, PointScaleC = 160, MultisampleAntialias = 161, MultisampleMask = 162,
    PatchEdgeStyle = 163, DebugMonitorToken = 165, PointSizeMax = 166, IndexedVertexBlendEnable = 167,
    ColourWriteEnable = 168, TweenFactor = 170, BlendOp = 171, ScissorTestEnable = 174,
    EnableAdaptiveTessellation = 184, TwoSidedStencilMode = 185, CcwStencilFail = 186,
    CcwStencilZFail = 187, CcwStencilPass = 188, CcwStencilFunc = 189, ColourWriteEnable1 = 190,
    ColourWriteEnable2 = 191, ColourWriteEnable3 = 192, BlendFactor = 193, SrgbWriteEnable = 194,
    DepthBias = 195, SeparateAlphaBlendEnable = 206, SrcBlendAlpha = 207, DestBlendAlpha = 208,
    BlendOpAlpha = 209,
};
}  // namespace rs
// Texture-stage state numbers (0-34) and sampler state numbers (0-13).
inline constexpr std::uint32_t kTextureStageStateCount = 35;
namespace tss {
enum : std::uint32_t {
    ColourOp = 1, ColourArg1 = 2, ColourArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
    TextureTransformFlags = 24
};
// Texture transform flag values.
inline constexpr std::uint32_t kTransformDisable = 0;
inline constexpr std::uint32_t kTransformProjected = 256;
}
namespace samp {
enum : std::uint32_t { AddressU = 1, AddressV = 2, AddressW = 3 };
}
// State values.
enum CompareFunc : std::uint32_t {
    CmpNever = 1, CmpLess, CmpEqual, CmpLessEqual, CmpGreater, CmpNotEqual, CmpGreaterEqual, CmpAlways
};
enum BlendFactorValue : std::uint32_t {
    BlendZero = 1, BlendOne, BlendSrcColour, BlendInvSrcColour, BlendSrcAlpha, BlendInvSrcAlpha,
    BlendDestAlpha, BlendInvDestAlpha, BlendDestColour, BlendInvDestColour
};
enum BlendOpValue : std::uint32_t { BlendOpAdd = 1, BlendOpSubtract, BlendOpRevSubtract, BlendOpMin, BlendOpMax };
enum StencilOpValue : std::uint32_t {
    StencilKeep = 1, StencilZero, StencilReplace, StencilIncrSat, StencilDecrSat, StencilInvert, StencilIncr,
    StencilDecr
};
enum CullValue : std::uint32_t { CullNone = 1, CullClockwise, CullCounterClockwise };
enum FillValue : std::uint32_t { FillPoint = 1, FillWireframe, FillSolid };
enum ShadeValue : std::uint32_t { ShadeFlat = 1, ShadeGouraud };
enum TextureOpValue : std::uint32_t { TexOpDisable = 1, TexOpSelectArg1, TexOpSelectArg2, TexOpModulate };
enum TextureArgValue : std::uint32_t { TexArgDiffuse = 0, TexArgCurrent = 1, TexArgTexture = 2 };
enum AddressValue : std::uint32_t { AddressWrap = 1, AddressMirror, AddressClamp };
// Colour-write channel bits.
inline constexpr std::uint32_t kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8;

// ---- Records --------------------------------------------------------------------------------
struct DisplayMode {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t refreshRate;
    std::uint32_t format;
    bool operator==(const DisplayMode&) const = default;
};
static_assert(sizeof(DisplayMode) == 16);

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    std::uint32_t vendorId;
    std::uint32_t deviceId;
};

struct DeviceCaps {
    std::uint32_t caps2;
    std::uint32_t vertexShaderVersion;
    std::uint32_t pixelShaderVersion;
    std::uint32_t maxTextureStages;
};

struct PresentParameters {
    std::uint32_t backBufferWidth;
    std::uint32_t backBufferHeight;
    std::uint32_t backBufferFormat;
    std::uint32_t backBufferCount;
    std::uint32_t multisampleType;
    std::uint32_t multisampleQuality;
    std::uint32_t swapEffect;
    WindowId deviceWindow;
    std::uint32_t windowed;
    std::uint32_t enableAutoDepthStencil;
    std::uint32_t autoDepthStencilFormat;
    std::uint32_t flags;
    std::uint32_t fullScreenRefreshRate;
    std::uint32_t presentationInterval;
};

struct Viewport {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    float minZ;
    float maxZ;
};

struct GammaRamp {
    std::uint16_t red[256];
    std::uint16_t green[256];
    std::uint16_t blue[256];
};

struct DisplayRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// ---- Objects --------------------------------------------------------------------------------
struct DisplaySystem;  // the display system: adapters, checks, device creation
struct GpuDevice;      // the rendering device
struct GpuSurface;     // a surface of the device (back buffer, depth-stencil)

// The display system for the given interface version; null when there is none.
DisplaySystem* CreateDisplaySystem(std::uint32_t version);
void AddRef(DisplaySystem* system);
void Release(DisplaySystem* system);

std::uint32_t GetAdapterCount(DisplaySystem* system);
DisplayResult GetAdapterIdentifier(DisplaySystem* system, std::uint32_t adapter, std::uint32_t flags,
                                   AdapterIdentifier* identifier);
// Number of modes the adapter offers in the given display format.
std::uint32_t GetAdapterModeCount(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format);
DisplayResult EnumAdapterModes(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format,
                               std::uint32_t mode, DisplayMode* out);
// Whether a resource of checkFormat with the given usage works on the adapter in adapterFormat.
DisplayResult CheckDeviceFormat(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                std::uint32_t adapterFormat, std::uint32_t usage, std::uint32_t resourceType,
                                std::uint32_t checkFormat);
DisplayResult CheckDeviceMultisampleType(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                         std::uint32_t surfaceFormat, bool windowed,
                                         std::uint32_t multisampleType, std::uint32_t* qualityLevels);
// Creates the device; the device may adjust the parameters it was given.
DisplayResult CreateDevice(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                           WindowId focusWindow, std::uint32_t behaviourFlags, PresentParameters* parameters,
                           GpuDevice** device);

void AddRef(GpuDevice* device);
void Release(GpuDevice* device);
DisplayResult GetDeviceCaps(GpuDevice* device, DeviceCaps* caps);
// kDisplayOk, kDisplayDeviceLost (cannot be reset yet) or kDisplayDeviceNotReset (reset now).
DisplayResult TestCooperativeLevel(GpuDevice* device);
// Fails while the device is lost or while any of its surfaces is still referenced.
DisplayResult Reset(GpuDevice* device, PresentParameters* parameters);
DisplayResult Present(GpuDevice* device, const DisplayRect* source, const DisplayRect* destination,
                      WindowId destinationWindow);
DisplayResult Clear(GpuDevice* device, std::uint32_t rectCount, const DisplayRect* rects, std::uint32_t flags,
                    std::uint32_t colour, float depth, std::uint32_t stencil);
DisplayResult BeginScene(GpuDevice* device);
DisplayResult EndScene(GpuDevice* device);
DisplayResult SetViewport(GpuDevice* device, const Viewport* viewport);
DisplayResult SetRenderState(GpuDevice* device, std::uint32_t state, std::uint32_t value);
DisplayResult SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                              std::uint32_t value);
// Stage 0-7, state 0-34 (tss numbers above).
DisplayResult SetTextureStageState(GpuDevice* device, std::uint32_t stage, std::uint32_t state,
                                   std::uint32_t value);
DisplayResult GetBackBuffer(GpuDevice* device, std::uint32_t swapChain, std::uint32_t index,
                            std::uint32_t kind, GpuSurface** surface);
DisplayResult GetDepthStencilSurface(GpuDevice* device, GpuSurface** surface);
DisplayResult SetGammaRamp(GpuDevice* device, std::uint32_t swapChain, std::uint32_t flags,
                           const GammaRamp* ramp);

void AddRef(GpuSurface* surface);
void Release(GpuSurface* surface);


// ---- Resources: buffers, textures, declarations, programs, binding, queries -----------------
// Every object below belongs to one device. Objects in the default pool are lost with a reset:
// Reset fails while any of them is still referenced. Managed objects survive it.
inline constexpr std::uint32_t kPoolDefault = 0;
inline constexpr std::uint32_t kPoolManaged = 1;
// Usage bits (besides kUsageRenderTarget).
inline constexpr std::uint32_t kUsageDepthStencil = 0x2;
inline constexpr std::uint32_t kUsageWriteOnly = 0x8;
inline constexpr std::uint32_t kUsageDynamic = 0x200;
// Lock modes: none keeps the contents; discard hands out fresh storage for the whole buffer
// (dynamic buffers only); no-overwrite promises not to touch bytes the device may still read.
inline constexpr std::uint32_t kLockNone = 0;
inline constexpr std::uint32_t kLockNoOverwrite = 0x1000;
inline constexpr std::uint32_t kLockDiscard = 0x2000;
// An answer that is not a failure but "not yet" (queries).
inline constexpr DisplayResult kDisplayNotYet = 1;
// Texture stages that can hold a texture, vertex streams, and float4 constant registers.
inline constexpr std::uint32_t kTextureStages = 8;
inline constexpr std::uint32_t kVertexStreams = 4;
inline constexpr std::uint32_t kVertexConstantRegisters = 256;
inline constexpr std::uint32_t kPixelConstantRegisters = 32;
inline constexpr std::uint32_t kCubeFaces = 6;

struct GpuVertexBuffer;       // vertex data in bytes
struct GpuIndexBuffer;        // 16-bit indices (format kIndex16)
struct GpuTexture;            // a 2D or cube texture with its levels
struct GpuVertexDeclaration;  // the layout of a vertex stream
struct GpuVertexProgram;      // a vertex program of the renderer's own numbering
struct GpuPixelProgram;       // a pixel program of the renderer's own numbering
struct GpuQuery;              // an event query: reached once the device has done the work before it

// Width and height in texels; levels after creation (0 asked for the whole chain).
struct TextureDesc {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    std::uint32_t levels;
    std::uint32_t usage;
    std::uint32_t pool;
    std::uint32_t cube;  // 1 for a cube texture (width = height = edge)
};

struct SurfaceDesc {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    std::uint32_t usage;
    std::uint32_t pool;
};

// Bytes of one level of width x height texels in the format: rows of texels, or rows of 4 x 4
// blocks for the DXT formats (8 bytes a block for DXT1, 16 for DXT2-5); 0 for an unknown format.
std::uint32_t TextureLevelSize(std::uint32_t format, std::uint32_t width, std::uint32_t height);

// Element types of a vertex declaration: 1 to 4 floats, or a colour of 4 bytes in the order
// B, G, R, A read as 0-1 values.
enum class VertexType : std::uint8_t { Float1, Float2, Float3, Float4, Colour };
enum class VertexUsage : std::uint8_t { Position, Normal, TexCoord, Tangent, Colour, BlendWeight };
struct VertexElement {
    std::uint16_t stream;
    std::uint16_t offset;  // bytes into the vertex
    VertexType type;
    VertexUsage usage;
    std::uint8_t usageIndex;
};
// Bytes of one element of the type.
std::uint32_t VertexTypeSize(VertexType type);

// Buffers: length in bytes. A lock of size 0 reaches from the offset to the end; the data
// pointer stays valid until the unlock.
DisplayResult CreateVertexBuffer(GpuDevice* device, std::uint32_t length, std::uint32_t usage, std::uint32_t pool,
                                 GpuVertexBuffer** buffer);
DisplayResult LockVertexBuffer(GpuVertexBuffer* buffer, std::uint32_t offset, std::uint32_t size,
                               std::uint32_t flags, void** data);
DisplayResult UnlockVertexBuffer(GpuVertexBuffer* buffer);
DisplayResult CreateIndexBuffer(GpuDevice* device, std::uint32_t length, std::uint32_t usage, std::uint32_t format,
                                std::uint32_t pool, GpuIndexBuffer** buffer);
DisplayResult LockIndexBuffer(GpuIndexBuffer* buffer, std::uint32_t offset, std::uint32_t size, std::uint32_t flags,
                              void** data);
DisplayResult UnlockIndexBuffer(GpuIndexBuffer* buffer);

// Textures: L8, R5G6B5, X8R8G8B8, A8R8G8B8 and DXT1-5; levels 0 makes the whole chain down to
// 1 x 1. A render-target texture (usage kUsageRenderTarget) has one level in the default pool.
DisplayResult CreateTexture(GpuDevice* device, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, std::uint32_t format, std::uint32_t pool, GpuTexture** texture);
DisplayResult CreateCubeTexture(GpuDevice* device, std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                                std::uint32_t format, std::uint32_t pool, GpuTexture** texture);
DisplayResult GetTextureDesc(GpuTexture* texture, TextureDesc* desc);
// Writes a whole level (face 0-5 of a cube, else 0) from decoded bytes laid out as
// TextureLevelSize gives; size must be exactly that.
DisplayResult WriteTextureLevel(GpuTexture* texture, std::uint32_t face, std::uint32_t level, const void* data,
                                std::uint32_t size);
// The surface of one level (and face); the caller releases it.
DisplayResult GetTextureSurface(GpuTexture* texture, std::uint32_t face, std::uint32_t level,
                                GpuSurface** surface);
DisplayResult GetSurfaceDesc(GpuSurface* surface, SurfaceDesc* desc);
// A depth-stencil surface of the size (format kD24S8), default pool, not multisampled.
DisplayResult CreateDepthStencilSurface(GpuDevice* device, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t format, GpuSurface** surface);
// Copies every texel of source into destination, unfiltered; both of the same size and format.
DisplayResult CopySurface(GpuSurface* destination, GpuSurface* source);
// Fills every texel with the colour (ARGB, converted to the surface format; 0 clears any format).
DisplayResult FillSurface(GpuSurface* surface, std::uint32_t colour);

DisplayResult CreateVertexDeclaration(GpuDevice* device, const VertexElement* elements, std::uint32_t count,
                                      GpuVertexDeclaration** declaration);
DisplayResult CreateVertexProgram(GpuDevice* device, std::uint32_t programId, GpuVertexProgram** program);
DisplayResult CreatePixelProgram(GpuDevice* device, std::uint32_t programId, GpuPixelProgram** program);

// Binding; a null object unbinds. Constants are float4 registers.
DisplayResult SetVertexDeclaration(GpuDevice* device, GpuVertexDeclaration* declaration);
DisplayResult SetVertexProgram(GpuDevice* device, GpuVertexProgram* program);
DisplayResult SetPixelProgram(GpuDevice* device, GpuPixelProgram* program);
DisplayResult SetVertexConstants(GpuDevice* device, std::uint32_t startRegister, const float* data,
                                 std::uint32_t vectorCount);
DisplayResult SetPixelConstants(GpuDevice* device, std::uint32_t startRegister, const float* data,
                                std::uint32_t vectorCount);
// Offset and stride in bytes.
DisplayResult SetStreamSource(GpuDevice* device, std::uint32_t stream, GpuVertexBuffer* buffer,
                              std::uint32_t offset, std::uint32_t stride);
DisplayResult SetIndices(GpuDevice* device, GpuIndexBuffer* buffer);
DisplayResult SetTexture(GpuDevice* device, std::uint32_t stage, GpuTexture* texture);

DisplayResult CreateEventQuery(GpuDevice* device, GpuQuery** query);
DisplayResult IssueQuery(GpuQuery* query);
// kDisplayOk once reached, kDisplayNotYet before.
DisplayResult GetQueryData(GpuQuery* query);

void AddRef(GpuVertexBuffer* object);
void Release(GpuVertexBuffer* object);
void AddRef(GpuIndexBuffer* object);
void Release(GpuIndexBuffer* object);
void AddRef(GpuTexture* object);
void Release(GpuTexture* object);
void AddRef(GpuVertexDeclaration* object);
void Release(GpuVertexDeclaration* object);
void AddRef(GpuVertexProgram* object);
void Release(GpuVertexProgram* object);
void AddRef(GpuPixelProgram* object);
void Release(GpuPixelProgram* object);
void AddRef(GpuQuery* object);
void Release(GpuQuery* object);

// ---- Effects ----------------------------------------------------------------------------------
// An effect is built from a description the renderer carries: techniques of passes (each with
// the programs it uses) and named parameters. Parameters marked shared live in the effect pool,
// so every effect of one pool sees the same value. Handles are 1-based indices, 0 for none.
// Matrices are 16 floats, row after row, as given; a matrix array is count such matrices.
struct GpuEffectPool;
struct GpuEffect;
using EffectHandle = std::uint32_t;

enum class EffectParamType : std::uint8_t { Float, Float2, Float3, Float4, Float3x4, Float4x4, Texture, CubeTexture, Sampler };
struct EffectParamDesc {
    const char* name;
    const char* semantic;  // null for none
    EffectParamType type;
    std::uint32_t count;  // array elements, 1 for a single value
    bool shared;          // kept in the pool
};
struct EffectTechniqueDesc {
    const char* name;
    std::uint32_t passes;
    std::uint32_t vertexShaderModel;  // 0x11, 0x20, 0x30; 0 for none
    std::uint32_t pixelShaderModel;   // as above, 0 for none
};
struct EffectDesc {
    const char* name;
    const EffectTechniqueDesc* techniques;
    std::uint32_t techniqueCount;
    const EffectParamDesc* params;
    std::uint32_t paramCount;
};
// Begin flag: the effect does not save and restore device state around Begin/End.
inline constexpr std::uint32_t kEffectDoNotSaveState = 1;
// Creation flag: no preshaders.
inline constexpr std::uint32_t kEffectNoPreshader = 0x100;

DisplayResult CreateEffectPool(GpuEffectPool** pool);
void AddRef(GpuEffectPool* pool);
void Release(GpuEffectPool* pool);
// The effect is made of the description (copied); pool may be null.
DisplayResult CreateEffect(GpuDevice* device, const EffectDesc* desc, GpuEffectPool* pool, std::uint32_t flags,
                           GpuEffect** effect);
void AddRef(GpuEffect* effect);
void Release(GpuEffect* effect);
EffectHandle GetParameterByName(GpuEffect* effect, const char* name);
EffectHandle GetParameterBySemantic(GpuEffect* effect, const char* semantic);
EffectHandle GetTechniqueByName(GpuEffect* effect, const char* name);
// kDisplayOk when the device can run every pass of the technique.
DisplayResult ValidateTechnique(GpuEffect* effect, EffectHandle technique);
// The first valid technique after `after` (0: from the start); kDisplayFail when none.
DisplayResult FindNextValidTechnique(GpuEffect* effect, EffectHandle after, EffectHandle* next);
DisplayResult SetTechnique(GpuEffect* effect, EffectHandle technique);
EffectHandle GetCurrentTechnique(GpuEffect* effect);
// Begin answers the technique's pass count.
DisplayResult BeginEffect(GpuEffect* effect, std::uint32_t* passes, std::uint32_t flags);
DisplayResult BeginEffectPass(GpuEffect* effect, std::uint32_t pass);
// Values set inside a pass reach the draws after this.
DisplayResult CommitChanges(GpuEffect* effect);
DisplayResult EndEffectPass(GpuEffect* effect);
DisplayResult EndEffect(GpuEffect* effect);
DisplayResult SetEffectMatrix(GpuEffect* effect, EffectHandle param, const float* matrix16);
DisplayResult SetEffectMatrixTranspose(GpuEffect* effect, EffectHandle param, const float* matrix16);
DisplayResult SetEffectMatrixArray(GpuEffect* effect, EffectHandle param, const float* matrices, std::uint32_t count);
DisplayResult SetEffectVector(GpuEffect* effect, EffectHandle param, const float* vector4);
DisplayResult SetEffectFloat(GpuEffect* effect, EffectHandle param, float value);
DisplayResult SetEffectFloatArray(GpuEffect* effect, EffectHandle param, const float* values, std::uint32_t count);
DisplayResult SetEffectTexture(GpuEffect* effect, EffectHandle param, GpuTexture* texture);
DisplayResult GetEffectVector(GpuEffect* effect, EffectHandle param, float* vector4);
// Around a device reset: the effect drops its device objects, then makes them again.
DisplayResult EffectOnLostDevice(GpuEffect* effect);
DisplayResult EffectOnResetDevice(GpuEffect* effect);

// ---- Draws ------------------------------------------------------------------------------------
enum PrimitiveType : std::uint32_t {
    PrimPointList = 1, PrimLineList, PrimLineStrip, PrimTriangleList, PrimTriangleStrip, PrimTriangleFan
};
DisplayResult DrawPrimitive(GpuDevice* device, std::uint32_t type, std::uint32_t startVertex,
                            std::uint32_t primitiveCount);
DisplayResult DrawIndexedPrimitive(GpuDevice* device, std::uint32_t type, std::int32_t baseVertex,
                                   std::uint32_t minIndex, std::uint32_t vertexCount, std::uint32_t startIndex,
                                   std::uint32_t primitiveCount);
// Copies back buffer 0 into level 0 of the texture, unfiltered (sizes may differ: stretched).
DisplayResult CopyBackBufferToTexture(GpuDevice* device, GpuTexture* texture);

// ---- Headless backend -----------------------------------------------------------------------
namespace headless {

// Every call of this interface, for the trace and for failure injection.
enum class DisplayCall : std::uint8_t {
    CreateDisplaySystem,
    AddRefSystem,
    ReleaseSystem,
    GetAdapterCount,
    GetAdapterIdentifier,
    GetAdapterModeCount,
    EnumAdapterModes,
    CheckDeviceFormat,
    CheckDeviceMultisampleType,
    CreateDevice,
    AddRefDevice,
    ReleaseDevice,
    GetDeviceCaps,
    TestCooperativeLevel,
    Reset,
    Present,
    Clear,
    BeginScene,
    EndScene,
    SetViewport,
    SetRenderState,
    SetSamplerState,
    GetBackBuffer,
    GetDepthStencilSurface,
    SetGammaRamp,
    AddRefSurface,
    ReleaseSurface,
    CreateVertexBuffer,
    LockVertexBuffer,
    UnlockVertexBuffer,
    CreateIndexBuffer,
    LockIndexBuffer,
    UnlockIndexBuffer,
    CreateTexture,
    CreateCubeTexture,
    GetTextureDesc,
    WriteTextureLevel,
    GetTextureSurface,
    GetSurfaceDesc,
    CreateDepthStencilSurface,
    CopySurface,
    FillSurface,
    CreateVertexDeclaration,
    CreateVertexProgram,
    CreatePixelProgram,
    SetVertexDeclaration,
    SetVertexProgram,
    SetPixelProgram,
    SetVertexConstants,
    SetPixelConstants,
    SetStreamSource,
    SetIndices,
    SetTexture,
    CreateEventQuery,
    IssueQuery,
    GetQueryData,
    ReleaseResource,
    SetTextureStageState,
    DrawPrimitive,
    DrawIndexedPrimitive,
    CopyBackBufferToTexture,
    Count
};
const char* DisplayCallName(DisplayCall call);

// One traced call: its main arguments in call order (meaning per call, see the backend) and
// what it answered.
struct DisplayCallRecord {
    DisplayCall call;
    std::uint32_t args[6];
    DisplayResult result;
};

struct ScriptedAdapter {
    std::string description;
    std::vector<DisplayMode> modes;  // listed per format in this order
    // The identifier's driver and device names (cut to their fields' sizes).
    std::string driver = "headless";
    std::string deviceName = "HEADLESS";
};

// Answer of CheckDeviceFormat for matching queries; 0xFFFFFFFF fields and adapter -1 match
// anything. The first matching rule answers; with none the check succeeds.
struct FormatCheckRule {
    std::int32_t adapter;
    std::uint32_t adapterFormat;
    std::uint32_t usage;
    std::uint32_t resourceType;
    std::uint32_t checkFormat;
    DisplayResult result;
};
inline constexpr std::uint32_t kAnyValue = 0xFFFFFFFFu;

struct DisplayScript {
    std::vector<ScriptedAdapter> adapters;
    std::vector<FormatCheckRule> formatChecks;
    DeviceCaps caps;
    std::uint32_t multisampleTypes;          // bit n: type n supported (type 0 always is)
    std::uint32_t multisampleQualityLevels;  // answered for every supported type
};

// One adapter with 640 x 480, 800 x 600 and 1024 x 768 at 60 Hz in X8R8G8B8 (and 640 x 480
// in R5G6B5), shader model 2.0, full-screen gamma, multisample types 0 and 2 to 4.
DisplayScript StandardDisplayScript();

// Drops every object, the trace, injected failures and loss, then answers from the script.
void ResetDisplay(const DisplayScript& script);

// The most recent calls, oldest first. Past kDisplayTraceLimit records the older half is
// dropped, so a long headless run stays flat; counts are kept for every call.
inline constexpr std::size_t kDisplayTraceLimit = 65536;
const std::vector<DisplayCallRecord>& DisplayTrace();
// Empties the trace and the counts.
void ClearDisplayTrace();
// Number of calls of one kind since the last clear or reset, dropped records included.
int CountDisplayCalls(DisplayCall call);

// Off by default: the display keeps no call trace and the effect log keeps nothing (with them a
// frame costs several times its own work); tests that read either switch it on. Call counts and
// injected failures work either way. ResetDisplay and ResetEffects leave it.
void SetCallRecording(bool on);
bool CallRecording();

// The next `times` calls of this kind after skipping `skip` answer `result` (times -1: every
// one). A creating call answering an injected result hands out no object, even on success.
void FailDisplayCall(DisplayCall call, DisplayResult result, int skip = 0, int times = 1);

// TestCooperativeLevel answers kDisplayDeviceLost for the next `lostAnswers` calls (while lost
// Reset and Present fail too), then kDisplayDeviceNotReset until a Reset succeeds.
void LoseDisplayDevice(int lostAnswers);

// Objects (systems, devices, surfaces) still referenced.
int LiveDisplayObjects();
// The present parameters the device last accepted (creation or reset).
const PresentParameters& DevicePresentParameters();
// Current device state values, as last set.
std::uint32_t DeviceRenderState(std::uint32_t state);
std::uint32_t DeviceSamplerState(std::uint32_t sampler, std::uint32_t state);
std::uint32_t DeviceTextureStageState(std::uint32_t stage, std::uint32_t state);
// The last gamma ramp set, and whether one was set.
bool HasGammaRamp();
const GammaRamp& LastGammaRamp();

// ---- Resources --------------------------------------------------------------------------------
// The bytes of a buffer, and of one level (and face) of a texture or a surface; empty for a
// missing object or level.
const std::vector<std::uint8_t>& VertexBufferBytes(const GpuVertexBuffer* buffer);
const std::vector<std::uint8_t>& IndexBufferBytes(const GpuIndexBuffer* buffer);
const std::vector<std::uint8_t>& TextureLevelBytes(const GpuTexture* texture, std::uint32_t face,
                                                   std::uint32_t level);
const std::vector<std::uint8_t>& SurfaceBytes(const GpuSurface* surface);
// Live objects by kind (creations not yet released to 0 references).
int LiveVertexBuffers();
int LiveIndexBuffers();
int LiveTextures();
int LiveDefaultPoolObjects();
// What is bound now.
const GpuTexture* BoundTexture(std::uint32_t stage);
const GpuVertexBuffer* BoundStream(std::uint32_t stream);
const GpuIndexBuffer* BoundIndices();
const GpuVertexDeclaration* BoundDeclaration();
const GpuVertexProgram* BoundVertexProgram();
const GpuPixelProgram* BoundPixelProgram();
// A declaration's elements; a program's id (0xFFFFFFFF for none).
std::vector<VertexElement> DeclarationElements(const GpuVertexDeclaration* declaration);
std::uint32_t ProgramId(const GpuVertexProgram* program);
std::uint32_t ProgramId(const GpuPixelProgram* program);
// The float4 constant register as last set.
const float* VertexConstant(std::uint32_t reg);
// ---- Effects ----------------------------------------------------------------------------------
// The effect log: every value set (by effect and parameter name), and every draw with the
// values its effect had committed. Off unless switched on (SetCallRecording switches it too).
struct EffectLogEntry {
    enum Kind : std::uint8_t { Set, Draw, Lost, Reset, Begin, End } kind;
    std::string effect;      // the effect's description name
    std::string name;        // parameter (Set), technique (Draw)
    std::vector<float> values;
    const GpuTexture* texture = nullptr;
    std::uint32_t args[7] = {};  // Draw: indexed, type, base vertex, min index, vertices, start, primitives
    // Draw: what the effect held, parameter by parameter (name, floats, texture).
    struct Seen {
        std::string name;
        std::vector<float> values;
        const GpuTexture* texture;
    };
    std::vector<Seen> seen;
    std::vector<VertexElement> declaration;  // Draw: the elements of the declaration it read
};
void SetEffectLogEnabled(bool enabled);
const std::vector<EffectLogEntry>& EffectLog();
void ClearEffectLog();
// The value a logged draw saw for a parameter; null when the parameter was never set.
const EffectLogEntry::Seen* SeenAtDraw(const EffectLogEntry& draw, const char* name);
// Makes a technique of the effects with this description name fail validation (until
// ResetEffects).
void InvalidateTechnique(const char* effect, const char* technique);
// The next creation of the effect with this description name (any when null) answers result.
void FailEffectCreation(const char* effect, DisplayResult result);
// Clears invalid techniques, injected failures and the log (objects stay).
void ResetEffects();
int LiveEffects();
int LiveEffectPools();
// Effects alive and not told of a loss: a device Reset is refused while any exists.
int EffectsHoldingDeviceObjects();

}  // namespace headless

}  // namespace platform
