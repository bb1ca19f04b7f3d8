#pragma once
// The shader manager owns every effect object of the renderer (64 slots by effect id), the
// three quality switches the game options drive (particles, shadows, advanced shaders), each
// registered view's three draw lists, and the order in which a view's lists are drawn:
// list 0 with pass 2; with shadows on, list 1 with passes 4 and 5 and list 0 again with pass 7
// under a zeroed directional light; then list 2 with pass 2. What each pass sets on the device
// and how a list's entries are drawn belong to the list drawer the effects install.
#include <cstdint>

#include "platform/Display.h"

class ViewRenderer;
struct DrawListSet;
struct FlatEntry;

// An effect object. SelectTechnique picks the best technique up to maxIndex (0 "t_11",
// 1 "t_2x", 2 "t_30") that the device validates.
class ShaderEffect {
public:
    virtual ~ShaderEffect() = default;
    virtual platform::DisplayResult SelectTechnique(int maxIndex) = 0;
};

// Draws a view's flattened lists for the shader manager.
class ViewListDrawer {
public:
    virtual ~ViewListDrawer() = default;
    // Resets the current-state tracking and uploads the view's constants (matrices, lights, fog).
    virtual void BeginView(ViewRenderer& view) = 0;
    // Uploads the view's constants again (after the light changed).
    virtual void UploadViewConstants(ViewRenderer& view) = 0;
    // The view pre-pass: full-screen quads (the fade among them) and the back-buffer copy marker.
    virtual void PrePass(ViewRenderer& view) = 0;
    virtual void DrawList(ViewRenderer& view, int list, int pass, const FlatEntry* entries, std::uint32_t count) = 0;
};

class ShaderManager {
public:
    static constexpr int kEffectSlots = 64;
    static constexpr int kPassOpaque = 2;
    static constexpr int kPassShadowFront = 4;
    static constexpr int kPassShadowBack = 5;
    static constexpr int kPassShadowed = 7;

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

    // The view's three draw lists, made when it registers; null when memory is short.
    DrawListSet* CreateViewLists(ViewRenderer& view);
    void DestroyViewLists(DrawListSet* lists);
    // Opens the lists for a new view frame.
    void BeginViewFrame(ViewRenderer& view);
    // The view pre-pass, then the view's lists in pass order.
    void FlushView(ViewRenderer& view);
    void DrawViewLists(ViewRenderer& view);

    // The drawer the effects install (null: lists are flattened but nothing is drawn).
    void SetListDrawer(ViewListDrawer* drawer) { m_drawer = drawer; }
    ViewListDrawer* ListDrawer() const { return m_drawer; }

private:
    ShaderEffect* m_effects[kEffectSlots] = {};
    ViewListDrawer* m_drawer = nullptr;
    std::uint8_t m_shadowsEnabled = 1;
    std::uint8_t m_particlesEnabled = 1;
    std::uint8_t m_advancedShaders = 1;
};
