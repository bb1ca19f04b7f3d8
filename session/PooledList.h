#pragma once
// A list of at most N entries in a fixed node pool: registration order, new entries at the
// tail, released nodes reused first. Nothing is allocated after construction.
#include <cstdint>

template <class Payload, int N>
class PooledList {
public:
    static constexpr int kCapacity = N;
    static constexpr int16_t kEnd = N;  // the sentinel's index

    PooledList() { Clear(); }

    void Clear() {
        nodes_[kEnd].previous = nodes_[kEnd].next = kEnd;
        highWater_ = 0;
        freeHead_ = kEnd;
        freeCount_ = 0;
        count_ = 0;
    }
    uint32_t Count() const { return count_; }
    bool HasRoom() const { return count_ < static_cast<uint32_t>(N); }

    // Appends at the tail; false (nothing stored) when all N nodes hold entries.
    bool Append(const Payload& payload) {
        int16_t node;
        if (freeCount_ != 0) {
            node = freeHead_;
            freeHead_ = nodes_[node].previous;
            --freeCount_;
        } else if (highWater_ < N) {
            node = highWater_++;
        } else {
            return false;
        }
        Node& n = nodes_[node];
        n.payload = payload;
        n.next = kEnd;
        n.previous = nodes_[kEnd].previous;
        nodes_[n.previous].next = node;
        nodes_[kEnd].previous = node;
        ++count_;
        return true;
    }

    // Unlinks every entry the predicate accepts; answers how many.
    template <class Predicate>
    int RemoveIf(Predicate accept) {
        int removed = 0;
        for (int16_t node = First(); node != kEnd;) {
            const int16_t next = nodes_[node].next;
            if (accept(nodes_[node].payload)) {
                nodes_[nodes_[node].previous].next = next;
                nodes_[next].previous = nodes_[node].previous;
                nodes_[node].previous = freeHead_;
                freeHead_ = node;
                ++freeCount_;
                --count_;
                ++removed;
            }
            node = next;
        }
        return removed;
    }

    // Walking from the head: First, then Next until kEnd.
    int16_t First() const { return nodes_[kEnd].next; }
    int16_t Next(int16_t node) const { return nodes_[node].next; }
    const Payload& At(int16_t node) const { return nodes_[node].payload; }

    // The entry i steps from the head; i must be below Count.
    const Payload& Nth(uint32_t i) const {
        int16_t node = First();
        while (i-- > 0) node = nodes_[node].next;
        return nodes_[node].payload;
    }

private:
    struct Node {
        int16_t previous;
        int16_t next;
        Payload payload;
    };
    Node nodes_[N + 1];
    int16_t highWater_;
    int16_t freeHead_;  // released nodes, chained through previous
    uint32_t freeCount_;
    uint32_t count_;
};
