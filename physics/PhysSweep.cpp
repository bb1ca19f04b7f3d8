/*
 * Keeps box end points in order and switches a pair's overlap bit when a min and a max of
 * different slots pass each other. Nodes sit in one of three linked lists that share the next and
 * previous fields: free, pending or sorted. InsertPending, MergePending and Remove move them round
 * that circle, and the pending flag tells which list to unlink from. Pending nodes touch no bits
 * until the merge; after it, MoveEndpoint reports crossings as it walks. One list must hold a
 * single axis, because crossings are tested by min or max and slot alone.
 */
#include "physics/PhysSweep.h"

#include "physics/PhysPairTable.h"

namespace {

// Links node into the sorted list right after p (at the head when p is null).
void LinkAfter(PhysSweepList* list, PhysEndpoint* node, PhysEndpoint* p) {
    node->previous = p;
    node->next = p != nullptr ? p->next : list->sortedHead;
    if (node->next != nullptr)
        node->next->previous = node;
    else
        list->sortedTail = node;
    if (p != nullptr)
        p->next = node;
    else
        list->sortedHead = node;
}

void UnlinkSorted(PhysSweepList* list, PhysEndpoint* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        list->sortedHead = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        list->sortedTail = node->previous;
    node->next = node->previous = nullptr;
}

void UnlinkPending(PhysSweepList* list, PhysEndpoint* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        list->pendingHead = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    node->next = node->previous = nullptr;
}

// Links node into the pending list right after p (at the head when p is null).
void LinkPendingAfter(PhysSweepList* list, PhysEndpoint* node, PhysEndpoint* p) {
    node->previous = p;
    node->next = p != nullptr ? p->next : list->pendingHead;
    if (node->next != nullptr) node->next->previous = node;
    if (p != nullptr)
        p->next = node;
    else
        list->pendingHead = node;
}

void Overlap(const PhysEndpoint* moving, int32_t a, int32_t b, PhysPairTable* table, int32_t mode) {
    if (moving->kind < 2)
        PhysPairTable::SetOverlapX(a, b, table, mode);
    else
        PhysPairTable::SetOverlapZ(a, b, table, mode);
}

}  // namespace

void PhysSweepList::Init(PhysSweepList* list) {
    PhysEndpoint* nodes = list->nodes;
    const int32_t count = list->nodeCount;
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
        nodes[i].previous = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].pending = 0;
    }
    list->freeHead = count > 0 ? nodes : nullptr;
    list->pendingHead = list->sortedHead = list->sortedTail = nullptr;
}

PhysEndpoint* PhysSweepList::InsertPending(PhysSweepList* list, float v, uint8_t slot, int32_t kind) {
    PhysEndpoint* node = list->freeHead;
    if (node == nullptr) return nullptr;
    list->freeHead = node->next;
    if (list->freeHead != nullptr) list->freeHead->previous = nullptr;
    node->value = v;
    node->slot = slot;
    node->kind = kind;
    node->pending = 1;
    PhysEndpoint* p = nullptr;
    // Stops at the first value not below v, so a new node lands ahead of its equals: a 3 put into
    // 1, 3 goes between them.
    for (PhysEndpoint* q = list->pendingHead; q != nullptr && q->value < v; q = q->next) p = q;
    LinkPendingAfter(list, node, p);
    return node;
}

// Only list links change; overlap bits stay as they are. The freed node becomes the head of the
// free list and is the next one handed out.
void PhysSweepList::Remove(PhysSweepList* list, PhysEndpoint* node) {
    if (node->pending)
        UnlinkPending(list, node);
    else
        UnlinkSorted(list, node);
    node->pending = 0;
    node->next = list->freeHead;
    if (list->freeHead != nullptr) list->freeHead->previous = node;
    list->freeHead = node;
}

void PhysSweepList::MergePending(PhysSweepList* list, PhysPairTable* table) {
    PhysEndpoint* cur = list->sortedHead;
    PhysEndpoint* p = nullptr;
    while (list->pendingHead != nullptr) {
        PhysEndpoint* head = list->pendingHead;
        while (cur != nullptr && cur->value < head->value) {
            const uint16_t bit = cur->kind < 2 ? kPhysOverlapX : kPhysOverlapZ;
            const int32_t mode = PhysEndpoint::IsMax(cur) ? 0 : 1;
            // Cur lies below every node still pending, so a min here starts an overlap with each
            // pending max, and a max ends one with each pending min. With 0..5 sorted and 6..8
            // pending, passing 0 sets the bit and passing 5 clears it. With 3..8 pending, the 3 is
            // merged before 5 is reached, so the bit stays set.
            for (PhysEndpoint* q = list->pendingHead; q != nullptr; q = q->next) {
                if (PhysEndpoint::IsMax(q) == PhysEndpoint::IsMax(cur) || q->slot == cur->slot) continue;
                PhysPairTable::UpdateBit(table, bit, mode, PhysPairTable::EntryIndex(cur->slot, q->slot), cur->slot,
                                         q->slot);
            }
            p = cur;
            cur = cur->next;
        }
        UnlinkPending(list, head);
        LinkAfter(list, head, p);
        head->pending = 0;
        // The merged node is walked next, so that it is also tested against the nodes still
        // pending. This is how overlaps between two new bodies are found.
        cur = head;
        p = head->previous;
    }
}

void PhysSweepList::MoveEndpoint(PhysEndpoint* node, float v, PhysSweepList* list, PhysPairTable* table) {
    node->value = v;
    if (node->pending) {
        ResortPending(node, list);
        return;
    }
    const bool isMax = PhysEndpoint::IsMax(node);
    // Moving down, a min that passes a max starts an overlap and a max that passes a min ends one.
    // A min going from 6 to 4 past another body's max at 5 sets the bit.
    if (node->previous != nullptr && v < node->previous->value) {
        PhysEndpoint* n = node->previous;
        while (n != nullptr && v < n->value) {
            if (PhysEndpoint::IsMax(n) != isMax && n->slot != node->slot)
                Overlap(node, n->slot, node->slot, table, isMax ? 0 : 1);
            n = n->previous;
        }
        UnlinkSorted(list, node);
        LinkAfter(list, node, n);
    } else if (node->next != nullptr && v > node->next->value) {
        // Moving up, the roles swap: a max starts overlaps and a min ends them. Last is not null
        // at the relink, as the branch condition guarantees at least one pass of the loop.
        PhysEndpoint* n = node->next;
        PhysEndpoint* last = nullptr;
        while (n != nullptr && v > n->value) {
            if (PhysEndpoint::IsMax(n) != isMax && n->slot != node->slot)
                Overlap(node, n->slot, node->slot, table, isMax ? 1 : 0);
            last = n;
            n = n->next;
        }
        UnlinkSorted(list, node);
        LinkAfter(list, node, last);
    }
}

// Expects the new value to be stored in the node already, as MoveEndpoint does before calling.
void PhysSweepList::ResortPending(PhysEndpoint* node, PhysSweepList* list) {
    const float v = node->value;
    if (node->previous != nullptr && v < node->previous->value) {
        PhysEndpoint* p = node->previous;
        while (p != nullptr && p->value > v) p = p->previous;
        UnlinkPending(list, node);
        LinkPendingAfter(list, node, p);
    } else if (node->next != nullptr && v > node->next->value) {
        PhysEndpoint* last = node->next;
        while (last->next != nullptr && last->next->value < v) last = last->next;
        UnlinkPending(list, node);
        LinkPendingAfter(list, node, last);
    }
}
