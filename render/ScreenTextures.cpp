/*
 * Makes two textures the size of the back buffer, wraps them in special entries registered with
 * the world renderer under consecutive handles, and keeps those handles in capture slots. The
 * record pools are separate: each is one block of equal-sized records handed out by advancing a
 * cursor, and records go back only all together, when the cursors are reset. The two meet in the
 * pools' setup and teardown, which also drive the shader manager. Creating the pools clears the
 * capture slots, so the screen textures must be created afterwards for their captures to last.
 */
#include "render/ScreenTextures.h"

#include <algorithm>
#include <new>

#include "platform/Debug.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

namespace {
// The source is an index into the two textures: 0 is the one made as a render target kind, 1 the
// one made with kind none.
struct EntryLayout {
    std::uint8_t type, blend, flags;
    int source;
};
constexpr EntryLayout kEntryLayouts[ScreenTextures::kEntries] = {
    {32, 0, 16, 0}, {47, 0, 16, 0}, {3, 5, 16, 1}, {2, 5, 16, 1}, {5, 0, 16, 1}};

using PoolLayout = RecordPools::PoolLayout;
constexpr const PoolLayout* kPoolLayouts = RecordPools::kLayouts;
// The pools by record size, equal sizes in pool order: the first with room for a record is the
// best fit.
constexpr RecordPools::FitOrder kBySize{0};
}  // namespace

ScreenTextures& ScreenTextures::Instance() {
    static ScreenTextures textures;
    return textures;
}

ScreenTextures::ScreenTextures() { ResetLists(); }
ScreenTextures::~ScreenTextures() = default;

// Releases first, so a repeated call rebuilds everything instead of registering the handles twice.
bool ScreenTextures::Create() {
    Release();
    WorldRenderer& renderer = WorldRenderer::Instance();
    const std::int32_t kinds[2] = {ResourceDesc::kRenderTarget, ResourceDesc::kNone};
    for (int i = 0; i < 2; ++i) {
        ResourceDesc desc{};
        desc.kind = kinds[i];
        desc.width = ResourceDesc::kBackBufferSize;
        desc.height = ResourceDesc::kBackBufferSize;
        desc.usage = platform::kUsageRenderTarget;
        m_sources[i] = std::make_unique<TextureRecord>();
        m_sources[i]->MakeFromDesc(desc, renderer.Blocks().texture);
    }
    for (int n = 0; n < kEntries; ++n) {
        const EntryLayout& layout = kEntryLayouts[n];
        auto entry = std::make_unique<TextureRecord>();
        // An entry whose source got no resource is still registered, just without a texture
        // handle, so the run of handles has no gaps.
        if (m_sources[layout.source]->handle != kNoResource) entry->MakeFromHandle(m_sources[layout.source]->handle);
        entry->material.type = layout.type;
        entry->material.blendMode = layout.blend;
        entry->material.stateFlags = layout.flags;
        entry->material.effectKey = kEntryEffectKey;
        // The renderer gets a plain pointer while ownership moves to the entry array below; the
        // record's address stays the same through that move.
        renderer.AddSpecialTexture(kHandleBase | static_cast<std::uint32_t>(n), entry.get());
        m_captures[n] = kHandleBase | static_cast<std::uint32_t>(n);
        m_entries[n] = std::move(entry);
    }
    m_entryCount = kEntries;
    m_captureCount = kEntries;
    return true;
}

void ScreenTextures::Release() {
    // Each entry is unregistered before it is destroyed, so the renderer is not left holding a
    // dangling pointer. With an entry count of 0 the loop does nothing, which lets Create call
    // this the first time.
    for (int n = m_entryCount - 1; n >= 0; --n) {
        WorldRenderer::Instance().RemoveSpecialTexture(kHandleBase | static_cast<std::uint32_t>(n));
        m_entries[n].reset();
    }
    m_entryCount = 0;
    for (int i = 1; i >= 0; --i) m_sources[i].reset();
    ResetLists();
}

// Leaves the entries and their registration alone: after this call alone, Entry still answers
// while GetCapture gives kNoCapture.
void ScreenTextures::ResetLists() {
    m_blocks = ResourceBlockIds{};
    std::fill(std::begin(m_bookkeeping), std::end(m_bookkeeping), nullptr);
    m_bookkeepingList.clear();
    std::fill(std::begin(m_captures), std::end(m_captures), kNoCapture);
    m_captureCount = 0;
}

std::uint32_t ScreenTextures::GetCapture(int index) const {
    return index >= 0 && index < kCaptureSlots ? m_captures[index] : kNoCapture;
}

void ScreenTextures::SetCapture(int index, std::uint32_t handle) {
    if (index >= 0 && index < kCaptureSlots) m_captures[index] = handle;
}

TextureRecord* ScreenTextures::Entry(int index) const {
    return index >= 0 && index < m_entryCount ? m_entries[index].get() : nullptr;
}

// ---- Record pools ----------------------------------------------------------------------------------

bool RecordPools::Create() {
    // The effects' own failures are logged by the manager; the pools go on without them.
    ShaderManager::Instance().Init();
    for (int i = 0; i < kPools; ++i) {
        // Pools that already have memory keep it and their cursor, so a call after a failed
        // allocation goes on with the missing ones.
        if (m_pools[i].memory) continue;
        const std::size_t bytes = std::size_t{kPoolLayouts[i].count} * kPoolLayouts[i].size;
        // The nothrow form turns exhaustion into the null tested below, and the trailing
        // parentheses zero the block.
        m_pools[i].memory.reset(new (std::nothrow) std::uint8_t[bytes]());
        if (!m_pools[i].memory) return false;
        m_pools[i].cursor = 0;
    }
    if (m_effectBlock == kNoBlock) ResourceTables::Effects().NewBlock(&m_effectBlock);
    ScreenTextures::Instance().ResetLists();
    return true;
}

void RecordPools::Destroy() {
    for (Pool& pool : m_pools) {
        pool.memory.reset();
        pool.cursor = 0;
    }
    ShaderManager::Instance().Release();
    if (m_effectBlock != kNoBlock) ResourceTables::Effects().FreeBlock(m_effectBlock);
    m_effectBlock = kNoBlock;
    ScreenTextures::Instance().Release();
}

// Pool numbers start at 1. With a count of 4 the cursor goes 0 to 3, giving records 1, 2 and 3,
// and the fourth request gets null.
void* RecordPools::Take(int pool) {
    if (pool < 1 || pool > kPools) return nullptr;
    Pool& p = m_pools[pool - 1];
    const PoolLayout& layout = kPoolLayouts[pool - 1];
    // The cursor advances first, so record 0 is never handed out.
    if (!p.memory || p.cursor + 1 >= layout.count) {
        platform::DebugPrintf("record pool %d is used up; the record is dropped\n", pool);
        return nullptr;
    }
    ++p.cursor;
    return p.memory.get() + std::size_t{p.cursor} * layout.size;
}

void* RecordPools::TakeBySize(std::uint32_t size) {
    int best = 0;
    for (int i : kBySize.pools) {
        const PoolLayout& layout = kPoolLayouts[i];
        // The room test matches the one in Take, so a full pool is passed over for the next that
        // fits, perhaps a larger one, and the final Take succeeds.
        if (layout.size < size || !m_pools[i].memory || m_pools[i].cursor + 1 >= layout.count) continue;
        best = i + 1;
        break;
    }
    if (best == 0) {
        platform::DebugPrintf("record pools: no record of %u bytes left; the record is dropped\n", size);
        return nullptr;
    }
    return Take(best);
}

// Pointers handed out earlier must no longer be used, as the same records are given out again.
// Their old contents stay, so only a record's first use finds it zeroed.
void RecordPools::ResetCursors() {
    for (Pool& pool : m_pools) pool.cursor = 0;
}

// Counts record 0 too, so one more than can be taken between resets.
std::uint32_t RecordPools::Count(int pool) const { return pool >= 1 && pool <= kPools ? kPoolLayouts[pool - 1].count : 0; }
std::uint32_t RecordPools::RecordSize(int pool) const {
    return pool >= 1 && pool <= kPools ? kPoolLayouts[pool - 1].size : 0;
}
