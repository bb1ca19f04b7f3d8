#pragma once
// A DrawList collects one view's draw entries of one frame for one group of passes and hands
// them back at flush time as one array ordered by a 64-bit sort key. Entries go into fixed
// blocks of 1024 chosen by bucketed key ranges (256 buckets, first chosen by the key's top
// byte), are sorted per bucket and copied into a fixed output of at most 65,536 entries. When
// buckets fill up, the flatten re-divides the key ranges so the next frame spreads the entries
// again; a run of one key gets a single-key bucket that can borrow the 10 shared overflow
// blocks. Nothing is allocated after Init. Every view owns three lists: 0 opaque, 1 shadow
// volumes, 2 transparent (sprites and particles too).
#include <cstdint>

struct DrawRecord;

// One part of a model (or another draw entry) as the lists sort it.
struct DrawPart {
    std::uint64_t key;  // MakeDrawKey
    const void* data;   // what the drawer draws
};

// Sort key, from the most significant bit: 0; material type (7 bits; 0 for a part without
// material, whatever type is passed); low 7 bits of the effect key; the model handle with bit 0
// cleared (16); bits 16-22 of the texture handle (7; 0x7F for a texture handle whose high half
// is 0xFFFB-0xFFFF or a part without material); the low 12 bits of the texture handle; 14 zero
// bits.
// Inline: every queued part makes one.
inline std::uint64_t MakeDrawKey(std::uint32_t materialType, std::uint32_t effectKey, std::uint16_t modelHandle,
                                 std::uint32_t textureHandle, bool hasMaterial = true) {
    const std::uint32_t high = textureHandle >> 16;
    const std::uint64_t textureHigh = !hasMaterial || high >= 0xFFFBu ? 0x7Fu : high & 0x7Fu;
    const std::uint64_t type = hasMaterial ? materialType & 0x7Fu : 0u;
    return type << 56 | std::uint64_t{effectKey & 0x7Fu} << 49 | std::uint64_t{modelHandle & 0xFFFEu} << 33 |
           textureHigh << 26 | std::uint64_t{textureHandle & 0xFFFu} << 14;
}
// The key of the view pre-pass marker.
inline std::uint64_t PrePassKey() { return MakeDrawKey(100, 0, 0, 0); }

struct DrawEntry {
    const DrawPart* part;
    const DrawRecord* owner;
    std::uint64_t key;
};

struct FlatEntry {
    const DrawPart* part;
    const DrawRecord* owner;
};

// Gathers the parts of a record's model for the list (the shader manager's part gathering);
// answers how many it wrote, at most capacity.
class DrawPartGatherer {
public:
    virtual ~DrawPartGatherer() = default;
    virtual std::uint32_t GatherParts(const DrawRecord* record, const DrawPart** parts, std::uint32_t capacity) = 0;
};

class DrawList {
public:
    static constexpr std::uint32_t kBuckets = 256;
    static constexpr std::uint32_t kBlockEntries = 1024;
    static constexpr std::uint32_t kOverflowBlocks = 10;
    static constexpr std::uint32_t kMaxFlattened = 65536;
    static constexpr std::uint32_t kResplitThreshold = 819;
    static constexpr std::uint32_t kMaxGatheredParts = 200;
    static constexpr std::uint64_t kSentinelKey = ~std::uint64_t{0};

    DrawList() = default;
    ~DrawList() { Free(); }
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Allocates the blocks and the output and lays out 256 buckets, one per top key byte;
    // false when memory is short.
    bool Init();
    void Free();
    bool IsReady() const { return m_blockMemory != nullptr; }

    // Empties every bucket for a new frame (the key ranges stay). Only the buckets the last
    // frame filled are reset, and the whole layout is walked again after a re-split only: the
    // list ends the same as after a walk over every bucket.
    void BeginFrame();
    // The next free slot of the key's bucket, or null when the entry is dropped (with a
    // debug message): a full mixed bucket, or a single-key bucket with no overflow block left.
    // Inline up to the common case, a mixed bucket with room; the rest in ReserveIn.
    DrawEntry* Reserve(std::uint64_t key) {
        if (!m_blockMemory || (key >> 56) >= kBuckets) return nullptr;
        const std::uint32_t index = FindBucket(key);
        Bucket& bucket = m_buckets[index];
        if (!bucket.entries) return nullptr;  // the sentinel holds nothing
        m_filled[index >> 6] |= std::uint64_t{1} << (index & 63);
        if (bucket.singleKey || bucket.count >= kBlockEntries) return ReserveIn(index);
        DrawEntry* slot = bucket.entries + bucket.count;
        if (++bucket.count > kResplitThreshold) m_resplitWanted = true;
        return slot;
    }
    void AddPart(const DrawPart* part, const DrawRecord* record) {
        ++m_entriesRequested;
        const std::uint64_t key = part ? part->key : 0;
        if (DrawEntry* slot = Reserve(key)) *slot = DrawEntry{part, record, key};
    }
    void AddEntry(const DrawEntry& entry);
    // Adds every part the gatherer finds for the record; answers the last reserved slot.
    DrawEntry* AddRecordParts(const DrawRecord* record, DrawPartGatherer& gatherer);
    // This frame's entries in key order (count 0 and no work when nothing was requested); a
    // bucket that would make the output reach 65,536 is skipped whole. Re-divides the key
    // ranges when a bucket grew past 819 entries.
    const FlatEntry* Flatten(std::uint32_t* count);

    std::uint32_t BucketCount() const { return m_bucketCount; }
    std::uint64_t BucketStartKey(std::uint32_t bucket) const { return m_buckets[bucket].startKey; }
    bool IsSingleKey(std::uint32_t bucket) const { return m_buckets[bucket].singleKey != 0; }
    std::uint32_t BucketEntryCount(std::uint32_t bucket) const { return m_buckets[bucket].count; }
    // The first bucket of the key range whose top byte is t (0-256; 256 answers the bucket count).
    std::uint32_t BucketIndexEntry(std::uint32_t t) const { return m_bucketIndex[t]; }
    // The blocks the bucket fills this frame: its own and the overflow blocks it took.
    std::uint32_t BucketBlockCount(std::uint32_t bucket) const {
        std::uint32_t blocks = 1;
        for (const Bucket* b = m_buckets[bucket].chain; b != &m_buckets[bucket]; b = b->chain) ++blocks;
        return blocks;
    }
    std::uint32_t EntriesRequested() const { return m_entriesRequested; }
    bool ResplitWanted() const { return m_resplitWanted; }
    std::uint32_t OverflowBlocksUsed() const { return m_overflowUsed; }
    // The bucket that holds the key.
    std::uint32_t FindBucket(std::uint64_t key) const {
        const std::uint32_t top = static_cast<std::uint32_t>(key >> 56);
        std::uint32_t low = m_bucketIndex[top];
        std::uint32_t high = top + 1 <= kBuckets ? m_bucketIndex[top + 1] : m_bucketCount;
        while (high > low) {
            const std::uint32_t mid = (low + high) / 2;
            if (key < m_buckets[mid].startKey) {
                high = mid;
            } else if (key < m_buckets[mid + 1].startKey) {
                return mid;
            } else {
                low = mid + 1;
            }
        }
        return low;
    }

private:
    struct Bucket {
        DrawEntry* entries;   // its own block
        std::uint32_t count;  // entries stored this frame
        std::uint64_t startKey;
        std::uint32_t singleKey;
        Bucket* chain;  // the block being filled: the bucket itself or its newest overflow record
    };

    void ResetBucket(std::uint32_t index);
    // The walk over the whole layout: every bucket emptied, its single-key flag taken from the
    // key ranges, the bucket index rebuilt.
    void ResetLayout();
    // Reserve in the bucket (not the sentinel): a single-key bucket or a full mixed one.
    DrawEntry* ReserveIn(std::uint32_t index);
    // Copies a bucket's entries (sorted when mixed) to the output, calling onEntry(key) after
    // each; false when the bucket was skipped for the output limit.
    template <class OnEntry>
    bool CopyBucket(std::uint32_t index, std::uint32_t* written, OnEntry onEntry);

    DrawEntry* m_blockMemory = nullptr;
    std::uint32_t m_bucketIndex[kBuckets + 1] = {};
    Bucket m_buckets[kBuckets + 1] = {};
    std::uint32_t m_bucketCount = kBuckets;
    DrawEntry* m_overflowMemory = nullptr;
    Bucket m_overflow[kOverflowBlocks] = {};
    std::uint32_t m_overflowUsed = 0;
    std::uint32_t m_entriesRequested = 0;
    bool m_resplitWanted = false;
    // Buckets reserved in since the last BeginFrame (one bit each, the sentinel's position
    // included), and whether a re-split changed the key ranges since.
    static constexpr std::uint32_t kFilledWords = (kBuckets + 1 + 63) / 64;
    std::uint64_t m_filled[kFilledWords] = {};
    bool m_layoutChanged = false;
    FlatEntry* m_flattened = nullptr;
    std::uint32_t m_flattenedCount = 0;
    const DrawPart* m_gathered[kMaxGatheredParts] = {};
};

// A view's three draw lists: 0 opaque, 1 shadow volumes, 2 transparent.
struct DrawListSet {
    static constexpr int kCount = 3;
    DrawList* lists[kCount];
    int count;
};
