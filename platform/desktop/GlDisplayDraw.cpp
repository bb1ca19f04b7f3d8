// The desktop display's drawing: the model's buffers, textures and vertex declarations mirrored
// as GL objects, draws, and the render states mapped onto GL state.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Debug.h"
#include "platform/desktop/GlDisplayHost.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// These three come from the S3TC extension, not core GL, so a plain GL header may lack them; the
// guard tests the first name and then defines all three.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace platform::desktop {
namespace {

namespace df = display_format;

// Attribute slot of a declaration element; -1 for one no slot holds.
int AttributeOf(const VertexElement& element) {
    // The sixteen slots 0 to 15 are dealt out by usage: TexCoord 5, for example, lands in slot 9
    // and Colour 1 in slot 3. An index past the range of its usage gives -1, and callers skip that
    // element. Slot 13 serves both the third position and the blend weight.
    const int index = element.usageIndex;
    switch (element.usage) {
        // Second and third positions and the second normal take slots no declaration shares.
        case VertexUsage::Position: return index == 0 ? 0 : index == 1 ? 14 : index == 2 ? 13 : -1;
        case VertexUsage::Normal: return index == 0 ? 1 : index == 1 ? 15 : -1;
        case VertexUsage::Colour: return index < 2 ? 2 + index : -1;
        case VertexUsage::TexCoord: return index < 8 ? 4 + index : -1;
        case VertexUsage::Tangent: return index == 0 ? 12 : -1;
        case VertexUsage::BlendWeight: return index == 0 ? 13 : -1;
    }
    // Reached only by a usage with no case above; its elements are ignored like those with an
    // index out of range.
    return -1;
}

// The GL mode of a draw and how many vertices, or indices for an indexed draw, it consumes.
struct PrimitiveShape {
    GLenum mode;
    std::uint64_t vertices;
};
// Lists use fresh vertices for each primitive, while strips and fans share them: two triangles
// take 6 vertices as a list but 4 as a strip or fan. The count is 64-bit so that tripling a large
// 32-bit primitive count cannot wrap. A type with no case is drawn as a fan.
PrimitiveShape ShapeOf(std::uint32_t type, std::uint64_t primitives) {
    switch (type) {
        case PrimPointList: return {GL_POINTS, primitives};
        case PrimLineList: return {GL_LINES, primitives * 2};
        case PrimLineStrip: return {GL_LINE_STRIP, primitives + 1};
        case PrimTriangleList: return {GL_TRIANGLES, primitives * 3};
        case PrimTriangleStrip: return {GL_TRIANGLE_STRIP, primitives + 2};
        default: return {GL_TRIANGLE_FAN, primitives + 2};
    }
}

GLenum CompareOf(std::uint32_t value) {
    switch (value) {
        case CmpNever: return GL_NEVER;
        case CmpLess: return GL_LESS;
        case CmpEqual: return GL_EQUAL;
        case CmpLessEqual: return GL_LEQUAL;
        case CmpGreater: return GL_GREATER;
        case CmpNotEqual: return GL_NOTEQUAL;
        case CmpGreaterEqual: return GL_GEQUAL;
        // Covers CmpAlways and also any value without a case, so an unknown comparison lets
        // everything pass.
        default: return GL_ALWAYS;
    }
}

GLenum BlendOf(std::uint32_t value) {
    switch (value) {
        case BlendZero: return GL_ZERO;
        case BlendOne: return GL_ONE;
        case BlendSrcColour: return GL_SRC_COLOR;
        case BlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case BlendSrcAlpha: return GL_SRC_ALPHA;
        case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendDestAlpha: return GL_DST_ALPHA;
        case BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendDestColour: return GL_DST_COLOR;
        case BlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        // The constant colour these two factors read is the one ApplyState sends with BlendColor
        // for rs::BlendFactor.
        case 14: return GL_CONSTANT_COLOR;
        case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}

GLenum BlendOpOf(std::uint32_t value) {
    switch (value) {
        case BlendOpSubtract: return GL_FUNC_SUBTRACT;
        case BlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        // GL leaves the blend factors out of the result for minimum and maximum.
        case BlendOpMin: return GL_MIN;
        case BlendOpMax: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum StencilOpOf(std::uint32_t value) {
    switch (value) {
        case StencilZero: return GL_ZERO;
        case StencilReplace: return GL_REPLACE;
        // GL_INCR and GL_DECR stop at the ends of the stencil range; the _WRAP forms below go
        // round from the highest value to 0 and back.
        case StencilIncrSat: return GL_INCR;
        case StencilDecrSat: return GL_DECR;
        case StencilInvert: return GL_INVERT;
        case StencilIncr: return GL_INCR_WRAP;
        case StencilDecr: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

// How a texture format is stored and uploaded; internal 0 for formats GL cannot hold.
struct TextureFormat {
    GLenum internal;
    // The layout of the bytes handed to TexImage2D. Both this and the type are 0 for compressed
    // formats, whose uploads name only the internal format.
    GLenum format;
    GLenum type;
    bool compressed;
    // What a shader reads as red, green, blue and alpha, in that order. GL_ONE as the last entry
    // makes a format without alpha read as opaque, whatever its spare byte holds.
    GLint swizzle[4];
};
TextureFormat TextureFormatOf(std::uint32_t format) {
    switch (format) {
        // One-byte formats live in the red channel; the swizzle gives what shaders read.
        case df::kA8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        // Luminance is repeated in all three colours: a texel of 255 reads as (1, 1, 1, 1) and one
        // of 0 as (0, 0, 0, 1).
        case df::kL8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        case df::kR5G6B5: return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        // Texels are the bytes B, G, R, (X or A).
        case df::kX8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        case df::kA8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        // DXT2 and DXT4 are DXT3 and DXT5 blocks of premultiplied colour: decoded alike.
        case df::kDxt1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case df::kDxt2:
        case df::kDxt3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case df::kDxt4:
        case df::kDxt5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        // The zero internal format is what makes CreateTexture refuse the texture, so no mirror
        // with an unknown format gets into m_textures.
        default: return {0, 0, 0, false, {}};
    }
}

// Halves an edge once per mip level but never below 1: 256 at level 3 gives 32, and at level 9 the
// shift gives 0, which becomes 1.
std::uint32_t LevelEdge(std::uint32_t edge, std::uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, so the shift stops at 31. TextureWritten
    // relies on this, as it calls here before it has checked the level.
    edge >>= level < 32 ? level : 31;
    return edge ? edge : 1;
}

}  // namespace

// One check speaks for all GL calls since the previous one. The name passed in tells which step
// noticed the error, though an unchecked call before it, such as a state change, may have raised
// it.
bool GlDisplayHost::GlSucceeded(const char* what) {
    GLenum error = m_gl.GetError();
    if (error == GL_NO_ERROR) return true;
    DebugPrintf("desktop display: %s: GL error 0x%x\n", what, error);
    // Clear any further queued errors so the next check speaks of its own call.
    while (m_gl.GetError() != GL_NO_ERROR) {
    }
    return false;
}

// The states a new device starts with, sent to GL.
void GlDisplayHost::ResetStates() {
    // Zero is the starting value of every state not set below, among them alpha blending, the
    // stencil test, two-sided stencil and separate alpha blending, which all begin switched off.
    std::fill(std::begin(m_states), std::end(m_states), 0u);
    m_states[rs::ZEnable] = 1;
    m_states[rs::FillMode] = FillSolid;
    m_states[rs::ZWriteEnable] = 1;
    m_states[rs::SrcBlend] = BlendOne;
    m_states[rs::DestBlend] = BlendZero;
    m_states[rs::CullMode] = CullCounterClockwise;
    m_states[rs::ZFunc] = CmpLessEqual;
    m_states[rs::AlphaFunc] = CmpAlways;
    m_states[rs::StencilFail] = m_states[rs::StencilZFail] = m_states[rs::StencilPass] = StencilKeep;
    m_states[rs::StencilFunc] = CmpAlways;
    m_states[rs::StencilMask] = m_states[rs::StencilWriteMask] = 0xFFFFFFFFu;
    m_states[rs::CcwStencilFail] = m_states[rs::CcwStencilZFail] = m_states[rs::CcwStencilPass] = StencilKeep;
    m_states[rs::CcwStencilFunc] = CmpAlways;
    m_states[rs::MultisampleAntialias] = 1;
    m_states[rs::ColourWriteEnable] = kWriteRed | kWriteGreen | kWriteBlue | kWriteAlpha;
    m_states[rs::BlendOp] = m_states[rs::BlendOpAlpha] = BlendOpAdd;
    m_states[rs::BlendFactor] = 0xFFFFFFFFu;
    m_states[rs::SrcBlendAlpha] = BlendOne;
    m_states[rs::DestBlendAlpha] = BlendZero;
    // The table holds raw 32-bit words, so float states are stored as their bit patterns.
    m_states[rs::FogEnd] = 0x3F800000u;  // 1.0
    m_states[rs::FogDensity] = 0x3F800000u;
    // Stage 0 modulates its texture with the diffuse colour and takes the texture's alpha; the
    // other stages are off.
    for (std::uint32_t stage = 0; stage < kTextureStages; ++stage) {
        // Stage states are only recorded here; ApplyStates sends nothing of them to GL.
        std::uint32_t* t = m_stageStates[stage];
        std::fill(t, t + kTextureStageStateCount, 0u);
        t[tss::ColourOp] = stage == 0 ? TexOpModulate : TexOpDisable;
        t[tss::AlphaOp] = stage == 0 ? TexOpSelectArg1 : TexOpDisable;
        t[tss::ColourArg1] = t[tss::AlphaArg1] = TexArgTexture;
        t[tss::ColourArg2] = t[tss::AlphaArg2] = TexArgCurrent;
    }
    // Sent last, once the table is complete, because several cases of ApplyState read more than
    // one state.
    ApplyStates();
}

// Takes the number of a state, not its value: the new value must already be in m_states. GL sets
// some states together in one call, so a change to one member of such a group sends the whole
// group again from the table.
void GlDisplayHost::ApplyState(std::uint32_t state) {
    const std::uint32_t* s = m_states;
    auto enable = [&](GLenum cap, bool on) { on ? m_gl.Enable(cap) : m_gl.Disable(cap); };
    switch (state) {
        case rs::ZEnable: enable(GL_DEPTH_TEST, s[rs::ZEnable] != 0); break;
        case rs::ZWriteEnable: m_gl.DepthMask(s[rs::ZWriteEnable] ? GL_TRUE : GL_FALSE); break;
        case rs::ZFunc: m_gl.DepthFunc(CompareOf(s[rs::ZFunc])); break;
        case rs::FillMode:
            // Both faces get the same mode, as core GL accepts no other choice for PolygonMode.
            m_gl.PolygonMode(GL_FRONT_AND_BACK, s[rs::FillMode] == FillPoint       ? GL_POINT
                                                : s[rs::FillMode] == FillWireframe ? GL_LINE
                                                                                   : GL_FILL);
            break;
        case rs::AlphaBlendEnable: enable(GL_BLEND, s[rs::AlphaBlendEnable] != 0); break;
        case rs::SrcBlend:
        case rs::DestBlend:
        case rs::SeparateAlphaBlendEnable:
        case rs::SrcBlendAlpha:
        case rs::DestBlendAlpha: {
            // With separate alpha blending off, alpha uses the colour factors, and the alpha
            // factors stay in the table until the switch is turned on.
            const bool separate = s[rs::SeparateAlphaBlendEnable] != 0;
            m_gl.BlendFuncSeparate(BlendOf(s[rs::SrcBlend]), BlendOf(s[rs::DestBlend]),
                                   BlendOf(separate ? s[rs::SrcBlendAlpha] : s[rs::SrcBlend]),
                                   BlendOf(separate ? s[rs::DestBlendAlpha] : s[rs::DestBlend]));
            // The switch decides the alpha equation as well as the alpha factors, so both must be
            // sent again. The BlendOp case never calls back into this one, so the recursion ends
            // after one step.
            if (state == rs::SeparateAlphaBlendEnable) ApplyState(rs::BlendOp);
            break;
        }
        case rs::BlendOp:
        case rs::BlendOpAlpha: {
            const bool separate = s[rs::SeparateAlphaBlendEnable] != 0;
            m_gl.BlendEquationSeparate(BlendOpOf(s[rs::BlendOp]),
                                       BlendOpOf(separate ? s[rs::BlendOpAlpha] : s[rs::BlendOp]));
            break;
        }
        case rs::BlendFactor: {
            // The colour is packed with alpha in the top byte, then red, green and blue:
            // 0x80FF0000 becomes red 1, green 0, blue 0 and alpha 128/255, about 0.5.
            const std::uint32_t c = s[rs::BlendFactor];
            m_gl.BlendColor(static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
                            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
            break;
        }
        // The game's front faces are the clockwise ones on the screen, as GL's are with GL_CW.
        case rs::CullMode:
            m_gl.FrontFace(GL_CW);
            // Any value other than the two windings switches culling off, and the face chosen on
            // the next line then has no effect.
            enable(GL_CULL_FACE, s[rs::CullMode] == CullClockwise || s[rs::CullMode] == CullCounterClockwise);
            // With clockwise faces as the front, culling the clockwise ones means GL_FRONT and
            // culling the counter-clockwise ones means GL_BACK.
            m_gl.CullFace(s[rs::CullMode] == CullClockwise ? GL_FRONT : GL_BACK);
            break;
        case rs::StencilEnable: enable(GL_STENCIL_TEST, s[rs::StencilEnable] != 0); break;
        case rs::StencilFail:
        case rs::StencilZFail:
        case rs::StencilPass:
        case rs::StencilFunc:
        case rs::StencilRef:
        case rs::StencilMask:
        case rs::TwoSidedStencilMode:
        case rs::CcwStencilFail:
        case rs::CcwStencilZFail:
        case rs::CcwStencilPass:
        case rs::CcwStencilFunc: {
            // Counter-clockwise faces (GL's back ones) take the ccw operations in two-sided mode.
            const bool two = s[rs::TwoSidedStencilMode] != 0;
            // Only the low eight bits count: a reference of 0x1FF is compared as 0xFF. The
            // reference and the mask are shared by both faces, even in two-sided mode.
            const GLint ref = static_cast<GLint>(s[rs::StencilRef] & 0xFF);
            const GLuint mask = s[rs::StencilMask];
            m_gl.StencilFuncSeparate(GL_FRONT, CompareOf(s[rs::StencilFunc]), ref, mask);
            m_gl.StencilOpSeparate(GL_FRONT, StencilOpOf(s[rs::StencilFail]), StencilOpOf(s[rs::StencilZFail]),
                                   StencilOpOf(s[rs::StencilPass]));
            // With two-sided mode off, the back faces get the same function and operations as the
            // front ones, so the winding of a triangle makes no difference to the stencil.
            m_gl.StencilFuncSeparate(GL_BACK, CompareOf(s[two ? rs::CcwStencilFunc : rs::StencilFunc]), ref, mask);
            m_gl.StencilOpSeparate(GL_BACK, StencilOpOf(s[two ? rs::CcwStencilFail : rs::StencilFail]),
                                   StencilOpOf(s[two ? rs::CcwStencilZFail : rs::StencilZFail]),
                                   StencilOpOf(s[two ? rs::CcwStencilPass : rs::StencilPass]));
            break;
        }
        case rs::StencilWriteMask: m_gl.StencilMaskSeparate(GL_FRONT_AND_BACK, s[rs::StencilWriteMask]); break;
        case rs::ColourWriteEnable: {
            const std::uint32_t w = s[rs::ColourWriteEnable];
            m_gl.ColorMask((w & kWriteRed) != 0, (w & kWriteGreen) != 0, (w & kWriteBlue) != 0,
                           (w & kWriteAlpha) != 0);
            break;
        }
        case rs::MultisampleAntialias: enable(GL_MULTISAMPLE, s[rs::MultisampleAntialias] != 0); break;
        default: break;  // program inputs (read at the draw) or states GL has no use for
    }
}

// Sends the whole table with one state named for each group: SrcBlend stands for all the blend
// factors, BlendOp for both equations and StencilFunc for the functions and operations of both
// faces. A state given its own case in ApplyState must be listed here too, or a reset will not
// send it.
void GlDisplayHost::ApplyStates() {
    for (std::uint32_t state : {rs::ZEnable, rs::ZWriteEnable, rs::ZFunc, rs::FillMode, rs::AlphaBlendEnable,
                                rs::SrcBlend, rs::BlendOp, rs::BlendFactor, rs::CullMode, rs::StencilEnable,
                                rs::StencilFunc, rs::StencilWriteMask, rs::ColourWriteEnable,
                                rs::MultisampleAntialias})
        ApplyState(state);
}

// Makes the GL mirror of a buffer, keyed by the address of the model's object. The entry is stored
// only on success, so BufferWritten and draws refuse a buffer whose creation failed.
DisplayResult GlDisplayHost::CreateBuffer(const void* buffer, bool index, std::uint32_t length, std::uint32_t usage) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    // The usage hint is kept in the mirror because a discarding write allocates the store again
    // and must pass the same one.
    Buffer made{0, index, length, (usage & kUsageDynamic) ? GLenum{GL_STREAM_DRAW} : GLenum{GL_STATIC_DRAW}};
    m_gl.GenBuffers(1, &made.name);
    // Uploads go through the copy target, so no vertex array's index binding changes.
    m_gl.BindBuffer(GL_COPY_WRITE_BUFFER, made.name);
    // The store starts as zeros rather than undefined memory, so a draw made before the first
    // write reads known values.
    const std::vector<std::uint8_t> zeros(length, 0);
    m_gl.BufferData(GL_COPY_WRITE_BUFFER, length, zeros.data(), made.usage);
    if (!GlSucceeded("buffer creation")) {
        // The name exists even when its storage could not be allocated, so it has to be deleted
        // here; nothing else remembers it.
        m_gl.DeleteBuffers(1, &made.name);
        return kDisplayOutOfVideoMemory;
    }
    m_buffers[buffer] = made;
    return kDisplayOk;
}

// Copies a finished lock into the GL buffer. The bytes are those of the whole buffer, not just the
// locked range, so the length must equal the mirror's, and the offset applies to both source and
// destination.
DisplayResult GlDisplayHost::BufferWritten(const void* buffer, bool, std::uint32_t offset, std::uint32_t size,
                                           std::uint32_t flags, const std::uint8_t* bytes, std::uint32_t length) {
    auto found = m_buffers.find(buffer);
    if (found == m_buffers.end() || !MakeCurrent()) return kDisplayInvalidCall;
    const Buffer& mirror = found->second;
    // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10
    // in 32 bits and pass the test.
    if (std::uint64_t{offset} + size > mirror.length || length != mirror.length) {
        DebugPrintf("desktop display: lock of %u bytes at %u outside a buffer of %u\n", size, offset, mirror.length);
        return kDisplayInvalidCall;
    }
    // An empty range has nothing to copy, but a discard still goes on, since it replaces the whole
    // store whatever the size says.
    if (size == 0 && !(flags & kLockDiscard)) return kDisplayOk;
    m_gl.BindBuffer(GL_COPY_WRITE_BUFFER, mirror.name);
    if (flags & kLockDiscard) {
        // Orphaned: the driver hands out fresh storage while draws still queued keep the old.
        m_gl.BufferData(GL_COPY_WRITE_BUFFER, mirror.length, bytes, mirror.usage);
    } else if (flags & kLockNoOverwrite) {
        // The caller promised not to touch what queued draws read: no wait for them.
        void* mapped = m_gl.MapBufferRange(GL_COPY_WRITE_BUFFER, offset, size,
                                           GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (mapped) {
            // The mapping begins at the locked offset, so only the source pointer is moved
            // forward.
            std::memcpy(mapped, bytes + offset, size);
            // A store lost while mapped is written again.
            if (!m_gl.UnmapBuffer(GL_COPY_WRITE_BUFFER))
                m_gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes + offset);
        }
    } else {
        // Without a promise from the caller, GL keeps this write in order after the draws already
        // issued, which may mean waiting for them or copying.
        m_gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes + offset);
    }
    return GlSucceeded("buffer write") ? kDisplayOk : kDisplayInvalidCall;
}

// Makes the GL mirror of a 2D or cube texture with storage for each face and level. As with
// buffers, the entry is stored only when everything succeeded.
DisplayResult GlDisplayHost::CreateTexture(const GpuTexture* texture, const TextureDesc& desc) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    const TextureFormat format = TextureFormatOf(desc.format);
    if (!format.internal) return kDisplayInvalidCall;
    Texture made{0, desc};
    const GLenum target = desc.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    m_gl.GenTextures(1, &made.name);
    // The texture is bound directly on unit 0 below, so ForgetBindings is called first, as it is
    // in TextureWritten.
    ForgetBindings();
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(target, made.name);
    // GL otherwise expects a chain down to 1 x 1 and treats a shorter one as incomplete when
    // mipmaps are sampled. A texture of 4 levels gets a maximum level of 3.
    m_gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.levels) - 1);
    m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_R, format.swizzle[0]);
    m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_G, format.swizzle[1]);
    m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_B, format.swizzle[2]);
    m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_A, format.swizzle[3]);
    // Rows are packed without padding. With GL's default alignment of 4, a row of 3 one-byte
    // texels would be read as 4 bytes and each later row would shift.
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Every level starts zeroed, as the model's bytes do.
    const std::vector<std::uint8_t> zeros(TextureLevelSize(desc.format, desc.width, desc.height), 0);
    // The six cube face targets are consecutive values from POSITIVE_X, so adding the face number
    // selects one. The zeros are sized for level 0, the largest, and serve the smaller levels as
    // well.
    for (std::uint32_t face = 0; face < (desc.cube ? kCubeFaces : 1); ++face) {
        const GLenum faceTarget = desc.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
        for (std::uint32_t level = 0; level < desc.levels; ++level) {
            const GLsizei w = static_cast<GLsizei>(LevelEdge(desc.width, level));
            const GLsizei h = static_cast<GLsizei>(LevelEdge(desc.height, level));
            if (format.compressed) {
                // GL rejects a compressed upload whose size does not match the level's dimensions,
                // so the size is worked out for each level and not taken from the zero buffer.
                m_gl.CompressedTexImage2D(faceTarget, static_cast<GLint>(level), format.internal, w, h, 0,
                                          static_cast<GLsizei>(TextureLevelSize(desc.format, LevelEdge(desc.width, level),
                                                                                LevelEdge(desc.height, level))),
                                          zeros.data());
            } else {
                m_gl.TexImage2D(faceTarget, static_cast<GLint>(level), static_cast<GLint>(format.internal), w, h, 0,
                                format.format, format.type, zeros.data());
            }
        }
    }
    // Puts back GL's default, so other uploads do not inherit the tight packing.
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!GlSucceeded("texture creation")) {
        m_gl.DeleteTextures(1, &made.name);
        return kDisplayOutOfVideoMemory;
    }
    m_textures[texture] = made;
    return kDisplayOk;
}

// Replaces one whole level of one face. There is no partial write: the size must be exactly that
// of the level, and a level or face outside the description is refused before GL is touched.
DisplayResult GlDisplayHost::TextureWritten(const GpuTexture* texture, std::uint32_t face, std::uint32_t level,
                                            const std::uint8_t* bytes, std::uint32_t size) {
    auto found = m_textures.find(texture);
    if (found == m_textures.end() || !MakeCurrent()) return kDisplayInvalidCall;
    const Texture& mirror = found->second;
    const TextureFormat format = TextureFormatOf(mirror.desc.format);
    const std::uint32_t w = LevelEdge(mirror.desc.width, level), h = LevelEdge(mirror.desc.height, level);
    if (level >= mirror.desc.levels || face >= (mirror.desc.cube ? kCubeFaces : 1) ||
        size != TextureLevelSize(mirror.desc.format, w, h))
        return kDisplayInvalidCall;
    const GLenum target = mirror.desc.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    const GLenum faceTarget = mirror.desc.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    ForgetBindings();
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(target, mirror.name);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The level is specified afresh with the dimensions and internal format CreateTexture gave it,
    // so it still fits the other levels and the texture stays complete.
    if (format.compressed) {
        m_gl.CompressedTexImage2D(faceTarget, static_cast<GLint>(level), format.internal, static_cast<GLsizei>(w),
                                  static_cast<GLsizei>(h), 0, static_cast<GLsizei>(size), bytes);
    } else {
        m_gl.TexImage2D(faceTarget, static_cast<GLint>(level), static_cast<GLint>(format.internal),
                        static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, format.format, format.type, bytes);
    }
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return GlSucceeded("texture write") ? kDisplayOk : kDisplayInvalidCall;
}

// The caller does not say what kind of object is going away, so the address is looked up in each
// map in turn and the first match is deleted and erased. An address found in none of them is
// passed over silently.
void GlDisplayHost::ResourceReleased(const void* object) {
    if (!m_context || !MakeCurrent()) return;
    if (auto buffer = m_buffers.find(object); buffer != m_buffers.end()) {
        // Copied out because the name is still needed for the vertex arrays and the delete call
        // before the entry is erased.
        const GLuint name = buffer->second.name;
        // A later buffer may get the same name: no vertex array may think it bound already.
        for (auto& [declaration, format] : m_formats) {
            for (GLuint& bound : format.attributeBuffer) bound = bound == name ? 0 : bound;
            if (format.indexBuffer == name) format.indexBuffer = 0;
        }
        m_gl.DeleteBuffers(1, &name);
        m_buffers.erase(buffer);
    } else if (auto texture = m_textures.find(object); texture != m_textures.end()) {
        ForgetBindings();
        m_gl.DeleteTextures(1, &texture->second.name);
        m_textures.erase(texture);
    } else if (auto format = m_formats.find(object); format != m_formats.end()) {
        ForgetBindings();
        m_gl.DeleteVertexArrays(1, &format->second.vertexArray);
        m_formats.erase(format);
    } else if (auto surface = m_depthSurfaces.find(object); surface != m_depthSurfaces.end()) {
        m_gl.DeleteRenderbuffers(1, &surface->second);
        m_depthSurfaces.erase(surface);
    } else if (auto fence = m_fences.find(object); fence != m_fences.end()) {
        // An entry may hold no sync object; it is then only erased.
        if (fence->second) m_gl.DeleteSync(fence->second);
        m_fences.erase(fence);
    }
}

// Deletes all mirrored objects at once and empties the maps, after which writes to the old objects
// are refused until they are created again. Unlike ResourceReleased it does not call MakeCurrent,
// so the context must already be current.
void GlDisplayHost::DropResources() {
    if (!m_context) return;
    ForgetBindings();
    m_sharedKnown = false;
    for (auto& [object, buffer] : m_buffers) m_gl.DeleteBuffers(1, &buffer.name);
    for (auto& [object, texture] : m_textures) m_gl.DeleteTextures(1, &texture.name);
    for (auto& [object, format] : m_formats) m_gl.DeleteVertexArrays(1, &format.vertexArray);
    for (auto& [object, surface] : m_depthSurfaces) m_gl.DeleteRenderbuffers(1, &surface);
    for (auto& [object, fence] : m_fences)
        if (fence) m_gl.DeleteSync(fence);
    for (auto& [object, effect] : m_effects)
        for (const EffectProgram& program : effect.techniques)
            if (program.program) m_gl.DeleteProgram(program.program);
    // The maps are emptied only after the loops above, which read the GL names from them.
    m_buffers.clear();
    m_textures.clear();
    m_formats.clear();
    m_depthSurfaces.clear();
    m_fences.clear();
    m_effects.clear();
}

// The declaration's vertex array, made once: which attributes it enables never changes.
GlDisplayHost::Format* GlDisplayHost::FormatOf(const DrawCall& draw) {
    auto found = m_formats.find(draw.declaration);
    if (found != m_formats.end()) return &found->second;
    // The zeroed cache makes the first draw set every pointer and the index buffer, since GL never
    // gives a buffer the name 0.
    Format made{};
    m_gl.GenVertexArrays(1, &made.vertexArray);
    // Enabled attributes are recorded in whichever vertex array is bound, so it must be bound
    // before the loop.
    BindVertexArray(made.vertexArray);
    for (std::uint32_t i = 0; i < draw.elementCount; ++i) {
        const int attribute = AttributeOf(draw.elements[i]);
        if (attribute >= 0) m_gl.EnableVertexAttribArray(static_cast<GLuint>(attribute));
    }
    return &m_formats.emplace(draw.declaration, made).first->second;
}

// Counts the outcome of SubmitDraw: negative results are refusals, all others are draws, including
// a draw of no primitives that never reaches GL.
DisplayResult GlDisplayHost::Draw(GpuDevice* device, const DrawCall& draw) {
    const DisplayResult result = SubmitDraw(device, draw);
    ++(result < 0 ? m_counts.refusedDraws : m_counts.draws);
    return result;
}

// Works in two phases. First the draw is checked against the lengths of the model's buffers
// without touching GL, so that the driver is never asked to read past a store. Then the vertex
// array, pointers, index buffer, textures, program and uniforms are set, and the draw is issued.
// The check must stay ahead of the binding loop, which uses streams and buffers without testing
// them again.
DisplayResult GlDisplayHost::SubmitDraw(GpuDevice* device, const DrawCall& draw) {
    if (device != m_device || !m_drawFbo) return kDisplayInvalidCall;
    if (draw.primitives == 0) return kDisplayOk;
    if (!draw.declaration) {
        DebugOutput("desktop display: a draw without a vertex declaration is refused\n");
        return kDisplayInvalidCall;
    }
    // With at least one primitive the vertex count is at least 1, so the last vertex computed
    // below is never before the first.
    const PrimitiveShape shape = ShapeOf(draw.type, draw.primitives);
    // The vertices the draw reads, first and last.
    std::int64_t first = draw.start, last = std::int64_t{draw.start} + static_cast<std::int64_t>(shape.vertices) - 1;
    GLuint indexName = 0;
    if (draw.indexed) {
        // Indices are two bytes each: 2 listed triangles starting at index 6 need (6 + 6) * 2 = 24
        // bytes of the index buffer.
        auto indices = m_buffers.find(draw.indices);
        if (indices == m_buffers.end() || (std::uint64_t{draw.start} + shape.vertices) * 2 > draw.indexLength) {
            DebugPrintf("desktop display: indexed draw of %llu indices from %u past its index buffer\n",
                        static_cast<unsigned long long>(shape.vertices), draw.start);
            return kDisplayInvalidCall;
        }
        indexName = indices->second.name;
        // One past the highest index allowed: a minimum of 4 with 8 vertices allows 4 to 11.
        const std::uint64_t end = std::uint64_t{draw.minIndex} + draw.vertexCount;
        // Each index is read from the model's bytes, because the stream check below relies on the
        // declared range and one stray index would escape it. The cost grows with the number of
        // indices.
        for (std::uint64_t i = 0; i < shape.vertices; ++i) {
            std::uint16_t index;
            std::memcpy(&index, draw.indexBytes + (draw.start + i) * 2, 2);
            if (index < draw.minIndex || index >= end) {
                DebugPrintf("desktop display: index %u outside the draw's vertex range %u..%llu\n", index,
                            draw.minIndex, static_cast<unsigned long long>(end));
                return kDisplayInvalidCall;
            }
        }
        // The base is added after the range check, as GL adds it to each index. With a base of
        // 100, a minimum of 4 and 8 vertices, the draw reads vertices 104 to 111.
        first = std::int64_t{draw.baseVertex} + draw.minIndex;
        last = first + std::int64_t{draw.vertexCount} - 1;
        if (draw.vertexCount == 0) return kDisplayOk;
    }
    // A negative base is allowed as long as the range starts at 0 or later: base -4 with minimum
    // index 4 starts at vertex 0.
    if (first < 0) {
        DebugOutput("desktop display: a draw reaching before vertex 0 is refused\n");
        return kDisplayInvalidCall;
    }
    for (std::uint32_t i = 0; i < draw.elementCount; ++i) {
        const VertexElement& element = draw.elements[i];
        const Stream* stream = element.stream < kVertexStreams ? &draw.streams[element.stream] : nullptr;
        // An element without a slot is never fetched, so its stream may be missing or too short.
        if (AttributeOf(element) < 0) continue;
        if (!stream || !stream->buffer || m_buffers.find(stream->buffer) == m_buffers.end()) {
            DebugPrintf("desktop display: a draw reads stream %u with no buffer\n", element.stream);
            return kDisplayInvalidCall;
        }
        // The end of the last vertex's element in bytes. With stream offset 0, last vertex 111,
        // stride 32 and a 12-byte element at offset 12, it is 111 * 32 + 12 + 12 = 3576, and the
        // stream must be at least that long.
        const std::uint64_t reach = std::uint64_t{stream->offset} + static_cast<std::uint64_t>(last) * stream->stride +
                                    element.offset + VertexTypeSize(element.type);
        if (reach > stream->length) {
            DebugPrintf("desktop display: vertex %lld of stream %u reaches byte %llu of %u\n",
                        static_cast<long long>(last), element.stream, static_cast<unsigned long long>(reach),
                        stream->length);
            return kDisplayInvalidCall;
        }
    }
    if (!MakeCurrent()) return kDisplayNotAvailable;
    Format* format = FormatOf(draw);
    BindVertexArray(format->vertexArray);
    for (std::uint32_t i = 0; i < draw.elementCount; ++i) {
        const VertexElement& element = draw.elements[i];
        const int attribute = AttributeOf(element);
        if (attribute < 0) continue;
        const Stream& stream = draw.streams[element.stream];
        // The lookup cannot add an entry here, since the checks above found this buffer in the
        // map.
        const GLuint name = m_buffers[stream.buffer].name;
        const std::uint32_t offset = stream.offset + element.offset;
        // The vertex array remembers its pointers between draws, so an attribute is set again only
        // when its buffer, offset or stride changed. ResourceReleased clears the remembered buffer
        // when its name is deleted.
        if (format->attributeBuffer[attribute] == name && format->attributeOffset[attribute] == offset &&
            format->attributeStride[attribute] == stream.stride)
            continue;
        // VertexAttribPointer takes the buffer bound to GL_ARRAY_BUFFER at the time of the call,
        // so this bind must come directly before it.
        m_gl.BindBuffer(GL_ARRAY_BUFFER, name);
        const void* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
        // Colours are four bytes stored as B, G, R, A; GL_BGRA puts them in order for the shader
        // and normalising maps 0 to 255 onto 0 to 1.
        if (element.type == VertexType::Colour) {
            m_gl.VertexAttribPointer(static_cast<GLuint>(attribute), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                     static_cast<GLsizei>(stream.stride), at);
        } else {
            // Every other type is taken as floats, so its size divided by 4 is the component
            // count: 12 bytes give 3.
            m_gl.VertexAttribPointer(static_cast<GLuint>(attribute), static_cast<GLint>(VertexTypeSize(element.type) / 4),
                                     GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stream.stride), at);
        }
        format->attributeBuffer[attribute] = name;
        format->attributeOffset[attribute] = offset;
        format->attributeStride[attribute] = stream.stride;
    }
    // The index buffer binding belongs to the vertex array, so it is remembered per declaration
    // rather than once for the device.
    if (draw.indexed && format->indexBuffer != indexName) {
        m_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexName);
        format->indexBuffer = indexName;
    }
    // An effect in a pass draws with its technique's program; the rest with the fixed function.
    const EffectProgram* effect = nullptr;
    if (draw.effect) {
        auto mirror = m_effects.find(draw.effect);
        // An effect without a mirror, or a technique number past its list, falls through to the
        // fixed function; only a known technique that has neither a program nor the fixed flag
        // refuses the draw.
        if (mirror != m_effects.end() && draw.technique < mirror->second.techniques.size()) {
            effect = &mirror->second.techniques[draw.technique];
            if (!effect->fixed && !effect->program) {
                DebugOutput("desktop display: a draw in a technique that cannot run is refused\n");
                return kDisplayInvalidCall;
            }
            if (effect->fixed) effect = nullptr;
        }
    }
    BindStageTextures(draw);
    // The program goes into use before its values are set, because GL's uniform calls write to the
    // current program.
    UseProgram(effect ? effect->program : m_drawProgram);
    SetDeviceUniforms(effect ? effect->device : m_drawUniforms, draw);
    if (effect) ApplyEffectValues(*effect, draw);
    if (draw.indexed) {
        // With an index buffer bound, the pointer argument is a byte offset into it: starting at
        // index 6 means byte 12. GL adds the base vertex to each index after fetching it.
        m_gl.DrawElementsBaseVertex(shape.mode, static_cast<GLsizei>(shape.vertices), GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(draw.start) * 2),
                                    draw.baseVertex);
    } else {
        m_gl.DrawArrays(shape.mode, static_cast<GLint>(draw.start), static_cast<GLsizei>(shape.vertices));
    }
    // The program is let go after each draw: Mesa takes new values of a program left bound
    // behind queued draws far more slowly (measured: about six times) than on a program bound
    // afresh. The vertex array stays bound for the next draw.
    UseProgram(0);
    return GlSucceeded("draw") ? kDisplayOk : kDisplayInvalidCall;
}

// Copies the frame into level 0 of a texture, stretched to the texture's size. Only the GL texture
// changes; the model's own bytes are not updated here.
DisplayResult GlDisplayHost::CopyBackBufferToTexture(GpuDevice* device, const GpuTexture* texture) {
    if (device != m_device || !m_drawFbo) return kDisplayInvalidCall;
    auto found = m_textures.find(texture);
    if (found == m_textures.end() || found->second.desc.cube || TextureFormatOf(found->second.desc.format).compressed) {
        DebugOutput("desktop display: the back buffer copies only into a 2D texture of an uncompressed format\n");
        return kDisplayInvalidCall;
    }
    if (!MakeCurrent()) return kDisplayNotAvailable;
    const TextureDesc& desc = found->second.desc;
    // A multisampled frame resolves first: a blit cannot resolve and stretch at once.
    if (m_drawFbo != m_resolveFbo) {
        // The resolve keeps the same rectangle on both sides, as GL requires of a multisampled
        // source. Stretching and flipping are left to the second blit.
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
        m_gl.BlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // A blit writes to a framebuffer, not a texture, so the texture is attached to a temporary one
    // for the copy.
    GLuint target = 0;
    m_gl.GenFramebuffers(1, &target);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, found->second.name, 0);
    // The result is kept instead of returning at once, so that the temporary framebuffer is
    // deleted and the target bound again on failure too.
    bool complete = m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The resolve framebuffer holds the single-sampled frame in either case: just resolved
        // above, or drawn there directly when the two are the same.
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_resolveFbo);
        // The frame's bottom row is GL's row 0; a texture's row 0 is its top.
        m_gl.BlitFramebuffer(0, 0, m_width, m_height, 0, static_cast<GLint>(desc.height), static_cast<GLint>(desc.width),
                             0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Deleting the bound framebuffer leaves the draw binding at 0, so BindTarget has to follow
    // before anything else is drawn. The texture that was attached lives on.
    m_gl.DeleteFramebuffers(1, &target);
    BindTarget();
    // The GL check comes first in the condition so that it runs, and empties the error queue, even
    // when the framebuffer was incomplete.
    if (!GlSucceeded("back buffer copy") || !complete) {
        DebugOutput("desktop display: the back buffer copy failed\n");
        return kDisplayInvalidCall;
    }
    return kDisplayOk;
}

}  // namespace platform::desktop
