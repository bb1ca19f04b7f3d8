#pragma once
// The effect objects of the renderer. A ShaderEffect wraps one effect built from its
// description, looks up the handles of the parameters it sets once after creation, and per
// drawn part pushes the record's values and the material's textures and states into the effect
// before the draw call. The SharedParameterEffect owns the pool whose values every effect
// shares and sets them once per view.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "platform/Display.h"
#include "render/DrawRecord.h"
#include "render/ResourceObjects.h"

class ViewRenderer;

// The effect as the effect table holds it: told about device loss and reset.
class EffectWrapper : public EffectResource {
public:
    ~EffectWrapper() override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    // From maxIndex (0 "t_11", 1 "t_2x", 2 "t_30") down, the first technique the effect has that
    // validates; else the first valid one; else kDisplayFail.
    platform::DisplayResult SelectTechnique(int maxIndex);
    // The first valid technique in file order, set.
    platform::DisplayResult SelectFirstValid();

    platform::GpuEffect* effect = nullptr;
    platform::GpuEffectPool* pool = nullptr;  // a reference held
    platform::EffectHandle technique = 0;
};

// Sets a material's states and textures into an effect.
class MaterialBinder {
public:
    explicit MaterialBinder(EffectWrapper* wrapper) : m_wrapper(wrapper) {}
    virtual ~MaterialBinder() = default;
    // The material's type, blend mode and state flags with the current pass to the state
    // selector, applied; without a material type 8, blend 0, flags 0.
    virtual void ApplyMaterialStates(const MaterialRecord* material);
    virtual void BindNames();
    virtual void SetMaterial(const DrawRecord* record, const MaterialRecord* material, const TextureLayer* layers);

private:
    void SetTexture(platform::EffectHandle handle, std::uint32_t textureHandle);
    EffectWrapper* m_wrapper;
    platform::EffectHandle m_diffuse = 0, m_normalMap = 0, m_clean = 0, m_damage = 0, m_mask = 0, m_environment = 0,
                           m_noise = 0, m_envHighlight = 0;
};

// The GPU texture behind a texture handle: a resource handle of the texture table, or an id of
// the special-texture map (0xF00D..., 0xFFFC...); null when none.
platform::GpuTexture* TextureForHandle(std::uint32_t handle);

class ShaderEffect {
public:
    static constexpr std::uint32_t kEffectFlags = platform::kEffectNoPreshader;

    // group: the effect resource group the wrapper registers in.
    explicit ShaderEffect(std::uint32_t group);
    virtual ~ShaderEffect();
    ShaderEffect(const ShaderEffect&) = delete;
    ShaderEffect& operator=(const ShaderEffect&) = delete;

    // By description name in the standard library; then the first valid technique again.
    virtual platform::DisplayResult CreateFromFile(const char* name, platform::GpuEffectPool* pool);
    virtual platform::DisplayResult CreateFromMemory(const platform::EffectDesc* desc, platform::GpuEffectPool* pool);
    virtual void Release();
    virtual int Query() { return 0; }
    // Answers the pass count (0 when Begin failed).
    virtual std::uint32_t Begin();
    virtual platform::DisplayResult BeginPass(std::uint32_t pass);
    virtual platform::DisplayResult EndPass();
    virtual platform::DisplayResult End();
    virtual void BeforeDraw(const DrawRecord* record, const MaterialRecord* material, const PartGeometry* part);
    // SetDrawParameters, then the part's draw call when that succeeded.
    virtual platform::DisplayResult Draw(const DrawRecord* record, const PartGeometry* part);
    virtual void AfterDraw() {}
    virtual platform::DisplayResult BindParameters();
    virtual void Nothing() {}
    virtual platform::DisplayResult SetDrawParameters(const DrawRecord* record, const MaterialRecord* material,
                                                      const TextureLayer* layers, const PartGeometry* part);

    platform::DisplayResult SelectTechnique(int maxIndex) {
        return m_wrapper ? m_wrapper->SelectTechnique(maxIndex) : platform::kDisplayFail;
    }
    EffectWrapper* Wrapper() const { return m_wrapper; }
    platform::GpuEffect* Effect() const { return m_wrapper ? m_wrapper->effect : nullptr; }
    ResourceHandle Registration() const { return m_registration; }

protected:
    platform::EffectHandle Param(const char* name) const;
    platform::EffectHandle Semantic(const char* semantic) const;
    // Setters that skip a null handle.
    void SetMatrix(platform::EffectHandle handle, const Mat44& matrix);
    void SetTransposed(platform::EffectHandle handle, const Mat44& matrix);
    void SetVector(platform::EffectHandle handle, const Vec4& value);
    void SetVector(platform::EffectHandle handle, float x, float y, float z, float w) { SetVector(handle, Vec4(x, y, z, w)); }
    void SetFloat(platform::EffectHandle handle, float value);
    Vec4 GetVector(platform::EffectHandle handle);
    platform::DisplayResult Commit();

    EffectWrapper* m_wrapper = nullptr;
    std::uint32_t m_group;
    ResourceHandle m_registration = kNoResource;
    MaterialBinder* m_binder = nullptr;
};

// The projector records of one view frame, summed.
class ProjectorAccumulator {
public:
    ProjectorAccumulator() { Reset(); }
    void Reset();
    void Add(const Mat44& matrix);
    // The sum with its first row normalised, the other rotation rows rebuilt by cross products,
    // the translation row divided by the count.
    void Average(Mat44* out) const;
    std::uint32_t Count() const { return m_count; }

private:
    std::uint32_t m_count = 0;
    Mat44 m_sum;
};

// Effect 0: the pool and the values every effect shares.
class SharedParameterEffect {
public:
    explicit SharedParameterEffect(std::uint32_t group) : m_group(group) {}
    ~SharedParameterEffect() { Release(); }
    platform::DisplayResult Create(const platform::EffectDesc* desc);
    void SetViewParameters(ViewRenderer& view);
    void Release();
    platform::GpuEffectPool* Pool() const { return m_pool; }
    EffectWrapper* Wrapper() const { return m_wrapper; }

private:
    void Set(platform::EffectHandle handle, const Vec4& value);
    void SetTransposed(platform::EffectHandle handle, const Mat44& matrix);

    std::uint32_t m_group;
    ResourceHandle m_registration = kNoResource;
    EffectWrapper* m_wrapper = nullptr;
    platform::GpuEffectPool* m_pool = nullptr;
    platform::EffectHandle m_viewProjection = 0, m_ambient = 0, m_lightDirection = 0, m_lightColour = 0, m_fog = 0,
                           m_camPos = 0, m_cameraToScreen = 0, m_worldToEnvMap = 0, m_texToWorld = 0,
                           m_projector = 0, m_environment = 0, m_shine = 0;
};
