// The desktop display's surfaces (depth-stencil surfaces, copies and fills), event queries as
// fences, and the texture-stage states its programs read.
#include "platform/Debug.h"
#include "platform/desktop/GlDisplayHost.h"

namespace platform::desktop {

// Only records the value: no GL call is made, so no context has to be current. A stage or state
// outside the table is dropped and still answered with kDisplayOk; only a device other than the
// current one is refused.
DisplayResult GlDisplayHost::SetTextureStageState(GpuDevice* device, std::uint32_t stage, std::uint32_t state,
                                                  std::uint32_t value) {
    if (device != m_device) return kDisplayInvalidCall;
    // Read by the programs at the next draw.
    if (stage < kTextureStages && state < kTextureStageStateCount) m_stageStates[stage][state] = value;
    return kDisplayOk;
}

// Makes the GL renderbuffer that stands for a depth-stencil surface and files it under the
// surface's address, which is how SurfaceFramebuffer finds it later.
DisplayResult GlDisplayHost::CreateDepthStencilSurface(const GpuSurface* surface, const SurfaceDesc& desc) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    GLuint name = 0;
    m_gl.GenRenderbuffers(1, &name);
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, name);
    // Zero samples means ordinary single-sampled storage. The format is D24S8 whatever desc asks
    // for, which is what lets two of these surfaces be blitted to each other.
    m_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(desc.width),
                                        static_cast<GLsizei>(desc.height));
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // The name enters the map only after this check, so a failed allocation leaves no entry
    // behind.
    if (!GlSucceeded("depth-stencil surface")) {
        m_gl.DeleteRenderbuffers(1, &name);
        return kDisplayOutOfVideoMemory;
    }
    m_depthSurfaces[surface] = name;
    return kDisplayOk;
}

// A read or draw framebuffer holding the surface: a texture level (colour) or a depth-stencil
// renderbuffer; 0 for surfaces GL keeps none of. The caller deletes it.
GLuint GlDisplayHost::SurfaceFramebuffer(const SurfaceRef& surface, GLbitfield* buffers) {
    GLuint fbo = 0;
    m_gl.GenFramebuffers(1, &fbo);
    // GL_FRAMEBUFFER sets both the read and the draw binding, and on success the new framebuffer
    // stays bound. Callers therefore bind what they need themselves and finish with BindTarget.
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    *buffers = 0;
    if (surface.kind == SurfaceKind::TextureLevel) {
        auto texture = m_textures.find(surface.texture);
        if (texture != m_textures.end()) {
            // The six cube face targets are consecutive values, so face 2 gives
            // GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
            const GLenum target = texture->second.desc.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface.face : GL_TEXTURE_2D;
            m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture->second.name,
                                      static_cast<GLint>(surface.level));
            *buffers = GL_COLOR_BUFFER_BIT;
        }
    } else if (surface.kind == SurfaceKind::DepthStencil) {
        auto depth = m_depthSurfaces.find(surface.surface);
        if (depth != m_depthSurfaces.end()) {
            m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->second);
            *buffers = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
    }
    // *buffers is still zero when the surface is in neither map or is of another kind. Nothing was
    // attached then, and the caller gets 0 with an empty mask.
    if (!*buffers || m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        m_gl.DeleteFramebuffers(1, &fbo);
        *buffers = 0;
        return 0;
    }
    return fbo;
}

namespace {
// These block-compressed formats cannot be a framebuffer's colour attachment, so a blit can never
// write to them.
bool Compressed(std::uint32_t format) {
    namespace df = display_format;
    return format == df::kDxt1 || format == df::kDxt2 || format == df::kDxt3 || format == df::kDxt4 ||
           format == df::kDxt5;
}
}  // namespace

// Brings GL up to date after a surface copy, either by uploading the destination's bytes or by a
// framebuffer blit.
DisplayResult GlDisplayHost::SurfaceCopied(const SurfaceRef& to, const SurfaceRef& from) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    // What was drawn into a render-target texture, a depth-stencil surface or the frame lives only
    // in GL: those copy GL to GL. Everything else the model holds: its new bytes go up.
    const bool drawnSource = (from.kind == SurfaceKind::TextureLevel && (from.desc.usage & kUsageRenderTarget)) ||
                             from.kind == SurfaceKind::DepthStencil || from.kind == SurfaceKind::BackBuffer;
    if (!drawnSource || Compressed(to.desc.format)) {
        // With no texture level to fill, or no bytes for it, there is nothing to send, and that
        // counts as success.
        if (to.kind != SurfaceKind::TextureLevel || !to.bytes) return kDisplayOk;
        return TextureWritten(to.texture, to.face, to.level, to.bytes, to.size);
    }
    GLbitfield toBuffers = 0, fromBuffers = 0;
    GLuint target = 0, source = 0;
    if (to.kind == SurfaceKind::BackBuffer) {
        target = m_drawFbo;
        toBuffers = GL_COLOR_BUFFER_BIT;
    } else {
        target = SurfaceFramebuffer(to, &toBuffers);
    }
    if (from.kind == SurfaceKind::BackBuffer) {
        source = m_drawFbo;
        fromBuffers = GL_COLOR_BUFFER_BIT;
    } else {
        source = SurfaceFramebuffer(from, &fromBuffers);
    }
    DisplayResult result = kDisplayOk;
    // The masks must be equal and not empty: colour to colour, or depth-stencil to depth-stencil.
    // A colour texture copied to a depth surface, or a side whose framebuffer could not be made,
    // ends in the refusal below.
    if (toBuffers && toBuffers == fromBuffers) {
        const GLint w = static_cast<GLint>(to.desc.width), h = static_cast<GLint>(to.desc.height);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        // Both rectangles take the destination's size, so pixels move one to one without scaling.
        // GL accepts only GL_NEAREST when depth or stencil is in the mask.
        m_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, toBuffers, GL_NEAREST);
    } else {
        DebugOutput("desktop display: a surface copy between surfaces GL cannot pair\n");
        result = kDisplayInvalidCall;
    }
    // m_drawFbo is the display's own and must outlive the copy; only the temporary framebuffers
    // go. Deleting a bound framebuffer resets that binding to 0, which is why BindTarget comes
    // after.
    if (target && target != m_drawFbo) m_gl.DeleteFramebuffers(1, &target);
    if (source && source != m_drawFbo) m_gl.DeleteFramebuffers(1, &source);
    BindTarget();
    if (!GlSucceeded("surface copy")) return kDisplayInvalidCall;
    return result;
}

// Fills a whole surface with one packed value, read as a colour or as a depth-stencil texel
// depending on the surface's kind.
DisplayResult GlDisplayHost::SurfaceFilled(const SurfaceRef& surface, std::uint32_t colour) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    // A texture level takes the model's filled bytes (the format's own conversion).
    if (surface.kind == SurfaceKind::TextureLevel)
        return surface.bytes ? TextureWritten(surface.texture, surface.face, surface.level, surface.bytes, surface.size)
                             : kDisplayOk;
    GLbitfield buffers = 0;
    GLuint fbo = 0;
    if (surface.kind == SurfaceKind::BackBuffer) {
        fbo = m_drawFbo;
        buffers = GL_COLOR_BUFFER_BIT;
    } else if (surface.kind == SurfaceKind::DeviceDepth) {
        fbo = m_drawFbo;
        buffers = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    } else {
        fbo = SurfaceFramebuffer(surface, &buffers);
    }
    if (!fbo) return kDisplayOk;
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    // GL clears obey the scissor box and the write masks, so all of them are opened first;
    // otherwise the fill could miss pixels or channels.
    m_gl.Disable(GL_SCISSOR_TEST);
    if (buffers & GL_COLOR_BUFFER_BIT) {
        m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The value is packed as ARGB from the top byte down: 0x80FF0000 gives red 1.0, green and
        // blue 0, and alpha 128/255, about 0.5.
        m_gl.ClearColor(static_cast<float>(colour >> 16 & 0xFF) / 255.0f, static_cast<float>(colour >> 8 & 0xFF) / 255.0f,
                        static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
        m_gl.Clear(GL_COLOR_BUFFER_BIT);
    } else {
        // A D24S8 texel: depth in the low 24 bits, stencil in the top 8.
        m_gl.DepthMask(GL_TRUE);
        m_gl.StencilMask(0xFF);
        // Both parts are cleared in one call. 0x01FFFFFF gives depth 16777215/16777215 = 1.0 and
        // stencil 1.
        m_gl.ClearBufferfi(GL_DEPTH_STENCIL, 0, static_cast<float>(colour & 0xFFFFFF) / 16777215.0f,
                           static_cast<GLint>(colour >> 24));
    }
    if (fbo != m_drawFbo) m_gl.DeleteFramebuffers(1, &fbo);
    BindTarget();
    // The fill forced these three write masks open, so the game's own values are applied again
    // before the next draw.
    ApplyState(rs::ColourWriteEnable);
    ApplyState(rs::ZWriteEnable);
    ApplyState(rs::StencilWriteMask);
    return GlSucceeded("surface fill") ? kDisplayOk : kDisplayInvalidCall;
}

// Puts a fence behind the commands issued so far; QueryReached then tells when the GPU has passed
// it.
DisplayResult GlDisplayHost::IssueQuery(const GpuQuery* query) {
    if (!m_device || !MakeCurrent()) return kDisplayInvalidCall;
    // A first issue inserts an empty entry here. Issuing again replaces the earlier fence, so a
    // query answers only for its latest issue.
    GLsync& fence = m_fences[query];
    if (fence) m_gl.DeleteSync(fence);
    fence = m_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return fence && GlSucceeded("query issue") ? kDisplayOk : kDisplayInvalidCall;
}

DisplayResult GlDisplayHost::QueryReached(const GpuQuery* query) {
    auto found = m_fences.find(query);
    // A query never issued, or already seen as reached, has no fence and counts as reached.
    if (found == m_fences.end() || !found->second) return kDisplayOk;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    // Polling flushes, so a fence is reached without anyone waiting on it.
    const GLenum state = m_gl.ClientWaitSync(found->second, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_WAIT_FAILED) {
        GlSucceeded("query poll");
        return kDisplayInvalidCall;
    }
    if (state == GL_TIMEOUT_EXPIRED) return kDisplayNotYet;
    // Both signalled results arrive here. Clearing the entry lets later polls answer at once
    // without asking GL.
    m_gl.DeleteSync(found->second);
    found->second = nullptr;
    return kDisplayOk;
}

}  // namespace platform::desktop
