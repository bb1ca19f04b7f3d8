#pragma once
// The shader manager owns every effect object of the renderer (effect 0 with the shared values,
// 64 slots by effect id), decides for each queued draw record which of its view's three draw
// lists receives it and which effect draws it, adds a view's full-screen overlays and draws its
// lists in pass order: list 0 with pass 2; with shadows on, list 1 with passes 4 and 5 and
// list 0 again with pass 7 under a zeroed directional light; then list 2 with pass 2.
#include <cstdint>
#include <memory>

#include "platform/Display.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/ResourceTable.h"

class EffectLibrary;
class ShaderEffect;
class SharedParameterEffect;
class ViewRenderer;
struct FlatEntry;

// Draws a view's flattened lists for the shader manager.
class ViewListDrawer {
public:
    virtual ~ViewListDrawer() = default;
    // The view's shared values (matrices, lights, fog) at the start of its flush.
    virtual void BeginView(ViewRenderer& view) = 0;
    // The shared values again (after the light changed).
    virtual void UploadViewConstants(ViewRenderer& view) = 0;
    // Told once a flush starts, after the overlays were queued.
    virtual void PrePass(ViewRenderer& view) = 0;
    virtual void DrawList(ViewRenderer& view, int list, int pass, const FlatEntry* entries, std::uint32_t count) = 0;
};

// The marker entry whose drawing copies the back buffer (no record).
inline const DrawPart* CopyMarkerPart() { return reinterpret_cast<const DrawPart*>(~std::uintptr_t{0}); }
// Markers are the three highest part values.
inline bool IsMarkerPart(const DrawPart* part) {
    return reinterpret_cast<std::uintptr_t>(part) >= ~std::uintptr_t{0} - 2;
}

class ShaderManager {
public:
    static constexpr int kEffectSlots = 64;
    static constexpr int kSharedSlots = 10;
    static constexpr int kPassOpaque = 2;
    static constexpr int kPassShadowFront = 4;
    static constexpr int kPassShadowBack = 5;
    static constexpr int kPassShadowedCorrected = 6;
    static constexpr int kPassShadowed = 7;
    static constexpr std::uint32_t kRemapEntries = 2880;
    static constexpr std::uint16_t kQuadBuffer = 0xC800;
    static constexpr std::uint32_t kQuadBytes = 120;
    static constexpr std::uint32_t kMaxQuads = 256;  // per flush, in the shared quad buffer
    static constexpr int kQuadEffect = 41;
    static constexpr int kShadowEffect = 43;
    static constexpr int kSkinnedShadowEffect = 40;
    // The effects drawn, in creation order after effect 0.
    static const int kCreationOrder[46];

    // Inline: the queueing of every draw asks for it.
    [[gnu::always_inline]] static ShaderManager& Instance() {
        static ShaderManager manager;
        return manager;
    }

    // The list drawer, two resource groups, the effects; quad counter 0. Answers 0 or the first
    // failure.
    platform::DisplayResult Init();
    // Effect 0, then the drawing effects in order; the first failure is answered at once (later
    // effects stay absent). Then the remap table.
    platform::DisplayResult CreateEffects();
    platform::DisplayResult Release();
    bool Initialised() const { return m_effectGroup != kNoGroup; }
    // Where the descriptions come from (null: the standard library).
    void SetEffectLibrary(const EffectLibrary* library) { m_library = library; }

    std::uint32_t EffectKey(std::uint32_t shaderId, MaterialRecord* material) const;
    ShaderEffect* GetEffect(std::uint32_t shaderId, MaterialRecord* material) const;
    // The remap lookup alone, cached in the material (package load).
    std::uint32_t PrecomputeKey(std::uint32_t shaderId, MaterialRecord* material) const;
    static std::uint32_t ShadowEffectFor(std::int32_t modelType) { return modelType == 6 ? 40u : 43u; }
    std::uint32_t RemapEntry(std::uint32_t index) const { return index < kRemapEntries ? m_remap[index] : 0; }

    // Routing into the view's lists (0 opaque, 1 shadow volumes, 2 transparent).
    void RouteModel(DrawRecord* record, DrawListSet* lists);
    void RoutePart(DrawRecord* record, const DrawPart* part, DrawListSet* lists) {
        if (!record || !lists) return;
        const int list = PartList(record);
        if (list >= 0 && lists->lists[list]) lists->lists[list]->AddPart(part, record);
    }
    void AddShadow(const DrawRecord* record, DrawListSet* lists);

    DrawListSet* CreateViewLists(ViewRenderer& view);
    void DestroyViewLists(DrawListSet* lists);
    // Selector reset, the view's lists emptied, shadows-queued cleared.
    void BeginViewFrame(ViewRenderer& view);
    // The shadow quads (when shadows were queued) and the fade quad and copy marker.
    void AddOverlays(ViewRenderer& view);
    // Effect 0 takes the view, the lists are flattened and drawn in pass order.
    void FlushView(ViewRenderer& view);
    void DrawViewLists(ViewRenderer& view) { FlushView(view); }

    void SetParticlesEnabled(std::uint8_t flag) { m_particlesEnabled = flag; }
    void SetShadowsEnabled(std::uint8_t flag) { m_shadowsEnabled = flag; }
    // On a change, every effect selects technique 2 (set) or 0 (clear).
    void SetAdvancedShaders(std::uint8_t flag);
    std::uint8_t ParticlesEnabled() const { return m_particlesEnabled; }
    std::uint8_t ShadowsEnabled() const { return m_shadowsEnabled; }
    std::uint8_t AdvancedShaders() const { return m_advancedShaders; }
    bool ShadowsQueued() const { return m_shadowsQueued != 0; }

    std::uint32_t CurrentPass() const { return m_pass; }
    void SetCurrentPass(std::uint32_t pass) { m_pass = pass; }
    std::uint32_t QuadCounter() const { return m_quadCounter; }
    // The shared dynamic quad buffer (20-byte vertices); null before Init.
    platform::GpuVertexBuffer* QuadBuffer() const;

    // Slots; a stored effect belongs to the manager from then on.
    void StoreEffect(int id, ShaderEffect* effect);
    ShaderEffect* GetEffectSlot(int id) const;
    SharedParameterEffect* SharedEffect() const { return m_sharedCount > 0 ? m_shared[0] : nullptr; }

    // Another drawer (tests); null returns to the manager's own.
    void SetListDrawer(ViewListDrawer* drawer) { m_drawer = drawer; }
    ViewListDrawer* ListDrawer() const { return m_drawer ? m_drawer : m_ownDrawer.get(); }

private:
    static constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
    class Gatherer : public DrawPartGatherer {
    public:
        std::uint32_t GatherParts(const DrawRecord* record, const DrawPart** parts, std::uint32_t capacity) override;
    };

    ShaderManager();
    ~ShaderManager();
    // The list a part record goes to (flagging the model kinds routed); -1 for none.
    int PartList(DrawRecord* record) const {
        switch (record->kind) {
            case kRecordGeometry: return 0;
            case kRecordParticles: return m_particlesEnabled ? 2 : -1;
            case kRecordSprites: return 2;
            case kRecordModel: case kRecordPart: case kRecordSkinned: case kRecordSector:
            case kRecordLitModel: case kRecordLitPart: case kRecordLitSkinned:
                record->flags |= kRecordRouted;
                return 2;
            default: return -1;
        }
    }
    void BuildRemap();
    void FullScreenQuad(ViewRenderer& view, DrawListSet* lists, int list, std::uint32_t colour, int captureEntry);
    void ChangePass(std::uint32_t pass);

    SharedParameterEffect* m_shared[kSharedSlots] = {};
    int m_sharedCount = 0;
    ShaderEffect* m_effects[kEffectSlots] = {};
    std::uint32_t m_effectGroup = kNoGroup;
    std::uint32_t m_secondGroup = kNoGroup;
    std::unique_ptr<ViewListDrawer> m_ownDrawer;
    ViewListDrawer* m_drawer = nullptr;
    std::uint32_t m_pass = kPassOpaque;
    std::uint32_t m_quadCounter = 0;
    ResourceHandle m_quadHandle = kNoResource;
    std::uint8_t m_shadowsEnabled = 1;
    std::uint8_t m_particlesEnabled = 1;
    std::uint8_t m_advancedShaders = 1;
    std::uint8_t m_shadowsQueued = 0;
    std::uint32_t m_remap[kRemapEntries] = {};
    const EffectLibrary* m_library = nullptr;
    Gatherer m_gatherer;
};
