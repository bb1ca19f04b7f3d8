#pragma once
// Sweep lists: the sorted end points of every body's bounding box on x and on z. Moving an end
// point past another body's end point of the opposite kind switches one overlap bit of that pair
// in the pair table. End points of bodies inserted since the last update wait in a pending list
// until the update merges them. Equal coordinates never count as a crossing.
#include <cstdint>

struct PhysPairTable;

struct PhysEndpoint {
    float value;      // the bounding-box coordinate it stands for
    uint8_t slot;     // the body's slot in the broadphase
    int32_t kind;     // 0 min x, 1 max x, 2 min z, 3 max z
    uint8_t pending;  // 1 while the node waits in the pending list
    PhysEndpoint* next;
    PhysEndpoint* previous;

    static bool IsMax(const PhysEndpoint* e) { return (e->kind & 1) != 0; }
};

struct PhysSweepList {
    void* block;  // the arena the nodes were carved from
    int32_t nodeCount;
    PhysEndpoint* nodes;
    PhysEndpoint* freeHead;
    PhysEndpoint* pendingHead;  // ascending by value
    PhysEndpoint* sortedHead;   // ascending by value
    PhysEndpoint* sortedTail;

    // Chains every node into the free list in array order; the other lists empty.
    static void Init(PhysSweepList* list);
    // Takes a free node, fills it and inserts it into the pending list after the last node whose
    // value is below v; null when no node is free.
    static PhysEndpoint* InsertPending(PhysSweepList* list, float v, uint8_t slot, int32_t kind);
    // Unlinks the node from the pending or sorted list and frees it.
    static void Remove(PhysSweepList* list, PhysEndpoint* node);
    // Merges the pending list into the sorted list, setting the overlap bits of every pending
    // body against the bodies it overlaps.
    static void MergePending(PhysSweepList* list, PhysPairTable* table);
    // New value for a node; the order is restored and crossings switch overlap bits.
    static void MoveEndpoint(PhysEndpoint* node, float v, PhysSweepList* list, PhysPairTable* table);
    // Restores the order of a pending node after its value changed (no pair bits change).
    static void ResortPending(PhysEndpoint* node, PhysSweepList* list);
};
