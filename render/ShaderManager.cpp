#include "render/ShaderManager.h"

ShaderManager& ShaderManager::Instance() {
    static ShaderManager manager;
    return manager;
}

void ShaderManager::StoreEffect(int id, ShaderEffect* effect) {
    if (id >= 0 && id < kEffectSlots) effects_[id] = effect;
}

ShaderEffect* ShaderManager::GetEffectSlot(int id) const {
    return id >= 0 && id < kEffectSlots ? effects_[id] : nullptr;
}

void ShaderManager::SetAdvancedShaders(std::uint8_t flag) {
    if ((flag != 0) == (advancedShaders_ != 0)) return;
    for (ShaderEffect* effect : effects_) {
        if (effect) effect->SelectTechnique(flag ? 2 : 0);
    }
    advancedShaders_ = flag;
}
