#pragma once
// The four process-wide resource tables (textures, vertex buffers, index buffers, effects).
// Content resources live in blocks, one block per owner, and are named by a 32-bit handle:
// block id in the high 16 bits, entry index in the low 16 bits. An owner drops all its
// resources with one FreeBlock, and the renderer walks every resource after a device reset.
//
// Block ids and entry indices count up; once 65,536 have been handed out, ids freed earlier are
// reused oldest first, and with none free the request is refused (16-bit ids would alias).
// Lookups are checked: a handle naming no block or no entry answers null.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Debug.h"

using ResourceHandle = std::uint32_t;
inline constexpr ResourceHandle kNoResource = 0xCCCCCCCCu;
inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

inline constexpr ResourceHandle MakeResourceHandle(std::uint32_t block, std::uint32_t entry) {
    return block << 16 | (entry & 0xFFFFu);
}

// How a table disposes of its resources: Destroy when freed (or only forget them), Restore
// after a device reset.
template <class T>
struct ResourcePolicy {
    static void Destroy(T* resource) { delete resource; }
    static void Restore(T* resource) { resource->Restore(); }
};

template <class T>
class ResourceTable {
public:
    static constexpr std::uint32_t kIdLimit = 0x10000;

    explicit ResourceTable(const char* name) : m_name(name) {}
    ~ResourceTable() { Clear(); }
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // An empty block; false (id kNoBlock) when every one of the 65,536 ids is in use.
    bool NewBlock(std::uint32_t* blockId) {
        std::uint32_t id;
        if (m_blocks.size() < kIdLimit) {
            id = static_cast<std::uint32_t>(m_blocks.size());
            m_blocks.emplace_back();
        } else if (!m_freeBlocks.empty()) {
            id = m_freeBlocks.front();
            m_freeBlocks.pop_front();
            m_blocks[id] = Block{};
        } else {
            platform::DebugPrintf("%s: all block ids in use\n", m_name);
            if (blockId) *blockId = kNoBlock;
            return false;
        }
        m_blocks[id].open = true;
        if (blockId) *blockId = id;
        return true;
    }

    // Appends the resource to the block; false (handle kNoResource) for a block that is not
    // open or whose entry indices are used up.
    bool Add(std::uint32_t blockId, T* resource, ResourceHandle* handle) {
        if (handle) *handle = kNoResource;
        Block* block = OpenBlock(blockId);
        if (!block) {
            platform::DebugPrintf("%s: Add to block %u, which is not open\n", m_name, blockId);
            return false;
        }
        std::uint32_t index;
        if (block->entries.size() < kIdLimit) {
            index = static_cast<std::uint32_t>(block->entries.size());
            block->entries.push_back(resource);
        } else if (!block->freeEntries.empty()) {
            index = block->freeEntries.front();
            block->freeEntries.pop_front();
            block->entries[index] = resource;
        } else {
            platform::DebugPrintf("%s: block %u has no free entry\n", m_name, blockId);
            return false;
        }
        if (handle) *handle = MakeResourceHandle(blockId, index);
        return true;
    }

    T* Lookup(ResourceHandle handle) const { return Lookup(handle >> 16, handle & 0xFFFFu); }
    T* Lookup(std::uint32_t blockId, std::uint32_t entry) const {
        const Block* block = blockId < m_blocks.size() ? &m_blocks[blockId] : nullptr;
        if (!block || entry >= block->entries.size()) return nullptr;
        return block->entries[entry];
    }

    void Free(ResourceHandle handle) { Free(handle >> 16, handle & 0xFFFFu); }
    void Free(std::uint32_t blockId, std::uint32_t entry) {
        Block* block = blockId < m_blocks.size() ? &m_blocks[blockId] : nullptr;
        if (!block || entry >= block->entries.size() || !block->entries[entry]) return;
        T* resource = block->entries[entry];
        block->entries[entry] = nullptr;
        block->freeEntries.push_back(entry);
        ResourcePolicy<T>::Destroy(resource);
    }

    // Frees every resource of the block and releases its storage.
    void FreeBlock(std::uint32_t blockId) {
        Block* block = OpenBlock(blockId);
        if (!block) return;
        for (std::uint32_t i = 0; i < block->entries.size(); ++i) Free(blockId, i);
        *block = Block{};
        m_freeBlocks.push_back(blockId);
    }

    // Every live resource restores itself after a device reset.
    void RestoreAll() {
        for (Block& block : m_blocks) {
            for (T* resource : block.entries) {
                if (resource) ResourcePolicy<T>::Restore(resource);
            }
        }
    }

    // Visits every live resource of one block.
    template <class Visit>
    void ForEachInBlock(std::uint32_t blockId, Visit visit) {
        if (Block* block = OpenBlock(blockId)) {
            for (T* resource : block->entries) {
                if (resource) visit(resource);
            }
        }
    }

    std::uint32_t BlockCount() const { return static_cast<std::uint32_t>(m_blocks.size()); }
    std::uint32_t EntryCount(std::uint32_t blockId) const {
        return blockId < m_blocks.size() ? static_cast<std::uint32_t>(m_blocks[blockId].entries.size()) : 0;
    }

    // Frees every block and forgets every id (process exit, tests).
    void Clear() {
        for (std::uint32_t id = 0; id < m_blocks.size(); ++id) FreeBlock(id);
        m_blocks.clear();
        m_freeBlocks.clear();
    }

private:
    struct Block {
        std::vector<T*> entries;
        std::deque<std::uint32_t> freeEntries;  // freed indices, reused once all 65,536 were handed out
        bool open = false;
    };

    Block* OpenBlock(std::uint32_t blockId) {
        return blockId < m_blocks.size() && m_blocks[blockId].open ? &m_blocks[blockId] : nullptr;
    }

    const char* m_name;
    std::vector<Block> m_blocks;
    std::deque<std::uint32_t> m_freeBlocks;
};
