/*
 * Keeps a shadow copy of the device's render, texture-stage and sampler states, so that a value
 * already in place is not sent again, and picks the state blocks for what is drawn. Callers give
 * StateSelector a material type, blend mode, flags and pass; its Apply merges them and layers the
 * matching blocks through RenderStateCache, which forwards real changes to the device. Each cache
 * also lists the states changed since the last restore, so a switch of material can undo just
 * those. Blocks and defaults have to be defined before the first Apply. Both classes are shared
 * single instances without locks.
 */
#include "render/RenderStateCache.h"

#include <algorithm>

#include "render/Material.h"
#include "render/PipelineState.h"

RenderStateCache& RenderStateCache::Instance() {
    static RenderStateCache cache;
    return cache;
}

void RenderStateCache::SetDevice(platform::GpuDevice* device) {
    if (device == m_device) return;
    if (device) platform::AddRef(device);
    if (m_device) platform::Release(m_device);
    m_device = device;
    // What was recorded for the old device, or while there was none, says nothing about this one.
    // No state is sent here; ResendDefaults does that.
    Forget();
}

// Merging duplicates here lets ApplyList send a state at most once. After 80 distinct states new
// ones are dropped, while a repeat of a kept state still updates its value.
void RenderStateCache::Define(List& list, const StatePair* pairs, std::uint32_t count) {
    // A state listed twice keeps its place and takes its later value.
    list.count = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        StatePair* same = std::find_if(list.pairs, list.pairs + list.count,
                                       [&](const StatePair& p) { return p.state == pairs[i].state; });
        if (same != list.pairs + list.count) same->value = pairs[i].value;
        else if (list.count < kMaxPairs) list.pairs[list.count++] = pairs[i];
    }
}

// Example with restore: states 7 and 9 were changed to 1, their default is 0, and the block sets 7
// to 1. Both marks are cleared first. State 7 is marked again, but Set sends nothing because 1 is
// already current; 9 is not in the block, so it returns to 0 unmarked. That is one device call,
// where restoring first and applying afterwards would take three. Without restore, the block is
// laid over the earlier changes and their marks stay.
template <std::uint32_t N>
void RenderStateCache::ApplyList(Cache<N>& cache, Kind kind, std::uint32_t unit, const List& list, bool restore) {
    // The restore is folded into the block: a state the block sets again is not sent twice.
    bool restored[N]{};
    // A copy is needed because the loop over the block refills changedList from its start.
    std::uint32_t restoredList[N];
    std::uint32_t restoredCount = 0;
    if (restore) {
        for (std::uint32_t i = 0; i < cache.changedCount; ++i) {
            const std::uint32_t s = cache.changedList[i];
            restored[s] = true;
            restoredList[restoredCount++] = s;
            cache.changed[s] = false;
        }
        cache.changedCount = 0;
    }
    bool touched[N]{};
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const StatePair& p = list.pairs[i];
        if (p.state >= N) continue;
        touched[p.state] = true;
        // Set returns early for a value that is already current and would not mark it. Renewing
        // the mark here keeps the next restore from missing this state.
        if (restored[p.state] && !cache.changed[p.state]) {
            cache.changed[p.state] = true;
            cache.changedList[cache.changedCount++] = p.state;
        }
        Set(cache, kind, unit, p.state, p.value, true);
    }
    for (std::uint32_t i = 0; i < restoredCount; ++i) {
        const std::uint32_t s = restoredList[i];
        if (!touched[s]) Set(cache, kind, unit, s, cache.defaults[s], false);
    }
}

void RenderStateCache::DefineRenderStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count) {
    if (block < kBlockCount) Define(m_blocks[block].render, pairs, count);
}
void RenderStateCache::DefineTextureStageStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count) {
    if (block < kBlockCount) Define(m_blocks[block].stage, pairs, count);
}
void RenderStateCache::DefineSamplerStates(std::uint32_t block, const StatePair* pairs, std::uint32_t count) {
    if (block < kBlockCount) Define(m_blocks[block].sampler, pairs, count);
}

void RenderStateCache::Send(Kind kind, std::uint32_t unit, std::uint32_t state, std::uint32_t value) {
    // Set records the value even without a device, which is one reason SetDevice has to forget
    // what is known.
    if (!m_device) return;
    switch (kind) {
        case Kind::Render: platform::SetRenderState(m_device, state, value); break;
        case Kind::Stage: platform::SetTextureStageState(m_device, unit, state, value); break;
        case Kind::Sampler: platform::SetSamplerState(m_device, unit, state, value); break;
    }
}

template <std::uint32_t N>
void RenderStateCache::Set(Cache<N>& cache, Kind kind, std::uint32_t unit, std::uint32_t state,
                           std::uint32_t value, bool recordChange) {
    if (state >= N) return;
    // known tells a recorded value from the initial 0; without it, a first request for 0 would
    // never be sent.
    if (cache.known[state] && cache.current[state] == value) return;
    // The flag keeps a state from entering changedList twice, so the list cannot outgrow its N
    // entries.
    if (recordChange && !cache.changed[state]) {
        cache.changed[state] = true;
        cache.changedList[cache.changedCount++] = state;
    }
    cache.current[state] = value;
    cache.known[state] = true;
    Send(kind, unit, state, value);
}

template <std::uint32_t N>
void RenderStateCache::Restore(Cache<N>& cache, const List& defaults, Kind kind, std::uint32_t unit, bool full) {
    // A full restore bypasses the comparison in Set, because after a device reset the cached
    // values no longer describe the device. The other branch costs one call per changed state.
    if (full) {
        for (std::uint32_t i = 0; i < defaults.count; ++i) {
            const StatePair& p = defaults.pairs[i];
            if (p.state >= N) continue;
            cache.current[p.state] = cache.defaults[p.state];
            cache.known[p.state] = true;
            Send(kind, unit, p.state, cache.defaults[p.state]);
        }
    } else {
        for (std::uint32_t i = 0; i < cache.changedCount; ++i) {
            const std::uint32_t state = cache.changedList[i];
            cache.current[state] = cache.defaults[state];
            cache.known[state] = true;
            Send(kind, unit, state, cache.defaults[state]);
        }
    }
    for (std::uint32_t i = 0; i < cache.changedCount; ++i) cache.changed[cache.changedList[i]] = false;
    cache.changedCount = 0;
}

void RenderStateCache::SetDefaults(const StatePair* render, std::uint32_t renderCount, const StatePair* stage,
                                   std::uint32_t stageCount, const StatePair* sampler, std::uint32_t samplerCount) {
    // The lists tell a full restore which states to send, and the defaults arrays give the value
    // by state number. The four stages share one list, as do the four samplers.
    Define(m_renderDefaults, render, renderCount);
    Define(m_stageDefaults, stage, stageCount);
    Define(m_samplerDefaults, sampler, samplerCount);
    for (std::uint32_t i = 0; i < m_renderDefaults.count; ++i) {
        const StatePair& p = m_renderDefaults.pairs[i];
        if (p.state < platform::kRenderStateCount) m_render.defaults[p.state] = p.value;
    }
    for (std::uint32_t s = 0; s < kStages; ++s) {
        for (std::uint32_t i = 0; i < m_stageDefaults.count; ++i) {
            const StatePair& p = m_stageDefaults.pairs[i];
            if (p.state < kStageStates) m_stages[s].defaults[p.state] = p.value;
        }
        for (std::uint32_t i = 0; i < m_samplerDefaults.count; ++i) {
            const StatePair& p = m_samplerDefaults.pairs[i];
            if (p.state < kSamplerStates) m_samplers[s].defaults[p.state] = p.value;
        }
    }
    ResendDefaults();
}

void RenderStateCache::ResendDefaults() {
    RestoreRenderStates(true);
    RestoreTextureStages(kAll, true);
    RestoreSamplers(kAll, true);
}

void RenderStateCache::ApplyRenderStates(std::uint32_t block, bool restore) {
    if (block >= kBlockCount) return;
    // Blocks from 42 on are modifiers laid over a complete block, so restore is ignored for them:
    // block 45 keeps whatever the block before it set up, even when restore is true.
    ApplyList(m_render, Kind::Render, 0, m_blocks[block].render, restore && block < kFirstModifierBlock);
}

void RenderStateCache::ApplyTextureStageStates(std::int32_t stage, std::uint32_t block, bool restore) {
    // kAll is -5 and is rejected here; the restore methods are the ones that accept it.
    if (block >= kBlockCount || stage < 0 || stage >= static_cast<std::int32_t>(kStages)) return;
    ApplyList(m_stages[stage], Kind::Stage, static_cast<std::uint32_t>(stage), m_blocks[block].stage,
              restore && block < kFirstModifierBlock);
}

void RenderStateCache::ApplySamplerStates(std::int32_t sampler, std::uint32_t block, bool restore) {
    if (block >= kBlockCount || sampler < 0 || sampler >= static_cast<std::int32_t>(kStages)) return;
    ApplyList(m_samplers[sampler], Kind::Sampler, static_cast<std::uint32_t>(sampler), m_blocks[block].sampler,
              restore && block < kFirstModifierBlock);
}

void RenderStateCache::RestoreRenderStates(bool full) { Restore(m_render, m_renderDefaults, Kind::Render, 0, full); }

void RenderStateCache::RestoreTextureStages(std::int32_t stage, bool full) {
    for (std::uint32_t s = 0; s < kStages; ++s)
        if (stage == kAll || stage == static_cast<std::int32_t>(s)) Restore(m_stages[s], m_stageDefaults, Kind::Stage, s, full);
}

void RenderStateCache::RestoreSamplers(std::int32_t sampler, bool full) {
    for (std::uint32_t s = 0; s < kStages; ++s)
        if (sampler == kAll || sampler == static_cast<std::int32_t>(s))
            Restore(m_samplers[s], m_samplerDefaults, Kind::Sampler, s, full);
}

void RenderStateCache::SetRenderState(std::uint32_t state, std::uint32_t value) {
    Set(m_render, Kind::Render, 0, state, value, true);
}

void RenderStateCache::SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) {
    if (stage < kStages) Set(m_stages[stage], Kind::Stage, stage, state, value, true);
}

// Values, defaults and change marks stay, so a partial restore still knows what to put back.
void RenderStateCache::Forget() {
    std::fill(std::begin(m_render.known), std::end(m_render.known), false);
    for (std::uint32_t s = 0; s < kStages; ++s) {
        std::fill(std::begin(m_stages[s].known), std::end(m_stages[s].known), false);
        std::fill(std::begin(m_samplers[s].known), std::end(m_samplers[s].known), false);
    }
}

// Answers from the cache, not the device: the last recorded value, even after Forget, or 0 for a
// state out of range.
std::uint32_t RenderStateCache::CurrentRenderState(std::uint32_t state) const {
    return state < platform::kRenderStateCount ? m_render.current[state] : 0;
}

// ---- State selection ---------------------------------------------------------------------------

StateSelector& StateSelector::Instance() {
    static StateSelector selector;
    return selector;
}

void StateSelector::SetMaterialType(std::uint32_t type) {
    if (type == m_current.type) return;
    m_pending.type = type;
    m_dirty = true;
}

void StateSelector::SetBlendMode(std::uint32_t blendMode, std::int32_t stateFlags) {
    if (blendMode != m_current.blend) {
        m_pending.blend = blendMode;
        m_dirty = true;
    }
    if (stateFlags != m_current.flags) {
        m_pending.flags = stateFlags;
        m_dirty = true;
    }
}

void StateSelector::SetPass(std::uint32_t pass) {
    if (pass == m_current.pass) return;
    m_pending.pass = pass;
    m_dirty = true;
}

void StateSelector::Apply() {
    if (!m_dirty) return;
    // A none marker among the pending values means "leave this part alone", so setting just the
    // pass keeps the type, blend and flags.
    const bool typeChanges = m_pending.type != kNoType && m_pending.type != m_current.type;
    const bool blendChanges = m_pending.blend != kNoBlend && m_pending.blend != m_current.blend;
    const bool flagsChange = m_pending.flags != kNoFlags && m_pending.flags != m_current.flags;
    const bool passChanges = m_pending.pass != kNoPass && m_pending.pass != m_current.pass;
    if (typeChanges || blendChanges || flagsChange || passChanges) {
        if (m_pending.type != kNoType) m_current.type = m_pending.type;
        if (m_pending.blend != kNoBlend) m_current.blend = m_pending.blend;
        if (m_pending.flags != kNoFlags) m_current.flags = m_pending.flags;
        if (m_pending.pass != kNoPass) m_current.pass = m_pending.pass;
        const std::uint32_t t = m_current.type;
        // This looks at the merged values, so a new type alone can also switch the pass. With type
        // 11, pass 7 becomes 6 and CurrentPass reports 6; with type 8, pass 6 becomes 7.
        if (m_current.pass == 7 && (t == 11 || t == 12 || t == 16 || t == 18 || t == 19 || t == 20 || t == 23 || t == 24))
            m_current.pass = 6;
        else if (m_current.pass == 6 && (t == 6 || t == 8))
            m_current.pass = 7;
        ApplyStates();
    }
    m_pending = Values{};
    m_dirty = false;
}

void StateSelector::ApplyStates() {
    RenderStateCache& cache = RenderStateCache::Instance();
    const std::uint32_t t = m_current.type;
    const std::uint32_t block = MaterialStateBlock(t);
    // The order decides which value wins. The material block comes first and undoes what the
    // previous selection left, the flags follow, and the pass block goes last without restore, so
    // it overrides single states and keeps the rest.
    cache.ApplyRenderStates(block, true);
    cache.ApplyTextureStageStates(0, block, true);
    cache.ApplySamplerStates(0, block, true);
    PipelineState::Instance().ApplyFlags(m_current.blend, static_cast<std::uint32_t>(m_current.flags), true, 0);
    const std::uint32_t passBlock = PassStateBlock(m_current.pass);
    // Types 2, 3 and 4 take no pass block, and block 0 stands for a pass that has none.
    if (passBlock != 0 && t != 2 && t != 3 && t != 4) {
        cache.ApplyRenderStates(passBlock, false);
        cache.ApplyTextureStageStates(0, passBlock, false);
        cache.ApplySamplerStates(0, passBlock, false);
    }
}

void StateSelector::Reset() {
    RenderStateCache& cache = RenderStateCache::Instance();
    cache.RestoreRenderStates(true);
    cache.RestoreTextureStages(0, true);
    cache.RestoreSamplers(0, true);
    // Assigned and applied directly, because the setters and Apply would skip the work if these
    // values were already current.
    m_current = Values{8, 0, 0, 2};
    m_pending = Values{};
    m_dirty = false;
    ApplyStates();
}

// The cache keeps its own record of the device, so a reselected material still sends just the
// states that differ, unless RenderStateCache::Forget is called too.
void StateSelector::Forget() {
    m_current = Values{};
    m_pending = Values{};
    m_dirty = false;
}
