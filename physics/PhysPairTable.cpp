/*
 * Keeps the list of body pairs whose bounds overlap on both x and z, updated one axis bit at a
 * time. When the second bit of an entry comes on, a record moves from the free list to the active
 * list and its index is stored in the entry; when either bit goes, the record returns. Both lists
 * run through the same record array with index 0 as their end. Rewind must come before a round of
 * Next calls.
 */
#include "physics/PhysPairTable.h"

#include <cstring>

#include "physics/PhysBroadphase.h"
#include "physics/PhysWorld.h"

void PhysPairTable::Init(PhysBodySlot* slotTable, PhysPairTable* table, int32_t n, void* block, uint16_t* overlap,
                         const PhysWorld* world) {
    table->block = block;
    table->slotTable = slotTable;
    table->slotCount = n;
    table->overlap = overlap;
    table->world = world;
    // One entry per unordered pair: 4 slots need 4 * 3 / 2 = 6.
    const int64_t entries = n > 1 ? int64_t(n) * (n - 1) / 2 : 0;
    if (entries > 0) std::memset(overlap, 0, sizeof(uint16_t) * static_cast<size_t>(entries));
    table->records[0] = PhysPairRecord{};
    for (int i = 1; i < kPhysPairRecords; ++i) {
        table->records[i].first = table->records[i].second = 0;
        table->records[i].next = static_cast<uint16_t>(i + 1 < kPhysPairRecords ? i + 1 : 0);
        table->records[i].previous = static_cast<uint16_t>(i - 1);
    }
    table->freeHead = 1;
    table->activeHead = 0;
    table->activeCount = 0;
    table->cursor = 0;
    table->current = PhysBodyPair{};
}

void PhysPairTable::UpdateBit(PhysPairTable* table, uint16_t bit, int32_t mode, int32_t entry, int32_t first,
                              int32_t second) {
    uint16_t& e = table->overlap[entry];
    const uint16_t old = e;
    uint16_t bits = old & kPhysOverlapBoth;
    if (mode == 0)
        bits = static_cast<uint16_t>(bits & ~bit);
    else if (mode == 1)
        bits = static_cast<uint16_t>(bits | bit);
    else
        bits = static_cast<uint16_t>(bits ^ bit);
    const bool before = (old & kPhysOverlapBoth) == kPhysOverlapBoth;
    const bool after = bits == kPhysOverlapBoth;
    if (!before && after) {
        // A refused pair stores index 0, so the entry shows overlap without a record. Example:
        // 0xC005 is a pair with record 5; clearing the x bit frees that record and leaves 0x4000.
        e = static_cast<uint16_t>(bits | CreatePair(table, first, second));
    } else if (before && !after) {
        FreePair(table, static_cast<uint16_t>(old & kPhysPairIndexMask));
        e = bits;
    } else {
        // With both bits still on the index is kept, and a refused pair is not tried again here;
        // RelinkBody does that.
        e = static_cast<uint16_t>(bits | (old & kPhysPairIndexMask));
    }
}

void PhysPairTable::SetOverlapX(int32_t a, int32_t b, PhysPairTable* table, int32_t mode) {
    UpdateBit(table, kPhysOverlapX, mode, EntryIndex(a, b), b, a);
}

void PhysPairTable::SetOverlapZ(int32_t a, int32_t b, PhysPairTable* table, int32_t mode) {
    UpdateBit(table, kPhysOverlapZ, mode, EntryIndex(a, b), b, a);
}

uint16_t PhysPairTable::CreatePair(PhysPairTable* table, int32_t first, int32_t second) {
    const PhysBody* a = table->slotTable[first].body;
    const PhysBody* b = table->slotTable[second].body;
    if (a == nullptr || b == nullptr || a->shape == nullptr || b->shape == nullptr) return 0;
    if (PhysWorld::GetGroupPairMode(table->world, a->group, b->group) == 0) return 0;
    if (PhysBody::IsDormantPair(&a->dyn, &b->dyn)) return 0;
    const uint16_t index = table->freeHead;
    if (index == 0) return 0;
    PhysPairRecord& r = table->records[index];
    table->freeHead = r.next;
    if (table->freeHead != 0) table->records[table->freeHead].previous = 0;
    // Slots are stored in a byte, so slot numbers must stay below 256.
    r.first = static_cast<uint8_t>(first);
    r.second = static_cast<uint8_t>(second);
    r.previous = 0;
    // New records go in at the head, so an iteration already under way does not meet them before
    // the next Rewind.
    r.next = table->activeHead;
    if (r.next != 0) table->records[r.next].previous = index;
    table->activeHead = index;
    ++table->activeCount;
    return index;
}

void PhysPairTable::FreePair(PhysPairTable* table, uint16_t index) {
    if (index == 0) return;
    PhysPairRecord& r = table->records[index];
    if (r.previous != 0)
        table->records[r.previous].next = r.next;
    else
        table->activeHead = r.next;
    if (r.next != 0) table->records[r.next].previous = r.previous;
    // Must come before next is reused for the free list, or the iteration would run on into free
    // records.
    if (table->cursor == index) table->cursor = r.next;
    r.previous = 0;
    r.next = table->freeHead;
    if (r.next != 0) table->records[r.next].previous = index;
    table->freeHead = index;
    --table->activeCount;
}

bool PhysPairTable::Next(PhysPairTable* table, PhysBodyPair** out) {
    if (table->cursor == 0) {
        *out = nullptr;
        return false;
    }
    const PhysPairRecord& r = table->records[table->cursor];
    table->current = PhysBodyPair{table->slotTable[r.first].body, table->slotTable[r.second].body, 0};
    *out = &table->current;
    // The cursor moves on before the pair is handed out, so the caller may free that pair. The
    // output points to the one shared current pair, which the next call overwrites.
    table->cursor = r.next;
    return true;
}

void PhysPairTable::RemoveBody(PhysPairTable* table, int32_t slot) {
    for (int32_t t = 0; t < table->slotCount; ++t) {
        if (t == slot) continue;
        uint16_t& e = table->overlap[EntryIndex(slot, t)];
        if ((e & kPhysOverlapBoth) == kPhysOverlapBoth) FreePair(table, static_cast<uint16_t>(e & kPhysPairIndexMask));
        e = 0;
    }
}

void PhysPairTable::DropDormantPairs(PhysPairTable* table, int32_t slot) {
    uint16_t index = table->activeHead;
    while (index != 0) {
        // A copy, because FreePair rewrites the record's links.
        const PhysPairRecord r = table->records[index];
        const uint16_t next = r.next;
        if (r.first == slot || r.second == slot) {
            const PhysBody* a = table->slotTable[r.first].body;
            const PhysBody* b = table->slotTable[r.second].body;
            if (a != nullptr && b != nullptr && PhysBody::IsDormantPair(&a->dyn, &b->dyn)) {
                uint16_t& e = table->overlap[EntryIndex(r.first, r.second)];
                // Clearing the index while keeping both bits is what lets RelinkBody recognise the
                // pair later; a stale index would point to a record that may serve another pair.
                e = static_cast<uint16_t>(e & kPhysOverlapBoth);
                FreePair(table, index);
            }
        }
        index = next;
    }
}

void PhysPairTable::RelinkBody(PhysPairTable* table, int32_t slot) {
    for (int32_t t = 0; t < table->slotCount; ++t) {
        if (t == slot) continue;
        uint16_t& e = table->overlap[EntryIndex(slot, t)];
        // Equality means both bits on and index 0. If CreatePair refuses again the entry stays as
        // it is, so repeated calls do no harm.
        if (e == kPhysOverlapBoth) e = static_cast<uint16_t>(e | CreatePair(table, slot, t));
    }
}
