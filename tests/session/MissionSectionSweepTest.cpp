// The test city's mission 1 section ("EM__": its logic "LELD" and its objects "EMOB", as the kit
// writes Missions\Mission01.mpc) damaged one byte or one tag at a time, each form loaded through
// the mission file's handler and started by a mission runtime with the game's own actor templates
// and object set. Each form is refused whole with one line naming the file, or made whole: every
// node, actor and object of the mission, each actor standing for its object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "frontend/kit/GameDataWriter.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "platform/Debug.h"
#include "script/MissionSections.h"
#include "script/PropertyReader.h"
#include "script/kit/LevelPlayerMission.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionCharacter.h"
#include "session/MissionEntity.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionObjectSet.h"
#include "session/MissionVehicle.h"
#include "world/LevelSetup.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::ScriptRun;

constexpr const char* kSweepMissionFile = "Missions\\Mission01.mpc";

// Mission 1 selected; its settings are not read (no file services).
class SweepMissionLevel : public LevelSetup {
public:
    int32_t MissionNumber() override { return 1; }
    char* MissionMpcPath(char* out) override {
        std::snprintf(out, kPathCapacity, "%s", kSweepMissionFile);
        return out;
    }
};

// Every tag a mission section or its logic holds, each given in place of another.
constexpr const char* kSweepTags[] = {"LELD", "EMOB", "EMPR", "JNR!", "SCND", "GEBI", "LESB", "LEAC",
                                      "LENC", "LESC", "LEWC", "LECO", "LEAD", "LEND", "LEPR"};

uint32_t SweepWord(const Bytes& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Where each directory entry's tag lies in a version-3 image (at base), nested containers ("LELD",
// "LEAC", "LENC") included.
void SweepTagPlaces(const Bytes& image, size_t base, std::vector<size_t>* out) {
    const uint32_t count = SweepWord(image, base + 8);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = base + 16 + 16 * size_t(i);
        out->push_back(entry);
        char tag[5] = {};
        std::memcpy(tag, image.data() + entry, 4);
        if (std::string(tag) == "LELD" || std::string(tag) == "LEAC" || std::string(tag) == "LENC")
            SweepTagPlaces(image, base + SweepWord(image, entry + 4), out);
    }
}

enum class SweepOutcome { kRefused, kExact, kChanged, kHalf };

class MissionSectionSweepTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceTable::Set(ServiceId::LevelSetup, &level); }
    void TearDown() override { ServiceTable::Clear(ServiceId::LevelSetup); }

    static NodeTable* Nodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }
    static ActorTable* Actors() { return ServiceTable::Get<ActorTable>(ServiceId::ActorTable); }
    static uint32_t Count(const NodeTable* t) { return t ? t->Count() : 0; }
    static uint32_t Count(const ActorTable* t) { return t ? t->Count() : 0; }
    static int32_t Blocks(ServiceId id) {
        const auto* reader = ServiceTable::Get<PropertyReader>(id);
        return reader ? reader->BlockCount() : -1;
    }
    static uint32_t Objects() {
        const auto* list = ServiceTable::Get<MissionObjectList>(ServiceId::MissionObjectList);
        return list ? list->Count() : 0;
    }
    static uint32_t Entries() {
        const auto* set = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet);
        return set ? set->EntryCount() : 0;
    }

    // Every value a property block answers by each name of the string table, typed or copied.
    static void ReadBlocks(ServiceId id, std::string* out) {
        auto* reader = ServiceTable::Get<PropertyReader>(id);
        const auto* strings = ServiceTable::Get<MissionStringTable>(ServiceId::MissionStringTable);
        if (!reader || !strings) return;
        reader->BeginBlocks();
        do {
            *out += "|";
            for (uint32_t s = 0; s < strings->Count(); ++s) {
                const char* name = strings->Get(s);
                uint8_t bytes[8] = {};
                WireCollection wires;
                CounterRef counter;
                MissionEntityTemplate* actor = nullptr;
                if (reader->GetBytes8(name, bytes)) *out += std::string(name) + std::string(reinterpret_cast<char*>(bytes), 8);
                if (reader->GetWireCollection(name, &wires)) *out += "w" + std::to_string(wires.block ? LoadU32(wires.block) : 0);
                if (reader->GetCounter(name, &counter)) *out += "c" + std::to_string(counter.Get());
                if (reader->GetActorOrNone(name, &actor)) *out += "a" + std::to_string(Actors()->FindIndex(actor));
            }
        } while (reader->NextBlock());
        reader->BeginBlocks();
    }

    // What the run made and read: each node's class, each actor's class, id and object, each
    // object's model, place and player word, and every property value.
    static std::string Made() {
        std::string made;
        char text[96];
        for (uint32_t i = 0; i < Count(Nodes()); ++i) {
            const ScriptNode* node = Nodes()->GetAt(i);
            // The class by its virtual table: the build has no type information.
            std::snprintf(text, sizeof text, "n%p ", node ? *reinterpret_cast<void* const*>(node) : nullptr);
            made += text;
        }
        for (uint32_t i = 0; i < Count(Actors()); ++i) {
            MissionEntityTemplate* actor = Actors()->GetAt(i);
            if (!actor) {
                made += "a- ";
                continue;
            }
            std::snprintf(text, sizeof text, "a%p:%lld ", *reinterpret_cast<void* const*>(actor), (long long)actor->GetId());
            made += text;
            MissionEntity* entity = actor->Entity();
            Vec4 at;
            if (MissionVehicleBase* vehicle = AsMissionVehicle(entity)) {
                at = vehicle->StoredPosition();
                std::snprintf(text, sizeof text, "v%d(%a %a %a) ", vehicle->ModelCode(), at.x, at.y, at.z);
            } else if (MissionCharacter* character =
                           entity ? MissionCharacter::FromAgent(entity->GetInterface(InterfaceKind::kCharacterAgent)) : nullptr) {
                at = character->StoredPosition();
                std::snprintf(text, sizeof text, "c%u%s(%a %a %a) ", character->ModelId(), character->IsPlayer() ? "P" : "",
                              at.x, at.y, at.z);
            } else {
                std::snprintf(text, sizeof text, "e%p ", static_cast<void*>(entity));
            }
            made += text;
        }
        made += "o" + std::to_string(Objects());
        ReadBlocks(ServiceId::ActorPropertyReader, &made);
        ReadBlocks(ServiceId::NodePropertyReader, &made);
        return made;
    }

    // Loads the section through the handler and starts a runtime on it; judges what it made
    // against the undamaged section's run.
    SweepOutcome Load(const Bytes& section, std::string* said) {
        platform::headless::ClearDebugLog();
        ScriptRun run(section, ScriptRun::WholeMission{});
        *said = platform::headless::DebugLog();
        if (said->find("the level plays without a mission") != std::string::npos) {
            const bool nothing = Count(Nodes()) + Count(Actors()) + Objects() == 0 &&
                                 !ServiceTable::Get(ServiceId::MissionStringTable) &&
                                 !ServiceTable::Get(ServiceId::MissionObjectSet);
            return nothing ? SweepOutcome::kRefused : SweepOutcome::kHalf;
        }
        // Whole: every record made or left empty as its type says, each with its property block,
        // every object entry made, and each actor standing for one.
        bool whole = Count(Nodes()) == nodes && Count(Actors()) == actors &&
                     Blocks(ServiceId::NodePropertyReader) == int32_t(nodes) &&
                     Blocks(ServiceId::ActorPropertyReader) == int32_t(actors) && Entries() == objects &&
                     Objects() == objects;
        for (uint32_t i = 0; whole && i < actors; ++i)
            if (MissionEntityTemplate* actor = Actors()->GetAt(i)) whole = actor->Entity() != nullptr;
        if (!whole) return SweepOutcome::kHalf;
        lastMade = Made();
        return lastMade == exact ? SweepOutcome::kExact : SweepOutcome::kChanged;
    }

    void LearnWhole(const Bytes& section) {
        ScriptRun run(section, ScriptRun::WholeMission{});
        nodes = Count(Nodes());
        actors = Count(Actors());
        objects = Objects();
        exact = Made();
    }

    SweepMissionLevel level;
    uint32_t nodes = 0, actors = 0, objects = 0;
    std::string exact;
    std::string lastMade;
};

// The three damaged forms that left mission 1 without its player: each refused with one line
// naming the file and what is wrong.
TEST_F(MissionSectionSweepTest, DamagedFormsThatLeftThePlayerUnmadeAreRefused) {
    const Bytes whole = testkit::MissionOneSection({});
    std::vector<size_t> tags;
    SweepTagPlaces(whole, 0, &tags);
    const auto tagAt = [&](const char* tag) {
        for (size_t at : tags)
            if (std::memcmp(whole.data() + at, tag, 4) == 0) return at;
        ADD_FAILURE() << tag;
        return size_t(0);
    };
    const struct {
        const char* what;
        size_t at;
        uint8_t byte;  // xor; 0: the tag there becomes "LESC"
        const char* reason;
    } cases[] = {
        // The watch on the player's death names him first.
        {"\"LEAC\" inside \"LELD\" damaged", tagAt("LEAC") + 3, 0xFF, "actor references, and no actor records (\"LEAD\")"},
        {"\"EMOB\" inside \"EM__\" damaged", tagAt("EMOB") + 3, 0xFF, "names mission object 0, and no object set (\"EMOB\")"},
        {"\"EM__\" chunk count lowered", 8, uint8_t(SweepWord(whole, 8) ^ 1u), "and no object set (\"EMOB\")"},
        {"\"LECO\" retagged \"LESC\"", tagAt("LECO"), 0, "\"LESC\": a second table of this kind"},
    };
    // "LELD", "EMOB", then the world sections of the country's edge walls.
    ASSERT_EQ(SweepWord(whole, 8), 2u + uint32_t(MiniCityGrid::EdgeWallSections().size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes section = whole;
        if (c.byte)
            section[c.at] ^= c.byte;
        else
            std::memcpy(&section[c.at], "LESC", 4);
        std::string said;
        EXPECT_EQ(Load(section, &said), SweepOutcome::kRefused) << said;
        EXPECT_NE(said.find(std::string("MissionChunkHandler: ") + kSweepMissionFile + ": mission section refused ("), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(said.find("MissionRuntime:"), std::string::npos) << said;
    }
}

// Forms the checks for damaged data must leave alone, each with a meaning of its own: a second
// "EMPR" replaces the first; a property named outside the string table is never found (its
// default stands); an actor section of no records binds no object, and each object is made by its
// class alone. Each loads and makes what that meaning says.
TEST_F(MissionSectionSweepTest, FormsWithAMeaningOfTheirOwnLoad) {
    using testkit::LevelPlayerMission;
    using testkit::MissionOneActors;
    using testkit::ChunkWriter;
    // Mission 1's car and player.
    const auto mission = [] {
        LevelPlayerMission m;
        m.Vehicle(MissionOneActors::CarAt(), MissionOneActors::kCarHeading, MissionOneActors::kCarModel);
        const int32_t player = m.Walker(MissionOneActors::PlayerAt(), 0.0f, MiniCityLevelFiles::kPlayerModel,
                                        LevelPlayerMission::kPlayerRole);
        m.ActorProperties(player).Word("pWeapon", uint32_t(MissionOneActors::kPlayerWeapon));
        return m;
    };
    const auto section = [](const LevelPlayerMission& m, const std::vector<std::vector<uint32_t>>& emprs) {
        ChunkWriter em;
        em.AddContainer("LELD", m.logic.Build());
        em.Add("EMOB", m.ObjectStream(), 0, {}, 6);
        for (const auto& words : emprs) {
            Bytes empr(4 * words.size());
            std::memcpy(empr.data(), words.data(), empr.size());
            em.Add("EMPR", empr, 0, {}, 2);
        }
        return em.BuildImageV3();
    };
    LevelPlayerMission unnamed = mission();
    unnamed.ActorProperties(MissionOneActors::kPlayer).records.back().nameId = 99;  // "pWeapon"
    LevelPlayerMission actorless = mission();
    actorless.logic.Actors().clear();
    const struct {
        const char* what;
        Bytes section;
        uint32_t actors;
        uint32_t empr;  // records of the "EMPR" kept
        bool weapon;    // the player's "pWeapon" found
    } cases[] = {
        {"a second \"EMPR\"", section(mission(), {{0, 5, 6, 7}, {0, 8, 9, 10, 11, 12, 13}}), 2, 2, true},
        {"a property named by string 99", section(unnamed, {}), 2, 0, false},
        {"an actor section of 0 records", section(actorless, {}), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::headless::ClearDebugLog();
        ScriptRun run(c.section, ScriptRun::WholeMission{});
        const std::string said = platform::headless::DebugLog();
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        EXPECT_EQ(said.find("the level plays without a mission"), std::string::npos) << said;
        EXPECT_EQ(Count(Actors()), c.actors);
        EXPECT_EQ(Entries(), 2u);
        EXPECT_EQ(Objects(), 2u);
        const auto* handler = ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->EmprCount(), c.empr);
        // The second's records, not the first's.
        if (c.empr) {
            EXPECT_EQ(handler->GetEmprRecord(0).words[0], 8u);
        }
        const std::string made = Made();
        if (c.actors) {
            EXPECT_NE(made.find("P("), std::string::npos) << made;
        }
        EXPECT_EQ(made.find("pWeapon") != std::string::npos, c.weapon) << made;
    }
}

// Every byte of the section cleared, inverted and raised by one, and every tag of its chunks given
// each other known tag: refused whole, or made whole (exactly, or with a value changed); never
// half-made.
TEST_F(MissionSectionSweepTest, NoByteOrTagDamageLeavesTheMissionHalfMade) {
    const Bytes whole = testkit::MissionOneSection({});
    LearnWhole(whole);
    ASSERT_EQ(nodes, 5u);
    ASSERT_EQ(actors, 2u);
    ASSERT_EQ(objects, 2u);
    std::vector<Bytes> forms;
    std::vector<std::string> names;
    for (size_t at = 0; at < whole.size(); ++at) {
        for (int change = 0; change < 3; ++change) {
            Bytes section = whole;
            section[at] = change == 0 ? 0 : change == 1 ? uint8_t(~section[at]) : uint8_t(section[at] + 1);
            if (section == whole) continue;
            forms.push_back(section);
            names.push_back("byte " + std::to_string(at) + (change == 0 ? " cleared" : change == 1 ? " inverted" : " raised"));
        }
    }
    std::vector<size_t> tags;
    SweepTagPlaces(whole, 0, &tags);
    for (size_t at : tags) {
        for (const char* tag : kSweepTags) {
            if (std::memcmp(whole.data() + at, tag, 4) == 0) continue;
            Bytes section = whole;
            std::memcpy(section.data() + at, tag, 4);
            forms.push_back(section);
            names.push_back("tag at " + std::to_string(at) + " -> " + tag);
        }
    }
    int counts[4] = {};
    int withoutPlayer = 0;
    for (size_t i = 0; i < forms.size(); ++i) {
        std::string said;
        const SweepOutcome outcome = Load(forms[i], &said);
        ++counts[int(outcome)];
        // A changed value may leave the mission without its player (his role, his actor's type).
        if (outcome == SweepOutcome::kChanged && lastMade.find("P(") == std::string::npos) ++withoutPlayer;
        if (outcome == SweepOutcome::kHalf) ADD_FAILURE() << names[i] << ": half-made: " << said;
        if (outcome == SweepOutcome::kRefused) {
            int lines = 0;
            for (size_t p = said.find("MissionChunkHandler:"); p != std::string::npos; p = said.find("MissionChunkHandler:", p + 1))
                ++lines;
            EXPECT_EQ(lines, 1) << said;
            EXPECT_NE(said.find(kSweepMissionFile), std::string::npos) << said;
        }
    }
    EXPECT_EQ(counts[int(SweepOutcome::kHalf)], 0);
    EXPECT_GT(counts[int(SweepOutcome::kRefused)], 0);
    EXPECT_GT(counts[int(SweepOutcome::kExact)], 0);
    std::printf("mission 1 section of %zu bytes, %zu forms (%zu tags retagged): %d refused whole, %d loaded exactly, "
                "%d loaded with a value changed (%d of them without the player), %d half-made\n",
                whole.size(), forms.size(), tags.size(), counts[0], counts[1], counts[2], withoutPlayer, counts[3]);
}

}  // namespace
