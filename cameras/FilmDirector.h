#pragma once
// FilmDirector (ServiceFactory FilmDirector): shows a recorded replay again through the shots
// of its keyframe list and lets the player re-cut it: pause, play, fast-forward, step, add a
// camera at the current tick, edit or delete the shot under the cursor, move a shot's start,
// change its speed, blur and zoom, switch its target, or hand the cutting to an automatic
// director. Its page on GUI layer 3 sends "fd_" commands and asks "fdd_" questions over the
// MessageBus; answers go through the front-end context. The film-director play session creates
// the keyframe list (Attach), the world session, the timeline and the camera stack (the world
// session's level-1 camera), then calls Start, Tick once per game tick (before the timeline's
// FollowNow) and FrameUpdate once per drawn frame. The director speed is the time scale's second
// factor (0 = paused).
#include <cstdint>

#include "cameras/DirectorServices.h"
#include "cameras/KeyframeList.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"

class DirectorCameraStack;

class FilmDirector : public RootObject, public MessageListener, public TrackedObjectListener {
public:
    enum Mode : int32_t { kBrowsing = 0, kAdding = 1, kEditing = 2 };
    enum SavedFor : int32_t { kSavedZoom = 1, kSavedSpeed = 2, kSavedBlur = 3 };
    static constexpr int32_t kAutoCutTicks = 390;
    static constexpr float kFallbackDistance = 160.0f;
    static constexpr float kFastForward = 3.0f;
    static constexpr int32_t kLayer = 3;

    ~FilmDirector() override;

    // manual: the play-mode switch's implementation is not 1.
    void Start(DirectorCameraStack* stack, bool manual);
    void Tick();
    void FrameUpdate();
    void OnMessage(const char* command, const char* argument) override;
    void OnUntracked(uint32_t id) override { OnTrackedObjectRemoved(id); }
    void OnTrackedObjectRemoved(uint32_t id);

    void SelectScreen();
    // Bit 1: the end of the keyframe at t may move; bit 0: its start may.
    int32_t MovableEnds(int32_t t) const;
    void CheckCamera();
    void FallbackCut();
    void AutoDirect();
    // 330 to 449 ticks.
    static int32_t RandomShotLength();

    KeyframeRecord working{};
    int32_t mode = kBrowsing;
    float savedValue = 0.0f;   // a sub-editor's value on entry
    int32_t savedStart = 0;    // start-time edit: the edited keyframe's start before it
    int32_t savedEnd = 0;      // start-time edit: the next keyframe's start before it
    uint8_t newCamera = 0;
    // Set while `working` is a shot this visit built (a kind chosen, or the edited shot taken
    // with its own data): only such a shot is written by "fd_ok" or previewed by the editors.
    uint8_t shotBuilt = 0;
    // The sub-editor ("zoom", "slowmo", "motionblur") whose entry saved `savedValue`; none: 0.
    int32_t savedFor = 0;
    int32_t editedIndex = -1;  // start-time edit: the edited keyframe; -1 outside one
    uint8_t startMovable = 0;
    uint8_t endMovable = 0;
    uint8_t editingStart = 0;
    DirectorCameraStack* cameraStack = nullptr;
    TrackedObjectQueries* registry = nullptr;
    int32_t endTick = 0;
    int32_t autoShotLength = 0;
    uint8_t inCutScene = 0;

private:
    bool Command(const char* command, const char* argument);
    bool Question(const char* command, const char* argument);
    void StartTimeEdit(const char* suffix);
    void GenericEnter(const char* suffix);
    void GenericQuit(const char* suffix);
    // A new visit of the add or edit page: nothing built, nothing saved.
    void BeginVisit(int32_t newMode);

    int32_t Now() const;
    bool Paused() const;
    bool AtEnd() const;
    bool Full() const;
    KeyframeRecord* Current() const;
    bool IsMarker(const KeyframeRecord* k) const { return k && k->type == kKeyframeCutMarker; }
    void Preview(const KeyframeRecord& k, bool input);
    void PreviewCurrent();
    void EndPreview();
    void ToBrowsing();
    void TakePreviewShot();
    int32_t Count(uint32_t mask) const;
    uint32_t First(uint32_t mask) const;
    Mat44 StackMatrix() const;
    bool MakeAutoShot(const KeyframeRecord& k, KeyframeRecord* shot);
    void Reply(int32_t state);
    void SetTimelineCursor(int32_t tick);

    bool subscribed_ = false;
    bool listening_ = false;
};
// The director in its slot, or null.
FilmDirector* GetFilmDirector();
