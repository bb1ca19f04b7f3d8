#include "core/Factory.h"

#include "platform/Debug.h"

namespace {
// Constant-initialised (all empty) before any static initialiser runs, so registrations from
// any of them find the tables, and a create needs no first-use check.
constinit RegistryEntry g_factoryObjectEntries[ObjectFactory::kCount] = {};
constinit RegistryEntry g_factoryServiceEntries[ServiceFactory::kCount] = {};
RegistryEntry* ServiceEntries() { return g_factoryServiceEntries; }

// Kept out of line: the plain create stays a table look-up and a jump.
[[gnu::noinline]] RootObject* RunEntry(const RegistryEntry& entry, const char* registry, int id) {
    if (!entry.create) {
        platform::DebugPrintf("%s::Create: id %d has no create function\n", registry, id);
        return nullptr;
    }
    RootObject* object = entry.create();
    for (int i = 0; i < entry.decoratorCount && i < 3; ++i) object = entry.decorators[i](object);
    return object;
}

bool InRange(int id, int count) { return id >= 0 && id < count; }

// Answered for ids outside a registry: no create function.
constexpr RegistryEntry kEmptyEntry{};

void Store(RegistryEntry* entries, int count, const char* registry, int id, CreateFunction create) {
    if (!InRange(id, count)) {
        platform::DebugPrintf("%s::Register: id %d out of range\n", registry, id);
        return;
    }
    entries[id].create = create;
}
}  // namespace

ObjectFactory& ObjectFactory::Register(CreateFunction create, ObjectId id) {
    static ObjectFactory registry;
    Store(g_factoryObjectEntries, kCount, "ObjectFactory", static_cast<int>(id), create);
    return registry;
}

RootObject* ObjectFactory::Create(ObjectId id) {
    const int n = static_cast<int>(id);
    // No registration installs a decorator: the create function alone, straight from the table.
    if (InRange(n, kCount)) {
        const RegistryEntry& entry = g_factoryObjectEntries[n];
        if (entry.create && entry.decoratorCount == 0) return entry.create();
    }
    return RunEntry(Entry(n), "ObjectFactory", n);
}

const RegistryEntry& ObjectFactory::Entry(int id) {
    return InRange(id, kCount) ? g_factoryObjectEntries[id] : kEmptyEntry;
}

ServiceFactory& ServiceFactory::Register(CreateFunction create, ServiceId id) {
    static ServiceFactory registry;
    Store(ServiceEntries(), kCount, "ServiceFactory", static_cast<int>(id), create);
    return registry;
}

void ServiceFactory::Unregister(ServiceId) {}

RootObject* ServiceFactory::Create(ServiceId id) {
    int n = static_cast<int>(id);
    return RunEntry(Entry(n), "ServiceFactory", n);
}

const RegistryEntry& ServiceFactory::Entry(int id) {
    return InRange(id, kCount) ? ServiceEntries()[id] : kEmptyEntry;
}
