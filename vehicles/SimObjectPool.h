#pragma once
// SimObjectPool: five fixed pools of raw slots in which vehicles, variants, dynamics models,
// vehicle bodies and model-data accessors are constructed by type id, so that nothing of them is
// allocated one by one during play. Made with the model bank and destroyed with it. Each type
// registers its size and in-place constructor from a static initialiser
// (VELKOR_REGISTER_SIM_OBJECT); the slot size of a pool is the largest registered size of its
// types when the pools are made. Main thread only.
#include <cstddef>
#include <cstdint>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/RootObject.h"

using SimObjectConstructor = RootObject* (*)(void* memory);

class SimObjectPool {
public:
    enum Pool { kCoreVehicles, kVariants, kDynamicsModels, kBodies, kAccessors, kPoolCount };
    static constexpr int32_t kSlotCounts[kPoolCount] = {14, 6, 14, 12, 12};
    static constexpr int32_t kMaxSlots = 14;

    // Stores the type's size and constructor; answers the constructor it replaced (or null).
    // Ids that belong to no pool are refused with a debug message.
    static SimObjectConstructor RegisterType(ObjectId id, uint32_t size, SimObjectConstructor construct);
    // Registered size of a type id (0 when none).
    static uint32_t TypeSize(int32_t typeId);
    // Pool of a type id, or -1 when the id is placed in none.
    static int32_t PoolOf(int32_t typeId);

    // Creates the singleton and its five storages unless it exists.
    static void MakePools();
    // Frees the storages (accessors first, core vehicles last) and the singleton.
    static void DestroyPools();
    static bool Exists();

    // Null when the pools do not exist or CreateByType fails.
    static RootObject* Create(int32_t typeId);
    static RootObject* CreateByType(int32_t typeId);
    // Frees the slot holding the address (any address inside the slot); the destructor has
    // run already. Addresses in no pool are ignored.
    static void Release(const void* object);
    // True when the address lies in a used or free slot of any pool.
    static bool Holds(const void* object);
    static bool CorePoolFull();

    static uint32_t SlotSize(int32_t pool);
    static uint32_t StorageSize(int32_t pool);
    static const std::byte* Storage(int32_t pool);
    static int32_t SlotsInUse(int32_t pool);
};

// Pool-aware destroy through any interface of a vehicle, model or body: in a simulation-object
// slot the destructor runs and the slot is freed; otherwise the core's pool-aware destroy.
template <class T>
void DestroySimObject(T* object) {
    if (!object) return;
    if (SimObjectPool::Holds(object)) {
        const void* address = object;
        object->~T();
        SimObjectPool::Release(address);
    } else {
        DestroyPooled(object);
    }
}

template <class T>
RootObject* ConstructSimObjectAt(void* memory) {
    return new (memory) T();
}

#define VELKOR_REGISTER_SIM_OBJECT(type, idName)                                          \
    static const bool VELKOR_CONCAT(g_simObject_, __COUNTER__) [[maybe_unused]] =         \
        (SimObjectPool::RegisterType(ObjectId::idName, sizeof(type), &ConstructSimObjectAt<type>), true)
