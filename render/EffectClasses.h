#pragma once
// The drawing effect classes: which parameters each binds and what it sets per drawn part.
#include "render/ShaderEffect.h"

// World matrix, alpha, brightness, per-instance light and per-material fog. Per-instance values
// set for one record are put back after its draw.
class ModelEffect : public ShaderEffect {
public:
    static constexpr float kBrightness = 166.0f / 255.0f;
    static constexpr float kInstanceAmbientScale = 332.0f / 255.0f;

    using ShaderEffect::ShaderEffect;
    void BeforeDraw(const DrawRecord* record, const MaterialRecord* material, const PartGeometry* part) override;
    void AfterDraw() override;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

protected:
    // The per-instance light block as the model effects apply it.
    void ApplyInstanceLight(const InstanceLight& light);
    // The record's world matrix (with the model part's own when it has one), transposed, to World.
    void SetWorld(const DrawRecord* record, const PartGeometry* part);
    // World = the record's matrix with its translation moved by `offset`, transposed.
    void SetMovedWorld(const DrawRecord* record, const Vec4& offset);

    platform::EffectHandle m_world = 0, m_alpha = 0, m_brightness = 0, m_instanceDirection = 0, m_instanceColour = 0,
                           m_ambient = 0, m_lightDirection = 0, m_lightColour = 0, m_fog = 0;

private:
    bool m_keptLight = false;
    bool m_keptFog = false;
    Vec4 m_kept[4];
};

// Two frames of an animated texture set blended by the clock.
class LerpModelEffect : public ModelEffect {
public:
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_lerp = 0, m_diffuse1 = 0, m_diffuse2 = 0, m_normal1 = 0, m_normal2 = 0;
};

// Far, low-detail models fading out between 187.5 and 212.5 units, drawn 2 units nearer.
class HyperLowEffect : public ModelEffect {
public:
    static constexpr float kFadeStart = 187.5f;
    static constexpr float kFadeEnd = 212.5f;
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_params = 0, m_worldToCam = 0;
};

class ShadowVolumeEffect : public ModelEffect {
public:
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_extrusion = 0;
};

class DamageEffect : public ModelEffect {
public:
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_factor = 0, m_highlight = 0, m_weights = 0;
};

class SkinnedEffect : public ModelEffect {
public:
    static constexpr std::uint32_t kBones = 22;
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_bones = 0;
};

class SkinnedShadowVolumeEffect : public SkinnedEffect {
public:
    using SkinnedEffect::SkinnedEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_extrusion = 0;
};

class ColourFixerEffect : public ModelEffect {
public:
    using ModelEffect::ModelEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_fixer = 0;
};

class ParticleEffect : public ShaderEffect {
public:
    using ShaderEffect::ShaderEffect;
    platform::DisplayResult BindParameters() override;
    platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                              const TextureLayer* layers, const PartGeometry* part) override;

private:
    platform::EffectHandle m_time = 0, m_compression = 0, m_objectToWorld = 0;
};

// The object of the class that draws effect id (null for 0, 15 and ids past 47).
ShaderEffect* MakeEffectObject(int id, std::uint32_t group);
