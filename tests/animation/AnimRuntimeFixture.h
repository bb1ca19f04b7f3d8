/*
 * Builds a small synthetic animation world and holds it for one test. Clips are gathered first; a
 * separate start step turns them and a lookup text into files, starts the system, runs its queued
 * tasks and then loads skeletons and models from memory. The order matters: the files must exist
 * before the system starts, and the models found are valid only from the start step until
 * tear-down. Tear-down stops the system before it destroys the services created beside it.
 */
#pragma once
// The animation runtime started as a level starts it, for the controller, player and aim blend
// tests: the animation system with a bank of bind-pose moves, locomotion trios, the look and
// gun corner clips; the kit rig's skeletons, models and macros; a lookup of the moves, overlays,
// aiming, input-driven and seated entries the tests ask for. Tests may edit `clips` before Start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimFixture.h"
#include "AnimTestSupport.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/TextWriters.h"
#include "core/TaskList.h"

namespace animtest {

// Moves of the lookup (male, default condition and carry) by action name, with their clips.
struct KitMove {
    const char* action;
    const char* clip;
    // An empty list does not mean flags of 0: the lookup parser gives such an entry the default
    // flag, 1.
    std::vector<std::string> flags;
};

inline const std::vector<KitMove>& KitMoves() {
    static const std::vector<KitMove> moves = {
        {"eAct_Idle", "M_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"}},
        {"eAct_Walk", "M_WALK", {"eAnimFlag_Repeat"}},
        {"eAct_Run", "M_RUN", {"eAnimFlag_Repeat", "eAnimFlag_ContinouslyBlended"}},
        {"eAct_Turn_Left", "M_STEP", {}},   {"eAct_Turn_Right", "M_STEP", {}},
        {"eAct_Step_Right", "M_STEP", {}},  {"eAct_Step_Left", "M_STEP", {}},
        {"eAct_Run_Jump", "M_STEP", {}},    {"eAct_Run_Land", "M_STEP", {}},
        {"eAct_Run_Air", "M_STEP", {}},
        {"eAct_Crouch", "M_CROUCH", {"eAnimFlag_CodeControlled"}},
        {"eAct_RollStart", "M_ROLL", {}},
        {"eAct_Die", "M_DIE", {}},
        {"eAct_Bored", "M_TALL", {}},
        {"eAct_WalkBack", "M_SHORT", {}},
    };
    return moves;
}

class AnimRuntimeTest : public AnimSystemTest {
protected:
    // Numbers as AnimationLookup counts its keywords; they must agree with the names that
    // LookupText writes, such as 1 for eACarry_Default.
    static constexpr uint32_t kStanding = 1, kDefaultCarry = 1, kOnFoot = 0, kSedan = 1;

    void SetUp() override {
        AnimSystemTest::SetUp();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        ASSERT_NE(tasks, nullptr);
        using namespace animkit;
        for (const char* name : {"M_IDLE", "M_STEP", "M_CROUCH", "M_ROLL", "M_DIE", "M_SEAT_IDLE", "M_SEAT_DRIVE",
                                 "M_SEAT_REV", "M_STEER_FAST", "M_STOPPIE"})
            clips.push_back(BindPoseClip(name));
        for (const char* name : {"M_WALK", "M_WALK_BACK", "M_WALK_LEFT", "M_WALK_RIGHT", "M_JOG", "M_JOG_BACK",
                                 "M_JOG_LEFT", "M_JOG_RIGHT"})
            clips.push_back(BindPoseClip(name, 0.5f, 512));
        for (const char* name : {"M_RUN", "M_RUN_BACK", "M_RUN_LEFT", "M_RUN_RIGHT"})
            clips.push_back(BindPoseClip(name, 1.5f, 256));
        Ab3RecordDesc tall = BindPoseClip("M_TALL", 0.5f);
        // Each stored position of the last track becomes (0, 10, 0). ControllerTest plays this
        // clip as eAct_Bored, action 3, and expects a root height of 1 from it instead of 10.
        for (auto& words : tall.tracks.back().positions) words = EncodePosition(Vec4(0.0f, 10.0f, 0.0f, 1.0f));
        clips.push_back(tall);
        Ab3RecordDesc shorter = BindPoseClip("M_SHORT");
        // Ten tracks are fewer than the player's 22 bones; DrawTest relies on this to see palette
        // entries 10 to 21 filled with identity.
        shorter.tracks.resize(10);
        clips.push_back(shorter);
        for (const char* name : {"M_SHOOT", "M_THINK", "M_CURSE", "M_SHOOT_IN", "M_STEER", "M_STEER_REV"})
            clips.push_back(CornerClip(name, kGunBone, 1, 0, 0, 0.3f, false));
        for (const Ab3RecordDesc& r : LookCorners("male_look")) clips.push_back(r);
        for (const Ab3RecordDesc& r : GunCorners("M_GUN")) clips.push_back(r);
    }
    void TearDown() override {
        // The system goes while the task list still exists, because stopping takes its unfinished
        // tasks off that list.
        StopSystem();
        rig.Unload();
        ServiceTable::Destroy(ServiceId::SkeletonSet);
        ServiceTable::Destroy(ServiceId::CharacterModelSet);
        ServiceTable::Destroy(ServiceId::TaskList);
        AnimSystemTest::TearDown();
    }

    static std::string LookupText() {
        animkit::LookupWriter w;
        w.Skeleton("male").Carry("eACarry_Default");
        for (const KitMove& m : KitMoves()) w.Entry(m.action, m.clip, m.flags);
        // eAct_Shoot is written three times without one replacing another, since the flags send
        // the entries to the aiming, overlay and input-driven tables. Input-driven wins when an
        // entry also has the overlay flag.
        w.Entry("eAct_Shoot", "M_GUN", {"eAnimFlag_Aiming"});
        w.Entry("eAct_Shoot", "M_SHOOT", {"eAnimFlag_Overlay"});
        w.Entry("eAct_Idle_Overlay_Think", "M_THINK", {"eAnimFlag_Overlay"});
        w.Entry("eAct_Idle_Overlay_Curse", "M_CURSE", {"eAnimFlag_Overlay", "eAnimFlag_DeleteOldLayer"});
        w.Entry("eAct_Shoot", "M_SHOOT_IN", {"eAnimFlag_InputDriven", "eAnimFlag_Overlay"});
        w.Entry("eAct_Press_Button", "M_STEP", {"eAnimFlag_InputDriven"});
        // From here on entries belong to the sedan. The drive is part of the key, so M_SEAT_IDLE
        // does not replace the on-foot M_IDLE.
        w.Drive("eADrive_Sedan", "eACarry_Default");
        w.Entry("eAct_Idle", "M_SEAT_IDLE");
        w.Entry("eAct_Drive", "M_SEAT_DRIVE");
        w.Entry("eAct_Reverse", "M_SEAT_REV");
        w.Entry("eAct_SteerSlow", "M_STEER", {"eAnimFlag_InputDriven", "eAnimFlag_Overlay"});
        w.Entry("eAct_Reverse", "M_STEER_REV", {"eAnimFlag_InputDriven", "eAnimFlag_Overlay"});
        w.Entry("eAct_SteerFast", "M_STEER_FAST", {"eAnimFlag_InputDriven"});
        w.Entry("eAct_BikeStoppie", "M_STOPPIE", {"eAnimFlag_InputDriven"});
        w.EndFile();
        return w.Text();
    }

    // Writes the files, starts the system and loads the rig's skeletons and models.
    void Start() {
        animkit::Ab3BankDesc bank;
        // The clips are copied here, so changes to `clips` after this point no longer reach the
        // bank.
        bank.records = clips;
        rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", animkit::Ab3Bank(bank));
        const std::string lookup = LookupText();
        rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", animkit::Bytes(lookup.begin(), lookup.end()));
        rig.WriteFiles();
        StartSystem();
        ASSERT_NE(registry, nullptr);
        for (int n = 0; n < 1000 && !tasks->IsEmpty(); ++n) tasks->Run();
        skeletons = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
        models = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
        ASSERT_TRUE(skeletons != nullptr && models != nullptr);
        skeletons->Load(upcb.File(), 0);
        models->Load(upxd.File(), 0);
        ASSERT_EQ(skeletons->Count(), 2);
        ASSERT_EQ(models->ModelCount(), 2);
        // The two models differ where tests need it: the player has a gun hand and a shadow model,
        // the ped has neither. Both pointers end with the model set in TearDown.
        player = models->Find(HashName(animkit::KitRig::kPlayerModel));
        ped = models->Find(HashName(animkit::KitRig::kPedModel));
    }

    TaskList* tasks = nullptr;
    animkit::KitRig rig{folder};
    std::vector<animkit::Ab3RecordDesc> clips;
    // Members rather than locals of Start, so that the images outlast the skeleton and model sets,
    // which TearDown destroys before the fixture's members go.
    HeldChunk upcb{"UPCB", animkit::KitRig::Upcb()};
    HeldChunk upxd{"UPXD", animkit::KitRig::Upxd()};
    SkeletonSet* skeletons = nullptr;
    CharacterModelSet* models = nullptr;
    const CharacterModel* player = nullptr;
    const CharacterModel* ped = nullptr;
};

}  // namespace animtest
