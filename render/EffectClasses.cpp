/*
 * Turns a draw record, its material and its part into the parameter values of one effect, with a
 * class for each family of effects. BindParameters looks the handles up first; each draw then
 * calls SetDrawParameters, where a class sets its own values and passes the call up its base
 * classes. The order matters: ModelEffect writes the world matrix, so a class that wants another
 * one writes it after that call or goes round ModelEffect. BeforeDraw and AfterDraw bracket a draw
 * that overrides light or fog, so that the next draw finds the former values.
 */
#include "render/EffectClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/WholeNumber.h"
#include "render/ViewRenderer.h"
#include "render/WorldRenderer.h"

using namespace platform;

namespace {
// Records keep the position in row 3; the effects take their matrices transposed.
Mat44 EffectClassesTransposed(const Mat44& m) {
    Mat44 out;
    out.Transpose(m);
    return out;
}

ViewRenderer* RecordView(const DrawRecord* record) {
    return record ? WorldRenderer::Instance().GetViewRenderer(static_cast<std::int32_t>(record->viewId)) : nullptr;
}

// Row 3 of the camera matrix is its position. Without a record or view the origin stands in.
Vec4 CameraPosition(const DrawRecord* record) {
    const ViewRenderer* view = RecordView(record);
    return view ? view->Camera().Row(3) : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

// camera position - record position (x, y, z).
Vec4 ToCamera(const DrawRecord* record) {
    Vec4 v;
    v.SubXyz(CameraPosition(record), record->world.Row(3));
    return v;
}

// The first word of the record's kind-specific data, as a float.
float FirstDataWord(const DrawRecord* record) {
    // This reads byte 112 whatever the kind is, so the record must be one with data after the
    // header.
    float value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(record) + sizeof(DrawRecord), sizeof value);
    return value;
}

const InstanceLight* LightOf(const DrawRecord* record) {
    // The light lies behind the bones in a skinned record, so the kind must choose the type before
    // the cast. Lit geometry has no light block in its record type and gets null.
    switch (record->kind) {
        case kRecordLitModel:
        case kRecordLitPart: return &static_cast<const ModelDrawRecord*>(record)->light;
        case kRecordLitSkinned: return &static_cast<const SkinnedDrawRecord*>(record)->light;
        default: return nullptr;
    }
}
}  // namespace

// ---- Model -----------------------------------------------------------------------------------

DisplayResult ModelEffect::BindParameters() {
    // No handle is tested here. A derived class that cannot work without a parameter tests it
    // before calling this, and its failure ends the binding.
    m_world = Semantic("World");
    m_alpha = Param("g_fAlpha");
    m_brightness = Param("g_fBrightness");
    m_instanceDirection = Param("g_LightInstanceDirection");
    m_instanceColour = Param("g_LightInstanceColour");
    m_ambient = Param("s_LightAmbientColour");
    m_lightDirection = Param("s_LightDirectionalDirection");
    m_lightColour = Param("s_LightDirectionalColour");
    m_fog = Param("s_FogParams");
    return ShaderEffect::BindParameters();
}

void ModelEffect::BeforeDraw(const DrawRecord* record, const MaterialRecord* material, const PartGeometry*) {
    // The flags record what was kept, so AfterDraw restores exactly that. This must run before
    // SetDrawParameters overwrites the values.
    m_keptLight = record && (record->kind & kRecordLightBit);
    if (m_keptLight) {
        m_kept[0] = GetVector(m_ambient);
        m_kept[1] = GetVector(m_lightDirection);
        m_kept[2] = GetVector(m_lightColour);
    }
    // The same test decides in SetDrawParameters whether the fog is replaced; the two must change
    // together.
    m_keptFog = material && material->stateC == 4;
    if (m_keptFog) m_kept[3] = GetVector(m_fog);
}

void ModelEffect::AfterDraw() {
    if (m_keptLight) {
        SetVector(m_ambient, m_kept[0]);
        SetVector(m_lightDirection, m_kept[1]);
        SetVector(m_lightColour, m_kept[2]);
    }
    if (m_keptFog) SetVector(m_fog, m_kept[3]);
    // With the flags cleared, a second AfterDraw without a new BeforeDraw restores nothing.
    m_keptLight = m_keptFog = false;
}

void ModelEffect::ApplyInstanceLight(const InstanceLight& light) {
    const Vec4 second(light.colour2.x, light.colour2.y, light.colour2.z, 1.0f);
    // Mode 1 adds a light of the instance's own and leaves the directional light alone; other
    // modes replace the directional light. Both replace the ambient colour, and BeforeDraw keeps
    // all the values that are restored later.
    if (light.mode == 1) {
        SetVector(m_ambient, light.colour.Scale(kInstanceAmbientScale));
        if (m_instanceDirection) SetEffectFloatArray(Effect(), m_instanceDirection, &light.direction.x, 3);
        SetVector(m_instanceColour, second);
    } else {
        SetVector(m_ambient, light.colour);
        SetVector(m_lightDirection, light.direction);
        SetVector(m_lightColour, second);
    }
}

void ModelEffect::SetWorld(const DrawRecord* record, const PartGeometry* part) {
    if (!m_world) return;
    // The record's matrix is transposed before the product and the part's matrix is used as
    // stored. The result is already in the effect's layout, so it goes out through SetMatrix and
    // not SetTransposed.
    Mat44 world = EffectClassesTransposed(record->world);
    if (part && part->source && part->source->transform) {
        Mat44 combined;
        combined.Multiply(world, part->source->matrix);
        world = combined;
    }
    SetMatrix(m_world, world);
}

void ModelEffect::SetMovedWorld(const DrawRecord* record, const Vec4& offset) {
    // The offset is in world space, added to the position in row 3 of a copy. A part's own matrix
    // is not applied, so this replaces whatever SetWorld combined.
    Mat44 moved = record->world;
    moved.m[3][0] += offset.x;
    moved.m[3][1] += offset.y;
    moved.m[3][2] += offset.z;
    SetTransposed(m_world, moved);
}

DisplayResult ModelEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                             const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    SetWorld(record, part);
    SetFloat(m_alpha, record->alpha);
    SetFloat(m_brightness, kBrightness);
    // Only this kind is handled here. DamageEffect applies the light of lit parts, and
    // SkinnedEffect that of lit skinned records, whose light lies elsewhere.
    if (record->kind == kRecordLitModel) ApplyInstanceLight(static_cast<const ModelDrawRecord*>(record)->light);
    if (material && material->stateC == 4) {
        // Without a view the fog stays as it was.
        if (const ViewRenderer* view = RecordView(record)) {
            float fog[4];
            view->FogFromView(fog, nullptr);
            SetVector(m_fog, Vec4(fog[0], fog[1], fog[2], fog[3]));
        }
    }
    // A derived class that sets values after this call returns must finish with Commit(), as
    // HyperLowEffect does.
    return ShaderEffect::SetDrawParameters(record, material, layers, part);
}

// ---- Lerp ------------------------------------------------------------------------------------

DisplayResult LerpModelEffect::BindParameters() {
    m_lerp = Param("g_TextureLerp");
    m_diffuse1 = Param("g_TextureDiffuse1");
    m_diffuse2 = Param("g_TextureDiffuse2");
    m_normal1 = Param("g_TextureNormalMap1");
    m_normal2 = Param("g_TextureNormalMap2");
    return ModelEffect::BindParameters();
}

DisplayResult LerpModelEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                 const TextureLayer* layers, const PartGeometry* part) {
    const MaterialSet* set = part ? part->set : nullptr;
    // Not animated (or no frames): the draw keeps whatever the previous record left.
    if (!set || !(set->flags & 1) || set->frameCount == 0 || !set->frames) return kDisplayOk;
    // At 11 seconds and rate 2, t is 3.3: the blend is 0.3 between frame 3 and the next, which in
    // a set of 4 wraps round to frame 0.
    const float t = WorldRenderer::Instance().RenderTime() * set->rate * 0.15f;
    // The bounds keep the whole part within 32 unsigned bits; a negative, huge or NaN time counts
    // as frame 0.
    const float whole = (t >= 0.0f && t < 4294967040.0f) ? std::trunc(t) : 0.0f;
    SetFloat(m_lerp, t - whole);
    const std::uint32_t f = WholePartOr<std::uint32_t>(whole, 0u) % set->frameCount;
    const std::uint32_t next = (f + 1) % set->frameCount;
    // Layer 0 holds the diffuse texture and layer 1 the normal map. A frame without a material,
    // layers or enough of them leaves the parameter as it was.
    auto setLayer = [&](EffectHandle handle, std::uint32_t frame, std::uint32_t layer) {
        const MaterialRecord* m = set->frames[frame];
        const TextureLayer* l = set->frameLayers ? set->frameLayers[frame] : nullptr;
        if (handle && m && l && m->layerCount > layer) SetEffectTexture(Effect(), handle, TextureForHandle(l[layer].texture));
    };
    setLayer(m_diffuse1, f, 0);
    setLayer(m_diffuse2, next, 0);
    setLayer(m_normal1, f, 1);
    setLayer(m_normal2, next, 1);
    return ModelEffect::SetDrawParameters(record, material, layers, part);
}

// ---- Hyper-low -------------------------------------------------------------------------------

DisplayResult HyperLowEffect::BindParameters() {
    m_params = Param("g_HyperLowParams");
    m_worldToCam = Param("g_WorldToCam");
    return ModelEffect::BindParameters();
}

DisplayResult HyperLowEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    const float range = kFadeEnd - kFadeStart;
    // Slope and offset of a line over distance that is 1 at kFadeStart and 0 at kFadeEnd. With 100
    // and 300 they would be -0.005 and 1.5. The two constants must differ, or the range is zero.
    const float params[2] = {-1.0f / range, kFadeEnd / range};
    if (m_params) SetEffectFloatArray(Effect(), m_params, params, 2);
    if (const ViewRenderer* view = RecordView(record)) {
        Mat44 inverse;
        // The camera matrix places the camera in the world, so its inverse takes world positions
        // into camera space.
        inverse.Invert(view->Camera());
        SetTransposed(m_worldToCam, inverse);
    }
    const DisplayResult result = ModelEffect::SetDrawParameters(record, material, layers, part);
    if (result < 0) return result;
    Vec4 away;
    away.NormaliseXyz(ToCamera(record));
    // ToCamera points at the camera, so -2 pushes the model two units away from it. This comes
    // after the base call, whose SetWorld would undo it, and so needs its own Commit().
    SetMovedWorld(record, away.ScaleXyz(-2.0f));
    return Commit();
}

// ---- Shadow volumes --------------------------------------------------------------------------

DisplayResult ShadowVolumeEffect::BindParameters() {
    m_extrusion = Param("g_fExtrusion");
    return ModelEffect::BindParameters();
}

DisplayResult ShadowVolumeEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                    const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    // The top six bits of the handle are the container number: 0xE400 >> 10 is 57.
    const bool container57 = (record->modelHandle & 0xFC00u) == 0xE400u;
    const Vec4 v = ToCamera(record);
    Vec4 d;
    // Both branches push the volume away from the camera. Container 57 moves by a fixed 0.1 units,
    // the others by 0.5% of the distance, which is 1 unit at 200.
    if (container57) {
        d.NormaliseXyz(v);
        d = d.ScaleXyz(-0.1f);
    } else {
        d = v.ScaleXyz(-0.005f);
    }
    SetMovedWorld(record, d);
    SetFloat(m_extrusion, container57 ? 20.0f : 15.0f);
    // This goes round ModelEffect, whose SetWorld would overwrite the moved matrix. Alpha,
    // brightness and fog are therefore not set for these draws.
    return ShaderEffect::SetDrawParameters(record, material, layers, part);
}

// ---- Damage ----------------------------------------------------------------------------------

DisplayResult DamageEffect::BindParameters() {
    m_factor = Param("g_DamageFactor");
    // The damage factor is the one parameter this class insists on; without it the binding fails.
    if (!m_factor) return kDisplayFail;
    m_highlight = Param("g_SpecColourAndPower");
    m_weights = Param("g_colourWeightsVec");
    return ModelEffect::BindParameters();
}

DisplayResult DamageEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) {
    if (!record || !material || !part) return kDisplayFail;
    // A vehicle part's first word is its packed colour: read as a float, an opaque colour is
    // not a number, which would blend no texture at all. Such a word means no damage.
    float v = FirstDataWord(record);
    if (!std::isfinite(v)) v = 0.0f;
    const float factor[2] = {v, v};
    SetEffectFloatArray(Effect(), m_factor, factor, 2);
    // ModelEffect applies the light of lit models only, so lit parts get theirs here. The
    // highlight is a quarter of the second colour: 0.8 becomes 0.2.
    if (record->kind == kRecordLitPart) {
        const InstanceLight& light = static_cast<const ModelDrawRecord*>(record)->light;
        ApplyInstanceLight(light);
        const Vec4 highlight = light.colour2.ScaleXyz(0.25f);
        SetVector(m_highlight, highlight.x, highlight.y, highlight.z, 32.0f);
    }
    DisplayResult result = ModelEffect::SetDrawParameters(record, material, layers, part);
    if (result < 0) return result;
    // The base call may have combined the part's own matrix into the world; this puts the record's
    // matrix back alone.
    SetTransposed(m_world, record->world);
    const Vec4& s = record->scale;
    // The record's scale serves as a colour in modes 4 and 16, and the damage factor goes into w
    // in modes 8 and 16. Any other mode, and mode 0 with a layer count other than 1, keeps the
    // weights already set.
    switch (material->colourMode) {
        case 0:
            if (material->layerCount == 1) SetVector(m_weights, 1.0f, 1.0f, 1.0f, 0.0f);
            break;
        case 4: SetVector(m_weights, s.x, s.y, s.z, 0.0f); break;
        case 8: SetVector(m_weights, 0.5f, 0.5f, 0.5f, v); break;
        case 16: SetVector(m_weights, s.x, s.y, s.z, v); break;
        default: break;
    }
    return Commit();
}

// ---- Skinned ---------------------------------------------------------------------------------

DisplayResult SkinnedEffect::BindParameters() {
    m_bones = Semantic("WORLDMATRIXARRAY");
    // A skinned effect without a bone array cannot be drawn, so the binding fails.
    if (!m_bones) return kDisplayFail;
    return ModelEffect::BindParameters();
}

DisplayResult SkinnedEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                               const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    if (record->kind == kRecordSkinned || record->kind == kRecordLitSkinned) {
        const auto* skinned = static_cast<const SkinnedDrawRecord*>(record);
        // The effect holds 22 bones; the record no more than its own.
        const std::uint32_t count = std::min({skinned->boneCount, kBones, SkinnedDrawRecord::kMaxBones});
        // Only the first `count` matrices are filled and sent. A record with no bones, or of
        // another kind, leaves the effect's bones as they were.
        Mat44 bones[kBones];
        for (std::uint32_t i = 0; i < count; ++i) bones[i].Transpose(skinned->bones[i]);
        if (count > 0) SetEffectMatrixArray(Effect(), m_bones, &bones[0].m[0][0], count);
    }
    // This has to happen here because ModelEffect, called next, applies a light for lit models
    // only.
    if (const InstanceLight* light = record->kind == kRecordLitSkinned ? LightOf(record) : nullptr)
        ApplyInstanceLight(*light);
    return ModelEffect::SetDrawParameters(record, material, layers, part);
}

DisplayResult SkinnedShadowVolumeEffect::BindParameters() {
    m_extrusion = Param("g_fExtrusion");
    return SkinnedEffect::BindParameters();
}

DisplayResult SkinnedShadowVolumeEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                           const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    SetFloat(m_extrusion, 10.0f);
    const DisplayResult result = SkinnedEffect::SetDrawParameters(record, material, layers, part);
    if (result < 0) return result;
    // Unlike ShadowVolumeEffect, this class needs the base call for the bones, and that call ends
    // in ModelEffect's SetWorld. The shift of 0.1 units away from the camera must therefore follow
    // it, with a Commit() of its own.
    Vec4 d;
    d.NormaliseXyz(ToCamera(record));
    SetMovedWorld(record, d.ScaleXyz(-0.1f));
    return Commit();
}

// ---- Colour fixer ----------------------------------------------------------------------------

DisplayResult ColourFixerEffect::BindParameters() {
    m_fixer = Param("g_ColourFixer");
    // Without the colour matrix parameter the binding fails.
    if (!m_fixer) return kDisplayFail;
    return ModelEffect::BindParameters();
}

DisplayResult ColourFixerEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                   const TextureLayer* layers, const PartGeometry* part) {
    if (!record) return kDisplayFail;
    // Only a sector record carries the lighting block.
    if (record->kind == kRecordSector)
        SetEffectMatrixTranspose(Effect(), m_fixer, &static_cast<const SectorDrawRecord*>(record)->lighting.m[0][0]);
    // A record of another kind draws with the colour matrix that was set last.
    return ModelEffect::SetDrawParameters(record, material, layers, part);
}

// ---- Particles -------------------------------------------------------------------------------

DisplayResult ParticleEffect::BindParameters() {
    m_time = Param("g_TimeAndConstants");
    m_compression = Param("g_Compression");
    m_objectToWorld = Param("g_ObjectToWorld");
    // All three are required, since SetDrawParameters writes them without a test.
    if (!m_time || !m_compression || !m_objectToWorld) return kDisplayFail;
    return ShaderEffect::BindParameters();
}

DisplayResult ParticleEffect::SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                const TextureLayer* layers, const PartGeometry* part) {
    const float compression[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetEffectFloatArray(Effect(), m_compression, compression, 4);
    // The record's world matrix is not used: particles are drawn with an identity object matrix.
    const Mat44 identity = Mat44::Identity();
    SetEffectMatrixTranspose(Effect(), m_objectToWorld, &identity.m[0][0]);
    // A null record is accepted here, unlike in the model classes. It and the other kinds, sprites
    // included, draw with time 0.
    const float time = record && record->kind == kRecordParticles ? static_cast<const PartDrawRecord*>(record)->time : 0.0f;
    SetVector(m_time, time, 0.0f, 1.0f, 0.5f);
    return ShaderEffect::SetDrawParameters(record, material, layers, part);
}

// ---- Classes by effect id --------------------------------------------------------------------

ShaderEffect* MakeEffectObject(int id, std::uint32_t group) {
    // The caller owns the new object. Null comes back for an id without a class, such as 0, 15 or
    // anything above 47, so the result must be tested before use.
    switch (id) {
        case 1: case 2: case 3: case 5: case 6: case 4: case 8: case 10: case 11: case 12: case 13: case 14:
        case 17: case 21: case 22: case 23: case 24: case 25: case 26: case 46:
            return new ModelEffect(group);
        case 7: case 9: return new LerpModelEffect(group);
        case 16: return new HyperLowEffect(group);
        case 18: case 19: case 20: case 27: case 28: return new ColourFixerEffect(group);
        case 29: case 30: case 31: case 32: case 33: return new DamageEffect(group);
        case 34: case 35: case 36: case 37: case 38: case 39: return new SkinnedEffect(group);
        case 40: return new SkinnedShadowVolumeEffect(group);
        case 43: return new ShadowVolumeEffect(group);
        case 44: case 45: return new ParticleEffect(group);
        case 41: case 42: case 47: return new ShaderEffect(group);
        default: return nullptr;
    }
}
