/*
 * Tests how mission entity templates are created from actor codes, loaded with properties, bound
 * to entries of an object stream and spawned into entities. Most cases follow one path: write a
 * stream, add templates with property rows, create the objects, then compare the kit's log with
 * the expected calls. The templates reach the object list, object set, effects and impact resolver
 * through the global ServiceTable, so set-up and tear-down order matters throughout. Later tests
 * run blasts against real mission effects and a physics body, and check that bad references,
 * truncated data and non-finite forces are rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "session/ImpactResolver.h"
#include "core/TaskList.h"
#include "render/DisplayFixture.h"
#include "session/CollisionRegistry.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionTemplates.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/MissionVehicleKit.h"
#include "session/kit/PropertyKit.h"
#include "session/kit/SessionStandIns.h"
#include "session/kit/TemplateKit.h"

namespace {

using testkit::AlignedBytes;
using testkit::EmobObject;
using testkit::EmobRecord;
using testkit::KitEntity;
using testkit::KitEntityData;
using testkit::KitProperty;
using testkit::KitPropertySource;
using testkit::TemplateKit;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Templates bound to an object set whose stream the test writes; the kit's entities stand in
// for the entity classes.
class TemplateHarness {
public:
    // Registers this harness's own list and set under global ids. Two live harnesses would
    // therefore compete for the same slots, and the one destroyed first would clear the entries
    // the other still needs.
    TemplateHarness() {
        ServiceTable::Set(ServiceId::MissionObjectList, &list);
        ServiceTable::Set(ServiceId::MissionObjectSet, &set);
    }
    // Spawned objects go first, while their templates and both services still exist, and the
    // templates follow. Clearing the services earlier would leave the objects and templates to
    // shut down without the list and set they were registered with.
    ~TemplateHarness() {
        set.DestroyObjects();
        actors.clear();
        ServiceTable::Clear(ServiceId::MissionObjectSet);
        ServiceTable::Clear(ServiceId::MissionObjectList);
    }
    // Creates the actor of the code and loads it with the rows, bound to entry index.
    MissionEntityTemplate* Add(uint32_t code, std::vector<KitProperty> rows, uint32_t index) {
        MissionEntityTemplate* actor = MissionEntityTemplate::CreateActor(code);
        // An unknown code gives no actor, so Add returns null and callers assert on the result
        // before using it.
        if (actor == nullptr) return nullptr;
        actors.emplace_back(actor);
        kit.actors.push_back(actor);
        // Raw() runs after the new actor has joined the table, so actor indices follow the order
        // of Add calls: KitProperty::Actor("pAttachTo", 0) means the first actor added, and the
        // last slot is the actor being loaded.
        KitPropertySource reader(std::move(rows), Raw());
        // Load returns the actor itself on success. This has to be an EXPECT, because the fatal
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(actor->Load(&reader, index, 0), actor);
        return actor;
    }
    std::vector<MissionEntityTemplate*> Raw() const {
        std::vector<MissionEntityTemplate*> raw;
        for (const auto& a : actors) raw.push_back(a.get());
        return raw;
    }
    // Loads the stream (kept alive here), as the mission data does before the actors load.
    void Stream(const std::vector<EmobObject>& objects) {
        // The buffer is a member because the set can create its objects again after DestroyObjects
        // without another Stream call, as the attached object test does.
        stream = std::make_unique<AlignedBytes>(testkit::EmobStream(objects));
        EXPECT_TRUE(set.Load(stream->data(), stream->size(), nullptr));
    }
    // Returns how many objects were created, which counts stream entries and not templates: a
    // template bound to an entry that does not exist adds nothing.
    uint32_t Create() { return set.CreateObjects(); }

    TemplateKit kit;
    MissionObjectList list;
    MissionObjectSet set;
    std::unique_ptr<AlignedBytes> stream;
    std::vector<std::unique_ptr<MissionEntityTemplate>> actors;
};

// Builds one stream entry. The default own data places the entity at (1, 2, 3), which is the
// position the blast tests expect in their explode lines, and by default there is no extra record.
EmobObject Object(uint32_t type, std::optional<EmobRecord> record = {}, Bytes own = KitEntityData(1, 2, 3)) {
    return EmobObject{type, std::move(record), std::move(own)};
}

// Checks the code to class table in both directions: fourteen known codes give their class ids,
// while codes just outside the two ranges (1, 10, 99, 106) and extreme values give 0xFFFF and no
// actor. Codes 2, 3 and 7 are checked for their class id but are not created here.
TEST(MissionEntityTemplateTest, TypeCodesCreateTheirClasses) {
    const struct {
        uint32_t code;
        int classId;
    } table[] = {{2, 91}, {3, 90},   {4, 92},   {5, 93},   {6, 89},   {7, 94},   {8, 87},
                 {9, 96}, {100, 95}, {101, 97}, {102, 88}, {103, 98}, {104, 99}, {105, 100}};
    for (const auto& row : table) EXPECT_EQ(int(MissionEntityTemplate::ClassOfActorType(row.code)), row.classId) << row.code;
    for (uint32_t code : {0u, 1u, 10u, 99u, 106u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(MissionEntityTemplate::ClassOfActorType(code), ObjectId(0xFFFF)) << code;
        EXPECT_EQ(MissionEntityTemplate::CreateActor(code), nullptr) << code;
    }
    // The eleven plain classes are registered with the game's factory.
    for (uint32_t code : {4u, 5u, 6u, 8u, 9u, 100u, 101u, 102u, 103u, 104u, 105u}) {
        std::unique_ptr<MissionEntityTemplate> actor(MissionEntityTemplate::CreateActor(code));
        ASSERT_NE(actor, nullptr) << code;
        EXPECT_EQ(actor->Entity(), nullptr);
        EXPECT_EQ(actor->GetInterface(0), nullptr);  // nothing spawned yet
        EXPECT_EQ(actor->GetId(), 0);
    }
}

// Each class spawned through the object set: the entity's initialisation with the template's
// values, what follows the spawn, and the interface kinds answered (all others null).
TEST(MissionEntityTemplateTest, EachClassSpawnsItsEntityAndAnswersItsKinds) {
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<KitProperty> rows;
        EmobObject object;
        Lines spawn;
        std::vector<int32_t> kinds;
    };
    // Several rows come in pairs that differ in one input. A zone on Object(3) passes its pRadius
    // of 3.5 on, but on Object(4) with a record the radius is logged as 0 and the record is loaded
    // instead. An adaptive object without pFlags has flag 0 true and flags 1 to 3 false; with bits
    // 16 to 19 all set, each of the four is reversed. A clip without pFlags is given its clips and
    // activated on spawn, while pFlags 2 leaves it merely loaded.
    const std::vector<Case> cases = {
        {"blast", 8, {KitProperty::Int("pType", 3), KitProperty::Actor("pAttachTo", 0)}, Object(9),
         {"attached 206 #0 0", "load 206"}, {0, 6, 14}},
        {"toggle off", 102, {KitProperty::Flags("pFlags", 6)}, Object(8), {"load 205", "deactivate 205"}, {0, 18}},
        {"toggle on", 102, {KitProperty::Flags("pflags", 1)}, Object(8), {"load 205", "activate 205"}, {0, 18}},
        {"route", 6,
         {KitProperty::Actor("pCharacter", 0), KitProperty::Float("pSpeed", 12.5f), KitProperty::Flags("pFlags", 7)},
         Object(5, EmobRecord{Bytes(8, 1), 4}), {"route #0 12.5 7 0", "load 199 record 8"}, {0}},
        {"zone radius", 4, {KitProperty::Float("pRadius", 3.5f)}, Object(3), {"attached 200 none 3.5", "load 200"},
         {6, 10, 14}},
        {"shape keeps its record", 4, {KitProperty::Float("pRadius", 3.5f)}, Object(4, EmobRecord{Bytes(4, 2), 4}),
         {"attached 204 none 0", "load 204 record 4"}, {6, 10, 14}},
        {"adaptive absent", 5, {}, Object(6),
         {"load 210", "attach none", "flag 0 true", "flag 1 false", "flag 2 false", "flag 3 false", "height 0"},
         {0, 6}},
        {"adaptive bits", 5,
         {KitProperty::Int("pFlags", 0x000F0000), KitProperty::Int("pMaxAdaptiveHeight", 4),
          KitProperty::Actor("pAttachTo", 0)},
         Object(6),
         {"load 210", "attach #0", "flag 0 false", "flag 1 true", "flag 2 true", "flag 3 true", "height 4"}, {0, 6}},
        {"attached", 100, {KitProperty::Actor("pAttachTo", -1)}, Object(12), {"attached 209 none 0", "load 209"},
         {6, 10, 14}},
        {"camera", 9, {KitProperty::Actor("pLookAt", 0)}, Object(7), {"camera #0 none 1 0 1", "load 201"}, {0, 15}},
        {"plain", 101, {}, Object(9), {"load 206"}, {0, 6}},
        {"clip", 103, {KitProperty::Flags("pClips", 5)}, Object(10), {"load 207", "clips 5", "activate 207"},
         {0, 6, 17}},
        {"clip inactive", 103, {KitProperty::Flags("pFlags", 2)}, Object(10), {"load 207"}, {0, 6, 17}},
        {"animated prop", 104, {KitProperty::Int("pType", 3)}, Object(11), {"load 208", "type 3", "activate 208"},
         {0, 6, 18}},
        {"record object", 105, {}, Object(12), {"load 209"}, {0, 6, 10}},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case keeps actor indices, stream entries and the log from
        // carrying over to the next one.
        TemplateHarness h;
        h.Stream({Object(9), c.object});
        // Actor #0: a plain object other actors refer to, bound to entry 0.
        ASSERT_NE(h.Add(101, {}, 0), nullptr);
        // The actor under test is bound to entry 1, behind the plain actor at entry 0, so that
        // rows with an actor index of 0 refer to a different object that spawns earlier.
        MissionEntityTemplate* actor = h.Add(c.code, c.rows, 1);
        ASSERT_NE(actor, nullptr) << c.name;
        // Loading may already have logged something, so the log is emptied to leave just what
        // Create causes.
        h.kit.log.clear();
        ASSERT_EQ(h.Create(), 2u) << c.name;
        Lines spawn(h.kit.log.begin() + 1, h.kit.log.end());  // after actor #0's "load 206"
        EXPECT_EQ(spawn, c.spawn) << c.name;
        ASSERT_NE(actor->Entity(), nullptr) << c.name;
        EXPECT_EQ(h.list.GetAt(1), actor->Entity()) << c.name;
        // The range runs past the listed kinds on both sides, from -1 to 20, so an interface
        // answered by mistake shows up as well as a missing one.
        for (int32_t kind = -1; kind <= 20; ++kind) {
            bool listed = false;
            for (int32_t k : c.kinds) listed |= k == kind;
            // A listed kind must give the very pointer the entity itself returns, so the template
            // is checked as a pass-through and not as the owner of an interface of its own.
            void* expected = listed ? actor->Entity()->GetInterface(kind) : nullptr;
            EXPECT_EQ(actor->GetInterface(kind), expected) << c.name << " kind " << kind;
            EXPECT_EQ(actor->GetInterfaceAgain(kind), expected) << c.name << " kind " << kind;
            // No case lists kinds 7, 11 or 16. Checking them directly keeps them null even if a
            // later row were to list one by mistake.
            if (kind == 7 || kind == 11 || kind == 16) {
                EXPECT_EQ(actor->GetInterface(kind), nullptr);
            }
        }
        EXPECT_EQ(actor->GetInterface(1000), nullptr);
    }
}

// Runs the same check on a plain object and on a zone, since both answer the AI object interface.
// The positions differ per entity, so an answer taken from the wrong one would fail.
TEST(MissionEntityTemplateTest, AimPositionModesZeroAndOneArePositions) {
    TemplateHarness h;
    h.Stream({Object(9, {}, KitEntityData(4, 5, 6)), Object(3, {}, KitEntityData(-1, 0, 2))});
    MissionEntityTemplate* plain = h.Add(101, {}, 0);
    MissionEntityTemplate* zone = h.Add(4, {}, 1);
    ASSERT_EQ(h.Create(), 2u);
    for (MissionEntityTemplate* actor : {plain, zone}) {
        auto* object = QueryInterface<AiObjectInterface>(actor);
        ASSERT_NE(object, nullptr);
        Vec4 position, aim;
        object->GetPosition(&position);
        for (int32_t mode : {0, 1}) {
            // Filled with 9s before each call, so that a mode which leaves the output untouched
            // cannot pass on the values of the previous mode.
            aim = Vec4(9, 9, 9, 9);
            object->GetAimPosition(&aim, mode);
            EXPECT_EQ(aim.x, position.x);
            EXPECT_EQ(aim.y, position.y);
            EXPECT_EQ(aim.z, position.z);
            EXPECT_EQ(aim.w, position.w);
        }
    }
    Vec4 p;
    QueryInterface<AiObjectInterface>(zone)->GetPosition(&p);
    EXPECT_EQ(p.x, -1.0f);
    EXPECT_EQ(p.z, 2.0f);
}

// Zoom has a floor of 1, blur stays within 0 to 1 and speed has a floor of 0.01. With no rows the
// defaults are 1, 0 and 1. For example, zoom 0.5, blur -2 and speed 0 load as 1, 0 and 0.01, while
// zoom 2.5 is above its floor and is kept.
TEST(MissionEntityTemplateTest, CameraValuesAreClamped) {
    struct Case {
        std::vector<KitProperty> rows;
        float zoom, blur, speed;
    } cases[] = {
        {{}, 1.0f, 0.0f, 1.0f},
        {{KitProperty::Float("pCameraZoom", 0.5f), KitProperty::Float("pBlur", -2.0f), KitProperty::Float("pSpeed", 0.0f)},
         1.0f, 0.0f, 0.01f},
        {{KitProperty::Float("pCameraZoom", 2.5f), KitProperty::Float("pBlur", 3.0f), KitProperty::Float("pSpeed", -1.0f)},
         2.5f, 1.0f, 0.01f},
        {{KitProperty::Float("pBlur", 0.25f), KitProperty::Float("pSpeed", 4.0f), KitProperty::Int("pCameraZoom", -1)},
         1.0f, 0.25f, 4.0f},  // -1 as a float's bits is a NaN: the safe end
    };
    for (const Case& c : cases) {
        CameraTemplate camera;
        KitPropertySource reader(c.rows);
        camera.Load(&reader, 0, 0);
        EXPECT_EQ(camera.zoom, c.zoom);
        EXPECT_EQ(camera.blur, c.blur);
        EXPECT_EQ(camera.speed, c.speed);
    }
    // A negative look-at index fails and leaves none; an index past the table too.
    CameraTemplate camera;
    PlainObjectTemplate other;
    // The actor table holds one entry, so index 4 lies past its end and -3 before its start.
    KitPropertySource reader({KitProperty::Actor("pLookAt", -3), KitProperty::Actor("pAttachTo", 4)}, {&other});
    camera.Load(&reader, 0, 0);
    EXPECT_EQ(camera.lookAt, nullptr);
    EXPECT_EQ(camera.attachTo, nullptr);
}

// Activate and Deactivate reach the entity through the template, so a template that never spawned
// one must ignore both calls without touching the log.
TEST(MissionEntityTemplateTest, ActivationForwardsOnlyWithAnEntity) {
    TemplateHarness h;
    h.Stream({Object(8), Object(11)});
    MissionEntityTemplate* toggle = h.Add(102, {}, 0);
    // Bound to entry 7 of a stream that has two entries, so this template stays without an entity.
    MissionEntityTemplate* clip = h.Add(103, {KitProperty::Flags("pClips", 3), KitProperty::Flags("pFlags", 0)}, 7);
    MissionEntityTemplate* prop = h.Add(104, {}, 1);
    // Entry 7 does not exist: the clip never binds, never spawns, and forwards nothing.
    ASSERT_EQ(h.Create(), 2u);
    EXPECT_EQ(clip->Entity(), nullptr);
    h.kit.log.clear();
    clip->Activate();
    clip->Deactivate();
    EXPECT_TRUE(h.kit.log.empty());
    toggle->Activate();
    prop->Deactivate();
    EXPECT_EQ(h.kit.log, (Lines{"activate 205", "deactivate 208"}));
    // The clip template hands its clips over before every activation.
    ClipObjectTemplate bound;
    KitPropertySource reader({KitProperty::Flags("pClips", 3), KitProperty::Flags("pFlags", 0)});
    bound.Load(&reader, 0, 0);
    AlignedBytes stream(testkit::EmobStream({Object(10)}));
    // Spawn is called directly here, without an object set, so the test builds the cursor itself:
    // the read position 8 bytes into the stream, then the end of the data, then its base.
    MissionStreamCursor cursor{stream.data() + 8, stream.data() + stream.size(), stream.data()};
    h.kit.log.clear();
    ASSERT_NE(bound.Spawn(ObjectId::ClipPickup, nullptr, cursor), nullptr);
    bound.Activate();
    // With pFlags 0 the spawn logs just the load. The clips and the activation come from the
    // explicit Activate call, clips first.
    EXPECT_EQ(h.kit.log, (Lines{"load 207", "clips 3", "activate 207"}));
    // No object set holds this entity, so the test has to delete it.
    delete bound.Entity();
}

// Activation is idempotent: a second Activate or Deactivate neither changes the registry nor
// reaches the entity, which is why the log holds one line of each. The registry outlives the inner
// scope so that the effect of destroying the harness on it can be counted.
TEST(MissionEntityTemplateTest, AttachedObjectRegistersItsColliderOnce) {
    CollisionRegistry* registry = CollisionRegistry::Create();
    {
        TemplateHarness h;
        h.Stream({Object(12)});
        // The cast relies on code 100 creating an AttachedObjectTemplate.
        auto* attached = static_cast<AttachedObjectTemplate*>(h.Add(100, {}, 0));
        ASSERT_EQ(h.Create(), 1u);
        auto* collider = QueryInterface<PositionedObject>(attached);
        ASSERT_NE(collider, nullptr);
        h.kit.log.clear();
        attached->Activate();
        attached->Activate();
        EXPECT_EQ(registry->Count(), 1u);
        EXPECT_EQ(registry->GetAt(0), collider);
        attached->Deactivate();
        attached->Deactivate();
        EXPECT_EQ(registry->Count(), 0u);
        EXPECT_EQ(h.kit.log, (Lines{"activate 209", "deactivate 209"}));
        // A restart destroys the entity: the registry lets go of the old collider.
        attached->Activate();
        h.set.DestroyObjects();
        // The same template spawns a new entity from the stream already loaded. Its active state
        // must have been reset with the old entity, or the next Activate would be taken as a
        // repeat and would not register the new collider.
        ASSERT_EQ(h.Create(), 1u);
        EXPECT_EQ(registry->Count(), 0u);
        EXPECT_FALSE(attached->IsActive());
        attached->Activate();
        EXPECT_EQ(registry->Count(), 1u);
    }
    // The template's end took its collider out.
    EXPECT_EQ(registry->Count(), 0u);
    CollisionRegistry::Destroy(&registry);
}

// Blasts against the real mission effects, over the effect manager's stand-in effects.
class BlastTemplateTest : public display_test::DisplayFixture {
protected:
    // Effects and resolver are registered before the harness is built, because templates claim
    // their effects while the objects are being created.
    void SetUp() override {
        DisplayFixture::SetUp();
        RunningDevice();
        stand = std::make_unique<SessionStandIns>();
        effects = std::make_unique<MissionEffects>();
        effects->Init();
        ServiceTable::Set(ServiceId::MissionEffects, effects.get());
        ServiceTable::Set(ServiceId::ImpactResolver, &resolver);
        harness = std::make_unique<TemplateHarness>();
    }
    void TearDown() override {
        harness.reset();
        ServiceTable::Clear(ServiceId::ImpactResolver);
        ServiceTable::Clear(ServiceId::MissionEffects);
        effects.reset();
        if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) {
            for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
        }
        stand.reset();
        DisplayFixture::TearDown();
    }
    // Creates a blast template with force 2.5 and range 7, the two numbers that appear after the
    // position in the explode lines. Code 8 is what makes the cast valid.
    BlastEffectTemplate* Blast(int32_t type, uint32_t index) {
        return static_cast<BlastEffectTemplate*>(harness->Add(
            8, {KitProperty::Float("pForce", 2.5f), KitProperty::Int("pRange", 7), KitProperty::Int("pType", type)},
            index));
    }
    KitParticleEffect* Made(int i) { return stand->effects->made[size_t(i)]; }

    std::unique_ptr<SessionStandIns> stand;
    std::unique_ptr<MissionEffects> effects;
    testkit::KitImpactResolver resolver;
    std::unique_ptr<TemplateHarness> harness;
};

// Types 1, 4 and 5 explode on activation and differ in the last number passed, which is 1, 2 and
// 0. Types 3 and 0 activate the entity and do nothing else. Deactivate adds no line for any of the
// five, and none of them claims a particle effect.
TEST_F(BlastTemplateTest, ExplodingTypesBlastAtTheEntity) {
    const struct {
        int32_t type;
        Lines log;
    } cases[] = {
        {1, {"activate 206", "explode (1 2 3) 2.5 7 10 1"}},
        {4, {"activate 206", "explode (1 2 3) 2.5 7 10 2"}},
        {5, {"activate 206", "explode (1 2 3) 2.5 7 10 0"}},
        {3, {"activate 206"}},
        {0, {"activate 206"}},
    };
    for (const auto& c : cases) {
        // The old harness must be gone before the new one is built. Assigning straight over it
        // would run the new constructor first and the old destructor afterwards, which would clear
        // the services just registered.
        harness.reset();
        harness = std::make_unique<TemplateHarness>();
        harness->Stream({Object(9)});
        BlastEffectTemplate* blast = Blast(c.type, 0);
        ASSERT_EQ(harness->Create(), 1u);
        EXPECT_EQ(blast->effect, MissionEffects::kNoEffect);
        harness->kit.log.clear();
        blast->Activate();
        blast->Deactivate();
        EXPECT_EQ(harness->kit.log, c.log) << c.type;
    }
    EXPECT_TRUE(stand->effects->made.empty());
}

// There are six two-point effects, handed out in creation order as 0 to 5, so the seventh template
// gets kNoEffect. Activation sets the end points to the entity's position and a point 50 further
// along x: entity 2 stands at x = 2 and reaches 52, and the seventh stands at 6 and reaches 56.
TEST_F(BlastTemplateTest, TwoPointSpansFiftyAlongXAndTheSeventhGetsNone) {
    std::vector<EmobObject> objects;
    for (uint32_t i = 0; i < 7; ++i) objects.push_back(Object(9, {}, KitEntityData(float(i), 1, 2)));
    harness->Stream(objects);
    std::vector<BlastEffectTemplate*> blasts;
    for (uint32_t i = 0; i < 7; ++i) blasts.push_back(Blast(2, i));
    ASSERT_EQ(harness->Create(), 7u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(blasts[size_t(i)]->effect, i);
        // Until a template is activated its effect keeps the ends 0 and 2 whatever the entity's
        // position, so the values checked after Activate must come from that call.
        EXPECT_EQ(Made(i)->ends[0].x, 0.0f);
        EXPECT_EQ(Made(i)->ends[1].x, 2.0f);
    }
    EXPECT_EQ(blasts[6]->effect, MissionEffects::kNoEffect);
    blasts[2]->Activate();
    KitEntity* entity = TemplateKit::EntityOf(blasts[2]->Entity());
    EXPECT_EQ(entity->ends[0].x, 2.0f);
    EXPECT_EQ(entity->ends[1].x, 52.0f);
    EXPECT_EQ(entity->ends[1].y, 1.0f);
    EXPECT_EQ(entity->ends[1].z, 2.0f);
    EXPECT_EQ(Made(2)->ends[0].x, 2.0f);
    EXPECT_EQ(Made(2)->ends[1].x, 52.0f);
    EXPECT_TRUE(effects->TwoPoint(2).running);
    blasts[2]->Deactivate();
    EXPECT_FALSE(effects->TwoPoint(2).running);
    // The seventh: its entity's end points move, no effect does.
    stand->log.Clear();
    blasts[6]->Activate();
    blasts[6]->Deactivate();
    EXPECT_TRUE(stand->log.lines.empty());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(effects->TwoPoint(i).running, false);
    EXPECT_EQ(TemplateKit::EntityOf(blasts[6]->Entity())->ends[1].x, 56.0f);
}

// Types 6 and 7 each have effects of their own, so both templates get index 0. The log numbers
// effects across kinds instead, which is why the second one appears as kind7#1. Each Update reads
// the position from the source entity again before advancing the effect.
TEST_F(BlastTemplateTest, FollowingEffectsTrackTheEntity) {
    harness->Stream({Object(9, {}, KitEntityData(7, 8, 9)), Object(9, {}, KitEntityData(4, 5, 6))});
    BlastEffectTemplate* six = Blast(6, 0);
    BlastEffectTemplate* seven = Blast(7, 1);
    ASSERT_EQ(harness->Create(), 2u);
    ASSERT_EQ(six->effect, 0);
    ASSERT_EQ(seven->effect, 0);
    six->Activate();
    seven->Activate();
    EXPECT_TRUE(effects->Kind6(0).running);
    EXPECT_TRUE(effects->Kind7(0).running);
    stand->log.Clear();
    effects->Update();
    EXPECT_EQ(stand->log.lines,
              (Lines{"kind6#0.move (7 8 9)", "kind6#0.update", "kind7#1.place (4 5 6)", "kind7#1.advance 0.5"}));
    // A second activation places the effect at the source first.
    TemplateKit::EntityOf(six->Entity())->position = Vec4(1, 1, 1, 1);
    six->Deactivate();
    EXPECT_FALSE(effects->Kind6(0).running);
    stand->log.Clear();
    six->Activate();
    EXPECT_EQ(stand->log.lines.front(), "kind6#0.move (1 1 1)");
    // A template's end leaves the effects no source of its.
    harness.reset();
    // Ending the templates must clear the source pointers, because the effects outlive the
    // entities and a later Update would otherwise follow destroyed ones.
    EXPECT_EQ(effects->Kind6(0).source, nullptr);
    EXPECT_EQ(effects->Kind7(0).source, nullptr);
    EXPECT_FALSE(effects->Kind7(0).running);
}

// Real blasts from a blast template beside a mission car with a body in a physics world: a force
// that is not finite is read as absent (no push), a finite one pushes the car.
TEST(BlastTemplateForceTest, AForceThatIsNotFiniteLeavesTheCarBesideItFiniteAndInPlay) {
    testkit::MissionVehicleScene scene;
    scene.UsePhysics();
    MissionVehicle* car = scene.Make(2.0f, 0.5f, 0.0f, 6, std::vector<uint8_t>(16, 0x11), 0);
    car->Start();
    ASSERT_NE(car->GetBody(), nullptr);
    PhysBody* body = car->GetBody();
    ImpactResolver resolver;
    ServiceTable::Set(ServiceId::ImpactResolver, &resolver);
    const auto step = [](int ticks) {
        for (int i = 0; i < ticks; ++i) PhysWorld::Step(g_phys.world, 1.0f / 30.0f);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float force;
        bool pushed;
    } cases[] = {{nan, false}, {inf, false}, {-inf, false}, {40.0f, true}};
    for (const auto& c : cases) {
        // Each round puts the car back at (2, 0.5, 0) and stops it, so that movement left from an
        // earlier case is not counted as a push. The blast sits at the same height at x = 0, which
        // is 2 units away and within its range of 10.
        Mat44 place = Mat44::Identity();
        place.SetRow(3, Vec4(2.0f, 0.5f, 0.0f, 1.0f));
        car->PlaceAt(place);
        const Vec4 zero(0, 0, 0, 0);
        PhysBody::SetLinearVelocity(body, &zero);
        PhysBody::SetAngularVelocity(body, &zero);
        const Vec4 before = *PhysBody::GetPosition(body);
        TemplateHarness harness;
        harness.Stream({Object(9, {}, KitEntityData(0, 0.5f, 0))});
        // The warning about the force is written while the template loads, so the log is cleared
        // before Add and read straight after it.
        platform::headless::ClearDebugLog();
        auto* blast = static_cast<BlastEffectTemplate*>(harness.Add(
            8, {KitProperty::Float("pForce", c.force), KitProperty::Int("pRange", 10), KitProperty::Int("pType", 1)}, 0));
        // A force that is not finite loads as 0, the same as if the property were missing, while
        // 40 is kept unchanged.
        EXPECT_EQ(blast->force, c.pushed ? c.force : 0.0f) << c.force;
        const std::string log = platform::headless::DebugLog();
        EXPECT_EQ(log.find("\"pForce\" is not finite") != std::string::npos, !c.pushed) << log;
        ASSERT_EQ(harness.Create(), 1u);
        blast->Activate();
        step(2);
        const Vec4 p = *PhysBody::GetPosition(body);
        const Quat q = *PhysBody::GetOrientation(body);
        Vec4 v;
        PhysBody::GetLinearVelocity(body, &v);
        for (float value : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z}) EXPECT_TRUE(std::isfinite(value)) << c.force;
        EXPECT_EQ(car->GetBody(), body) << "the car stays in play";
        // Measures just the x axis, along which the blast pushes the car, so that vertical motion
        // is not mistaken for a push.
        const float pushed = std::fabs(v.x) + std::fabs(p.x - before.x);
        if (c.pushed) {
            EXPECT_GT(pushed, 0.01f) << "a finite blast reaches the car";
        } else {
            EXPECT_LT(pushed, 1e-4f) << c.force;
        }
    }
    // The resolver itself refuses a blast that is not finite, whoever calls it.
    BlastRecord blast;
    blast.position = Vec4(0, 0.5f, 0, 1);
    blast.radius = 10.0f;
    blast.kind = 8;
    // These records go straight to the resolver without a template, so the check made on loading
    // cannot catch them. A refused blast returns 0 and writes a message to the debug log.
    for (float strength : {nan, inf}) {
        blast.strength = strength;
        platform::headless::ClearDebugLog();
        EXPECT_EQ(resolver.Explode(blast), 0);
        EXPECT_NE(platform::headless::DebugLog().find("not finite refused"), std::string::npos);
    }
    // Steps the world once more, so that a bad value left in the body by a refused blast would
    // show in its position.
    step(2);
    EXPECT_TRUE(std::isfinite(PhysBody::GetPosition(body)->x));
    ServiceTable::Clear(ServiceId::ImpactResolver);
}

// A reference word is an index into the object list: 0 gives a, 1 gives b, and anything from 2 up
// gives null, however large it is.
TEST(MissionEntityTest, ReferencesAndWordsStayInsideTheList) {
    MissionObjectList list;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    MissionRecordReader a, b;
    list.Add(&a);
    list.Add(&b);
    const struct {
        uint32_t word;
        RootObject* object;
    } refs[] = {{0, &a}, {1, &b}, {2, nullptr}, {511, nullptr}, {0xC001D00Du, nullptr}, {0xFFFFFFFFu, nullptr}};
    for (const auto& r : refs) EXPECT_EQ(ResolveMissionObject(r.word), r.object) << r.word;
    // Words past the data keep the defaults; the reader rounds to 4 first.
    const uint8_t bytes[] = {0xEE, 0xEE, 0xEE, 0xEE, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x0D, 0xD0, 0x01, 0xC0, 9, 9};
    AlignedBytes data(Bytes(bytes, bytes + sizeof bytes));
    // Starts at offset 1, which rounds up to 4. From there the little-endian words are 1 (a
    // reference to b), 0x3F800000 (the float 1.0) and 0xC001D00D (an index far outside the list).
    // That leaves the position at 16 with 2 bytes remaining, too few for another word.
    MissionStreamCursor cursor{data.data() + 1, data.data() + data.size(), data.data()};
    EntityWordReader reader(cursor);
    RootObject* first = nullptr;
    float f = -5.0f;
    RootObject* none = &a;
    int32_t past = 42;
    RootObject* pastRef = &b;
    EXPECT_TRUE(reader.Reference(&first));
    EXPECT_TRUE(reader.Float(&f, "f"));
    // Reading and resolving are separate results: the word is there, so this returns true, but its
    // index is outside the list, so the output becomes null.
    EXPECT_TRUE(reader.Reference(&none));
    // With too few bytes left, Int returns false and keeps the caller's 42, whereas Reference also
    // returns false but sets its output to null. Neither moves the cursor, which stays at 16, and
    // Short() reports that the data ran out.
    EXPECT_FALSE(reader.Int(&past));
    EXPECT_FALSE(reader.Reference(&pastRef));
    EXPECT_EQ(first, &b);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(past, 42);
    EXPECT_EQ(pastRef, nullptr);
    EXPECT_TRUE(reader.Short());
    EXPECT_EQ(cursor.position, data.data() + 16);
    ServiceTable::Clear(ServiceId::MissionObjectList);
    // Without a list nothing resolves.
    EXPECT_EQ(ResolveMissionObject(0), nullptr);
}

}  // namespace
