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
    static RecordPools& Instance();

    bool Create();
    void Destroy();
    // pool 1-7; null when the pool is used up or not created.
    void* Take(int pool);
    void ResetCursors();
    // The smallest pool whose records hold size bytes and still has one; null when none.
    void* TakeBySize(std::uint32_t size);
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
