#include "render/ShaderManager.h"

#include <new>

#include "render/DrawList.h"
#include "render/ViewRenderer.h"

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

DrawListSet* ShaderManager::CreateViewLists(ViewRenderer&) {
    DrawListSet* set = new (std::nothrow) DrawListSet{};
    if (!set) return nullptr;
    set->count = DrawListSet::kCount;
    for (DrawList*& list : set->lists) {
        list = new (std::nothrow) DrawList();
        if (!list || !list->Init()) {
            DestroyViewLists(set);
            return nullptr;
        }
    }
    return set;
}

void ShaderManager::DestroyViewLists(DrawListSet* lists) {
    if (!lists) return;
    for (DrawList* list : lists->lists) delete list;
    delete lists;
}

void ShaderManager::BeginViewFrame(ViewRenderer& view) {
    if (DrawListSet* lists = view.Lists()) {
        for (DrawList* list : lists->lists) list->BeginFrame();
    }
}

void ShaderManager::FlushView(ViewRenderer& view) {
    if (m_drawer) m_drawer->PrePass(view);
    DrawViewLists(view);
}

void ShaderManager::DrawViewLists(ViewRenderer& view) {
    DrawListSet* lists = view.Lists();
    if (!lists) return;
    if (m_drawer) m_drawer->BeginView(view);
    std::uint32_t counts[DrawListSet::kCount] = {};
    const FlatEntry* entries[DrawListSet::kCount] = {};
    for (int i = 0; i < DrawListSet::kCount; ++i) entries[i] = lists->lists[i]->Flatten(&counts[i]);
    if (!m_drawer) return;
    if (counts[0] > 0) {
        m_drawer->DrawList(view, 0, kPassOpaque, entries[0], counts[0]);
        if (counts[1] > 0 && m_shadowsEnabled) {
            m_drawer->DrawList(view, 1, kPassShadowFront, entries[1], counts[1]);
            m_drawer->DrawList(view, 1, kPassShadowBack, entries[1], counts[1]);
            // The shadowed areas again, lit by the ambient colour alone.
            const Vec4 light = view.LightColour();
            view.SetLightColour(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
            m_drawer->UploadViewConstants(view);
            m_drawer->DrawList(view, 0, kPassShadowed, entries[0], counts[0]);
            view.SetLightColour(light);
        }
    }
    if (counts[2] > 0) m_drawer->DrawList(view, 2, kPassOpaque, entries[2], counts[2]);
}
