#pragma once
// The activation lists of the providers that keep several loaded sections: handlers of the
// activated jobs with a parallel array of keys (the job's activation argument), kept in
// ascending key order. Queries walk the entries from the first to the last one in use.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "platform/Debug.h"

template <class Handler, int Capacity>
class ActivationList {
public:
    static constexpr int kCapacity = Capacity;

    // Entries in use: up to the last non-null pointer.
    int Count() const {
        int n = Capacity;
        while (n > 0 && entries_[n - 1] == nullptr) --n;
        return n;
    }
    Handler* At(int i) const { return i >= 0 && i < Capacity ? entries_[i] : nullptr; }
    uint32_t KeyAt(int i) const { return i >= 0 && i < Capacity ? keys_[i] : 0; }

    // Inserts before the first entry whose key is not below key. A full list refuses (the
    // streaming slot groups never activate more jobs than fit).
    bool Add(Handler* handler, uint32_t key) {
        const int n = Count();
        if (n >= Capacity) {
            platform::DebugOutput("ActivationList: list is full, activation refused\n");
            return false;
        }
        int at = 0;
        while (at < n && keys_[at] < key) ++at;
        for (int i = n; i > at; --i) {
            entries_[i] = entries_[i - 1];
            keys_[i] = keys_[i - 1];
        }
        entries_[at] = handler;
        keys_[at] = key;
        return true;
    }
    // Removes the handler's entry and closes the gap; false when it is not listed.
    bool Remove(const Handler* handler) {
        const int n = Count();
        for (int i = 0; i < n; ++i) {
            if (entries_[i] != handler) continue;
            for (int j = i; j + 1 < n; ++j) {
                entries_[j] = entries_[j + 1];
                keys_[j] = keys_[j + 1];
            }
            entries_[n - 1] = nullptr;
            keys_[n - 1] = 0;
            return true;
        }
        return false;
    }

private:
    Handler* entries_[Capacity] = {};
    uint32_t keys_[Capacity] = {};
};
