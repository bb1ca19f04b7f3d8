/*
 * Builds small image files in memory, loads their chunks through the world chunk handlers and
 * checks what each handler publishes: pointers into the image, entries in a provider's slots,
 * calls recorded by a fake world manager, or debug log text. The usual path is to create a
 * provider in its service slot, let it create handlers, Load by chunk index, inspect, Unload,
 * DestroyHandler and then destroy the service. Published pointers are compared with addresses
 * inside the image's own chunk data, so the image has to outlive what is loaded from it.
 * Fixed-size lists are filled past their limit to pin down their capacity and what a removal does
 * to the order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/city/CityWriters.h"
#include "physics/PhysBroadphase.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"
#include "world/GebiChunkHandler.h"
#include "world/GebrChunkHandler.h"
#include "world/GepdChunkHandler.h"
#include "world/GepmChunkHandler.h"
#include "world/GrtdChunkHandler.h"
#include "world/JnrChunkHandler.h"
#include "world/WorldFakes.h"

namespace {

using citykit::Bytes;

// TearDown clears just the world manager's slot, so a test that creates a provider in the service
// table must also destroy it there, or it would still occupy its slot when the next test runs.
class ChunkHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::ClearDebugLog();
        // Handlers reach the world manager through the service table, so the fake has to be in its
        // slot before a test loads anything.
        ServiceTable::Set(ServiceId::WorldManager, &world);
    }
    void TearDown() override { ServiceTable::Clear(ServiceId::WorldManager); }
    // A provider service created in its slot.
    template <class T>
    T* Provider(ServiceId id) {
        return CreateService<T>(id);
    }
    // Records register, unregister, activate and deactivate calls in order, with the value passed.
    // It is a fixture member and so outlives TearDown, which empties the slot before this object
    // is destroyed.
    FakeSectorRegistry world;
};

TEST_F(ChunkHandlersTest, JnrSectionsRegisterWithTheWorldManager) {
    auto* provider = Provider<JnrProvider>(ServiceId::WorldChunkHandler71);
    ASSERT_NE(provider, nullptr);
    auto* handler = static_cast<JnrChunkHandler*>(provider->CreateHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Tag(), MakeTag("JNR!"));
    testkit::ChunkWriter w;
    w.Add("JNR!", citykit::JnrSection(0, 0, 1));  // no record A
    w.Add("JNR!", citykit::JnrSection(2, 0, 0));  // record A without its second target
    w.Add("JNR!", citykit::JnrSection(2, 3, 1));
    // Starts from a section that would load and changes one offset, so a refusal can come from
    // that offset alone.
    Bytes bad = citykit::JnrSection(2, 3, 0);
    citykit::PutU32(bad, 24, 4000);  // record A's second target outside the section
    w.Add("JNR!", bad);
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);

    handler->Load(image.file, 0);
    // Without record A there is no section pointer, yet the handler still registers and record B
    // can be reached: registration does not depend on record A.
    EXPECT_EQ(handler->Section(), nullptr);
    ASSERT_EQ(world.calls.size(), 1u);
    EXPECT_EQ(world.calls[0].what, "register");
    EXPECT_EQ(world.calls[0].handler, handler);
    EXPECT_EQ(world.calls[0].value, 2);
    EXPECT_NE(handler->RecordB(), nullptr);
    handler->Unload();
    EXPECT_EQ(world.calls.back().what, "unregister");

    handler->Load(image.file, 1);
    const uint8_t* chunk = image.file.GetChunkData(1);
    // Offsets count from the start of the chunk: the section begins at byte 16 and record A's
    // first target at byte 32. In the next chunk, which has both targets, the second begins at
    // byte 48.
    EXPECT_EQ(handler->Section(), chunk + 16);
    EXPECT_EQ(handler->First(), chunk + 32);
    EXPECT_EQ(handler->Second(), nullptr);  // count 0: null, never record A itself
    handler->Unload();

    handler->Load(image.file, 2);
    EXPECT_EQ(handler->Second(), image.file.GetChunkData(2) + 48);
    handler->Unload();

    // Drops the calls of the earlier loads, so the empty list below speaks for the failing load
    // alone. One bad offset refuses the whole chunk: nothing registers, and the log names the tag.
    world.calls.clear();
    handler->Load(image.file, 3);
    EXPECT_EQ(handler->Section(), nullptr);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_NE(platform::headless::DebugLog().find("JNR!"), std::string::npos);
    provider->DestroyHandler(handler);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler71);
}

TEST_F(ChunkHandlersTest, GebiSectionsAndSectorActivation) {
    KitWorld physics;
    auto* provider = Provider<GebiProvider>(ServiceId::WorldChunkHandler68);
    auto* handler = static_cast<GebiChunkHandler*>(provider->CreateHandler());
    testkit::ChunkWriter w;
    w.Add("GEBI", citykit::GebiSection(32, 3));
    w.Add("GEBI", Bytes(40, 1));  // shorter than the head
    ImageFile image(w.BuildImageV3());
    handler->Load(image.file, 0);
    EXPECT_EQ(handler->Section(), image.file.GetChunkData(0));
    // Both sections are addresses within the chunk rather than copies, which is why Unload has to
    // null them.
    EXPECT_EQ(handler->SecondSection(), image.file.GetChunkData(0) + 64);
    provider->Activate(handler, 7);
    provider->Deactivate(handler);
    handler->Unload();
    EXPECT_EQ(handler->Section(), nullptr);
    EXPECT_EQ(handler->SecondSection(), nullptr);
    // The order matters as much as the count: activation falls between register and unregister.
    // Register carries the 3 built into the section, activate the 7 handed to the provider.
    ASSERT_EQ(world.calls.size(), 4u);
    EXPECT_EQ(world.calls[0].what, "register");
    EXPECT_EQ(world.calls[0].value, 3);
    EXPECT_EQ(world.calls[1].what, "activate");
    EXPECT_EQ(world.calls[1].value, 7);
    EXPECT_EQ(world.calls[2].what, "deactivate");
    EXPECT_EQ(world.calls[3].what, "unregister");
    world.calls.clear();
    handler->Load(image.file, 1);
    EXPECT_EQ(handler->Section(), nullptr);
    EXPECT_TRUE(world.calls.empty());
    provider->DestroyHandler(handler);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler68);
}

TEST_F(ChunkHandlersTest, GepmFillsAndClearsItsStaticGeometrySlot) {
    KitWorld physics;
    auto* registry = Provider<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    ASSERT_NE(registry, nullptr);
    testkit::ChunkWriter w;
    w.Add("GEPM", citykit::GepmSection(15, citykit::BoxBlob(2)));
    w.Add("GEPM", citykit::GepmSection(4, citykit::BoxBlob(1)));
    Bytes bad = citykit::GepmSection(5, citykit::BoxBlob(1));
    // The blob starts 16 bytes into the chunk and its tag 16 bytes into the blob, hence byte 32.
    // This one changed byte gets the chunk refused, and so key 5 finds nothing later.
    bad[16 + 16] = 'X';  // the blob's tag
    w.Add("GEPM", bad);
    ImageFile image(w.BuildImageV3());
    ChunkHandler* handlers[5];
    for (ChunkHandler*& h : handlers) h = registry->CreateHandler();
    // The limit counts created handlers, not loaded ones: none of the five holds a chunk yet.
    EXPECT_EQ(registry->CreateHandler(), nullptr);  // five listed: refused
    EXPECT_EQ(registry->Count(), 5);
    // Positions 1, 3 and 4 leave handlers that are never loaded before and between the loaded
    // ones, so a look-up must pass over entries without a slot.
    auto* a = static_cast<GepmChunkHandler*>(handlers[1]);
    auto* b = static_cast<GepmChunkHandler*>(handlers[3]);
    auto* c = static_cast<GepmChunkHandler*>(handlers[4]);
    EXPECT_EQ(a->SlotNumber(), -1);
    a->Load(image.file, 0);
    b->Load(image.file, 1);
    c->Load(image.file, 2);
    EXPECT_EQ(c->SlotNumber(), -1);
    EXPECT_EQ(c->Blob(), nullptr);
    EXPECT_EQ(a->SlotNumber(), 15);
    ASSERT_NE(a->Blob(), nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(a->Blob()), image.file.GetChunkData(0) + 16);
    EXPECT_EQ(physics.world->broadphase->staticSlots[15], a->Blob());
    EXPECT_EQ(physics.world->broadphase->staticSlots[4], b->Blob());
    // One handler answers to several keys while its blob sits in static slot 15, so a key is not
    // simply a slot number.
    for (int key : {15, 59, 30}) EXPECT_EQ(registry->FindByType(key), a) << key;
    EXPECT_EQ(registry->FindByType(4), b);
    EXPECT_EQ(registry->FindByType(5), nullptr);
    // The broadphase slot points straight into the image, so Unload must empty it before the image
    // goes away. The handler's keys stop matching at the same time.
    a->Unload();
    EXPECT_EQ(physics.world->broadphase->staticSlots[15], nullptr);
    EXPECT_EQ(a->SlotNumber(), -1);
    EXPECT_EQ(registry->FindByType(59), nullptr);
    // Removing the first entry moves the later ones down, so b must still be found from its new
    // position.
    registry->DestroyHandler(handlers[0]);
    EXPECT_EQ(registry->Count(), 4);
    EXPECT_EQ(registry->FindByType(4), b);  // the gap closed
    for (int i = 1; i < 5; ++i) registry->DestroyHandler(handlers[i]);
    EXPECT_EQ(registry->Count(), 0);
    ServiceTable::Destroy(ServiceId::ObjectTypeRegistry);
}

TEST_F(ChunkHandlersTest, RepeatedSubChunksReplaceTheFirst) {
    KitWorld physics;
    auto* registry = Provider<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    auto* blocks = Provider<TerrainBlockList>(ServiceId::TerrainBlockList);
    citykit::ThdDesc flat;
    flat.cells = {{15, 0}};
    flat.planes = {{0, 1, 0, 1, 0, 0}};
    testkit::ChunkWriter w;
    w.Add("GEPM", citykit::GepmSection(3, citykit::BoxBlob(1)));
    w.Add("GEPM", citykit::GepmSection(6, citykit::BoxBlob(1)));
    w.Add("GRTD", citykit::ThdBlockBytes(flat));
    ImageFile image(w.BuildImageV3());
    auto* gepm = static_cast<GepmChunkHandler*>(registry->CreateHandler());
    gepm->Load(image.file, 0);
    // Loads again without an Unload between. The second load has to release slot 3 before taking
    // slot 6, or the single Unload below would leave slot 3 pointing at the old blob.
    gepm->Load(image.file, 1);
    EXPECT_EQ(physics.world->broadphase->staticSlots[3], nullptr);
    EXPECT_NE(physics.world->broadphase->staticSlots[6], nullptr);
    gepm->Unload();
    EXPECT_EQ(physics.world->broadphase->staticSlots[6], nullptr);
    registry->DestroyHandler(gepm);
    auto* grtd = static_cast<GrtdChunkHandler*>(blocks->CreateHandler());
    grtd->Load(image.file, 2);
    // The same block is loaded twice and unloaded once. If the second load added another entry,
    // one slot would still be filled in the loop below.
    grtd->Load(image.file, 2);
    grtd->Unload();
    int count = 0;
    ThdBlock* const* slots = blocks->Blocks(&count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(slots[i], nullptr) << i;
    blocks->DestroyHandler(grtd);
    ServiceTable::Destroy(ServiceId::ObjectTypeRegistry);
    ServiceTable::Destroy(ServiceId::TerrainBlockList);
}

TEST_F(ChunkHandlersTest, GebrSectionsStayContiguousAtTheTop) {
    auto* provider = Provider<GebrProvider>(ServiceId::WorldChunkHandler72);
    testkit::ChunkWriter w;
    for (uint8_t i = 0; i < 3; ++i) w.Add("GEBR", citykit::GebrSection(24, i));
    w.Add("GEBR", citykit::GebrSection(24, 9), 1);  // another version
    ImageFile image(w.BuildImageV3());
    GebrChunkHandler* handlers[4];
    for (int i = 0; i < 4; ++i) {
        handlers[i] = static_cast<GebrChunkHandler*>(provider->CreateHandler());
        handlers[i]->Load(image.file, i);
    }
    // This points at the provider's live table, so the checks after Unload see the change without
    // asking again.
    const uint8_t* const* slots = provider->Sections();
    // The table fills downwards from index 9: three sections take 9, 8 and 7. The fourth chunk has
    // another version, so its handler publishes nothing and 6 stays null.
    EXPECT_EQ(slots[9], image.file.GetChunkData(0));
    EXPECT_EQ(slots[8], image.file.GetChunkData(1));
    EXPECT_EQ(slots[7], image.file.GetChunkData(2));
    EXPECT_EQ(slots[6], nullptr);
    EXPECT_EQ(handlers[3]->Section(), nullptr);
    // Removing the middle section shifts the one below it up, from 7 to 8, so the used slots stay
    // in one run ending at index 9.
    handlers[1]->Unload();
    EXPECT_EQ(slots[9], image.file.GetChunkData(0));
    EXPECT_EQ(slots[8], image.file.GetChunkData(2));
    EXPECT_EQ(slots[7], nullptr);
    // Ten slots at most.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(provider->AddSection(image.file.GetChunkData(3)));
    // Two sections remained and eight were added, which makes ten; the next is refused. The eight
    // share one pointer, so duplicates each take a slot.
    EXPECT_FALSE(provider->AddSection(image.file.GetChunkData(3)));
    // The fixture's address merely serves as a pointer that was never added; removing an unknown
    // section reports false.
    EXPECT_FALSE(provider->RemoveSection(reinterpret_cast<const uint8_t*>(&world)));
    for (GebrChunkHandler* h : handlers) provider->DestroyHandler(h);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler72);
}

// The smallest block these tests load: one cell entry and one plane. The magic is a parameter so
// that a row can present another version or signature with the rest unchanged.
citykit::ThdDesc OnePlaneBlock(const char* magic = "THD v3.0") {
    citykit::ThdDesc d;
    d.magic = magic;
    d.cells = {{15, 0}};
    d.planes = {{0, 1, 0, 2.0f, 7, 0}};
    return d;
}

TEST_F(ChunkHandlersTest, GrtdAttachResultsDecideRegistration) {
    auto* list = Provider<TerrainBlockList>(ServiceId::TerrainBlockList);
    citykit::ThdDesc badTrees = OnePlaneBlock();
    badTrees.trees = {{{{0, 0, 0, 0, 0}}, {0}}};
    Bytes badTreeBytes = citykit::ThdBlockBytes(badTrees);
    uint32_t nodes;
    std::memcpy(&nodes, badTreeBytes.data() + 68, 4);
    // Bytes 64 and 68 hold the offsets of the tree table and the node pool. Placing the first just
    // 4 bytes before the second breaks the expected layout while both stay inside the block.
    citykit::PutU32(badTreeBytes, 64, nodes - 4);  // the tree table no longer ends at the node pool
    // Attach results do not all mean refusal: 2 and 3 keep the block out of the list, while 5, the
    // damaged tree table, still registers it. Chunk version 1 is refused even though its bytes
    // match the first row's.
    const struct {
        Bytes bytes;
        uint8_t version;
        bool registered;
    } rows[] = {
        {citykit::ThdBlockBytes(OnePlaneBlock()), 0, true},
        {citykit::ThdBlockBytes(OnePlaneBlock()), 1, false},
        {citykit::ThdBlockBytes(OnePlaneBlock("THD v4.0")), 0, false},  // attach 2
        {citykit::ThdBlockBytes(OnePlaneBlock("BAD v3.0")), 0, false},  // attach 3
        {badTreeBytes, 0, true},                                         // attach 5
    };
    testkit::ChunkWriter w;
    for (const auto& r : rows) w.Add("GRTD", r.bytes, r.version);
    ImageFile image(w.BuildImageV3());
    int i = 0;
    for (const auto& r : rows) {
        auto* h = static_cast<GrtdChunkHandler*>(list->CreateHandler());
        h->Load(image.file, i);
        EXPECT_EQ(h->IsRegistered(), r.registered) << i;
        int count = 0;
        ThdBlock* const* slots = list->Blocks(&count);
        EXPECT_EQ(count, 9);
        // Each row unloads before the next, so slot 0 is free again and a registered block must
        // land there. The slot count stays 9 however many are filled.
        EXPECT_EQ(slots[0] == &h->Block(), r.registered) << i;
        h->Unload();
        EXPECT_EQ(slots[0], nullptr);
        list->DestroyHandler(h);
        ++i;
    }
    ThdBlock blocks[10];
    for (int b = 0; b < 9; ++b) EXPECT_TRUE(list->AddBlock(&blocks[b]));
    EXPECT_FALSE(list->AddBlock(&blocks[9]));
    // Removal leaves a hole here instead of closing up: the other blocks keep their indices, and
    // the tenth block, refused a moment ago, now goes into index 4.
    EXPECT_TRUE(list->RemoveBlock(&blocks[4]));
    EXPECT_FALSE(list->RemoveBlock(&blocks[4]));
    EXPECT_TRUE(list->AddBlock(&blocks[9]));
    int count = 0;
    EXPECT_EQ(list->Blocks(&count)[4], &blocks[9]);
    ServiceTable::Destroy(ServiceId::TerrainBlockList);
}

// A terrain block that is not used says which file's GRTD chunk it was.
TEST_F(ChunkHandlersTest, ARefusedTerrainBlockSaysWhichFile) {
    auto* list = Provider<TerrainBlockList>(ServiceId::TerrainBlockList);
    Bytes planesOutside = citykit::ThdBlockBytes(OnePlaneBlock());
    // Moves the plane table's offset to 1048576, far past the end of this small block.
    citykit::PutU32(planesOutside, 76, 1u << 20);
    Bytes noCells = citykit::ThdBlockBytes(OnePlaneBlock());
    citykit::PutU32(noCells, 16, 0);
    const struct {
        const char* name;
        Bytes bytes;
        const char* line;
    } rows[] = {
        {"plane table outside", planesOutside, "GRTD chunk of TERRAIN.VKC: a section offset lies outside the block\n"},
        {"no cells", noCells, "GRTD chunk of TERRAIN.VKC: the cell grid is empty or too large\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        testkit::ChunkWriter w;
        w.Add("GRTD", r.bytes);
        ImageFile image(w.BuildImageV3());
        image.file.SetName("TERRAIN.VKC");
        auto* h = static_cast<GrtdChunkHandler*>(list->CreateHandler());
        // Cleared after the handler is created, because the check below compares the entire log:
        // Load must write exactly this one line.
        platform::headless::ClearDebugLog();
        h->Load(image.file, 0);
        EXPECT_FALSE(h->IsRegistered());
        EXPECT_EQ(platform::headless::DebugLog(), r.line);
        h->Unload();
        list->DestroyHandler(h);
    }
    ServiceTable::Destroy(ServiceId::TerrainBlockList);
}

// A "HRDT" table of two sub-tables over blobs of three and one entries.
Bytes TwoSubTables() {
    // In sub-table 21 the four elements carry indices 0xFFFF, 2, 3 and 0 over three entries, so 2
    // and 0 resolve, 3 is one past the end and 0xFFFF means no entry. Sub-table 22 has a single
    // valid element.
    return citykit::HrdtTable({{21, {0xFFFF, 2, 3, 0}, citykit::BoxBlob(3)}, {22, {0}, citykit::BoxBlob(1)}});
}

TEST_F(ChunkHandlersTest, GepdResolvesElementsAndWaitsForItsPackage) {
    FakeDisplayInSlot display;
    auto* provider = Provider<GepdProvider>(ServiceId::WorldChunkHandler82);
    auto* handler = static_cast<GepdChunkHandler*>(provider->CreateHandler());
    EXPECT_EQ(display.display.created, 1);
    testkit::ChunkWriter w;
    w.Add("GEPD", citykit::GepdSection(TwoSubTables()), 1);
    w.Add("GEPD", citykit::GepdSection(TwoSubTables()), 0);  // another version
    ImageFile image(w.BuildImageV3());
    // A chunk of another version starts no package load, so there is nothing to wait for and the
    // handler reports ready at once.
    handler->Load(image.file, 1);
    EXPECT_EQ(handler->FindSubTable(21), nullptr);
    EXPECT_EQ(display.display.handler.loads, 0);
    EXPECT_TRUE(handler->IsReady());

    handler->Load(image.file, 0);
    EXPECT_EQ(display.display.handler.loads, 1);
    EXPECT_EQ(display.display.handler.lastTag, MakeTag("MDPC"));
    // After an accepted load, readiness follows the display's package handler, which the test
    // switches by hand.
    EXPECT_FALSE(handler->IsReady());
    display.display.handler.ready = true;
    EXPECT_TRUE(handler->IsReady());

    const HrdtSubTableHead* first = handler->FindSubTable(21);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->elementCount, 4u);
    // The blob follows a 64-byte head and four 80-byte elements, so it starts 384 bytes into the
    // sub-table. Its entries are 80 bytes apart too, which puts entry 2 at 32 + 160 = 192 within
    // the blob.
    const uint8_t* blob = reinterpret_cast<const uint8_t*>(first) + 64 + 4 * 80;
    EXPECT_EQ(handler->ElementEntry(first, 0), nullptr);          // 0xFFFF
    EXPECT_EQ(handler->ElementEntry(first, 1), blob + 32 + 160);  // entry 2 of the array at 32
    EXPECT_EQ(handler->ElementEntry(first, 2), nullptr);          // index 3 of a three-entry blob
    EXPECT_EQ(handler->ElementEntry(first, 3), blob + 32);
    EXPECT_EQ(handler->ElementEntry(first, 4), nullptr);          // no such element
    const HrdtSubTableHead* second = handler->FindSubTable(22);
    ASSERT_NE(second, nullptr);
    const uint8_t* secondBlob = reinterpret_cast<const uint8_t*>(second) + 64 + 80;
    EXPECT_EQ(handler->ElementArray(), secondBlob + 32);  // the last sub-table's array remains
    EXPECT_EQ(handler->FindSubTable(23), nullptr);

    // The provider searches active handlers only: a loaded handler stays invisible to it until
    // Activate.
    EXPECT_EQ(provider->FindSubTable(22), nullptr);
    provider->Activate(handler, 3);
    EXPECT_EQ(provider->FindSubTable(22), second);
    EXPECT_EQ(provider->ArgumentAt(0), 3);
    provider->Deactivate(handler);
    EXPECT_EQ(provider->ActiveCount(), 0);

    // Unload drops the sub-tables immediately, but the handler is not ready until the package
    // handler is, so a caller must keep polling IsReady after Unload.
    display.display.handler.ready = false;
    handler->Unload();
    EXPECT_EQ(display.display.handler.unloads, 1);
    EXPECT_EQ(handler->FindSubTable(21), nullptr);
    EXPECT_FALSE(handler->IsReady());
    display.display.handler.ready = true;
    EXPECT_TRUE(handler->IsReady());
    provider->DestroyHandler(handler);
    EXPECT_EQ(display.display.destroyed, 1);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler82);
}

TEST_F(ChunkHandlersTest, GepdTablesThatDoNotFitAreRefused) {
    Bytes tables = TwoSubTables();
    Bytes countTooLarge = tables;
    citykit::PutU32(countTooLarge, 0, 100000);
    Bytes offsetOutside = tables;
    citykit::PutU32(offsetOutside, 4, 1u << 30);
    Bytes elementsOutside = tables;
    uint32_t firstAt;
    std::memcpy(&firstAt, tables.data() + 4, 4);
    // With 80 bytes an element, 0x7FFFFFF elements need 10737418160 bytes, more than 32 bits can
    // hold, so the size must not be computed in 32 bits.
    citykit::PutU32(elementsOutside, firstAt + 16, 0x7FFFFFF);
    testkit::ChunkWriter w;
    for (const Bytes* t : {&countTooLarge, &offsetOutside, &elementsOutside})
        w.Add("GEPD", citykit::GepdSection(*t, false), 1);
    ImageFile image(w.BuildImageV3());
    GepdChunkHandler handler;
    for (int i = 0; i < 3; ++i) {
        handler.Load(image.file, i);
        const HrdtSubTableHead* first = handler.FindSubTable(21);
        // FindSubTable may return null for these tables, so ElementEntry has to accept a null
        // sub-table as well as one without usable elements, and answer null in both cases.
        for (uint32_t e = 0; e < 4; ++e) EXPECT_EQ(handler.ElementEntry(first, e), nullptr) << i;
        EXPECT_TRUE(handler.IsReady());
        handler.Unload();
    }
}

TEST_F(ChunkHandlersTest, GepdProviderRefusesAnEleventhActiveHandler) {
    GepdProvider provider;
    GepdChunkHandler handlers[11];
    // Each handler's argument equals its index, which makes the order readable later. The
    // eleventh, with argument 10, is dropped without a return value to tell the caller.
    for (int i = 0; i < 11; ++i) provider.Activate(&handlers[i], i);
    EXPECT_EQ(provider.ActiveCount(), 10);
    provider.Deactivate(&handlers[4]);
    EXPECT_EQ(provider.ActiveCount(), 9);
    // The list closes up after a removal: argument 5 moves from position 5 to position 4, so
    // positions are not stable handles.
    EXPECT_EQ(provider.ArgumentAt(4), 5);
}

}  // namespace
