/*
 * Gathers binding requests in one set of words and, at a flush, compares them with the set in
 * effect so that mostly differences reach the device. The setters write m_pending and raise a
 * flag; Flush walks the words in a fixed order, calls the installed bindings, records the new
 * values in m_effect and empties m_pending. A setter therefore changes nothing on the device until
 * Flush runs. The modifier blocks and the reset go straight to the render state cache instead.
 */
#include "render/PipelineState.h"

#include "render/RenderStateCache.h"
#include "render/RendererGlobals.h"
#include "render/RenderView.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"

void RendererPipelineBindings::BindStream(std::int32_t bufferId, std::uint32_t stride, std::uint32_t) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // Slot 0 is a valid id, which is why an unset buffer is written as -1 and not 0; ids outside
    // the slot table bind nothing.
    if (bufferId < 0 || bufferId >= WorldRenderer::kBufferSlots) return;
    const BufferSlot& slot = renderer.Slot(bufferId);
    if (slot.buffer && g_displayObjects.device)
        platform::SetStreamSource(g_displayObjects.device, 0, slot.buffer, 0, stride);
}

void RendererPipelineBindings::BindVertexShader(std::uint32_t id, std::uint32_t shaderSet) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    renderer.BindVertexShader(static_cast<int>(id));
    // The set's constants go out together with the program, so Flush makes no separate constant
    // call when the vertex shader changes.
    renderer.BindVertexConstants(static_cast<int>(shaderSet));
}

void RendererPipelineBindings::BindPixelShader(std::uint32_t id) {
    WorldRenderer::Instance().BindPixelShader(static_cast<int>(id));
}

void RendererPipelineBindings::BindDeclaration(std::uint32_t id) {
    WorldRenderer::Instance().BindDeclaration(static_cast<int>(id));
}

std::uint32_t RendererPipelineBindings::LookupModelStream(std::uint16_t handle, std::uint32_t kind) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // Cleared at each lookup, because Flush asks LookupBoundDeclaration right afterwards and must
    // not get the answer of an earlier stream.
    m_boundDeclaration = false;
    // Each stream binds the declaration of its vertices: the overlay quads and the sprites are
    // 20-byte vertices of the sprite declaration.
    if (handle == ShaderManager::kQuadBuffer) {
        platform::GpuVertexBuffer* quads = ShaderManager::Instance().QuadBuffer();
        if (g_displayObjects.device && quads) {
            platform::SetStreamSource(g_displayObjects.device, 0, quads, 0, WorldRenderer::kQuadVertexBytes);
            m_boundDeclaration = renderer.BindDeclaration(WorldRenderer::kDeclSprite) >= 0;
        }
        // A zero result makes Flush skip BindStreamValue, so binding the quads leaves the vertex
        // constants as they are.
        return 0;
    }
    if (handle == RenderView::kSpriteBufferWord) {
        if (g_displayObjects.device && RenderView::SpriteBuffer()) {
            platform::SetStreamSource(g_displayObjects.device, 0, RenderView::SpriteBuffer(), 0,
                                      RenderView::kSpriteVertexBytes);
            m_boundDeclaration = renderer.BindDeclaration(WorldRenderer::kDeclSprite) >= 0;
        }
        return 0;
    }
    const std::uint32_t value = renderer.BindGeometry(handle, static_cast<int>(kind));
    // A package model's or dynamic slot's stream: its vertex size names its declaration.
    StreamRecord stream{};
    if (g_displayObjects.device && renderer.FindStream(handle, static_cast<int>(kind), &stream)) {
        int declaration = -1;
        // The first format byte is read as the vertex size: 28 picks the line declaration, while a
        // size not listed leaves -1, so no declaration is bound and the flag stays false.
        switch (stream.format[0]) {
            case 20: declaration = WorldRenderer::kDeclSprite; break;
            case 28: declaration = WorldRenderer::kDeclLine; break;
            // A dynamic stream's 48-byte vertices carry a colour where a package model's carry a
            // tangent: the kind says which, never the bytes.
            case 48: declaration = kind != 0 ? WorldRenderer::kDeclColouredModel : WorldRenderer::kDeclLitModel; break;
            case 80: declaration = WorldRenderer::kDeclBillboard; break;
            case 60: declaration = WorldRenderer::kDeclMorph; break;
            case 64: declaration = WorldRenderer::kDeclSkinned; break;
            default: break;
        }
        if (declaration >= 0) m_boundDeclaration = renderer.BindDeclaration(declaration) >= 0;
    }
    return value;
}

// The value itself is not used: Flush calls this when the value changes, and the effect is a
// reload of the shader set's vertex constants.
void RendererPipelineBindings::BindStreamValue(std::uint32_t, std::uint32_t shaderSet) {
    WorldRenderer::Instance().BindVertexConstants(static_cast<int>(shaderSet));
}

PipelineState& PipelineState::Instance() {
    static PipelineState state;
    return state;
}

void PipelineState::SetModelStream(std::uint16_t handle, std::uint32_t kind) {
    if (handle == m_effect.modelHandle && kind == m_effect.modelKind) return;
    m_pending.modelHandle = handle;
    m_pending.modelKind = kind;
    MarkPending();
}

std::int32_t PipelineState::SetStreamBuffer(std::int32_t bufferId) {
    if (bufferId != m_effect.streamBuffer) {
        m_pending.streamBuffer = bufferId;
        MarkPending();
    }
    return bufferId;
}

std::uint32_t PipelineState::SetStreamStride(std::uint32_t stride) {
    if (stride != m_effect.streamStride) {
        m_pending.streamStride = stride;
        MarkPending();
    }
    return stride;
}

void PipelineState::SetStateBlock(std::uint32_t block) {
    // Flush reads block 0 as no request, and a later call before the flush replaces an earlier
    // one.
    m_pending.stateBlock = block;
    MarkPending();
}

// Flush ignores all four words when set is 0. Within a non-zero set, a zero program or declaration
// keeps the one in effect.
void PipelineState::SetShaderSet(std::uint32_t set, std::uint32_t vertexShader, std::uint32_t pixelShader,
                                 std::uint32_t declaration) {
    m_pending.shaderSet = set;
    m_pending.vertexShader = vertexShader;
    m_pending.pixelShader = pixelShader;
    m_pending.declaration = declaration;
    MarkPending();
}

void PipelineState::SetStreamConstant(std::uint32_t constant) {
    // Flush reads this word only beside a non-zero shader set; requested alone, it is dropped when
    // the pending words are cleared.
    m_pending.streamConstant = constant;
    MarkPending();
}

void PipelineState::SetTexture(std::int32_t texture) {
    // Flush only records the id in m_effect, where InEffect exposes it; no bindings call carries
    // it.
    m_pending.texture = texture;
    MarkPending();
}

void PipelineState::ApplyBlock(std::uint32_t block) {
    RenderStateCache& cache = RenderStateCache::Instance();
    cache.ApplyRenderStates(block, true);
    // A block's texture stage and sampler parts go to stage 0 here; ApplyFlags is what reaches
    // other stages.
    cache.ApplyTextureStageStates(0, block, true);
    cache.ApplySamplerStates(0, block, true);
}

// Empties the requests. Zero stands for "not asked" in most words, but 0 is a usable buffer slot
// and model handle, so those words need marks of their own that Flush can tell from a real
// request.
void PipelineState::ClearPending() {
    m_pending = Words{};
    m_pending.modelKind = kNoModelKind;
    m_pending.modelHandle = kNoModel;
    m_pending.streamBuffer = -1;
    m_pending.texture = -1;
    m_flags &= static_cast<std::uint8_t>(~kPendingFlag);
}

void PipelineState::Flush() {
    if (!Pending()) return;
    // Requests made while suspended are discarded, not postponed: the draw code has to make them
    // again after resuming.
    if (m_suspended) {
        ClearPending();
        return;
    }
    Words& e = m_effect;
    // This is a reference, not a copy, so the model words written to m_pending further down are
    // seen through p by the model comparison.
    const Words& p = m_pending;
    if (p.texture != -1 && p.texture != e.texture) e.texture = p.texture;

    bool streamChanged = false;
    if (p.streamBuffer != -1 && p.streamBuffer != e.streamBuffer) {
        e.streamBuffer = p.streamBuffer;
        streamChanged = true;
    }
    // A stride counts only once some buffer is in effect, including one taken just above. Buffer
    // and stride changes then share a single BindStream call.
    if (p.streamStride != 0 && e.streamBuffer != -1 && p.streamStride != e.streamStride) {
        e.streamStride = p.streamStride;
        streamChanged = true;
    }
    if (streamChanged && m_bindings) {
        m_bindings->BindStream(e.streamBuffer, e.streamStride, e.streamConstant);
        // That binding took stream 0 from the model stream in effect (the next view's sprites
        // would read the buffer named by its view id): the model stream is bound again.
        if (m_pending.modelHandle == kNoModel && m_pending.modelKind == kNoModelKind) {
            m_pending.modelHandle = e.modelHandle;
            m_pending.modelKind = e.modelKind;
        }
        // Marking no model as in effect forces the comparison below to differ. With handle 0x0405,
        // kind 0 in effect and no model requested, a buffer change leaves 0x0405/0 pending against
        // 0xFFFF/4, so the lookup runs again.
        e.modelHandle = kNoModel;
        e.modelKind = kNoModelKind;
    }

    if (p.shaderSet != 0) {
        // Stored before the programs are compared, because BindVertexShader is handed the set from
        // m_effect.
        e.shaderSet = p.shaderSet;
        if (p.vertexShader != 0 && p.vertexShader != e.vertexShader) {
            e.vertexShader = p.vertexShader;
            if (m_bindings) m_bindings->BindVertexShader(e.vertexShader, e.shaderSet);
        }
        if (p.pixelShader != 0 && p.pixelShader != e.pixelShader) {
            e.pixelShader = p.pixelShader;
            if (m_bindings) m_bindings->BindPixelShader(e.pixelShader);
        }
        if (p.declaration != 0 && p.declaration != e.declaration) {
            e.declaration = p.declaration;
            if (m_bindings) m_bindings->BindDeclaration(e.declaration);
        }
        // Unlike the programs, the constant is sent whenever it is non-zero, even if it equals the
        // one in effect.
        if (p.streamConstant != 0) {
            e.streamConstant = p.streamConstant;
            if (m_bindings) m_bindings->BindStreamConstant(e.streamConstant);
        }
    }

    std::uint32_t pendingValue = p.streamValue;
    const bool modelDiffers = p.modelHandle != e.modelHandle || p.modelKind != e.modelKind;
    if (modelDiffers && !(p.modelHandle == kNoModel && p.modelKind == kNoModelKind)) {
        // This runs after the shader set is bound, so a declaration that belongs to the stream
        // replaces the set's and is the one left for the draw.
        const std::uint32_t value = m_bindings ? m_bindings->LookupModelStream(p.modelHandle, p.modelKind) : 0;
        e.modelHandle = p.modelHandle;
        e.modelKind = p.modelKind;
        // A stream that bound its own declaration replaced the shader set's: that one is sent
        // again when next asked for.
        if (m_bindings && m_bindings->LookupBoundDeclaration()) e.declaration = 0;
        if (value != e.streamValue) pendingValue = value;
    }
    // Zero is never sent, and e.shaderSet already holds any set taken in this same flush.
    if (pendingValue != 0 && pendingValue != e.streamValue) {
        e.streamValue = pendingValue;
        if (m_bindings) m_bindings->BindStreamValue(e.streamValue, e.shaderSet);
    }
    if (p.stateBlock != 0 && p.stateBlock != e.stateBlock) {
        e.stateBlock = p.stateBlock;
        ApplyBlock(e.stateBlock);
    }
    ClearPending();
}

// Layers modifier blocks over the state block in effect, so a block still pending is not taken
// into account. Render states are sent only when first is true, while texture stage states go to
// the given stage on each call. Flags 0x44 with blend mode 0, first false and stage 1 send just
// the stage parts of blocks 44 and 46, unless state block 8 or 9 is in effect.
void PipelineState::ApplyFlags(std::uint32_t blendMode, std::uint32_t flags, bool first, std::int32_t stage) {
    RenderStateCache& cache = RenderStateCache::Instance();
    if (((flags & 0x10) || blendMode == 1 || blendMode == 4) && first) cache.ApplyRenderStates(42, true);
    bool alphaHandled = m_effect.stateBlock == 8 || m_effect.stateBlock == 9;
    if (flags & 0x08) {
        if (first) cache.ApplyRenderStates(43, true);
        // Set even when first is false, so later stages skip block 44 as well. Blend mode 2 with
        // flag 0x08 thus gets block 43 and never 44.
        alphaHandled = true;
    }
    if (flags & 0x80) {
        if (first) cache.ApplyRenderStates(45, true);
        alphaHandled = true;
    }
    if (((flags & 0x04) || blendMode == 2 || blendMode == 5) && !alphaHandled) {
        if (first) cache.ApplyRenderStates(44, true);
        cache.ApplyTextureStageStates(stage, 44, true);
    }
    if (flags & 0x40) cache.ApplyTextureStageStates(stage, 46, true);
    if (flags & 0x20) cache.ApplyTextureStageStates(stage, 47, true);
    if ((flags & 0x01) && first) cache.ApplyRenderStates(48, true);
    if ((flags & 0x02) && first) cache.ApplyRenderStates(49, true);
}

void PipelineState::Reset() {
    const std::int32_t keptBuffer = m_effect.streamBuffer;
    m_effect = Words{};
    m_flags = 0;
    m_suspended = 0;
    ClearPending();
    m_effect.modelHandle = kNoModel;
    m_effect.texture = -1;
    // The pending state (cleared above) becomes the state in effect; the stream buffer is kept.
    m_effect = m_pending;
    // With the stride back at 0, the next non-zero stride request binds the kept buffer again,
    // provided its id is not -1.
    m_effect.streamBuffer = keptBuffer;
    for (auto& stage : m_stages) {
        for (int i = 0; i < 4; ++i) stage[i] = 0;
        stage[4] = stage[5] = -1;
    }
    StateSelector::Instance().Forget();
    RenderStateCache& cache = RenderStateCache::Instance();
    cache.RestoreTextureStages(RenderStateCache::kAll, false);
    cache.RestoreSamplers(RenderStateCache::kAll, false);
    // Per stage: nothing is left changed after the restores above, so these send nothing.
    for (std::int32_t stage = 0; stage < 4; ++stage) {
        cache.RestoreTextureStages(stage, false);
        cache.RestoreSamplers(stage, false);
    }
}
