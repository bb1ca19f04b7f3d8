#pragma once
// Film-director test kit: stand-ins for
// what the director asks of the layers above it, each logging on CameraLog: the tracked-object
// registry (players on a KitControlContext, KitCameraVehicles), the time scale ("B=x",
// "advance"), GUI layer 3 ("screen Name", "focus N", "refresh", "back"), the front-end replies
// ("reply N", "value N") and the world session ("world.U"; its chain view a ScriptedCamera
// "chain"). DirectorRig puts everything in place for one test.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cameras/DirectorCameras.h"
#include "cameras/DirectorServices.h"
#include "cameras/DirectorTimeline.h"
#include "cameras/FilmDirector.h"
#include "cameras/KeyframeList.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "cameras/kit/KeyframeSectionWriter.h"
#include "core/MessageBus.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"

// ---- Stand-ins ----

class KitTrackedObjects : public TrackedObjectQueries {
public:
    KitTrackedObjects();
    ~KitTrackedObjects() override;
    int32_t CountInCategories(uint32_t mask) const override;
    uint32_t FirstInCategories(uint32_t mask) const override;
    uint32_t NextInCategories(uint32_t id, uint32_t mask) const override;
    bool FindSubject(uint32_t id, TrackedSubject* out) const override;
    bool AddListener(TrackedObjectListener* listener) override;
    void RemoveListener(TrackedObjectListener* listener) override;

    // A player on the context (flag 1 or 4); the object is its character, or its vehicle.
    uint32_t AddPlayer(KitControlContext* context, uint32_t flag = 1);
    uint32_t AddVehicle(KitCameraVehicle* vehicle, uint32_t flag = 8);
    // Takes the id away and tells the listeners ("untrack id" on the log).
    void Remove(uint32_t id);

    struct Entry {
        uint32_t id;
        KitControlContext* context;
        KitCameraVehicle* vehicle;
    };
    std::vector<Entry> entries;  // in id order
    std::vector<TrackedObjectListener*> listeners;
    uint32_t sequence = 0;

private:
    uint32_t Insert(Entry e, uint32_t flag);
};

class KitTimeScale : public TimeScaleControl {
public:
    KitTimeScale();
    ~KitTimeScale() override;
    void SetScaleB(float scale) override;
    float GetScaleB() override { return scaleB; }
    void SetScaleA(float scale) override { scaleA = scale; }
    float GetSpeed() override { return scaleA * scaleB; }
    void FrameAdvance() override;
    float scaleA = 1.0f, scaleB = 1.0f;
    int advances = 0;
};

class KitScreens : public DirectorScreens {
public:
    KitScreens() { SetDirectorScreens(this); }
    ~KitScreens() override { SetDirectorScreens(nullptr); }
    void GoToScreen(int32_t layer, const char* name) override;
    const char* CurrentScreen(int32_t layer) override { return layer == 3 ? screen.c_str() : ""; }
    void FocusItem(int32_t layer, int32_t item) override;
    void RefreshItems(int32_t layer) override;
    void Back(int32_t layer) override;
    std::string screen;
};

class KitReplies : public DirectorReplies {
public:
    KitReplies() { SetDirectorReplies(this); }
    ~KitReplies() override { SetDirectorReplies(nullptr); }
    void SetReplyState(int32_t state) override;
    void SetReplyValue(int32_t value) override;
    int32_t state = -1;  // -1: no answer since Clear
    int32_t value = -1;
    void Clear() { state = value = -1; }
};

// The world session: Update advances the clock and updates its level-1 camera.
class KitDirectorWorld : public DirectorWorld {
public:
    KitDirectorWorld(GameClock* clock);
    ~KitDirectorWorld() override;
    void Update() override;
    CameraInterface* GetCameraLevel(int32_t level) override { return level == 1 ? &chain : nullptr; }
    GameClock* clock;
    CameraInterface* level1 = nullptr;
    ScriptedCamera chain;
};

class KitInputStream : public InputStream {
public:
    uint32_t GetLength() override { return length; }
    uint32_t length = 0;
};

// Everything the director stands on: camera services and scene, the stand-ins, a message bus,
// a replay buffer whose director section the list binds, the timeline, an input stream of
// endTick ticks, the free-camera scheme lent to the camera input, a player on foot (id 1) and
// its car (flag 2) and an AI car (flag 8). Start makes the stack and the director.
class DirectorRig {
public:
    explicit DirectorRig(int32_t endTick = 10000);
    ~DirectorRig();
    DirectorRig(const DirectorRig&) = delete;
    DirectorRig& operator=(const DirectorRig&) = delete;

    // Loads the writer's block and binds the list (Attach).
    bool Load(const KeyframeSectionWriter& writer);
    // An empty list seeded with a chase on the player at 0 (as normal play begins).
    void Seed();
    void Start(bool manual = true);
    void Post(const std::string& text);
    // The answer to a question: -1 for none.
    int32_t Ask(const std::string& text);
    // FilmDirector::Tick and the timeline's FollowNow, n times.
    void Tick(int n = 1);
    void SetNow(int32_t tick);
    int32_t Now() const { return services.clock.Ticks(); }
    std::vector<KeyframeRecord> Keyframes() const;

    CameraServices services;
    CameraScene scene;
    KitCameraModels models;
    LentCameraScheme lent;
    KitTimeScale timeScale;
    KitScreens screens;
    KitReplies replies;
    KitDirectorWorld world;
    KitTrackedObjects tracked;
    MessageBus* bus = nullptr;
    ReplayBuffer* replay = nullptr;
    KeyframeList* list = nullptr;
    DirectorTimeline* timeline = nullptr;
    KitInputStream* input = nullptr;
    DirectorCameraStack* stack = nullptr;
    FilmDirector* director = nullptr;

    KitCharacter character;
    KitControlContext player;
    std::unique_ptr<KitCameraVehicle> playerCar;
    std::unique_ptr<KitCameraVehicle> aiCar;
    uint32_t playerId = 0, playerCarId = 0, aiCarId = 0;
};
