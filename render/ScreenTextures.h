#pragma once
// The screen textures: a back-buffer-sized render target and a texture of no object of its own,
// with five texture entries drawn from them (effect 41) registered under 0xFFFC0000 | entry,
// and the capture list that capture requests read.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/ResourceObjects.h"

struct TextureRecord;

class ScreenTextures {
public:
    static constexpr std::uint32_t kNoCapture = 0xCCCCCCCCu;
    static constexpr int kCaptureSlots = 10;
    static constexpr int kEntries = 5;
    static constexpr std::uint32_t kHandleBase = 0xFFFC0000u;
    static constexpr std::uint8_t kEntryEffectKey = 41;

    static ScreenTextures& Instance();

    // Makes the two textures and the five entries; the capture list's first five name them.
    bool Create();
    // Destroys the entries (last first) and the two textures, then resets the lists.
    void Release();
    // Capture list back to none.
    void ResetLists();

    std::uint32_t GetCapture(int index) const;
    void SetCapture(int index, std::uint32_t handle);
    TextureRecord* Entry(int index) const;
    int CaptureCount() const { return m_captureCount; }

private:
    ScreenTextures();
    ~ScreenTextures();

    ResourceBlockIds m_blocks;
    std::unique_ptr<TextureRecord> m_sources[2];
    std::unique_ptr<TextureRecord> m_entries[kEntries];
    int m_entryCount = 0;
    std::uint32_t m_captures[kCaptureSlots];
    int m_captureCount = 0;
    // Bookkeeping kept with the textures (no user yet).
    std::vector<void*> m_bookkeepingList;
    void* m_bookkeeping[9] = {};
};

// The per-frame draw record pools. A take advances the cursor first; a pool at its count
// answers null (the caller drops the record).
class RecordPools {
public:
    static constexpr int kPools = 7;
    struct PoolLayout {
        std::uint32_t count, size;
    };
    static constexpr PoolLayout kLayouts[kPools] = {{10000, 176}, {1000, 192}, {100, 2256}, {1000, 176},
                                                    {1000, 24},   {100, 112},  {1000, 16}};
    // The pools whose records hold size bytes, smallest first, equal sizes in pool order.
    struct FitOrder {
        int pools[kPools];
        int count;
        constexpr explicit FitOrder(std::uint32_t size) : pools(), count(0) {
            for (int i = 0; i < kPools; ++i) {
                if (kLayouts[i].size < size) continue;
                int j = count++;
                for (; j > 0 && kLayouts[pools[j - 1]].size > kLayouts[i].size; --j) pools[j] = pools[j - 1];
                pools[j] = i;
            }
        }
    };
    // Inline: the queueing of every draw asks for it.
    [[gnu::always_inline]] static RecordPools& Instance() {
        static RecordPools pools;
        return pools;
    }

    bool Create();
    void Destroy();
    // pool 1-7; null when the pool is used up or not created.
    void* Take(int pool);
    void ResetCursors();
    // The smallest pool whose records hold size bytes and still has one; null when none.
    void* TakeBySize(std::uint32_t size);
    // The same for a size known when compiling: the pools too small are never looked at.
    template <std::uint32_t kSize>
    void* TakeBySize() {
        static constexpr FitOrder kOrder{kSize};
        for (int k = 0; k < kOrder.count; ++k) {
            const int i = kOrder.pools[k];
            Pool& pool = m_pools[i];
            if (!pool.memory || pool.cursor + 1 >= kLayouts[i].count) continue;
            ++pool.cursor;
            return pool.memory.get() + std::size_t{pool.cursor} * kLayouts[i].size;
        }
        return TakeBySize(kSize);  // none left: refused as ever
    }
    std::uint32_t Count(int pool) const;
    std::uint32_t RecordSize(int pool) const;

private:
    struct Pool {
        std::unique_ptr<std::uint8_t[]> memory;
        std::uint32_t cursor = 0;
    };
    Pool m_pools[kPools];
    std::uint32_t m_effectBlock = kNoBlock;
};
