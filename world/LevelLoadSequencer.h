#pragma once
// LevelLoadSequencer (ServiceFactory 66): creates the level-wide services the city streaming
// does not create and loads the level's separate files one after another, each a load step: a
// ChunkLoadJob bound to a few providers that loads chunk 0 of its file. The level bootstrap
// creates it and calls Prepare; the level loading state calls QueueLevel and then Poll every
// tick until it answers true; the mission loading state calls UnloadMission, QueueMission and
// Poll; leaving the level calls UnloadLevel. The mission's file is a last step of its own, so
// another mission in the same city keeps the level files loaded. Main thread only.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "physics/PhysContact.h"

struct PhysWorld;

class LevelLoadSequencer : public RootObject {
public:
    static constexpr int kMaxSteps = 32;
    static constexpr int kNameCapacity = 68;
    static constexpr int kLevelSteps = 8;
    static constexpr float kPhysicsStep = 0.008333334f;
    static constexpr const char* kAudioData = "SOUNDS\\GAMEDATA.DAT";
    static constexpr const char* kGunsFile = "Guns\\Guns.Cpr";
    // GUI pages by number.
    static constexpr int32_t kPausePage = 2;
    static constexpr int32_t kFilmDirectorPage = 3;
    static constexpr int32_t kMainMenuPage = 6;
    static constexpr int32_t kNoControllerPage = 8;

    enum StepState : int32_t {
        kIdle = 0,       // nothing loaded
        kLoading = 1,
        kUnloading = 2,
        kLoaded = 3,
        kFailed = 4,     // the file did not open or its chunk did not load
    };

    struct LoadStep {
        int32_t state = kIdle;
        ChunkLoadJob* job = nullptr;  // owned, destroyed pool-aware
        char name[kNameCapacity] = {};
        bool nameTooLong = false;
    };

    // Unloads whatever is loaded (polling until done), then shuts down and destroys the
    // services it created (see the .cpp for the order).
    ~LevelLoadSequencer() override;

    // Creates the AudioRoot with "SOUNDS\GAMEDATA.DAT" and the PersonalityLoader (starting its
    // load); no step is current.
    virtual void Prepare();
    // Creates the level services, adds the eight level steps, starts the first and asks for the
    // four GUI pages. Does nothing when steps exist already.
    virtual void QueueLevel();
    // Starts unloading every step, leaves no step current, then drops pages 6, 3, 8 and 2.
    virtual void UnloadLevel();
    // Advances the current step (or, with none, polls every step); true when the steps are done
    // and the GUI page manager has no page still loading.
    virtual bool Poll();
    // Creates the mission chunk handler and adds, starts and makes current the step of the
    // mission's ".mpc".
    virtual void QueueMission();
    // Unloads and removes the mission step and destroys the mission chunk handler; nothing
    // without a mission step.
    virtual void UnloadMission();

    // Appends a step in state 0 whose job is bound to the providers of ids [first, end) (all
    // of them, or all but the first when allProviders is false); ids with no live provider are
    // left out. False when the table is full or no job could be made.
    bool AddStep(const ServiceId* first, const ServiceId* end, bool allProviders, const char* name);
    // Opens the step's file in the shared chunk file and starts loading its chunk 0 (state 1);
    // state 4 when it does not open or its name was too long.
    void StartStep(LoadStep& step);
    // True at once in states 0, 3 and 4; in 1 and 2 false while the job is busy, then the
    // step's file is closed and the step goes to 3 (after activating its handlers) or 0.
    bool PollStep(LoadStep& step);
    // A loaded step is deactivated and unloaded (state 2), as is one still loading; any other
    // step goes to state 0.
    void UnloadStep(LoadStep& step);

    int StepCount() const { return stepCount_; }
    const LoadStep& Step(int i) const { return steps_[i]; }
    // Index of the current step; StepCount() when no step is current.
    int CurrentStep() const { return current_; }
    bool HasMissionStep() const { return missionStep_; }
    // The physics world of the level (null before QueueLevel).
    PhysWorld* World() const { return world_; }

    // The contact callback installed in the level's physics world (by default the world's
    // contact dispatch, HandlePhysicsContact); none is installed while it is null.
    static void SetContactCallback(PhysContactCallback callback);
    static PhysContactCallback ContactCallback();

private:
    void AddLevelSteps();
    void LoadPages();
    // Polls the step until it is done (bounded, logged when it gives up).
    void FinishStep(LoadStep& step);
    void DestroyStepJob(LoadStep& step);
    // Creates the service into its slot and runs its face's init with argument.
    RootObject* CreateLevelService(ServiceId id, const char* argument, bool init);
    // Runs the face's shut-down (when asked) and destroys the service if it still holds its slot.
    void DestroyLevelService(ServiceId id, RootObject*& service, bool shutdown);

    LoadStep steps_[kMaxSteps];
    int stepCount_ = 0;
    int current_ = 0;
    // Step whose read has the shared chunk file open; -1 when none.
    int fileOwner_ = -1;
    bool missionStep_ = false;
    bool levelQueued_ = false;
    ChunkFile file_;
    PhysWorld* world_ = nullptr;

    RootObject* audioRoot_ = nullptr;
    RootObject* personalities_ = nullptr;
    RootObject* configBank_ = nullptr;
    RootObject* physicsSetup_ = nullptr;
    RootObject* animatedObjects_ = nullptr;
    RootObject* worldManager_ = nullptr;
    RootObject* modelTable_ = nullptr;
    RootObject* hud_ = nullptr;
    RootObject* characterModels_ = nullptr;  // 30
    RootObject* skeletons_ = nullptr;        // 21
    RootObject* missionHandler_ = nullptr;
};
