#pragma once
// The pair table: one 16-bit entry per unordered pair of body slots (bit 15 overlap on x, bit 14
// overlap on z, bits 0-13 the index of the pair's active record) and up to 1999 active pair
// records, the body-against-body candidates of the contact pass. A record exists only while both
// bits are set and the pair is neither refused (no shape, group mode 0) nor dormant.
#include <cstdint>

struct PhysBody;
struct PhysBodySlot;
struct PhysWorld;

inline constexpr int kPhysPairRecords = 2000;  // record 0 is never used
inline constexpr uint16_t kPhysOverlapX = 0x8000;
inline constexpr uint16_t kPhysOverlapZ = 0x4000;
inline constexpr uint16_t kPhysOverlapBoth = 0xC000;
inline constexpr uint16_t kPhysPairIndexMask = 0x3FFF;

struct PhysPairRecord {
    uint8_t first;
    uint8_t second;
    uint16_t next;
    uint16_t previous;
};

// A pair handed out by the iteration.
struct PhysBodyPair {
    PhysBody* first;
    PhysBody* second;
    int32_t kind;  // always 0: body against body
};

struct PhysPairTable {
    void* block;
    PhysBodySlot* slotTable;  // slot -> body
    int32_t slotCount;
    uint16_t* overlap;  // n (n - 1) / 2 entries
    PhysPairRecord records[kPhysPairRecords];
    uint32_t cursor;  // record the iteration returns next; 0 = end
    uint16_t freeHead;
    uint16_t activeHead;
    int32_t activeCount;
    PhysBodyPair current;    // the pair last returned by Next
    const PhysWorld* world;  // for the group table

    // Entry index of two different slots.
    static int32_t EntryIndex(int32_t a, int32_t b) {
        const int32_t i = a < b ? a : b;
        const int32_t j = a < b ? b : a;
        return i + j * (j - 1) / 2;
    }
    // Carves and zeroes the overlap table; records 1 to 1999 become the free list.
    static void Init(PhysBodySlot* slotTable, PhysPairTable* table, int32_t n, void* block, uint16_t* overlap,
                     const PhysWorld* world);
    // Mode 0 clears the bit, 1 sets it, any other value toggles it; a pair record is created or
    // freed when that changes whether both bits are set.
    static void UpdateBit(PhysPairTable* table, uint16_t bit, int32_t mode, int32_t entry, int32_t first,
                          int32_t second);
    static void SetOverlapX(int32_t a, int32_t b, PhysPairTable* table, int32_t mode);
    static void SetOverlapZ(int32_t a, int32_t b, PhysPairTable* table, int32_t mode);
    // A new active record, or 0 when refused (no shape, group mode 0, dormant, no free record).
    static uint16_t CreatePair(PhysPairTable* table, int32_t first, int32_t second);
    // Frees an active record; an iteration standing on it moves to its successor.
    static void FreePair(PhysPairTable* table, uint16_t index);
    // Next active pair into the current pair; false (out null) at the end.
    static bool Next(PhysPairTable* table, PhysBodyPair** out);
    // Sets the iteration to the first active record.
    static void Rewind(PhysPairTable* table) { table->cursor = table->activeHead; }
    // Clears every entry of the slot (both bits), freeing its records.
    static void RemoveBody(PhysPairTable* table, int32_t slot);
    // Frees the records of the slot whose two bodies are dormant; both bits stay.
    static void DropDormantPairs(PhysPairTable* table, int32_t slot);
    // Gives every entry of the slot that overlaps on both axes without a record a new record.
    static void RelinkBody(PhysPairTable* table, int32_t slot);
};
