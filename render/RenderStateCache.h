#pragma once
// The device's render, texture-stage and sampler states, set through numbered state blocks. A
// state is sent only when its value changes; the cache remembers which states differ from the
// defaults and can put exactly those back.
#include <cstdint>

#include "platform/Display.h"

struct StatePair {
    std::uint32_t state;
    std::uint32_t value;
};

class RenderStateCache {
public:
    static constexpr std::uint32_t kBlockCount = 51;
    static constexpr std::uint32_t kMaxPairs = 80;
    static constexpr std::uint32_t kStages = 4;
    static constexpr std::uint32_t kStageStates = platform::kTextureStageStateCount;
    static constexpr std::uint32_t kSamplerStates = 14;
    static constexpr std::int32_t kAll = -5;  // stage or sampler: all four
    static constexpr std::uint32_t kFirstModifierBlock = 42;

    static RenderStateCache& Instance();

    // Keeps the device (holding a reference); null drops it.
    void SetDevice(platform::GpuDevice* device);

    // Replace one list of a block (at most 80 pairs are kept).
    void DefineRenderStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count);
    void DefineTextureStageStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count);
    void DefineSamplerStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count);
    // Makes the listed values default and current and sends them all.
    void SetDefaults(const StatePair* render, std::uint32_t renderCount, const StatePair* stage,
                     std::uint32_t stageCount, const StatePair* sampler, std::uint32_t samplerCount);
    // Sends the defaults again (after a device reset): the device is assumed to hold nothing.
    void ResendDefaults();

    // restore: a complete block (below 42) first puts the states changed before back.
    void ApplyRenderStates(std::uint32_t block, bool restore);
    void ApplyTextureStageStates(std::int32_t stage, std::uint32_t block, bool restore);
    void ApplySamplerStates(std::int32_t sampler, std::uint32_t block, bool restore);
    // full: every default is sent again; otherwise only the changed states get their default.
    void RestoreRenderStates(bool full);
    void RestoreTextureStages(std::int32_t stage, bool full);
    void RestoreSamplers(std::int32_t sampler, bool full);
    // A single cached render-state change, recorded as changed.
    void SetRenderState(std::uint32_t state, std::uint32_t value);
    // A single cached texture-stage state change (stage 0-3), recorded as changed.
    void SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    // Forgets what the device holds, so the next set of each state is sent.
    void Forget();

    std::uint32_t CurrentRenderState(std::uint32_t state) const;
    std::uint32_t ChangedRenderStateCount() const { return m_render.changedCount; }

private:
    struct List {
        StatePair pairs[kMaxPairs];
        std::uint32_t count = 0;
    };
    struct Block {
        List stage, render, sampler;
    };
    template <std::uint32_t N>
    struct Cache {
        std::uint32_t defaults[N]{};
        std::uint32_t current[N]{};
        bool changed[N]{};
        bool known[N]{};
        std::uint32_t changedList[N]{};
        std::uint32_t changedCount = 0;
    };
    enum class Kind { Render, Stage, Sampler };

    template <std::uint32_t N>
    void Set(Cache<N>& cache, Kind kind, std::uint32_t unit, std::uint32_t state, std::uint32_t value,
             bool recordChange);
    template <std::uint32_t N>
    void ApplyList(Cache<N>& cache, Kind kind, std::uint32_t unit, const List& list, bool restore);
    template <std::uint32_t N>
    void Restore(Cache<N>& cache, const List& defaults, Kind kind, std::uint32_t unit, bool full);
    void Send(Kind kind, std::uint32_t unit, std::uint32_t state, std::uint32_t value);
    static void Define(List& list, const StatePair* pairs, std::uint32_t count);

    platform::GpuDevice* m_device = nullptr;
    Block m_blocks[kBlockCount];
    List m_renderDefaults, m_stageDefaults, m_samplerDefaults;
    Cache<platform::kRenderStateCount> m_render;
    Cache<kStageStates> m_stages[kStages];
    Cache<kSamplerStates> m_samplers[kStages];
};

// Defines the renderer's 51 state blocks and its defaults (sending the defaults).
void DefineStateBlocks(RenderStateCache& cache);

// The state selection for the material being drawn: material type, blend mode, state flags and
// render pass, applied as the material's block, its flag modifiers and the pass block.
class StateSelector {
public:
    static constexpr std::uint32_t kNoType = 0;
    static constexpr std::uint32_t kNoBlend = 8;
    static constexpr std::int32_t kNoFlags = -1;
    static constexpr std::uint32_t kNoPass = 0;

    static StateSelector& Instance();

    void SetMaterialType(std::uint32_t type);
    void SetBlendMode(std::uint32_t blendMode, std::int32_t stateFlags);
    void SetPass(std::uint32_t pass);
    void Apply();
    // Defaults restored, then type 8, blend 0, flags 0, pass 2 applied.
    void Reset();
    // Current values back to their none markers, so the next selection is applied whole.
    void Forget();

    std::uint32_t CurrentPass() const { return m_current.pass; }
    std::uint32_t CurrentType() const { return m_current.type; }

private:
    struct Values {
        std::uint32_t type = kNoType;
        std::uint32_t blend = kNoBlend;
        std::int32_t flags = kNoFlags;
        std::uint32_t pass = kNoPass;
    };
    void ApplyStates();

    Values m_pending;
    Values m_current;
    bool m_dirty = false;
};
