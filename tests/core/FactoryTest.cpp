/*
 * Checks how objects and services are created from numeric ids and how ServiceTable holds a
 * created service. ServiceFactory::Create hands the new object to the caller and leaves the table
 * alone, while CreateService also puts it in its slot, which ServiceTable::Destroy empties. The
 * tables outlive a single test, so a test that fills a slot or entry clears it again before it
 * ends.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "platform/Debug.h"

#include <string>

namespace {

// The log accumulates, so clear it before the calls under test; otherwise older text could satisfy
// the search.
bool Logged(const char* text) {
    return platform::headless::DebugLog().find(text) != std::string::npos;
}

// Goes up in the constructor and down in the destructor, so zero at the end of a test means its
// probes are gone.
int g_live = 0;
class FactoryProbe : public RootObject {
public:
    explicit FactoryProbe(int kind) : kind(kind) { ++g_live; }
    ~FactoryProbe() override { --g_live; }
    int kind;
};
RootObject* CreateProbeA() { return new FactoryProbe(1); }
RootObject* CreateProbeB() { return new FactoryProbe(2); }

TEST(Factory, CreateReturnsNewObjectsAndLeavesTheServiceTable) {
    ASSERT_EQ(ServiceTable::Get(ServiceId::MessageBus), nullptr);
    RootObject* a = ServiceFactory::Create(ServiceId::MessageBus);
    RootObject* b = ServiceFactory::Create(ServiceId::MessageBus);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(ServiceTable::Get(ServiceId::MessageBus), nullptr);
    DestroyPooled(a);
    DestroyPooled(b);

    MessageBus* bus = CreateService<MessageBus>(ServiceId::MessageBus);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(ServiceTable::Get<MessageBus>(ServiceId::MessageBus), bus);
    ServiceTable::Destroy(ServiceId::MessageBus);
    EXPECT_EQ(ServiceTable::Get(ServiceId::MessageBus), nullptr);  // slot cleared
    ServiceTable::Destroy(ServiceId::MessageBus);                   // empty slot: nothing

    // Ids outside the table read as empty slots and store nothing, whatever the last slot holds.
    FactoryProbe probe(3);
    const ServiceId last = static_cast<ServiceId>(ServiceTable::kCount - 1);
    RootObject* held = ServiceTable::Get(last);
    for (int id : {-1, ServiceTable::kCount, ServiceTable::kCount + 1}) {
        // If one of these ids reached a slot, Get would return the probe and Destroy would act on
        // an object that lives on the stack.
        ServiceTable::Set(static_cast<ServiceId>(id), &probe);
        EXPECT_EQ(ServiceTable::Get(static_cast<ServiceId>(id)), nullptr) << id;
        ServiceTable::Destroy(static_cast<ServiceId>(id));
        ServiceTable::Clear(static_cast<ServiceId>(id));
    }
    EXPECT_EQ(ServiceTable::Get(last), held);
    EXPECT_EQ(probe.kind, 3);
}

TEST(Factory, UnregisteredIdsAnswerNullWithDebugMessage) {
    platform::headless::ClearDebugLog();
    // 2 and 11 are ids nothing ever registers.
    EXPECT_EQ(ObjectFactory::Create(static_cast<ObjectId>(2)), nullptr);
    EXPECT_TRUE(Logged("ObjectFactory::Create: id 2 has no create function"));
    EXPECT_EQ(ServiceFactory::Create(static_cast<ServiceId>(11)), nullptr);
    EXPECT_TRUE(Logged("ServiceFactory::Create: id 11 has no create function"));
    // kCount is one past the last valid id, 230 according to the message below.
    EXPECT_EQ(ServiceFactory::Create(static_cast<ServiceId>(ServiceFactory::kCount)), nullptr);
    ServiceFactory::Register(&CreateProbeA, static_cast<ServiceId>(ServiceFactory::kCount));
    EXPECT_TRUE(Logged("ServiceFactory::Register: id 230 out of range"));
    EXPECT_EQ(ServiceFactory::Entry(ServiceFactory::kCount).create, nullptr);
}

TEST(Factory, RegisterReplacesAndUnregisterKeepsTheEntry) {
    const ObjectId object = static_cast<ObjectId>(2);
    const ServiceId service = static_cast<ServiceId>(11);
    ObjectFactory::Register(&CreateProbeA, object);
    ObjectFactory::Register(&CreateProbeB, object);
    RootObject* made = ObjectFactory::Create(object);
    ASSERT_NE(made, nullptr);
    // Kind 2 shows that the second registration won; CreateProbeA would have given 1.
    EXPECT_EQ(static_cast<FactoryProbe*>(made)->kind, 2);
    DestroyPooled(made);

    // Services and objects use separate tables under the same numbers.
    CreateFunction objectEleven = ObjectFactory::Entry(11).create;
    ServiceFactory::Register(&CreateProbeA, service);
    // Unregister leaves the create function in place, so the entry still names CreateProbeA.
    ServiceFactory::Unregister(service);
    EXPECT_EQ(ServiceFactory::Entry(11).create, &CreateProbeA);
    EXPECT_EQ(ServiceFactory::Entry(11).decoratorCount, 0);
    EXPECT_EQ(ObjectFactory::Entry(11).create, objectEleven);
    EXPECT_EQ(ServiceFactory::Entry(2).create == &CreateProbeB, false);

    // Null replaces the probe functions because the test above expects ids 2 and 11 to have no
    // create function, even when tests are shuffled or repeated.
    ObjectFactory::Register(nullptr, object);
    ServiceFactory::Register(nullptr, service);
    EXPECT_EQ(g_live, 0);
}

}  // namespace
