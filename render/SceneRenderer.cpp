/*
 * Turns submitted model instances, parts, particle batches and render-buffer items into draw
 * records and routes them to the view's draw lists. Model submissions look up the draw lists by
 * handle, cull, take a record from RecordPools, fill it and pass it to Queue, which routes it and
 * marks the view pending. Geometry and particles take a shorter path through QueuePartWith, which
 * does no culling and builds the part and its geometry in frame memory. When pool or frame memory
 * runs out the draw is dropped without an error. Frustum, area and occluder tests share one
 * culling context, chosen by Culling.
 */
#include "render/SceneRenderer.h"

#include <algorithm>
#include <cstring>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "render/CullVolumes.h"
#include "render/FontManager.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "render/RenderPackage.h"
#include "render/RenderSettings.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/ScreenTextures.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

namespace {
// A batch record of the view frame: an empty self-linked list and two ids.
struct BatchRecord {
    // Both links point back to the record itself while the list is empty; EnsureBatch sets that up
    // and starts the ids at -1.
    BatchRecord* next;
    BatchRecord* previous;
    std::int32_t ids[2];
};

// A handle holds the container in its high 6 bits and the model index in its low 10. Container 31
// therefore starts at 31 << 10 = 0x7C00 and ends with index 1023 at 0x7FFF.
constexpr std::uint16_t kContainer31First = 0x7C00;
// Record classes whose batch record the view frame holds.
constexpr int kParticleBatchClass = 5;
constexpr int kGeometryBatchClass = 6;
constexpr std::uint32_t kParticleEffect = 44;
constexpr std::uint32_t kParticleLineEffect = 45;
constexpr std::uint32_t kRenderBufferEffect = 10;
// Drawing types of the container entries.
constexpr std::uint32_t kDrawTriangleList = 3;
constexpr std::uint32_t kDrawLineList = 5;
constexpr std::uint16_t kContainer31Last = 0x7FFF;

std::uint32_t UnderCap(std::uint32_t value, std::uint32_t cap) { return value < cap ? value : cap; }

InstanceLight LightFrom(const ColourBlock& colours) {
    return InstanceLight{colours.rows[0], colours.rows[1], colours.rows[2], colours.extra};
}

// A part record's bytes before its fields are set: all zero. Copied from here the clear is a
// few vector stores; a memset of a pool record becomes a string store, slow to start.
alignas(16) const PartDrawRecord kSceneBlankPartRecord{};
// Particle records are placed at the origin; read from memory, not rebuilt on the stack.
const Mat44 kSceneParticleWorld = Mat44::Identity();
}  // namespace

// ---- Level of detail ---------------------------------------------------------------------------

std::uint32_t SceneRenderer::ChooseLodWhole(std::uint32_t flags) {
    // An override replaces the whole flags word, not just its level bits: settings 1 to 4 give 2,
    // 6, 14 and 30, adding one higher bit at a time, and 5 gives bit 0 alone. Callers apply it
    // after testing kInstanceNeverCulled, which it would otherwise wipe out.
    switch (DebugVariableValue(DebugVar::ChooseLod)) {
        case 1: return 2;
        case 2: return 6;
        case 3: return 14;
        case 4: return 30;
        case 5: return 1;
        default: return flags;
    }
}

std::uint32_t SceneRenderer::ChooseLodPart(std::uint32_t flags) {
    // Parts get a single bit (2, 4, 8 or 1) where whole models get a cumulative set. PartRecord
    // applies this before its culling test, so an override also affects whether the part is
    // culled.
    switch (DebugVariableValue(DebugVar::ChooseLod)) {
        case 1: return 2;
        case 2: return 4;
        case 3: return 8;
        case 4: return 1;
        default: return flags;
    }
}

void SceneRenderer::GeometryPrimitive(std::uint32_t drawingType, std::uint32_t n, bool particles, std::uint32_t* type,
                                      std::uint32_t* count) {
    std::uint32_t t = platform::PrimTriangleStrip;
    // A strip of 6 vertices makes 4 triangles. The guard matters for n below 2, where the unsigned
    // subtraction would wrap to a huge count.
    std::uint32_t c = n >= 2 ? n - 2 : 0;
    switch (drawingType) {
        case 1: t = platform::PrimLineStrip; c = n >= 1 ? n - 1 : 0; break;
        case 3: t = platform::PrimTriangleList; c = n / 3; break;
        // For type 4 the count depends on the caller: 12 gives 4 triangles normally, but 6 for
        // particles.
        case 4: t = platform::PrimTriangleList; c = particles ? n / 2 : n / 3; break;
        case 5: t = platform::PrimLineList; c = n / 2; break;
        default: break;
    }
    if (type) *type = t;
    if (count) *count = c;
}

// ---- Culling ---------------------------------------------------------------------------------

bool SceneRenderer::InDebugRange(std::uint16_t handle, bool modelIndexOnly) const {
    // The same two limits are read in two ways. Handle 0x0805 is container 2, index 5: with
    // modelIndexOnly the limits are compared with 5, otherwise with the full value 2053, and the
    // container limits apply as well.
    const std::int32_t lowHandle = DebugVariableValue(DebugVar::LowestModelHandle);
    const std::int32_t highHandle = DebugVariableValue(DebugVar::HighestModelHandle);
    if (modelIndexOnly) {
        const std::int32_t index = handle & 0x3FF;
        return index >= lowHandle && index <= highHandle;
    }
    const std::int32_t container = handle >> 10;
    return container >= DebugVariableValue(DebugVar::LowestModelContainer) &&
           container <= DebugVariableValue(DebugVar::HighestModelContainer) && handle >= lowHandle &&
           handle <= highHandle;
}

void SceneRenderer::Corners(const ModelDrawLists* model, const Mat44& world, Vec4 out[8]) const {
    for (int i = 0; i < 8; ++i) out[i] = Mat44::Transform(world, model->corners[i]);
}

// Null means there is nothing to cull against. IsVisible and CullInstance then accept the
// instance, whereas SubmitInstanceBatch skips its records.
const CullingContext* SceneRenderer::Culling() const {
    return m_followView ? m_view.GetCullVolumes() : m_culling;
}

bool SceneRenderer::IsVisible(const Vec4 corners[8], bool testOcclusion, bool testAreas, std::uint32_t areaMask) const {
    const CullingContext* culling = Culling();
    if (!culling) return true;
    if (!culling->FrustumTest(corners)) return false;
    // Area hiding is part of the occlusion step, so turning occlusion off leaves the frustum test
    // alone, whatever testAreas says.
    if (!testOcclusion) return true;
    if (testAreas && culling->AreaHidden(corners, areaMask)) return false;
    return !culling->OccluderHidden(corners);
}

bool SceneRenderer::LabelPlace(const InstanceParams& instance, float dy, float* x, float* y) const {
    const Vec4 position(instance.worldMatrix.m[3][0], instance.worldMatrix.m[3][1], instance.worldMatrix.m[3][2], 1.0f);
    const Mat44& camera = m_view.GetCameraMatrix();
    const float dx = position.x - camera.m[3][0];
    const float dyWorld = position.y - camera.m[3][1];
    const float dz = position.z - camera.m[3][2];
    // Squared lengths are compared, which avoids a square root. The negated form also refuses a
    // NaN position, for which a plain >= would be false and let it through.
    if (!(dx * dx + dyWorld * dyWorld + dz * dz < kLabelReach * kLabelReach)) return false;
    const Vec4 clip = Mat44::Transform(m_view.ViewProjection(), position);
    // The w test comes first because it rules out points behind the camera and a division by zero;
    // the depth test then drops points at or beyond the far plane.
    if (!(clip.w > 0.0f) || !(clip.z / clip.w < 1.0f)) return false;
    m_view.ProjectToScreen(position, x, y);
    *y += dy;
    // x and y are already written when this fails, so callers must go by the return value. Screen
    // positions run from 0 to 1, edges excluded.
    return *x > 0.0f && *x < 1.0f && *y > 0.0f && *y < 1.0f;
}

void SceneRenderer::PrintLabel(float x, float y, const char* format, const TextArgs& args) const {
    FontManager* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    if (!fonts) return;
    const std::int32_t slot = fonts->DefaultSlot() >= 0 ? fonts->DefaultSlot() : 0;
    const TextStyle style{1.0f, 0.0f, 0.0f, 1.0f, slot, 0, x, y, 1.0f, kLabelScale, kLabelScale, 0, 0};
    fonts->PrintNarrow(&m_view, style, format, args);
}

void SceneRenderer::DrawHandleLabel(const InstanceParams& instance) const {
    float x = 0.0f, y = 0.0f;
    // The offset is negative here and positive in DrawIdLabel, so the two labels of one instance
    // do not overlap.
    if (!LabelPlace(instance, -kLabelOffset, &x, &y)) return;
    // Handle 0x0805 prints as "2 : 5 : 0x0805": container, index, then the whole handle.
    const TextArg args[] = {TextArg::Int(instance.modelHandle >> 10), TextArg::Int(instance.modelHandle & 0x3FF),
                            TextArg::Int(instance.modelHandle)};
    PrintLabel(x, y, "%d : %d : 0x%04X", args);
}

void SceneRenderer::DrawIdLabel(const InstanceParams& instance, const ModelDrawLists& model) const {
    float x = 0.0f, y = 0.0f;
    if (!LabelPlace(instance, kLabelOffset, &x, &y)) return;
    // The second number is cut to its low 16 bits, so its first four printed digits are zeros.
    const TextArg args[] = {TextArg::Unsigned(model.idWords[1]), TextArg::Unsigned(model.idWords[0] & 0xFFFFu)};
    PrintLabel(x, y, "%08X : %08X", args);
}

// Returns 0 to accept and -1 to reject. The handle label needs no model and comes before the null
// test; the id label reads the model and comes after. Both are printed before culling, so
// instances that end up rejected are labelled too.
int SceneRenderer::CullInstance(const ModelDrawLists* model, const InstanceParams& instance) const {
    if (DebugVariableValue(DebugVar::DisplayModelHandles)) DrawHandleLabel(instance);
    if (!model) return -1;
    if (DebugVariableValue(DebugVar::DisplayUid)) DrawIdLabel(instance, *model);
    if (!InDebugRange(instance.modelHandle, false)) return -1;
    const CullingContext* culling = Culling();
    if (!culling) return 0;
    Vec4 corners[8];
    Corners(model, instance.worldMatrix, corners);
    const bool occlusion = OcclusionTestEnabled != 0;
    if (IsVisible(corners, occlusion, true, instance.areaMask)) return 0;
    // The shadow volume may still reach the view.
    const Vec4& shadow = m_view.ShadowDirection();
    // The bits of the corner index tell which side of the box a corner is on, so the order of the
    // model's corners matters. With mask 2 and value 2, corners 2, 3, 6 and 7 move. Pushing them
    // along the shadow direction stretches the box over the space its shadow passes through.
    for (std::uint32_t i = 0; i < 8; ++i) {
        if ((m_view.ShadowAxisMask() & i) != m_view.ShadowAxisValue()) continue;
        corners[i].x += kShadowReach * shadow.x;
        corners[i].y += kShadowReach * shadow.y;
        corners[i].z += kShadowReach * shadow.z;
    }
    // The stretched box is tested against the frustum and the occluders again, but not against the
    // areas.
    if (!culling->FrustumTest(corners)) return -1;
    if (occlusion && culling->OccluderHidden(corners)) return -1;
    return 0;
}

bool SceneRenderer::IsInstanceVisible(const InstanceParams& instance) const {
    // This goes through the full CullInstance, so with the label variables switched on, merely
    // asking also prints the labels.
    const ModelDrawLists* model = FindModelLists(instance.modelHandle);
    return model && CullInstance(model, instance) == 0;
}

// ---- Records ---------------------------------------------------------------------------------

template <class Record>
Record* SceneRenderer::NewRecord(std::uint32_t kind, std::uint32_t effect, const InstanceParams& instance) {
    void* memory = RecordPools::Instance().TakeBySize(sizeof(Record));
    if (!memory) return nullptr;
    std::memset(memory, 0, sizeof(Record));
    auto* record = new (memory) Record{};
    record->kind = kind;
    record->viewId = static_cast<std::uint32_t>(m_view.Index());
    record->textureVariant = instance.textureVariant;
    record->effectId = effect;
    record->world = instance.worldMatrix;
    record->scale = instance.scale;
    record->modelHandle = instance.modelHandle;
    // The record keeps the low 16 bits of the flags; higher ones are lost here.
    record->flags = static_cast<std::uint16_t>(instance.flags);
    record->alpha = instance.alpha;
    return record;
}

void SceneRenderer::EnsureBatch(int recordClass) {
    ViewFrameRecord* frame = m_view.GetViewRenderer().FrameRecord();
    // An existing batch is kept, so repeated submissions of one class share it. If the allocation
    // below fails the slot stays null and the next submission tries again.
    if (!frame || frame->batches[recordClass]) return;
    auto* batch = static_cast<BatchRecord*>(WorldRenderer::Instance().FrameAlloc(sizeof(BatchRecord)));
    if (!batch) return;
    batch->next = batch->previous = batch;
    batch->ids[0] = batch->ids[1] = -1;
    frame->batches[recordClass] = batch;
}

void SceneRenderer::Queue(DrawRecord* record) {
    ViewRenderer& renderer = m_view.GetViewRenderer();
    // The record is handed to the router here, so callers finish filling it before they call
    // Queue.
    ShaderManager::Instance().RouteModel(record, renderer.Lists());
    renderer.MarkPending();
}

// Does no culling of its own: callers have already accepted the instance. The effect and handle
// decide which of three record kinds is made, tested in the order sector, container 31, plain
// model.
void SceneRenderer::SubmitModelInstance(const InstanceParams& given, const ModelDrawLists* model) {
    if (!model) return;
    InstanceParams instance = given;
    // The caller's instance is const, so the change is made on a copy. The model's own flag
    // overrides an instance that asks for a shadow.
    if (model->flags & kModelCastsNoShadow) instance.flags = (instance.flags & ~kInstanceCastsShadow) | kInstanceOnlyVisible;
    EnsureBatch(1);
    const std::uint32_t effect = model->effectId;
    if (effect == 18 || effect == 27) {
        auto* record = NewRecord<SectorDrawRecord>(kRecordSector, effect, instance);
        if (!record) return;
        record->sectorFlags = instance.flags;
        // This replaces the instance's alpha, which NewRecord has just stored.
        record->alpha = 1.0f;
        const RenderVariables& vars = WorldRenderer::Instance().Variables();
        const float x = instance.worldMatrix.m[3][0];
        const float z = instance.worldMatrix.m[3][2];
        const float* c = vars.colourRampCurve;
        // Inside means between the two x limits and beyond a cubic curve in z. With coefficients
        // c[0] = 10, c[1] = 2 and the rest 0, x = 5 puts the curve at 20, so z = 25 is inside and
        // z = 15 is not. Effect 18 never counts as inside.
        const bool inside = effect == 27 && x > vars.colourRampLimits[0] && x < vars.colourRampLimits[1] &&
                            c[3] * x * x * x + c[2] * x * x + c[1] * x + c[0] < z;
        if (inside) {
            record->lighting = Mat44::Identity();
        } else {
            // Outside the curve the first three rows stay zero and row 3 alone carries a colour:
            // ones for effect 18, the ramp's first colour for effect 27.
            std::memset(&record->lighting, 0, sizeof record->lighting);
            if (effect == 18) {
                record->lighting.SetRow(3, Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            } else {
                const float* row = vars.colourRampColour1;
                record->lighting.SetRow(3, Vec4(row[0], row[1], row[2], row[3]));
            }
        }
        Queue(record);
        return;
    }
    if (instance.modelHandle >= kContainer31First && instance.modelHandle <= kContainer31Last) {
        // The extended copy's extra word is 0: the remapped model effect draws it.
        ExtendedInstance extended{instance, {{Vec4(1, 1, 1, 1), Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0)}, 0}};
        // Effects 1 and 23 have counterparts for lit records, 21 and 8; other ids pass unchanged.
        // SubmitInstanceSimple uses the same mapping and must be kept in step.
        std::uint32_t id = effect == 1 ? 21 : effect == 23 ? 8 : effect;
        auto* record = NewRecord<ModelDrawRecord>(kRecordLitModel, id, extended.instance);
        if (!record) return;
        record->light = LightFrom(extended.colours);
        Queue(record);
        return;
    }
    // A model of another type produces no record and no message, and SubmitInstanceBatch still
    // counts it as accepted.
    if (model->type == 1 || model->type == 4 || model->type == 7) {
        if (auto* record = NewRecord<ModelDrawRecord>(kRecordModel, effect, instance)) Queue(record);
    }
}

// ---- Submissions -----------------------------------------------------------------------------

void SceneRenderer::SubmitInstance(const InstanceParams& instance) {
    // Zero flags ask for nothing to be drawn, so the lookup and the culling are saved.
    if (instance.flags == 0) return;
    const ModelDrawLists* model = FindModelLists(instance.modelHandle);
    if (!model) return;
    if (!(instance.flags & kInstanceNeverCulled) && CullInstance(model, instance) != 0) return;
    InstanceParams accepted = instance;
    // The override comes after culling, so the test above still sees the caller's own flags.
    accepted.flags = ChooseLodWhole(accepted.flags);
    SubmitModelInstance(accepted, model);
}

void SceneRenderer::SubmitInstanceSimple(const ExtendedInstance& extended) {
    const InstanceParams& instance = extended.instance;
    if (instance.flags == 0) return;
    const ModelDrawLists* model = FindModelLists(instance.modelHandle);
    if (!model) return;
    if (!(instance.flags & kInstanceNeverCulled) && CullInstance(model, instance) != 0) return;
    InstanceParams accepted = instance;
    accepted.flags = ChooseLodWhole(accepted.flags);
    // This path makes a lit record whatever the model's effect, and skips SubmitModelInstance with
    // its sector branch and its handling of models without shadows.
    std::uint32_t id = model->effectId == 1 ? 21 : model->effectId == 23 ? 8 : model->effectId;
    // An extra word of 1 takes precedence over the mapping: a model with effect 1 would get 21 but
    // is drawn with 8.
    if (extended.colours.extra == 1) id = 8;
    auto* record = NewRecord<ModelDrawRecord>(kRecordLitModel, id, accepted);
    if (!record) return;
    record->light = LightFrom(extended.colours);
    Queue(record);
}

void SceneRenderer::SkinnedRecord(const SkinnedInstance& skinned, bool alt) {
    const ModelDrawLists* model = FindModelLists(skinned.instance.modelHandle);
    if (!model) return;
    if (!(skinned.instance.flags & kInstanceNeverCulled) && CullInstance(model, skinned.instance) != 0) return;
    // The alternative form ignores the model's effect and picks 39 or 38 by the extra flag. Unlike
    // the other model submissions, neither form applies a level-of-detail override.
    const std::uint32_t effect = alt ? (skinned.extraFlag == 1 ? 39u : 38u) : model->effectId;
    auto* record = NewRecord<SkinnedDrawRecord>(alt ? kRecordLitSkinned : kRecordSkinned, effect, skinned.instance);
    if (!record) return;
    // The record holds at most its own bone area.
    record->boneCount = skinned.bones ? UnderCap(skinned.boneCount, SkinnedDrawRecord::kMaxBones) : 0;
    // Bones past the cap are dropped. A null bone pointer has already set the count to 0, so it is
    // not read here.
    for (std::uint32_t i = 0; i < record->boneCount; ++i) record->bones[i] = skinned.bones[i];
    if (alt) record->light = LightFrom(skinned.colours);
    Queue(record);
}

void SceneRenderer::SubmitSkinnedInstance(const SkinnedInstance& instance) { SkinnedRecord(instance, false); }
void SceneRenderer::SubmitSkinnedInstanceAlt(const SkinnedInstance& instance) { SkinnedRecord(instance, true); }

// A non-null colour block selects the lit kind with effect 29 or 33; null selects the plain kind
// with the model's own effect.
void SceneRenderer::PartRecord(const PartInstance& part, const ColourBlock* colours) {
    const ModelDrawLists* model = FindModelLists(part.instance.modelHandle);
    if (!model) return;
    InstanceParams instance = part.instance;
    instance.flags = ChooseLodPart(instance.flags);
    // Parts with colours skip this index test, but unless they are exempt from culling,
    // CullInstance still checks their full handle against the debug limits.
    if (!colours && !InDebugRange(instance.modelHandle, true)) return;
    if (!(instance.flags & kInstanceNeverCulled) && CullInstance(model, instance) != 0) return;
    const std::uint32_t kind = colours ? kRecordLitPart : kRecordPart;
    const std::uint32_t effect = colours ? (part.extraFlag == 1 ? 29u : 33u) : model->effectId;
    auto* record = NewRecord<ModelDrawRecord>(kind, effect, instance);
    if (!record) return;
    record->words[0] = part.words[0];
    record->words[1] = part.words[1];
    record->words[2] = 0xFFFFFFFFu;
    if (colours) record->light = LightFrom(*colours);
    Queue(record);
}

void SceneRenderer::SubmitPartInstance(const PartInstance& instance) { PartRecord(instance, nullptr); }

void SceneRenderer::SubmitPartInstanceNoRange(const PartInstance& instance, const ColourBlock& colours) {
    PartRecord(instance, &colours);
}

void SceneRenderer::SubmitParts(const PartArray& array, bool noRange) {
    // A null record array ends the loop at once, whatever the count says.
    for (std::uint32_t i = 0; i < array.count && array.records; ++i) {
        // The part is copied so that replacing its matrix leaves the caller's array unchanged.
        PartInstance part = array.records[i];
        const std::int32_t index = part.matrixIndex;
        // With 4 matrices, index 3 replaces the part's matrix, while 4 or -1 leaves the one it
        // came with. The sign is tested before the cast to unsigned.
        if (index >= 0 && array.matrices && static_cast<std::uint32_t>(index) < array.matrixCount)
            part.instance.worldMatrix = array.matrices[index];
        PartRecord(part, noRange ? &array.colours : nullptr);
    }
}

void SceneRenderer::SubmitPartArray(const PartArray& array) { SubmitParts(array, false); }
void SceneRenderer::SubmitPartArrayNoRange(const PartArray& array) { SubmitParts(array, true); }

void SceneRenderer::SubmitSectorInstance(SectorInstance& sector) {
    if (sector.flags == 0) return;
    const ModelDrawLists* model = FindModelLists(sector.modelHandle);
    if (!model) return;
    // NewRecord and CullInstance take an InstanceParams, so the sector's fields are first gathered
    // into one.
    InstanceParams instance{};
    instance.worldMatrix = sector.worldMatrix;
    instance.scale = sector.scale;
    instance.textureVariant = sector.textureVariant;
    instance.modelHandle = sector.modelHandle;
    instance.areaMask = sector.areaMask;
    instance.flags = sector.flags;
    instance.alpha = 1.0f;
    if (!(sector.flags & kInstanceNeverCulled) && CullInstance(model, instance) != 0) return;
    // The chosen flags are written back into the caller's sector, which is why it is passed by
    // non-const reference. A sector that was culled keeps its flags.
    sector.flags = ChooseLodWhole(sector.flags);
    instance.flags = sector.flags;
    auto* record = NewRecord<SectorDrawRecord>(kRecordSector, model->effectId, instance);
    if (!record) return;
    // The lighting rows come from the caller here; SubmitModelInstance works them out itself for
    // its sector records.
    for (int r = 0; r < 4; ++r) record->lighting.SetRow(r, sector.lighting[r]);
    record->sectorFlags = sector.flags;
    record->alpha = 1.0f;
    Queue(record);
}

std::uint32_t SceneRenderer::SubmitInstanceBatch(const InstanceParams* records, std::uint32_t count) {
    if (!records) return 0;
    std::uint32_t accepted = 0;
    // Callers should keep to 64; larger batches run in groups of 64.
    for (std::uint32_t start = 0; start < count; start += kMaxBatch) {
        // A count of 150 runs as groups of 64, 64 and 22, which keeps the arrays below at a fixed
        // size on the stack.
        const std::uint32_t group = UnderCap(count - start, kMaxBatch);
        InstanceParams kept[kMaxBatch];
        const ModelDrawLists* models[kMaxBatch];
        std::uint32_t keptCount = 0;
        const bool occlusion = OcclusionTestEnabled != 0;
        for (std::uint32_t i = 0; i < group; ++i) {
            const InstanceParams& record = records[start + i];
            if (record.flags == 0 || !InDebugRange(record.modelHandle, true)) continue;
            const ModelDrawLists* model = FindModelLists(record.modelHandle);
            // This path handles culled instances alone: records exempt from culling are skipped,
            // not drawn, and so is everything when there is no culling context.
            if (!model || !Culling() || (record.flags & kInstanceNeverCulled)) continue;
            if (model->corners[0].w != 1.0f) continue;
            Vec4 corners[8];
            Corners(model, record.worldMatrix, corners);
            InstanceParams instance = record;
            if (!IsVisible(corners, occlusion, true, record.areaMask)) {
                // Only its shadow may show.
                if ((record.flags & kInstanceOnlyVisible) || !(record.flags & ~kInstanceLodBits)) continue;
                // Without its level bits the instance keeps just its other flags, such as the
                // shadow one.
                instance.flags &= ~kInstanceLodBits;
            }
            kept[keptCount] = instance;
            models[keptCount++] = model;
        }
        for (std::uint32_t i = 0; i < keptCount; ++i) {
            kept[i].flags = ChooseLodWhole(kept[i].flags);
            SubmitModelInstance(kept[i], models[i]);
        }
        // This counts what passed culling, which can be more than the number of records queued if
        // the pool ran out.
        accepted += keptCount;
    }
    return accepted;
}

void SceneRenderer::QueuePart(const PartDraw& draw, const Mat44& world) {
    QueuePartWith(WorldRenderer::Instance(), ShaderManager::Instance(), draw, world);
}

[[gnu::always_inline]] inline void SceneRenderer::QueuePartWith(WorldRenderer& renderer, ShaderManager& shaders,
                                                                const PartDraw& draw, const Mat44& world) {
    // The record NewRecord makes of an instance at `world` with Init's scale, no flags and alpha
    // 1, written straight into the pool record.
    PartDrawRecord* record = nullptr;
    if (void* memory = RecordPools::Instance().TakeBySize<sizeof(PartDrawRecord)>()) {
        std::memcpy(memory, &kSceneBlankPartRecord, sizeof(PartDrawRecord));
        record = static_cast<PartDrawRecord*>(memory);
        record->kind = draw.kind;
        record->viewId = static_cast<std::uint32_t>(m_view.Index());
        record->effectId = draw.effectId;
        record->world = world;
        record->scale = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
        record->modelHandle = draw.handle;
        record->alpha = 1.0f;
    }
    // FrameAlloc hands the block out cleared.
    auto* made = static_cast<std::uint8_t*>(renderer.FrameAllocFixed<sizeof(DrawPart) + sizeof(PartGeometry)>());
    // Both allocations are needed, so the draw is dropped if either failed.
    if (!record || !made) return;
    record->time = draw.time;
    ViewRenderer& view = m_view.GetViewRenderer();
    // Testing the slot here saves the call once the batch exists, which is the usual case after
    // the first draw of a class.
    if (const ViewFrameRecord* frame = view.FrameRecord(); frame && !frame->batches[draw.batchClass])
        EnsureBatch(draw.batchClass);
    // The geometry sits directly behind the part in one block, so the size of DrawPart must stay a
    // multiple of PartGeometry's alignment.
    auto* geometry = reinterpret_cast<PartGeometry*>(made + sizeof(DrawPart));
    GeometryPrimitive(draw.drawingType, draw.vertexCount, draw.kind == kRecordParticles, &geometry->primitiveType,
                      &geometry->primitiveCount);
    geometry->baseVertex = draw.baseVertex;
    geometry->vertexCount = draw.vertexCount;
    geometry->buffer = draw.handle;
    // Id 0 stands for no texture and is replaced by the generic one, so the lookup and the key get
    // a real id.
    geometry->textureHandle = draw.textureId ? draw.textureId : WorldRenderer::kGenericTextureId;
    // If the texture is not found, material and layers stay null from the cleared block, and the
    // key below is built with type 0 and false.
    if (TextureRecord* texture = renderer.LookupDrawnTexture(geometry->textureHandle)) {
        geometry->material = &texture->material;
        geometry->layers = &texture->layer;
    }
    // The key is built last because it reads the material and texture set above. It takes the low
    // 7 bits of the effect id, so ids up to 127 stay distinct.
    auto* part = reinterpret_cast<DrawPart*>(made);
    *part = DrawPart{MakeDrawKey(geometry->material ? geometry->material->type : 0, draw.effectId & 0x7F, draw.handle,
                                 geometry->textureHandle, geometry->material != nullptr),
                     geometry};
    record->part = part;
    if (draw.kind == kRecordParticles) {
        // RoutePart's choice for particles, without its switch.
        DrawListSet* lists = view.Lists();
        // With particles disabled or list 2 absent the part is left out, yet the view is still
        // marked pending. A change to RoutePart's particle case has to be repeated here.
        if (lists && shaders.ParticlesEnabled() && lists->lists[2]) lists->lists[2]->AddPart(part, record);
    } else {
        shaders.RoutePart(record, part, view.Lists());
    }
    view.MarkPending();
}

void SceneRenderer::SubmitGeometry(std::uint16_t handle, std::uint32_t effectId, const GeometryEntry& entry,
                                   const Mat44& world) {
    if (entry.vertexCount == 0) return;
    // Models share one buffer in equal slots, so the base vertex is index times slot size: handle
    // 0x0805 has index 5, and with 100 vertices per model it starts at vertex 500.
    QueuePart({kRecordGeometry, effectId, kGeometryBatchClass, handle, entry.drawingType, entry.vertexCount,
               static_cast<std::int32_t>((handle & 0x3FFu) * entry.verticesPerModel), entry.textureId, 0.0f},
              world);
}

void SceneRenderer::SubmitParticles(const ParticleBatch& batch) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    const auto* table = static_cast<const DynamicModelTable*>(
        renderer.FindDynamic(RenderPackage::kTypeDynamicModel, batch.blockHandle));
    if (!table) return;
    const DynamicModelEntry& entry = table->Entry(batch.blockHandle);
    // An entry holding the free-texture mark is not in use, so its other fields are not drawn
    // from.
    if (entry.textureId == DynamicModelTable::kFreeTexture || entry.vertexCount == 0) return;
    // Billboards are six vertices (two triangles) an item, lines two. A few hundred blocks
    // queue every frame, so each kind has its own copy of the queueing with its constants.
    ShaderManager& shaders = ShaderManager::Instance();
    // The mode belongs to the table, so its entries share it. Twelve vertices make 6 lines in the
    // first branch, or 4 triangles, which is two billboards, in the second.
    if (table->Mode() == DynamicModelTable::kModeLines) {
        QueuePartWith(renderer, shaders,
                      {kRecordParticles, kParticleLineEffect, kParticleBatchClass, batch.blockHandle, kDrawLineList,
                       entry.vertexCount, static_cast<std::int32_t>(entry.firstVertex), entry.textureId, batch.time},
                      kSceneParticleWorld);
    } else {
        QueuePartWith(renderer, shaders,
                      {kRecordParticles, kParticleEffect, kParticleBatchClass, batch.blockHandle, kDrawTriangleList,
                       entry.vertexCount, static_cast<std::int32_t>(entry.firstVertex), entry.textureId, batch.time},
                      kSceneParticleWorld);
    }
}

void SceneRenderer::SubmitRenderBufferItem(const RenderBufferDraw& draw) {
    const auto* stream = static_cast<const PackageStream*>(draw.dynamicDescriptor);
    if (!stream) return;
    // The buffer's kind, fixed at its creation, is its drawing type: the water's bands are a
    // strip, the cut-out's quads a list of triangles, the marks' 4-element squares (stored
    // expanded to two triangles each) a list. Drawn with another kind's primitive, a list pairs
    // its triangles' vertices into slivers and a strip halves its squares.
    const std::uint32_t kind = stream->Layout();
    const std::uint32_t count = stream->ElementCount(draw.modelHandle);
    // Dividing first drops an incomplete square: 10 elements are 2 whole squares and give 12
    // vertices, where multiplying first would give 15.
    std::uint32_t n = kind == PackageStream::kLayoutQuads ? count / 4 * 6 : count;
    // Never past the item's reserved elements.
    n = UnderCap(n, stream->ReservedPerModel());
    if (n == 0) return;
    // The base vertex uses the reserved size, not the count in use: index 3 with 600 reserved
    // starts at 1800 however few are drawn.
    QueuePart({kRecordGeometry, kRenderBufferEffect, kGeometryBatchClass, draw.modelHandle, kind, n,
               static_cast<std::int32_t>((draw.modelHandle & 0x3FFu) * stream->ReservedPerModel()), draw.texture, 0.0f},
              draw.matrix);
}

namespace {
// Adapter that lets render-buffer code queue a draw through the sink interface. It builds a
// short-lived SceneRenderer around the given view for each call and keeps nothing between calls.
class SceneRenderBufferSink : public RenderBufferDrawSink {
public:
    void QueueRenderBufferDraw(RenderView& view, const RenderBufferDraw& draw) override {
        SceneRenderer(view).SubmitRenderBufferItem(draw);
    }
};
}  // namespace

RenderBufferDrawSink& SceneRenderer::RenderBufferSink() {
    // One sink serves all views, because it has no state and receives the view with each draw.
    static SceneRenderBufferSink sink;
    return sink;
}
