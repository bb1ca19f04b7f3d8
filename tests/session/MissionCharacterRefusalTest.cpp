#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/ControlStateMachine.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "session/MissionCharacter.h"
#include "session/PeriodicEntityStates.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/ControlKitMachine.h"

namespace {

// A non-player on foot, model 5, in the stream as the mission's records hold it.
struct RefusedCharacterData {
    alignas(64) uint8_t bytes[64] = {};
    MissionStreamCursor Cursor() {
        const float at[3] = {1.0f, 2.0f, 3.0f};
        uint32_t words[5] = {0, 0, 0, 5, kNoMissionObject};
        std::memcpy(words, at, sizeof(at));
        std::memcpy(bytes, words, sizeof(words));
        return MissionStreamCursor{bytes, bytes + sizeof(words)};
    }
};

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The real control update list and periodic entity states in their slots, one of them filled
// by others: a character the full one refuses is given back and not made, as a character the
// population could not give; the log says which list refused it, once. Room again: it is made.
TEST(MissionCharacterRefusal, AFullListLeavesTheCharacterUnmadeAndSaysSoOnce) {
    struct Case {
        const char* full;
        const char* logged;
    };
    const Case cases[] = {
        {"control", "MissionCharacter: the control update list is full; the character is not made\n"},
        {"periodic", "MissionCharacter: the periodic entity states is full; the character is not made\n"},
    };
    for (const Case& c : cases) {
        testkit::CharacterStandIns kit;
        auto* list = CreateService<ControlUpdateList>(ServiceId::ControlUpdateList);
        auto* states = CreateService<PeriodicEntityStates>(ServiceId::PeriodicEntityStates);
        ASSERT_TRUE(list && states);
        std::vector<std::unique_ptr<KitStateMachine>> others;
        std::vector<std::unique_ptr<MissionCharacter>> otherEntities;
        if (std::strcmp(c.full, "control") == 0) {
            while (list->Count() < ControlUpdateList::kCapacity) {
                others.push_back(std::make_unique<KitStateMachine>());
                ASSERT_TRUE(list->Add(others.back().get()));
            }
        } else {
            while (states->Count() < PeriodicEntityStates::kCapacity) {
                otherEntities.push_back(std::make_unique<MissionCharacter>());
                ASSERT_TRUE(states->AddEntity(otherEntities.back().get()));
            }
        }
        const int32_t listed = list->Count();
        const uint32_t watched = states->Count();
        RefusedCharacterData data;
        MissionStreamCursor cursor = data.Cursor();
        MissionCharacter character;
        ASSERT_TRUE(character.Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
        character.Start();
        platform::headless::ClearDebugLog();
        const int32_t liveBefore = kit.population.live;
        character.GetGroupLink()->Group()->EnterPlay();
        EXPECT_EQ(character.RealCharacter(), nullptr) << c.full;
        EXPECT_EQ(character.GetControlContext(), nullptr) << c.full;
        EXPECT_EQ(kit.population.live, liveBefore) << c.full << ": the character went back to the population";
        EXPECT_EQ(list->Count(), listed) << c.full;
        EXPECT_EQ(states->Count(), watched) << c.full;
        EXPECT_EQ(Occurrences(platform::headless::DebugLog(), c.logged), 1u)
            << c.full << "\n" << platform::headless::DebugLog();
        EXPECT_EQ(Occurrences(platform::headless::DebugLog(), "MissionCharacter:"), 1u) << c.full;
        // Room again: the group's next time in play makes it, listed in both.
        character.GetGroupLink()->Group()->LeavePlay();
        for (auto& other : others) list->Remove(other.get());
        for (auto& other : otherEntities) states->RemoveEntity(other.get());
        character.GetGroupLink()->Group()->EnterPlay();
        EXPECT_NE(character.RealCharacter(), nullptr) << c.full;
        EXPECT_EQ(list->Count(), 1) << c.full;
        EXPECT_EQ(states->Count(), 1u) << c.full;
        character.Stop();
        ServiceTable::Destroy(ServiceId::PeriodicEntityStates);
        ServiceTable::Destroy(ServiceId::ControlUpdateList);
    }
}

}  // namespace
