#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/CityWriters.h"
#include "world/GebrChunkHandler.h"
#include "world/WorldDataContainer.h"
#include "world/WorldFakes.h"

namespace {

// What the stand-in services saw: "+N" created, "-N" destroyed, "!N" a slot found empty that an
// earlier service had filled.
std::vector<std::string> g_events;

class StandInService : public RootObject, public ChunkHandlerProvider {
public:
    // The id is the service's slot number, so the logged numbers and the list contents can be
    // compared directly with the ids in the expected strings.
    explicit StandInService(int id) : id_(id) {}
    ~StandInService() override { g_events.push_back("-" + std::to_string(id_)); }
    ChunkHandler* CreateHandler() override { return nullptr; }
    void DestroyHandler(ChunkHandler*) override {}
    int Id() const { return id_; }

private:
    int id_;
};

// One function is instantiated per id because a create function takes no arguments. It walks the
// creation order up to its own id and logs "!N" for an empty slot, so a service built too early
// shows up in the event string.
template <int Id>
RootObject* CreateStandIn() {
    // Every service created before this one already sits in its slot.
    for (ServiceId earlier : WorldDataContainer::kCreateOrder) {
        if (int(earlier) == Id) break;
        if (ServiceTable::Get(earlier) == nullptr) g_events.push_back("!" + std::to_string(int(earlier)));
    }
    g_events.push_back("+" + std::to_string(Id));
    return new StandInService(Id);
}

// Puts the stand-ins in place of the real services' create functions and provider faces for its
// lifetime; later tests in the process build the real services again.
class StandIns {
public:
    template <int... Ids>
    explicit StandIns(std::integer_sequence<int, Ids...>) {
        ((saved_.push_back({ServiceId(Ids), ServiceFactory::Entry(Ids).create, ProviderFaces::Get(ServiceId(Ids))}),
          ServiceFactory::Register(&CreateStandIn<Ids>, ServiceId(Ids)),
          ProviderFaces::Set(ServiceId(Ids), &ProviderFaceOf<StandInService>)),
         ...);
    }
    ~StandIns() {
        for (const Saved& s : saved_) {
            ServiceFactory::Register(s.create, s.id);
            ProviderFaces::Set(s.id, s.face);
        }
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

private:
    struct Saved {
        ServiceId id;
        CreateFunction create;
        ProviderFace face;
    };
    std::vector<Saved> saved_;
};

// The downcast holds only while every listed service is a StandInService, so this is for tests
// that have a StandIns alive.
std::vector<int> Ids(const WorldDataContainer& c, int loadClass) {
    int count = 0;
    ChunkHandlerProvider* const* list = c.List(loadClass, &count);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(static_cast<StandInService*>(list[i])->Id());
    return ids;
}

TEST(WorldDataContainer, CreatesListsAndDestroysTheServicesInOrder) {
    g_events.clear();
    const StandIns standIns{std::integer_sequence<int, 53, 70, 82, 85, 73, 77, 78, 68, 71, 69, 72, 5, 86, 74, 79, 75,
                                                  76, 80, 2>()};
    // The display lives on the stack and is put into its slot by hand, so no "+2" is logged
    // although id 2 heads lists 0, 2 and 3. It must be in place before CreateServices for the
    // lists to pick it up.
    StandInService display(2);
    ServiceTable::Set(ServiceId::DisplayDevice, &display);
    auto* container = CreateService<WorldDataContainer>(ServiceId::WorldDataContainer);
    ASSERT_NE(container, nullptr);
    ThreeMethodInterface* face = nullptr;
    container->CreateServices(&face);
    EXPECT_EQ(face, static_cast<ThreeMethodInterface*>(container));
    std::string created;
    for (const std::string& e : g_events) created += e + " ";
    // Eighteen services in creation order. Any "!N" between them would mean that a service was
    // built before one that precedes it in the order.
    EXPECT_EQ(created, "+53 +70 +82 +85 +73 +77 +78 +68 +71 +69 +72 +5 +86 +74 +79 +75 +76 +80 ");
    EXPECT_EQ(Ids(*container, 0), (std::vector<int>{2, 53, 70, 82, 85, 73, 77, 78}));
    EXPECT_EQ(Ids(*container, 1), (std::vector<int>{68, 71, 69, 72, 5, 86, 74, 79}));
    EXPECT_EQ(Ids(*container, 2), (std::vector<int>{2, 80}));
    EXPECT_EQ(Ids(*container, 3), (std::vector<int>{2, 70, 82, 73, 75, 68, 71, 74, 76}));
    // The count starts at 7 so that the zero checked below must have been written by List for the
    // class that has no list.
    int count = 7;
    EXPECT_EQ(container->List(4, &count), nullptr);
    EXPECT_EQ(count, 0);
    // The same instance stands in every list it belongs to.
    EXPECT_EQ(container->List(0, &count)[0], container->List(3, &count)[0]);

    g_events.clear();
    ServiceTable::Destroy(ServiceId::WorldDataContainer);
    std::string destroyed;
    for (const std::string& e : g_events) destroyed += e + " ";
    // Groups go in the reverse of their creation, but each group keeps its own order: 80 first,
    // then 75 and 76, then 68 to 79, and 53 to 78 last. No "-2" appears, because the container
    // does not own the display.
    EXPECT_EQ(destroyed, "-80 -75 -76 -68 -71 -69 -72 -5 -86 -74 -79 -53 -70 -82 -85 -73 -77 -78 ");
    EXPECT_EQ(ServiceTable::Get(ServiceId::DisplayDevice), &display);
    for (ServiceId id : WorldDataContainer::kCreateOrder) EXPECT_EQ(ServiceTable::Get(id), nullptr);
    // The slot is emptied without destroying its object, since the display is a local of this
    // test.
    ServiceTable::Clear(ServiceId::DisplayDevice);
}

TEST(WorldDataContainer, ServicesNotBuiltStayOutOfTheLists) {
    WorldDataContainer container;
    ThreeMethodInterface* face = nullptr;
    container.CreateServices(&face);
    int count = 0;
    // No display device or occluder manager face here: every other service of a list, in order.
    const std::vector<std::vector<ServiceId>> expected = {
        {ServiceId::RoadNetChunkHandler, ServiceId::ObjectTypeRegistry, ServiceId::WorldChunkHandler82,
         ServiceId::WaterSystem, ServiceId::WorldChunkHandler73, ServiceId::WorldChunkHandler77,
         ServiceId::WorldChunkHandler78},
        {ServiceId::WorldChunkHandler68, ServiceId::WorldChunkHandler71, ServiceId::TerrainBlockList,
         ServiceId::WorldChunkHandler72, ServiceId::WorldCellGrid, ServiceId::WorldChunkHandler74,
         ServiceId::WorldChunkHandler79},
        {ServiceId::ModelBank},
        {ServiceId::ObjectTypeRegistry, ServiceId::WorldChunkHandler82, ServiceId::WorldChunkHandler73,
         ServiceId::WorldChunkHandler75, ServiceId::WorldChunkHandler68, ServiceId::WorldChunkHandler71,
         ServiceId::WorldChunkHandler74, ServiceId::InteriorLighting},
    };
    // The wanted list is filtered by which ids have a face at run time, so order and membership
    // are both checked by pointer without fixing which services the build provides.
    for (int c = 0; c < 4; ++c) {
        std::vector<ChunkHandlerProvider*> want;
        for (ServiceId id : expected[size_t(c)])
            if (ProviderFaces::Of(id) != nullptr) want.push_back(ProviderFaces::Of(id));
        ChunkHandlerProvider* const* list = container.List(c, &count);
        EXPECT_EQ(std::vector<ChunkHandlerProvider*>(list, list + count), want) << "class " << c;
    }
    // The section services of this build have faces.
    for (ServiceId id : {ServiceId::WorldChunkHandler73, ServiceId::WorldChunkHandler74,
                         ServiceId::WorldChunkHandler75, ServiceId::WorldChunkHandler77,
                         ServiceId::WorldChunkHandler78, ServiceId::WorldChunkHandler79, ServiceId::WaterSystem,
                         ServiceId::WorldCellGrid})
        EXPECT_NE(ProviderFaces::Of(id), nullptr);
}

class WorldDataJobTest : public FileServicesTest {
protected:
    // The world fake goes into its slot before anything loads, since the handlers register their
    // sections there. The file is written before the services start and opened afterwards, in
    // another letter case than it was written.
    void SetUp() override {
        FileServicesTest::SetUp();
        ServiceTable::Set(ServiceId::WorldManager, &world);
        // Chunk 1 of the container: a package with an unknown tag and two "JNR!" sections.
        testkit::ChunkWriter inner;
        inner.Add("JNR!", citykit::JnrSection(1, 0, 0));
        inner.Add("WHAT", citykit::Bytes(40, 1));
        inner.Add("GEBR", citykit::GebrSection(16, 2));
        inner.Add("JNR!", citykit::JnrSection(0, 0, 1));
        testkit::ChunkWriter outer;
        outer.Add("HEAD", citykit::Bytes(16, 0));
        outer.AddContainer("SECT", inner);
        folder.Write("city.vkc", citykit::AsString(outer.BuildStreamed()));
        StartServices();
        ASSERT_TRUE(file.Open("CITY.VKC"));
        ThreeMethodInterface* face = nullptr;
        container.CreateServices(&face);
    }
    // Closes the file while the services still run, and clears the world slot because the fake is
    // a member of this fixture, not something the table may destroy.
    void TearDown() override {
        file.Close();
        ServiceTable::Clear(ServiceId::WorldManager);
        FileServicesTest::TearDown();
    }
    // Starts a job on chunk 1, the container chunk after "HEAD", and polls at most 200 times, so a
    // job that never finishes fails the test instead of hanging it.
    bool LoadWith(int loadClass, ChunkLoadJob** job) {
        container.CreateLoader(job, loadClass);
        if (*job == nullptr || (*job)->Start(&file, 1, nullptr) == nullptr) return false;
        for (int i = 0; i < 200; ++i)
            if ((*job)->Poll()) return true;
        return false;
    }
    FakeSectorRegistry world;
    WorldDataContainer container;
    ChunkFile file;
};

TEST_F(WorldDataJobTest, JobsDispatchByTagToTheirClassList) {
    ChunkLoadJob* job = nullptr;
    ASSERT_TRUE(LoadWith(1, &job));
    // The repeated tag reached its handler twice (the second section replacing the first); the
    // unknown one nobody.
    ASSERT_EQ(world.calls.size(), 3u);
    EXPECT_EQ(world.calls[0].what, "register");
    EXPECT_EQ(world.calls[1].what, "unregister");
    EXPECT_EQ(world.calls[2].what, "register");
    EXPECT_EQ(world.calls[0].handler, world.calls[2].handler);
    auto* gebr = ServiceTable::Get<GebrProvider>(ServiceId::WorldChunkHandler72);
    EXPECT_NE(gebr->Sections()[9], nullptr);
    job->NotifyAttach();
    job->Unload();
    // Unloading may need further polls, so the section is checked only after Poll reports the end
    // or 50 tries have passed.
    for (int i = 0; i < 50 && !job->Poll(); ++i) {
    }
    EXPECT_EQ(gebr->Sections()[9], nullptr);
    container.DestroyLoader(&job);
    EXPECT_EQ(job, nullptr);

    // Drops the calls left by the first job, so that an empty list afterwards speaks for the
    // unbound job alone.
    world.calls.clear();
    ASSERT_TRUE(LoadWith(4, &job));  // an unbound job reads and dispatches nothing
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(gebr->Sections()[9], nullptr);
    container.DestroyLoader(&job);
}

}  // namespace
