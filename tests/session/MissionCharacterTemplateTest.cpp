/*
 * Follows a character template from its properties to the character it spawns, and through the
 * state store in both directions. Load reads the properties, Spawn makes the character, and
 * Activate links it and applies settings or stored records, so the tests check their results after
 * that last step. Restoring needs both the restore flag and a stored object with the template's
 * id. The fixture owns the spawned entity and drops it before each new spawn and at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/MissionStateStore.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/PropertyKit.h"
#include "session/kit/StateBlockWriter.h"

namespace {

using testkit::CharacterStandIns;
using testkit::KitProperty;
using testkit::KitPropertySource;
using testkit::StateBlockWriter;
using T = MissionCharacterTemplate;

// Used both for loading the actor and for building the stored blocks; with different ids no stored
// object would be found.
constexpr int64_t kId = 7;

struct TemplateTest : ::testing::Test {
    void SetUp() override { ServiceTable::Set(ServiceId::MissionStateStore, &store); }
    void TearDown() override {
        // The character is stopped and deleted while the state store is still registered.
        Drop(actor);
        ServiceTable::Clear(ServiceId::MissionStateStore);
    }
    // The object set owns the entities; here the test does.
    static void Drop(MissionCharacterTemplate& t) {
        // Can be called before anything was spawned: there is then no character to stop, and
        // deleting a null entity does nothing.
        if (t.Character()) t.Character()->Stop();
        delete t.Entity();
    }
    // Loads the properties and spawns the character at (1, 2, 3).
    MissionCharacter* Spawn(std::vector<KitProperty> rows) {
        KitPropertySource props(std::move(rows));
        // The actor is reused, so the character of an earlier call has to go before the new load
        // and spawn replace it.
        Drop(actor);
        actor.Load(&props, 0, kId);
        alignas(64) static uint8_t words[32];
        const float xyz[3] = {1.0f, 2.0f, 3.0f};
        std::memcpy(words, xyz, 12);
        const uint32_t rest[2] = {5, kNoMissionObject};
        std::memcpy(words + 12, rest, 8);
        MissionStreamCursor cursor{words, words + 20};
        actor.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
        return actor.Character();
    }
    void Load(const std::vector<uint8_t>& block) { store.LoadBlock(block.data(), static_cast<uint32_t>(block.size())); }
    // Builds a weapons record: a round count per kind at 4 * kind for kinds 0 to 8, the active
    // kind at 36 and the no-commit byte at 40. Weapons(4, 30, 4, 1) puts 30 at offset 16, 4 at 36
    // and 1 at 40. A size below 68 leaves all bytes zero.
    static std::vector<uint8_t> Weapons(int32_t kind, int32_t rounds, int32_t active, uint8_t noCommit,
                                        size_t size = T::kWeaponsSize) {
        std::vector<uint8_t> bytes(size);
        if (size >= 68) {
            std::memcpy(bytes.data() + 4 * kind, &rounds, 4);
            std::memcpy(bytes.data() + 36, &active, 4);
            bytes[40] = noCommit;
        }
        return bytes;
    }
    // The character the population made last, so it is the current one only after Activate has
    // made it.
    testkit::KitPedCharacter* Real() { return kit.population.last; }

    CharacterStandIns kit;
    MissionStateStore store;
    MissionCharacterTemplate actor;
};

TEST(CharacterTemplateRoles, RoleGivesCategory) {
    // Roles 0, -3, 5 and 14 all give category 12, so a category cannot be turned back into a role.
    const int32_t table[][2] = {{1, 0},  {2, 1},  {3, 2},  {4, 3},   {5, 12}, {6, 4},
                                {13, 11}, {14, 12}, {0, 12}, {-3, 12}, {9, 7}};
    for (auto& row : table) EXPECT_EQ(T::CategoryOfRole(row[0]), row[1]) << row[0];
}

TEST_F(TemplateTest, RoleOneIsThePlayerWithPursuitAndReducedDamage) {
    MissionCharacter* c = Spawn({KitProperty::Int("pRole", 1)});
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsPlayer());
    EXPECT_EQ(c->Category(), 0);
    // Spawning only makes the character; it is linked by Activate and unlinked again by
    // Deactivate.
    EXPECT_FALSE(c->Linked());
    actor.Activate();
    EXPECT_TRUE(c->Linked());
    // No pFlags were given, so pursuit and reduced damage follow from role 1 alone. The actor with
    // role 3 below gets neither.
    EXPECT_EQ(c->Settings().pursuit, 1);
    EXPECT_EQ(c->Settings().reducedDamage, 1);
    EXPECT_EQ(c->GetActorId(), kId);
    EXPECT_EQ(actor.GetInterface(InterfaceKind::kWeapons), c->GetInterface(InterfaceKind::kWeapons));
    EXPECT_EQ(actor.GetInterface(InterfaceKind::kVehicleControl), nullptr);
    actor.Deactivate();
    EXPECT_FALSE(c->Linked());

    MissionCharacterTemplate other;
    KitPropertySource props({KitProperty::Int("pRole", 3)});
    other.Load(&props, 0, 1);
    EXPECT_EQ(other.playerWord, MissionCharacter::kOtherWord);
    EXPECT_FALSE(other.EnablesPursuit());
    EXPECT_FALSE(other.ReducesDamage());
}

TEST_F(TemplateTest, WeaponAndFelonyProperties) {
    struct Case {
        int32_t weapon, kind;
    };
    // The property counts weapons from 1 and the setting from 0: 1 gives 0 and 9 gives 8. Values
    // outside 1 to 9 give -1, no weapon.
    for (Case k : {Case{0, -1}, Case{10, -1}, Case{1, 0}, Case{9, 8}, Case{-1, -1}}) {
        SCOPED_TRACE(k.weapon);
        MissionCharacterTemplate t;
        KitPropertySource props({KitProperty::Int("pWeapon", k.weapon), KitProperty::Int("pRole", 3)});
        t.Load(&props, 0, 1);
        alignas(64) static uint8_t words[32] = {};
        MissionStreamCursor cursor{words, words + 20};
        t.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
        ASSERT_NE(t.Character(), nullptr);
        t.Activate();
        EXPECT_EQ(t.Character()->Settings().weapon, k.kind);
        // This template is local to the loop, so TearDown does not reach its character.
        Drop(t);
    }
    MissionCharacter* c = Spawn({KitProperty::Flags("pFlags", T::kPursuit), KitProperty::Float("pFelony", 0.0f),
                                 KitProperty::Float("pHealth", 0.3f), KitProperty::Float("pVulnerability", 0.6f)});
    // Set between spawn and activation: the settings must take this current value and not the 0
    // from pFelony.
    c->Felony()->SetFelony(0.4f, 0);
    actor.Activate();
    EXPECT_FLOAT_EQ(c->Settings().felony[0], 0.4f);
    EXPECT_FLOAT_EQ(c->Settings().health, 0.3f);
    EXPECT_FLOAT_EQ(c->Settings().vulnerability, 0.6f);
}

TEST_F(TemplateTest, RestoresRecordsOnlyWithBit24AndSkipsShortOnes) {
    // Usable records are mixed with ones of a wrong size: 67 bytes of weapons, 9 and 80 bytes of
    // vehicle and 2 bytes of on-foot state. The skipped ones must not stop those after them from
    // being read, as the four-byte on-foot record comes last.
    Load(StateBlockWriter()
             .Object(kId, 0)
             .FloatRecord(T::kDamageKind, 0.25f)
             .FloatRecord(T::kFelonyKind, 0.6f)
             .Record(T::kWeaponsKind, Weapons(2, 5, 7, 0))
             .Record(T::kWeaponsKind, Weapons(3, 9, 7, 0, 67))
             .Record(T::kVehicleKind, std::vector<uint8_t>(9))
             .Record(T::kVehicleKind, std::vector<uint8_t>(80))
             .Record(T::kOnFootKind, {1, 0})
             .Record(T::kOnFootKind, {1, 0, 0, 0})
             .Build());
    // The same block serves both passes, so any difference between them is due to the restore
    // flag.
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        const uint32_t flags = restore ? T::kRestore : 0;
        MissionCharacter* c = Spawn({KitProperty::Int("pRole", 1), KitProperty::Flags("pFlags", flags)});
        actor.Activate();
        ASSERT_NE(Real(), nullptr);
        // The record stores damage, not health, so 0.25 leaves 0.75.
        EXPECT_FLOAT_EQ(Real()->health, restore ? 0.75f : 1.0f);
        EXPECT_FLOAT_EQ(c->Felony()->GetFelony(0), restore ? 0.6f : 0.0f);
        // The 67-byte record holds only zeros, so the 5 rounds from the full record must still
        // stand.
        EXPECT_EQ(Real()->ammo[2], restore ? 5 : 0);
        EXPECT_EQ(Real()->ammo[3], 0);
        // The stored kind 7 cannot be selected: 16 steps, then committed.
        EXPECT_EQ(Real()->selectSteps, restore ? T::kSelectionSteps : 0);
        EXPECT_EQ(c->Presence(), restore ? uint32_t(MissionCharacter::kOnFoot) : uint32_t(MissionCharacter::kStartPlacement));
        actor.Deactivate();
        kit.population.log.clear();
    }
}

TEST_F(TemplateTest, SelectionStopsAtTheStoredKindAndNoCommitIsKept) {
    // Kind 4 gets 30 rounds and is also the active kind, and the last argument sets the no-commit
    // byte.
    Load(StateBlockWriter().Object(kId, 0).Record(T::kWeaponsKind, Weapons(4, 30, 4, 1)).Build());
    Spawn({KitProperty::Int("pRole", 1), KitProperty::Flags("pFlags", T::kRestore)});
    kit.population.free = 64;
    actor.Activate();
    ASSERT_NE(Real(), nullptr);
    // One step reaches the stored kind, so the loop ends there and does not run to
    // kSelectionSteps.
    EXPECT_EQ(Real()->selectSteps, 1);
    EXPECT_EQ(Real()->currentKind, 4);
    // npos from a prefix search means the line does not start with the word, so no commit was
    // logged at all.
    for (const auto& line : kit.population.log) EXPECT_EQ(line.rfind("CommitSelection", 0), std::string::npos);
}

TEST_F(TemplateTest, SaveStateWritesTheFlaggedRecords) {
    MissionCharacter* c =
        Spawn({KitProperty::Int("pRole", 1),
               KitProperty::Flags("pFlags", T::kSaveDamage | T::kSaveFelony | T::kSavePosition | T::kSaveWeapons)});
    // The actor is registered with the store already after loading and spawning, before it is
    // activated.
    EXPECT_EQ(store.GetParticipantCount(), 1u);
    actor.Activate();
    ASSERT_NE(Real(), nullptr);
    // Changed after activation, so the saved records have to come from the live character and not
    // from the properties.
    c->Damage()->SetDamage(0.5f);
    Real()->ammo[1] = 12;
    Real()->activeKind = 1;
    // This state comes back as the byte at offset 40, the one that keeps a restored selection
    // uncommitted.
    Real()->activeState = 1;
    actor.SaveState(&store);
    MissionStateStore copy;
    // Read back through a second store, so that only what is in the block itself counts.
    copy.LoadBlock(store.GetBlock(), MissionStateStore::kBlockSize);
    StoredObject* object = copy.FindObject(kId, 0);
    ASSERT_NE(object, nullptr);
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < object->GetRecordCount(); ++i) kinds.push_back(object->GetRecord(i)->GetKind());
    // Records stand in the order they were written, not sorted by kind. The reads below rely on
    // damage being at index 0 and weapons at index 3.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{2, 4, 3, 5}));
    float damage;
    std::memcpy(&damage, object->GetRecord(0)->GetData(), 4);
    EXPECT_FLOAT_EQ(damage, 0.5f);
    const uint8_t* weapons = object->GetRecord(3)->GetData();
    ASSERT_EQ(object->GetRecord(3)->GetSize(), T::kWeaponsSize);
    int32_t ammo, active;
    // Offset 4 is the count of kind 1, which was set to 12 above.
    std::memcpy(&ammo, weapons + 4, 4);
    std::memcpy(&active, weapons + 36, 4);
    EXPECT_EQ(ammo, 12);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(weapons[40], 1);
}

}  // namespace
