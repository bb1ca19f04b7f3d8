// Personality files. The input is taken as both images, Default's and the mission's, in turn:
// a refused image builds nothing, an accepted one builds at most 32 personalities of at most 32
// states, each of at most 4 groups of 4 slots. Every built state is then lent to a scripted
// character and updated once; the lent states all go back to their pools afterwards.
#include <cstring>
#include <vector>

#include "ai/BehaviourState.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "ai/PersonalityLoader.h"
#include "ai/kit/BehaviourKit.h"
#include "core/Factory.h"
#include "kit/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BeginInput();
    BehaviourScene scene({});
    PersonalityLoader& loader = *scene.loader;
    const bool first = loader.Unpack(data, size, "Default.acp");
    loader.MarkMissionBase();
    const bool second = loader.Unpack(data, size, "Mission.acp");
    FUZZ_CHECK(first == second || (first && !second));
    if (!first) {
        FUZZ_CHECK(loader.Count() == 0);
        return 0;
    }
    CountAccepted();
    FUZZ_CHECK(loader.Count() <= PersonalityLoader::kSlots);
    // The manager copies the pools; lend every state once.
    scene.manager->Init();
    std::vector<Character*> people;
    int32_t lent = 0;
    for (int32_t n = 1; n < loader.Count() && lent < CBehaviourManager::kRecords; ++n) {
        const int32_t states = scene.manager->PersonalityAt(n).count;
        FUZZ_CHECK(states <= Personality::kCapacity);
        for (int32_t i = 0; i < states && lent < CBehaviourManager::kRecords; ++i) {
            KitActor a;
            a.position = Vec4(float(lent % 8), 0.0f, float(lent / 8), 1.0f);
            a.category = lent % 13;
            a.armed = (lent & 1) != 0;
            a.weapon = AiWeaponInfo{a.armed, uint32_t(lent % 3), 2, lent % 4 == 0 ? 0 : 300};
            people.push_back(scene.world.Add(a));
            FUZZ_CHECK(scene.manager->AssociatePersonality(people.back(), n, nullptr));
            BehaviourState* state = scene.StateOf(people.back());
            FUZZ_CHECK(state != nullptr && state->GroupCount() <= BehaviourState::kGroups);
            for (int32_t g = 0; g < state->GroupCount(); ++g) FUZZ_CHECK(state->SlotCount(g) <= 4);
            ++lent;
        }
    }
    const Vec4 route[2] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 5, 1)};
    for (Character* c : people) {
        scene.manager->SetPath(c, route, 2, 2.0f, 1);
        scene.manager->SetWaypoints(c, route, 2);
    }
    scene.manager->Update();
    for (Character* c : people) scene.manager->RemoveCharacter(c);
    FUZZ_CHECK(scene.manager->RecordCount() == 0 && scene.manager->FreePaths() == CBehaviourManager::kPaths);
    return 0;
}
