/*
 * Sorts a frame's draw entries into buckets by ranges of their key and flattens them into one
 * array in ascending key order. A frame runs BeginFrame, then the adding calls, then Flatten.
 * Bucket order plus a sort inside each mixed bucket gives the total order. A bucket that grows too
 * full sets a flag, which makes Flatten choose new start keys from the ordered entries it is
 * copying. Those ranges come into use at the next BeginFrame, which rebuilds the single-key flags
 * and the index that key lookups start from.
 */
#include "render/DrawList.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/Debug.h"

bool DrawList::Init() {
    Free();
    const std::size_t blocks = std::size_t{kBuckets + kOverflowBlocks} * kBlockEntries;
    m_blockMemory = new (std::nothrow) DrawEntry[blocks];
    m_flattened = new (std::nothrow) FlatEntry[kMaxFlattened];
    if (!m_blockMemory || !m_flattened) {
        platform::DebugOutput("DrawList: no memory for the list\n");
        Free();
        return false;
    }
    for (std::uint32_t i = 0; i < kBuckets; ++i) {
        // Bucket 100 takes the keys whose top byte is 100. The block stays with the bucket's
        // position; a re-split moves start keys only.
        m_buckets[i] = Bucket{m_blockMemory + std::size_t{i} * kBlockEntries, 0, std::uint64_t{i} << 56, 0, nullptr};
        m_buckets[i].chain = &m_buckets[i];
        m_bucketIndex[i] = i;
    }
    // The end marker has no block and the highest key, so the last real bucket can read its upper
    // bound at index + 1 like the others.
    m_buckets[kBuckets] = Bucket{nullptr, 0, kSentinelKey, 0, &m_buckets[kBuckets]};
    m_bucketIndex[kBuckets] = kBuckets;
    m_bucketCount = kBuckets;
    m_overflowMemory = m_blockMemory + std::size_t{kBuckets} * kBlockEntries;
    for (Bucket& record : m_overflow) record = Bucket{};
    m_overflowUsed = 0;
    m_entriesRequested = 0;
    m_resplitWanted = false;
    m_flattenedCount = 0;
    for (std::uint64_t& word : m_filled) word = 0;
    m_layoutChanged = false;
    return true;
}

void DrawList::Free() {
    // The overflow blocks are the tail of this allocation and go with it.
    delete[] m_blockMemory;
    delete[] m_flattened;
    m_blockMemory = nullptr;
    m_overflowMemory = nullptr;
    m_flattened = nullptr;
    m_flattenedCount = 0;
}

void DrawList::ResetBucket(std::uint32_t index) {
    Bucket& bucket = m_buckets[index];
    bucket.count = 0;
    // A range one key wide, such as 500 up to 501, can hold equal keys only, so it needs no sort
    // and may spread over several blocks.
    bucket.singleKey = index < kBuckets && m_buckets[index + 1].startKey - bucket.startKey == 1 ? 1 : 0;
    bucket.chain = &bucket;
}

void DrawList::ResetLayout() {
    std::uint32_t cursor = 0;
    std::int32_t last = -1;
    for (std::uint32_t t = 0; t < kBuckets; ++t) {
        const std::uint64_t bound = std::uint64_t{t} << 56;
        // This leaves `last` at the last bucket starting at or below t << 56, the lowest one that
        // can hold a key with top byte t; FindBucket searches from there to the entry for t + 1.
        while (cursor <= m_bucketCount && m_buckets[cursor].startKey <= bound) {
            ResetBucket(cursor);
            ++cursor;
            ++last;
        }
        m_bucketIndex[t] = static_cast<std::uint32_t>(last < 0 ? 0 : last);
    }
    for (; cursor <= m_bucketCount; ++cursor) ResetBucket(cursor);
    m_bucketIndex[kBuckets] = m_bucketCount;
}

void DrawList::BeginFrame() {
    if (!m_blockMemory) return;
    m_entriesRequested = 0;
    m_resplitWanted = false;
    m_overflowUsed = 0;
    if (m_layoutChanged) {
        ResetLayout();
        m_layoutChanged = false;
        for (std::uint64_t& word : m_filled) word = 0;
        return;
    }
    // With the key ranges unchanged the flags and the index are still the walk's; a bucket
    // nothing was reserved in still has count 0 and its chain on itself.
    for (std::uint32_t w = 0; w < kFilledWords; ++w) {
        // Each step clears the lowest set bit: 0b1010 resets bucket 1, then 0b1000 resets bucket
        // 3.
        for (std::uint64_t bits = m_filled[w]; bits != 0; bits &= bits - 1) {
            Bucket& bucket = m_buckets[w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits))];
            bucket.count = 0;
            bucket.chain = &bucket;
        }
        m_filled[w] = 0;
    }
}

DrawEntry* DrawList::ReserveIn(std::uint32_t index) {
    Bucket& bucket = m_buckets[index];
    DrawEntry* slot;
    if (!bucket.singleKey) {
        if (bucket.count >= kBlockEntries) {
            platform::DebugPrintf(
                "Bucket number %d is full but does not contain identical keys. Sub models dropped\n",
                static_cast<int>(index));
            return nullptr;
        }
        slot = bucket.entries + bucket.count % kBlockEntries;
    } else {
        // Entry 1025 finds count 1024 and takes an overflow block; entry 2049 takes another.
        if (bucket.count > 0 && bucket.count % kBlockEntries == 0) {
            if (m_overflowUsed >= kOverflowBlocks) {
                platform::DebugPrintf(
                    "Bucket number %d is full and there is no more overflow space left. Sub models dropped\n",
                    static_cast<int>(index));
                return nullptr;
            }
            Bucket& record = m_overflow[m_overflowUsed];
            record.entries = m_overflowMemory + std::size_t{m_overflowUsed} * kBlockEntries;
            // The chain is a ring from the bucket to its newest block, back through the older ones
            // and to the bucket again.
            record.chain = bucket.chain;
            bucket.chain = &record;
            ++m_overflowUsed;
        }
        slot = bucket.chain->entries + bucket.count % kBlockEntries;
    }
    // The 820th entry asks for the re-split, while a mixed bucket still has 204 free slots.
    if (++bucket.count > kResplitThreshold) m_resplitWanted = true;
    return slot;
}

void DrawList::AddEntry(const DrawEntry& entry) {
    // Dropped entries count too. Flatten answers an empty list while this is 0, even if Reserve
    // was called directly.
    ++m_entriesRequested;
    if (DrawEntry* slot = Reserve(entry.key)) *slot = entry;
}

DrawEntry* DrawList::AddRecordParts(const DrawRecord* record, DrawPartGatherer& gatherer) {
    std::uint32_t count = gatherer.GatherParts(record, m_gathered, kMaxGatheredParts);
    if (count > kMaxGatheredParts) count = kMaxGatheredParts;
    DrawEntry* last = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        ++m_entriesRequested;
        const DrawPart* part = m_gathered[i];
        const std::uint64_t key = part ? part->key : 0;
        if (DrawEntry* slot = Reserve(key)) {
            *slot = DrawEntry{part, record, key};
            last = slot;
        }
    }
    // The slot keeps this entry only until Flatten, whose sort may move another one into it.
    return last;
}

template <class OnEntry>
bool DrawList::CopyBucket(std::uint32_t index, std::uint32_t* written, OnEntry onEntry) {
    Bucket& bucket = m_buckets[index];
    if (*written + bucket.count >= kMaxFlattened) {
        platform::DebugOutput("Draw list overflow. Bucket ignored\n");
        return false;
    }
    if (!bucket.singleKey && bucket.count > 1) {
        std::sort(bucket.entries, bucket.entries + bucket.count,
                  [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
    }
    // The block after the newest comes first, so the newest, the only one that may be partly
    // filled, is read last. With overflow records r0 and r1 the order is r0, the bucket's own
    // block, r1.
    const Bucket* block = bucket.chain->chain;
    std::uint32_t inBlock = 0;
    for (std::uint32_t n = 0; n < bucket.count; ++n) {
        const DrawEntry& entry = block->entries[inBlock];
        m_flattened[(*written)++] = FlatEntry{entry.part, entry.owner};
        onEntry(entry.key);
        if (++inBlock == kBlockEntries) {
            block = block->chain;
            inBlock = 0;
        }
    }
    return true;
}

const FlatEntry* DrawList::Flatten(std::uint32_t* count) {
    m_flattenedCount = 0;
    if (count) *count = 0;
    if (!m_blockMemory || m_entriesRequested == 0) return m_flattened;
    std::uint32_t written = 0;
    if (!m_resplitWanted) {
        for (std::uint32_t b = 0; b < m_bucketCount; ++b) {
            if (m_buckets[b].count > 0) CopyBucket(b, &written, [](std::uint64_t) {});
        }
    } else {
        // The share of entries each new bucket should get: 25,600 requests give 101.
        const std::uint32_t per = std::min<std::uint32_t>(m_entriesRequested / kBuckets + 1, kBlockEntries);
        std::uint32_t cursor = 0;
        std::uint32_t run = 0;
        const std::uint32_t buckets = m_bucketCount;
        for (std::uint32_t b = 0; b < buckets; ++b) {
            if (m_buckets[b].count == 0) continue;
            CopyBucket(b, &written, [&](std::uint64_t key) {
                ++run;
                // Equal keys must stay in one bucket, so a full share closes only at a key above
                // the bucket's start. Rewriting start keys here is harmless to the copy, which
                // does not read them.
                if (run >= per && key > m_buckets[cursor].startKey && cursor + 1 < kBuckets) {
                    const std::uint64_t previous = m_buckets[cursor].startKey;
                    ++cursor;
                    // A run longer than the share means that its earlier entries all had the start
                    // key. With start 500, 300 entries of key 500 and then key 520, the next
                    // bucket starts at 501, which makes the old one single-key.
                    m_buckets[cursor].startKey = run == per ? key : previous + 1;
                    run = 0;
                }
            });
        }
        m_buckets[cursor + 1].startKey = kSentinelKey;
        m_bucketCount = cursor + 1;
        m_layoutChanged = true;
    }
    m_flattenedCount = written;
    if (count) *count = written;
    return m_flattened;
}
