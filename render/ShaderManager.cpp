#include "render/ShaderManager.h"

ShaderManager& ShaderManager::Instance() {
    static ShaderManager manager;
    return manager;
}

void ShaderManager::StoreEffect(int id, ShaderEffect* effect) {
    if (id >= 0 && id < kEffectSlots) m_effects[id] = effect;
}

ShaderEffect* ShaderManager::GetEffectSlot(int id) const {
    return id >= 0 && id < kEffectSlots ? m_effects[id] : nullptr;
}

void ShaderManager::SetAdvancedShaders(std::uint8_t flag) {
    if (flag == m_advancedShaders) return;
    for (ShaderEffect* effect : m_effects) {
        if (effect) effect->SelectTechnique(flag ? 2 : 0);
    }
    m_advancedShaders = flag;
}
