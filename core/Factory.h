#pragma once
// The two factory registries (ObjectFactory, ServiceFactory), with the ServiceTable.
// Types register a create function under their id from a static initialiser
// (VELKOR_REGISTER_OBJECT / VELKOR_REGISTER_SERVICE); code creates them by id and finds the
// live instance of a service in its ServiceTable slot.
#include "core/RegistrationTable.h"
#include "core/RootObject.h"
#include "core/ServiceTable.h"

using CreateFunction = RootObject* (*)();
using DecoratorFunction = RootObject* (*)(RootObject*);

// One registry entry. The decorator chain is part of the layout and of Create, but no
// registration installs a decorator.
struct RegistryEntry {
    DecoratorFunction decorators[3];
    int decoratorCount;
    CreateFunction create;
};

class ObjectFactory {
public:
    static constexpr int kCount = 361;
    // Stores the create function in entry id, replacing any earlier one.
    static ObjectFactory& Register(CreateFunction create, ObjectId id);
    // Calls the create function and passes the result through the decorators. An id with no
    // create function answers null and says so on the debug output.
    static RootObject* Create(ObjectId id);
    static const RegistryEntry& Entry(int id);
};

class ServiceFactory {
public:
    static constexpr int kCount = 230;
    static ServiceFactory& Register(CreateFunction create, ServiceId id);
    // What switch deactivation calls: the entry stays as it is, so the last installed
    // create function remains until another replaces it.
    static void Unregister(ServiceId id);
    static RootObject* Create(ServiceId id);
    static const RegistryEntry& Entry(int id);
};

// Creates a service through the ServiceFactory and stores it in its slot; answers the typed
// instance or null when nothing is registered.
template <class T>
T* CreateService(ServiceId id) {
    RootObject* object = ServiceFactory::Create(id);
    ServiceTable::Set(id, object);
    return static_cast<T*>(object);
}

// Heap create function for a default-constructible type.
template <class T>
RootObject* CreateOnHeap() {
    return new T();
}

#define VELKOR_CONCAT_INNER(a, b) a##b
#define VELKOR_CONCAT(a, b) VELKOR_CONCAT_INNER(a, b)

// Registers a create function from a static initialiser, e.g.
//   VELKOR_REGISTER_SERVICE(TaskList, CreateOnHeap<TaskList>);
#define VELKOR_REGISTER_OBJECT(idName, createFunction)                                   \
    static const bool VELKOR_CONCAT(g_registeredObject_, __COUNTER__) [[maybe_unused]] = \
        (ObjectFactory::Register((createFunction), ObjectId::idName), true)
#define VELKOR_REGISTER_SERVICE(idName, createFunction)                                   \
    static const bool VELKOR_CONCAT(g_registeredService_, __COUNTER__) [[maybe_unused]] = \
        (ServiceFactory::Register((createFunction), ServiceId::idName), true)
