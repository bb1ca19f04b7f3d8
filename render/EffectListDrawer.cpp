/*
 * Draws a flattened list by gathering neighbouring entries whose effect keys match and opening the
 * effect once for the whole gathered stretch. Each entry's owner and current material decide its
 * key, and the same material then decides whether the part is drawn in the given pass. For a drawn
 * part the pipeline state is set and flushed first, then the effect's BeforeDraw, Draw and
 * AfterDraw follow in that order. View-wide parameters are set separately by BeginView, through
 * the shared effect when there is one.
 */
#include "render/EffectListDrawer.h"

#include "platform/Debug.h"
#include "render/PipelineState.h"
#include "render/RendererGlobals.h"
#include "render/ScreenTextures.h"
#include "render/ShaderEffect.h"
#include "render/TextureRecord.h"
#include "render/ViewRenderer.h"

void EffectListDrawer::BeginView(ViewRenderer& view) {
    if (SharedParameterEffect* shared = ShaderManager::Instance().SharedEffect()) shared->SetViewParameters(view);
}

void EffectListDrawer::UploadViewConstants(ViewRenderer& view) { BeginView(view); }

// The type is read as a signed byte, so stored values of 128 and up turn negative and are refused.
// Passes 6 and 7 take a fixed set of types, other passes take 1 and 6 to 100. Type 3 is thus drawn
// only in passes 6 and 7, type 7 only outside them, and type 8 in both.
bool EffectListDrawer::PassesFilter(const MaterialRecord* material, std::uint32_t pass) {
    if (!material) return true;
    const int type = static_cast<std::int8_t>(material->type);
    if (type < 0 || type > 100) return false;
    if (pass == 6 || pass == 7) {
        switch (type) {
            case 2: case 3: case 4: case 5: case 6: case 8: case 11: case 12: case 16: case 18: case 19: case 20:
            case 23: case 24:
                return true;
            default:
                return false;
        }
    }
    return type == 1 || type >= 6;
}

std::uint32_t EffectListDrawer::StreamKind(std::uint32_t recordKind) {
    if (recordKind == kRecordGeometry || recordKind == kRecordSprites || recordKind == kRecordLitGeometry) return 1;
    if (recordKind == kRecordParticles) return 2;
    return 0;
}

namespace {
// Null means there is nothing to draw here. The marker test comes before part->data is read, so a
// marker is never taken for geometry.
const PartGeometry* Geometry(const FlatEntry& entry) {
    if (IsMarkerPart(entry.part) || !entry.part || !entry.owner) return nullptr;
    return static_cast<const PartGeometry*>(entry.part->data);
}

void CopyBackBuffer() {
    TextureRecord* target = ScreenTextures::Instance().Entry(0);
    platform::GpuTexture* texture = target && target->resource ? target->resource->Texture() : nullptr;
    if (texture) platform::CopyBackBufferToTexture(g_displayObjects.device, texture);
}
}  // namespace

void EffectListDrawer::DrawList(ViewRenderer&, int, int pass, const FlatEntry* entries, std::uint32_t count) {
    ShaderManager& manager = ShaderManager::Instance();
    PipelineState& pipeline = PipelineState::Instance();
    std::uint32_t i = 0;
    while (i < count) {
        const FlatEntry& first = entries[i];
        const PartGeometry* geometry = Geometry(first);
        if (!geometry) {
            // A marker copies only when it has no owner; other entries without geometry are
            // stepped over.
            if (first.part == CopyMarkerPart() && !first.owner) CopyBackBuffer();
            ++i;
            continue;
        }
        MaterialRecord* material = CurrentMaterial(*geometry, first.owner, nullptr);
        const std::uint32_t key = manager.EffectKey(first.owner->effectId, material);
        // The run: every following entry of the same effect key.
        std::uint32_t end = i + 1;
        // Only neighbours are joined and the list order is kept: keys 5, 5, 9, 5 give three runs.
        // An entry without geometry also ends the run, so a marker's copy happens between the
        // draws around it.
        while (end < count) {
            const PartGeometry* next = Geometry(entries[end]);
            if (!next) break;
            if (manager.EffectKey(entries[end].owner->effectId, CurrentMaterial(*next, entries[end].owner, nullptr)) != key)
                break;
            ++end;
        }
        ShaderEffect* effect = key < ShaderManager::kEffectSlots ? manager.GetEffectSlot(static_cast<int>(key)) : nullptr;
        if (!effect) {
            platform::DebugPrintf("shader manager: %u entries of effect key %u skipped (no effect)\n", end - i, key);
            i = end;
            continue;
        }
        const std::uint32_t passes = effect->Begin();
        effect->BeginPass(0);
        for (std::uint32_t j = i; j < end; ++j) {
            const DrawRecord* record = entries[j].owner;
            const PartGeometry* part = static_cast<const PartGeometry*>(entries[j].part->data);
            MaterialRecord* partMaterial = CurrentMaterial(*part, record, nullptr);
            // The filter is not part of the key, so a run can open and close its effect without
            // drawing anything.
            if (!PassesFilter(partMaterial, pass)) continue;
            for (std::uint32_t n = 0; n < passes; ++n) {
                pipeline.SetModelStream(part->buffer, StreamKind(record->kind));
                pipeline.SetStreamBuffer(static_cast<std::int32_t>(record->viewId));
                pipeline.Flush();
                effect->BeforeDraw(record, partMaterial, part);
                effect->Draw(record, part);
                effect->AfterDraw();
            }
        }
        effect->EndPass();
        effect->End();
        i = end;
    }
    (void)m_scratch;
}
