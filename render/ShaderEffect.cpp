/*
 * Turns draw records, materials and view values into effect parameters and device states, then
 * issues the draw calls. A texture handle is resolved to a GPU texture either through the
 * special-texture map or through the resource table, and a null parameter handle is skipped by the
 * setters, so effects may lack parameters. The shared effect has to be created before the effects
 * that are given its pool, and its view values are set once per view ahead of the draws. For each
 * effect the order is Begin, BeginPass, any number of Draw calls, EndPass, End. Each wrapper sits
 * in the effect table from creation to release, so that device loss and reset reach it.
 */
#include "render/ShaderEffect.h"

#include <cmath>

#include "platform/Debug.h"
#include "render/RenderStateCache.h"
#include "render/RendererGlobals.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/ViewRenderer.h"
#include "render/WorldRenderer.h"
#include "render/effects/EffectLibrary.h"

using namespace platform;

namespace {
// Ordered from lowest to highest, because SelectTechnique uses the index as a level and walks
// downwards.
const char* const kTechniqueNames[3] = {"t_11", "t_2x", "t_30"};
// The upper half 0xF00D sends this id to the special-texture map in TextureForHandle. SetMaterial
// binds it where the colour mode supplies no mask or damage layer.
constexpr std::uint32_t kSpecialDamage = 0xF00D0004u;
constexpr std::uint32_t kSpecialProjector1 = 0xF00D0003u;
constexpr std::uint32_t kSpecialProjector2 = 0xF00D0002u;
constexpr std::uint32_t kCubeEnvironment = 1;
constexpr std::uint32_t kCubeShine = 0;

Mat44 Transposed(const Mat44& m) {
    Mat44 out;
    out.Transpose(m);
    return out;
}

// A record's own resource wins. Only a record without one falls back to the handle in its layer,
// which may itself lead to the special map or to the table.
GpuTexture* RecordTexture(const TextureRecord* record) {
    if (!record) return nullptr;
    if (record->resource) return record->resource->Texture();
    return TextureForHandle(record->layer.texture);
}
}  // namespace

// The upper 16 bits decide the route: 0xFFFC0002 gives 0xFFFC and goes to the special map, while
// 0x00030005 gives 3 and goes to the resource table. Handle 0 means no texture. An unknown handle
// also answers null, so callers must accept null.
GpuTexture* TextureForHandle(std::uint32_t handle) {
    if (handle == 0) return nullptr;
    const std::uint32_t high = handle >> 16;
    if (high == 0xF00D || high == 0xFFFC || high == 0xFFFE) {
        const TextureRecord* record = WorldRenderer::Instance().FindSpecialTexture(handle);
        // Only the record's resource counts here; the layer handle that RecordTexture falls back
        // to is not followed.
        return record && record->resource ? record->resource->Texture() : nullptr;
    }
    const TextureResource* resource = ResourceTables::Textures().Lookup(handle);
    return resource ? resource->Texture() : nullptr;
}

// ---- Wrapper ---------------------------------------------------------------------------------

EffectWrapper::~EffectWrapper() {
    // The effect goes before the pool reference it was created with. The tests cover a wrapper
    // whose creation stopped halfway or that never had a pool.
    if (effect) platform::Release(effect);
    if (pool) platform::Release(pool);
}

void EffectWrapper::OnLostDevice() {
    if (effect) EffectOnLostDevice(effect);
}

void EffectWrapper::OnResetDevice() {
    if (effect) EffectOnResetDevice(effect);
}

DisplayResult EffectWrapper::SelectTechnique(int maxIndex) {
    if (!effect) return kDisplayFail;
    // A larger index would read past the three names. A negative one skips the loop and goes
    // straight to the fallback.
    if (maxIndex > 2) maxIndex = 2;
    // With maxIndex 1 this tries "t_2x", then "t_11". The fallback below is not bound by maxIndex
    // and takes whichever technique validates first.
    for (int index = maxIndex; index >= 0; --index) {
        const EffectHandle found = GetTechniqueByName(effect, kTechniqueNames[index]);
        if (found && ValidateTechnique(effect, found) >= 0) {
            technique = found;
            return SetTechnique(effect, found);
        }
    }
    return SelectFirstValid();
}

// Needs a created effect, as it does not test for one itself. The search can succeed without
// finding a technique, so both the result and the handle are checked before the current technique
// is replaced.
DisplayResult EffectWrapper::SelectFirstValid() {
    EffectHandle found = 0;
    const DisplayResult result = FindNextValidTechnique(effect, 0, &found);
    if (result < 0 || !found) return kDisplayFail;
    technique = found;
    return SetTechnique(effect, found);
}

// ---- Material binder -------------------------------------------------------------------------

void MaterialBinder::ApplyMaterialStates(const MaterialRecord* material) {
    StateSelector& selector = StateSelector::Instance();
    if (material) {
        selector.SetMaterialType(material->type);
        selector.SetBlendMode(material->blendMode, material->stateFlags);
    } else {
        selector.SetMaterialType(8);
        selector.SetBlendMode(0, 0);
    }
    // The pass is read at each call, because the same material can be drawn in several passes.
    // Apply comes last, once type, blend and pass are all in the selector.
    selector.SetPass(ShaderManager::Instance().CurrentPass());
    selector.Apply();
}

void MaterialBinder::BindNames() {
    GpuEffect* effect = m_wrapper ? m_wrapper->effect : nullptr;
    m_diffuse = GetParameterByName(effect, "g_TextureDiffuse");
    m_normalMap = GetParameterByName(effect, "g_TextureNormalMap");
    m_clean = GetParameterByName(effect, "g_TextureClean");
    m_damage = GetParameterByName(effect, "g_TextureDamage");
    m_mask = GetParameterByName(effect, "g_TextureColourednessMask");
    m_environment = GetParameterByName(effect, "g_TextureEnvironment");
    m_noise = GetParameterByName(effect, "g_TextureNoise");
    m_envHighlight = GetParameterByName(effect, "g_envSpecColourAndLerpFactor");
}

// A null parameter handle is skipped, but a texture handle of 0 is not: it sets a null texture and
// so clears what an earlier draw left.
void MaterialBinder::SetTexture(EffectHandle handle, std::uint32_t textureHandle) {
    if (handle) SetEffectTexture(m_wrapper->effect, handle, TextureForHandle(textureHandle));
}

void MaterialBinder::SetMaterial(const DrawRecord* record, const MaterialRecord* material, const TextureLayer* layers) {
    // Device states are applied even when there is no effect to receive the textures, so this
    // stays ahead of the early return.
    ApplyMaterialStates(material);
    GpuEffect* effect = m_wrapper ? m_wrapper->effect : nullptr;
    if (!effect) return;
    const std::uint32_t kind = record ? record->kind : 0;
    if (material) {
        auto layer = [&](std::uint32_t i) { return LayerTexture(material, layers, i); };
        // Part records use the clean, mask and damage textures, chosen by colour mode; other kinds
        // use only the diffuse one. For a three-layer material in the default case, layers 0, 1
        // and 2 become clean, mask and damage in that order.
        if (kind == kRecordPart || kind == kRecordLitPart) {
            switch (material->colourMode) {
                case 0:
                    if (material->layerCount == 1) {
                        SetTexture(m_clean, layer(0));
                        SetTexture(m_mask, kSpecialDamage);
                        SetTexture(m_damage, kSpecialDamage);
                    }
                    break;
                // Layer 1 serves as both mask and damage, so the material needs only two layers.
                case 4:
                    SetTexture(m_clean, layer(0));
                    SetTexture(m_mask, layer(1));
                    SetTexture(m_damage, layer(1));
                    break;
                // Layer 1 is the damage texture here, and the mask comes from the special texture.
                case 8:
                    SetTexture(m_clean, layer(0));
                    SetTexture(m_mask, kSpecialDamage);
                    SetTexture(m_damage, layer(1));
                    break;
                default:
                    SetTexture(m_clean, layer(0));
                    SetTexture(m_mask, layer(1));
                    SetTexture(m_damage, layer(2));
                    break;
            }
        } else {
            SetTexture(m_diffuse, layer(0));
        }
    } else {
        // A draw whose texture was not found samples none, not what the draw before it left.
        SetTexture(m_diffuse, 0);
        SetTexture(m_clean, 0);
    }
    if (m_noise) {
        if (GpuTexture* noise = WorldRenderer::Instance().NoiseTexture()) SetEffectTexture(effect, m_noise, noise);
    }
    // Layer 1 is read as the normal map only for these two stateC values, and the count test keeps
    // a one-layer material from asking for a layer it lacks.
    if (material && (material->stateC == 1 || material->stateC == 4) && material->layerCount > 1)
        SetTexture(m_normalMap, LayerTexture(material, layers, 1));
    if (material && m_envHighlight) {
        const RenderVariables& vars = WorldRenderer::Instance().Variables();
        const std::uint32_t pass = ShaderManager::Instance().CurrentPass();
        // In these passes the colour is zeroed but w is kept: effect key 29 in pass 6 sends (0, 0,
        // 0, 0.35). The vector is still written, since otherwise the colour of an earlier pass
        // would remain in the effect.
        const bool shadowed = pass == 6 || pass == 7;
        const float* colour = nullptr;
        float w = 0.0f;
        switch (material->effectKey) {
            case 2: case 3: case 5: case 6: case 36: case 37: colour = vars.roadTint; break;
            case 9: case 11: colour = vars.waterTint; break;
            case 29: case 31: case 32: case 33: colour = vars.carSpecular; w = 0.35f; break;
            default: break;
        }
        // Effect keys outside the switch leave the parameter as it was.
        if (colour) {
            const Vec4 value = shadowed ? Vec4(0.0f, 0.0f, 0.0f, w) : Vec4(colour[0], colour[1], colour[2], w);
            SetEffectVector(effect, m_envHighlight, &value.x);
        }
    }
    // Projected texture coordinates on stage 2 for the projector effects only.
    RenderStateCache& cache = RenderStateCache::Instance();
    // This tests the record's effectId, not the material's effectKey used above.
    const std::uint32_t id = record ? record->effectId : 0;
    if (id == 23 || id == 25 || id == 26 || id == 27 || id == 28) {
        cache.SetTextureStageState(2, tss::TextureTransformFlags, tss::kTransformProjected);
    } else {
        // Stage states belong to the device and outlive the draw, so each other draw must switch
        // projection off again or it would inherit it from a projector effect.
        cache.SetTextureStageState(2, tss::TextureTransformFlags, tss::kTransformDisable);
        cache.RestoreSamplers(2, false);
    }
}

// ---- Shader effect ---------------------------------------------------------------------------

ShaderEffect::ShaderEffect(std::uint32_t group) : m_group(group) {}

// Inside this destructor the call reaches ShaderEffect's own Release, not an override, because the
// derived part is already gone. A derived class must free its own extras itself.
ShaderEffect::~ShaderEffect() { Release(); }

// The name is matched against the library's descriptions; no file is opened. A null or unknown
// name fails before anything is released, so the effect held until then survives. Once a
// description is found, the old effect is gone even if creation fails.
DisplayResult ShaderEffect::CreateFromFile(const char* name, GpuEffectPool* pool) {
    const EffectLibrary& library = EffectLibrary::Standard();
    const EffectDesc* found = nullptr;
    for (int id = 0; id < EffectLibrary::kEffects && name && !found; ++id) {
        const EffectDesc* desc = library.Find(id);
        if (desc && std::string(desc->name) == name) found = desc;
    }
    if (!found) return kDisplayFail;
    const DisplayResult result = CreateFromMemory(found, pool);
    if (result < 0) return result;
    // Selecting again hands the caller the result that CreateFromMemory ignores: an effect without
    // a valid technique is reported as a failure here.
    return m_wrapper->SelectFirstValid();
}

DisplayResult ShaderEffect::CreateFromMemory(const EffectDesc* desc, GpuEffectPool* pool) {
    // Makes repeated creation possible, since the old binder, table entry and wrapper are dropped
    // first.
    Release();
    m_wrapper = new EffectWrapper();
    if (!ResourceTables::Effects().Add(m_group, m_wrapper, &m_registration)) {
        // An effect outside the group still works; it only misses the loss hooks.
        DebugOutput("shader effect: effect group refused the wrapper\n");
    }
    GpuDevice* device = g_displayObjects.device;
    DisplayResult result = CreateEffect(device, desc, pool, kEffectFlags, &m_wrapper->effect);
    // On failure the binder has not been made yet, so m_binder stays null, which its users test
    // for. The wrapper stays until the next Release.
    if (result < 0) return result;
    if (pool) {
        // The wrapper takes its own reference and gives it back in its destructor, so the pool
        // lives as long as this effect whatever the caller does with its reference.
        AddRef(pool);
        m_wrapper->pool = pool;
    }
    m_wrapper->SelectFirstValid();
    // Must precede BindParameters, which looks up the texture parameters through the binder.
    m_binder = new MaterialBinder(m_wrapper);
    return BindParameters();
}

void ShaderEffect::Release() {
    // The binder points at the wrapper, so it goes first. The table entry is freed before the
    // wrapper is deleted, so the table is not left with a pointer to a dead object.
    delete m_binder;
    m_binder = nullptr;
    // The registration packs two numbers: 0x00020005 is freed as 2 and 5. The test and the reset
    // to kNoResource make a second Release harmless.
    if (m_registration != kNoResource) ResourceTables::Effects().Free(m_registration >> 16, m_registration & 0xFFFFu);
    m_registration = kNoResource;
    delete m_wrapper;
    m_wrapper = nullptr;
}

// Answering 0 on failure lets a loop over the passes simply run zero times. The flag asks the
// effect not to save device state, so callers should not count on End to restore it.
std::uint32_t ShaderEffect::Begin() {
    std::uint32_t passes = 0;
    if (!Effect() || BeginEffect(Effect(), &passes, kEffectDoNotSaveState) < 0) return 0;
    return passes;
}

// These three pass the effect on untested, so call them only after Begin answered a non-zero
// count.
DisplayResult ShaderEffect::BeginPass(std::uint32_t pass) { return BeginEffectPass(Effect(), pass); }
DisplayResult ShaderEffect::EndPass() { return EndEffectPass(Effect()); }
DisplayResult ShaderEffect::End() { return EndEffect(Effect()); }

void ShaderEffect::BeforeDraw(const DrawRecord*, const MaterialRecord*, const PartGeometry*) {}

// Expects an open pass. The virtual SetDrawParameters runs first and its failure cancels the draw,
// so an override must return a non-negative result for the part to appear.
DisplayResult ShaderEffect::Draw(const DrawRecord* record, const PartGeometry* part) {
    if (!part) return kDisplayFail;
    const TextureLayer* layers = nullptr;
    MaterialRecord* material = CurrentMaterial(*part, record, &layers);
    const DisplayResult result = SetDrawParameters(record, material, layers, part);
    if (result < 0) return result;
    GpuDevice* device = g_displayObjects.device;
    if (part->indexed)
        return DrawIndexedPrimitive(device, part->primitiveType, part->baseVertex, part->minIndex, part->vertexCount,
                                    part->startIndex, part->primitiveCount);
    // Without indices baseVertex is the first vertex to draw rather than an offset added to
    // indices, so it must not be negative: the cast would turn it into a huge number.
    return DrawPrimitive(device, part->primitiveType, static_cast<std::uint32_t>(part->baseVertex),
                         part->primitiveCount);
}

DisplayResult ShaderEffect::BindParameters() {
    if (m_binder) m_binder->BindNames();
    return kDisplayOk;
}

DisplayResult ShaderEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry*) {
    if (m_binder) m_binder->SetMaterial(record, material, layers);
    // Parameters changed inside an open pass reach the device only when committed, so this follows
    // the last setter. An override that sets more values has to commit after them.
    return Commit();
}

EffectHandle ShaderEffect::Param(const char* name) const { return GetParameterByName(Effect(), name); }
EffectHandle ShaderEffect::Semantic(const char* semantic) const { return GetParameterBySemantic(Effect(), semantic); }

void ShaderEffect::SetMatrix(EffectHandle handle, const Mat44& matrix) {
    if (handle) SetEffectMatrix(Effect(), handle, &matrix.m[0][0]);
}

// Works on a transposed copy, leaving the caller's matrix alone. The translation in row 3 ends up
// in the last column.
void ShaderEffect::SetTransposed(EffectHandle handle, const Mat44& matrix) {
    if (!handle) return;
    const Mat44 transposed = Transposed(matrix);
    SetEffectMatrix(Effect(), handle, &transposed.m[0][0]);
}

void ShaderEffect::SetVector(EffectHandle handle, const Vec4& value) {
    if (handle) SetEffectVector(Effect(), handle, &value.x);
}

void ShaderEffect::SetFloat(EffectHandle handle, float value) {
    if (handle) SetEffectFloat(Effect(), handle, value);
}

// Answers all zeros when the handle is null.
Vec4 ShaderEffect::GetVector(EffectHandle handle) {
    Vec4 value(0.0f, 0.0f, 0.0f, 0.0f);
    if (handle) GetEffectVector(Effect(), handle, &value.x);
    return value;
}

DisplayResult ShaderEffect::Commit() { return Effect() ? CommitChanges(Effect()) : kDisplayFail; }

// ---- Projector accumulator --------------------------------------------------------------------

void ProjectorAccumulator::Reset() {
    m_count = 0;
    m_sum = Mat44::Identity();
}

void ProjectorAccumulator::Add(const Mat44& matrix) {
    // The first matrix replaces the identity left by Reset; adding to it would mix that identity
    // into the sum.
    if (m_count == 0) {
        m_sum = matrix;
    } else {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m_sum.m[r][c] += matrix.m[r][c];
    }
    ++m_count;
}

void ProjectorAccumulator::Average(Mat44* out) const {
    if (!out) return;
    if (m_count == 0) {
        *out = Mat44::Identity();
        return;
    }
    // Summed rotation rows no longer have unit length, so they are rebuilt instead of divided. Row
    // 0 gives the direction of x, row 1 only fixes the plane, and row 2 of the sum is not used.
    // For x = (1, 0, 0) and row 1 = (0, 1, 0), z becomes (0, 0, 1) and y = z cross x gives (0, 1,
    // 0).
    Mat44 result = m_sum;
    Vec4 x, y, z;
    x.NormaliseXyz(m_sum.Row(0));
    // Rebuild an orthonormal basis around the averaged first row; a zero sum stays unturned.
    if (x.LengthSquaredXyz() == 0.0f) x = Vec4(1.0f, 0.0f, 0.0f, 0.0f);
    z.Cross(x, m_sum.Row(1));
    z.NormaliseXyz(z);
    // The cross product is zero when rows 0 and 1 are parallel or row 1 is zero, and then a fixed
    // axis stands in.
    if (z.LengthSquaredXyz() == 0.0f) z = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    y.Cross(z, x);
    result.SetRow(0, Vec4(x.x, x.y, x.z, 0.0f));
    result.SetRow(1, Vec4(y.x, y.y, y.z, 0.0f));
    result.SetRow(2, Vec4(z.x, z.y, z.z, 0.0f));
    // The count cannot be 0 here because of the early return. Two records at x = 10 and x = 30 sum
    // to 40 and average to 20.
    const float inverse = 1.0f / static_cast<float>(m_count);
    const Vec4 t = m_sum.Row(3);
    result.SetRow(3, Vec4(t.x * inverse, t.y * inverse, t.z * inverse, 1.0f));
    *out = result;
}

// ---- Shared parameters -----------------------------------------------------------------------

DisplayResult SharedParameterEffect::Create(const EffectDesc* desc) {
    Release();
    // The pool comes first, because an effect joins it only at creation. No technique is selected:
    // this effect carries values and is not drawn with.
    DisplayResult result = CreateEffectPool(&m_pool);
    if (result < 0) return result;
    m_wrapper = new EffectWrapper();
    ResourceTables::Effects().Add(m_group, m_wrapper, &m_registration);
    result = CreateEffect(g_displayObjects.device, desc, m_pool, ShaderEffect::kEffectFlags, &m_wrapper->effect);
    if (result < 0) {
        Release();
        return result;
    }
    // There are two owners, m_pool and the wrapper, and each releases once. Without this extra
    // reference the pool would be released one time too many.
    AddRef(m_pool);
    m_wrapper->pool = m_pool;
    GpuEffect* effect = m_wrapper->effect;
    m_viewProjection = GetParameterBySemantic(effect, "ViewProjection");
    m_ambient = GetParameterByName(effect, "s_LightAmbientColour");
    m_lightDirection = GetParameterByName(effect, "s_LightDirectionalDirection");
    m_lightColour = GetParameterByName(effect, "s_LightDirectionalColour");
    m_fog = GetParameterByName(effect, "s_FogParams");
    m_camPos = GetParameterByName(effect, "s_CamPos");
    m_cameraToScreen = GetParameterByName(effect, "s_CameraToScreen");
    m_worldToEnvMap = GetParameterByName(effect, "s_WorldToEnvMap");
    m_texToWorld = GetParameterByName(effect, "s_TexToWorld");
    m_projector = GetParameterByName(effect, "s_TextureProjector");
    m_environment = GetParameterByName(effect, "s_TextureEnvironment");
    m_shine = GetParameterByName(effect, "s_TextureShine");
    return kDisplayOk;
}

void SharedParameterEffect::Release() {
    if (m_registration != kNoResource) ResourceTables::Effects().Free(m_registration >> 16, m_registration & 0xFFFFu);
    m_registration = kNoResource;
    // Deleting the wrapper drops the effect and its pool reference; the pool's creation reference
    // follows. Effects that took their own reference keep the pool alive beyond this.
    delete m_wrapper;
    m_wrapper = nullptr;
    if (m_pool) platform::Release(m_pool);
    m_pool = nullptr;
}

void SharedParameterEffect::Set(EffectHandle handle, const Vec4& value) {
    // Release does not clear the parameter handles, so the wrapper test is what keeps a stale
    // handle from being used afterwards.
    if (handle && m_wrapper) SetEffectVector(m_wrapper->effect, handle, &value.x);
}

void SharedParameterEffect::SetTransposed(EffectHandle handle, const Mat44& matrix) {
    if (!handle || !m_wrapper) return;
    const Mat44 transposed = Transposed(matrix);
    SetEffectMatrix(m_wrapper->effect, handle, &transposed.m[0][0]);
}

void SharedParameterEffect::SetViewParameters(ViewRenderer& view) {
    if (!m_wrapper || !m_wrapper->effect) return;
    GpuEffect* effect = m_wrapper->effect;
    float fog[4];
    view.FogFromView(fog, nullptr);
    Set(m_fog, Vec4(fog[0], fog[1], fog[2], fog[3]));
    SetTransposed(m_viewProjection, view.ViewProjection());
    Set(m_camPos, view.Camera().Row(3));
    SetTransposed(m_cameraToScreen, view.Projection());
    const Vec4 light = view.LightDirection();
    // Looks from the point opposite the light direction towards the origin, that is, along the
    // light. A light of (0, 0, 1) puts the eye at (0, 0, -1), facing +z.
    const Mat44 envMap = Mat44::LookAtLH(Vec4(-light.x, -light.y, -light.z, 1.0f), Vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                         Vec4(0.0f, 1.0f, 0.0f, 0.0f));
    SetTransposed(m_worldToEnvMap, envMap);
    Set(m_ambient, view.Ambient());
    Set(m_lightDirection, view.LightDirection());
    Set(m_lightColour, view.LightColour());

    WorldRenderer& renderer = WorldRenderer::Instance();
    if (m_projector) {
        GpuTexture* projector = nullptr;
        if (view.ProjectorKind() == 1)
            projector = RecordTexture(renderer.FindSpecialTexture(kSpecialProjector1));
        else if (view.ProjectorKind() == 2)
            projector = RecordTexture(renderer.FindSpecialTexture(kSpecialProjector2));
        else
            projector = renderer.SmallTexture();
        // If the chosen texture is missing, the one set before stays bound; the cube textures
        // below behave the same way.
        if (projector) SetEffectTexture(effect, m_projector, projector);
    }
    if (m_environment && renderer.CubeTexture(kCubeEnvironment))
        SetEffectTexture(effect, m_environment, renderer.CubeTexture(kCubeEnvironment));
    if (m_shine && renderer.CubeTexture(kCubeShine)) SetEffectTexture(effect, m_shine, renderer.CubeTexture(kCubeShine));

    ProjectorAccumulator projectors;
    for (int i = 0; i < view.ProjectorRecordCount(); ++i) projectors.Add(view.ProjectorRecord(i));
    // With no projector records the matrix is not touched and keeps its earlier value.
    if (projectors.Count() > 0) {
        Mat44 average;
        projectors.Average(&average);
        const Vec4 p = average.Row(3);
        // The projector faces down its own negative z axis, with its y axis as up. An unturned
        // average at (0, 5, 0) gives d = (0, 0, -1), the eye at (0, 5, -2) and the target at (0,
        // 5, -102). The distance to the target only fixes the direction.
        const Vec4 d = Mat44::TransformNormal(average, Vec4(0.0f, 0.0f, -1.0f, 0.0f));
        const Vec4 u = Mat44::TransformNormal(average, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        const Vec4 eye(p.x + 2.0f * d.x, p.y + 2.0f * d.y, p.z + 2.0f * d.z, 1.0f);
        const Vec4 target(eye.x + 100.0f * d.x, eye.y + 100.0f * d.y, eye.z + 100.0f * d.z, 1.0f);
        const Mat44 viewMatrix = Mat44::LookAtLH(eye, target, u);
        const Mat44 projection = Mat44::PerspectiveFovLH(120.0f * 3.14159265f / 180.0f, 1.0f, 100.0f, 1000.0f);
        // Maps clip space -1..1 to texture space 0..1: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
        // Depth 0..1 lands in 0.5..1.
        Mat44 bias = Mat44::Identity();
        bias.m[0][0] = bias.m[1][1] = bias.m[2][2] = 0.5f;
        bias.m[3][0] = bias.m[3][1] = bias.m[3][2] = 0.5f;
        Mat44 viewProjection, texture;
        // Vectors are rows here, so the product reads left to right: view, projection, bias. The
        // result leads from world space to texture space, and still needs the divide by w.
        viewProjection.Multiply(viewMatrix, projection);
        texture.Multiply(viewProjection, bias);
        // The projection alone: the view's directional light stays the mood's. A spot light's
        // direction and white colour in its place (what a car's headlights add once the player
        // drives) lit every draw of the view, the ground among them, from below and at full
        // strength in the shadowed pass too, and turned the shadow volumes upwards.
        SetTransposed(m_texToWorld, texture);
    }
    CommitChanges(effect);
}
