#pragma once
// The shader manager owns every effect object of the renderer (64 slots by effect id) and the
// three quality switches the game options drive: particles, shadows and advanced shaders.
#include <cstdint>

#include "platform/Display.h"

// An effect object. SelectTechnique picks the best technique up to maxIndex (0 "t_11",
// 1 "t_2x", 2 "t_30") that the device validates.
class ShaderEffect {
public:
    virtual ~ShaderEffect() = default;
    virtual platform::DisplayResult SelectTechnique(int maxIndex) = 0;
};

class ShaderManager {
public:
    static constexpr int kEffectSlots = 64;

    static ShaderManager& Instance();

    // Stores a created effect in its slot (null empties it); the manager does not delete it.
    void StoreEffect(int id, ShaderEffect* effect);
    ShaderEffect* GetEffectSlot(int id) const;

    // While off, particle batches are dropped when they are routed.
    void SetParticlesEnabled(std::uint8_t flag) { m_particlesEnabled = flag; }
    // Selects the shadow-volume passes.
    void SetShadowsEnabled(std::uint8_t flag) { m_shadowsEnabled = flag; }
    // On a change, every effect selects technique 2 (set) or 0 (clear).
    void SetAdvancedShaders(std::uint8_t flag);

    std::uint8_t ParticlesEnabled() const { return m_particlesEnabled; }
    std::uint8_t ShadowsEnabled() const { return m_shadowsEnabled; }
    std::uint8_t AdvancedShaders() const { return m_advancedShaders; }

private:
    ShaderEffect* m_effects[kEffectSlots] = {};
    std::uint8_t m_shadowsEnabled = 1;
    std::uint8_t m_particlesEnabled = 1;
    std::uint8_t m_advancedShaders = 1;
};
