/*
 * Starts the services that characters need, in order of dependence, and takes them down again
 * around each test. Set-up writes the animation files, lets the animation system load them through
 * the task list, then loads models and skeletons from a chunk image held in memory. Characters
 * from Make are kept in one list, which lets tear-down destroy whatever the test left alive.
 */
#include "characters/kit/CharacterWorld.h"

#include <algorithm>
#include <string>

#include "animation/AnimRegistry.h"
#include "animation/AnimationSystem.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/Ab3Writer.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "characters/Character.h"
#include "characters/kit/PopulationModels.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"

namespace charkit {

void CharacterWorld::SetUp() {
    FileServicesTest::SetUp();
    StartServices();
    tasks = CreateService<TaskList>(ServiceId::TaskList);
    ASSERT_NE(tasks, nullptr);

    // Every clip the rig's lookup and skeleton macros name, at the bind pose; the walks and
    // runs move their root.
    animkit::Ab3BankDesc bank = BindPoseRigBank();
    animkit::KitRig rig(folder);
    // The hook must run before the bank is encoded on the next line; records added later would not
    // reach the file.
    ExtendRig(bank, rig);
    rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", animkit::Ab3Bank(bank));
    rig.WriteFiles();

    ServiceTable::Set(ServiceId::LevelSetup, &level);
    animation = CreateService<AnimationSystem>(ServiceId::AnimationSystem);
    ASSERT_NE(animation, nullptr);
    animation->Init();
    // Loading is finished by running the queued tasks. The cap of 1000 turns a task that never
    // ends into a failed assertion instead of a hang.
    for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
    ASSERT_TRUE(tasks->IsEmpty());

    skeletons = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
    models = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
    ASSERT_TRUE(skeletons != nullptr && models != nullptr);
    // The image is a member because the chunk file is opened over its memory.
    image_ = animkit::ChunkImage(animkit::KitRig::LevelChunks());
    ASSERT_TRUE(chunks_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true));
    models->Load(chunks_, 0);
    skeletons->Load(chunks_, 1);
    ASSERT_EQ(models->ModelCount(), 2);
    ASSERT_EQ(skeletons->Count(), 2);
    player_ = models->FindModel(HashName(animkit::KitRig::kPlayerModel));
    ped_ = models->FindModel(HashName(animkit::KitRig::kPedModel));

    weapons = std::make_unique<testkit::KitWeaponManager>();
    ASSERT_NE(weapons->Get(), nullptr);
}

void CharacterWorld::TearDown() {
    // Characters go first, while the weapons, models and animation they were made with still
    // exist.
    for (Character* c : made_) DestroyPooled(static_cast<RootObject*>(c));
    made_.clear();
    replay.reset();
    weapons.reset();
    ServiceTable::Destroy(ServiceId::CharacterModelSet);
    ServiceTable::Destroy(ServiceId::SkeletonSet);
    chunks_.Reset();
    ServiceTable::Destroy(ServiceId::AnimationSystem);
    // Cleared, not destroyed: the level is a member of the fixture, so the service table must not
    // delete it.
    ServiceTable::Clear(ServiceId::LevelSetup);
    ServiceTable::Destroy(ServiceId::TaskList);
    FileServicesTest::TearDown();
}

Character* CharacterWorld::Make() {
    auto* c = static_cast<Character*>(ObjectFactory::Create(ObjectId::Character));
    // A non-fatal check, so a caller can still receive null.
    EXPECT_NE(c, nullptr);
    if (c != nullptr) made_.push_back(c);
    return c;
}

void CharacterWorld::Destroy(Character* character) {
    auto at = std::find(made_.begin(), made_.end(), character);
    // Ignores a pointer that is not in the list, such as one already destroyed, which prevents a
    // second release.
    if (at == made_.end()) return;
    // Taken off the list so that TearDown does not destroy it again.
    made_.erase(at);
    DestroyPooled(static_cast<RootObject*>(character));
}

GameplayOptions& CharacterWorld::Options() {
    if (replay == nullptr) replay = std::make_unique<testkit::KitReplay>();
    return replay->Options();
}

}  // namespace charkit
