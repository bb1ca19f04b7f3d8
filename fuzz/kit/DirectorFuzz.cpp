#include "DirectorFuzz.h"

#include <string>
#include <vector>

#include "cameras/DirectorCameras.h"
#include "cameras/DirectorServices.h"
#include "cameras/DirectorTimeline.h"
#include "cameras/FilmDirector.h"
#include "cameras/KeyframeList.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "input/InputStream.h"
#include "kit/FuzzKit.h"

namespace {

class Tracked : public TrackedObjectQueries {
public:
    int32_t CountInCategories(uint32_t mask) const override {
        int32_t n = 0;
        for (uint32_t id : ids) n += (TrackedCategoryFlag(id) & mask) ? 1 : 0;
        return n;
    }
    // Answers 0 when nothing matches; 0 is not among the ids held here.
    uint32_t FirstInCategories(uint32_t mask) const override {
        for (uint32_t id : ids)
            if (TrackedCategoryFlag(id) & mask) return id;
        return 0;
    }
    // Walks the ring once, starting after id. With ids A, B, C and id C it tries A, then B. When
    // no other entry matches it answers id itself, without testing id against the mask. An id that
    // is no longer in the list, as after Remove, starts over from the first match.
    uint32_t NextInCategories(uint32_t id, uint32_t mask) const override {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] != id) continue;
            for (size_t step = 1; step < ids.size(); ++step) {
                const uint32_t next = ids[(i + step) % ids.size()];
                if (TrackedCategoryFlag(next) & mask) return next;
            }
            return id;
        }
        return FirstInCategories(mask);
    }
    bool FindSubject(uint32_t, TrackedSubject*) const override { return false; }
    bool AddListener(TrackedObjectListener* l) override {
        listeners.push_back(l);
        return true;
    }
    void RemoveListener(TrackedObjectListener* l) override {
        for (size_t i = 0; i < listeners.size(); ++i)
            if (listeners[i] == l) listeners.erase(listeners.begin() + static_cast<long>(i));
    }
    void Remove(size_t index) {
        // The driver passes 0 to 3 for at most three ids, so index 3, and more indices as the list
        // shrinks, remove nothing.
        if (index >= ids.size()) return;
        const uint32_t id = ids[index];
        ids.erase(ids.begin() + static_cast<long>(index));
        // The id is already gone from ids, so a listener that queries from its callback no longer
        // finds it. The loop runs over a copy because a callback may add or remove listeners,
        // which would invalidate iterators into the member vector.
        for (TrackedObjectListener* l : std::vector<TrackedObjectListener*>(listeners)) l->OnUntracked(id);
    }
    std::vector<uint32_t> ids{1u, 0x40000002u, 0xC0000003u};
    std::vector<TrackedObjectListener*> listeners;
};

class Scale : public TimeScaleControl {
public:
    void SetScaleB(float s) override { b = s; }
    float GetScaleB() override { return b; }
    void SetScaleA(float s) override { a = s; }
    // The two scales multiply: a at 1 and b at 0.5 give a speed of 0.5.
    float GetSpeed() override { return a * b; }
    void FrameAdvance() override {}
    float a = 1.0f, b = 1.0f;
};

class Stream : public InputStream {
public:
    uint32_t GetLength() override { return length; }
    uint32_t length = 0;
};

// Updating the world adds the clock tick before the camera level is updated, so the cameras see
// the new time. RunDirectorOverReplay does not call Update itself; it only hands the world over
// through SetDirectorWorld.
class World : public DirectorWorld {
public:
    void Update() override {
        clock->AddTick();
        if (level1) level1->Update();
    }
    CameraInterface* GetCameraLevel(int32_t) override { return nullptr; }
    GameClock* clock = nullptr;
    CameraInterface* level1 = nullptr;
};

class Screens : public DirectorScreens {
public:
    void GoToScreen(int32_t, const char* name) override { screen = name; }
    // The pointer is into screen, so it holds only until the next GoToScreen.
    const char* CurrentScreen(int32_t) override { return screen.c_str(); }
    void FocusItem(int32_t, int32_t) override {}
    void RefreshItems(int32_t) override {}
    void Back(int32_t) override {}
    std::string screen;
};

class Replies : public DirectorReplies {
public:
    void SetReplyState(int32_t) override {}
    void SetReplyValue(int32_t) override {}
};

class Sprites : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override { FUZZ_CHECK(batch.count == 1); }
};

// A command's position is the byte value that selects it, so inserting or reordering entries
// changes what existing inputs do. The driver takes the byte modulo the count: with these 56
// entries, byte 60 picks index 4, fd_cancelcamera.
const char* const kCommands[] = {
    "fd_newcamera", "fd_editcamera", "fd_cancel", "fd_selectcamera", "fd_cancelcamera", "fd_nextcar",
    "fd_togglecarlock", "fd_ok", "fd_motionblurup", "fd_motionblurdown", "fd_slowmoup", "fd_slowmodown",
    "fd_zoomup", "fd_zoomdown", "fd_frameadvance", "fd_auto", "fd_play", "fd_ffwd", "fd_stop", "fd_speed_up",
    "fd_speed_down", "fd_delete", "fd_speedmultiplier_up", "fd_speedmultiplier_down", "fd_setstarttime",
    "fd_starttime_back", "fd_starttime_forward", "fd_starttime_cancel", "fd_starttime_accept",
    "fd_starttime_start", "fd_starttime_end", "fd_fullscreen_on", "fd_fullscreen_off", "fd_fullscreen_off_tri",
    "fd_enter_editcam", "fd_rotate_toggle", "fd_generic_enter_zoom", "fd_generic_enter_slowmo",
    "fd_generic_enter_motionblur", "fd_generic_quit_zoom", "fd_generic_quit_slowmo", "fd_generic_confirm_zoom",
    "igcs_enter", "igcs_leave", "fdd_newcamera", "fdd_delete", "fdd_setstarttime", "fdd_selectcamera",
    "fdd_nextcar", "fdd_nomorecam", "fdd_generic_tripod", "fdd_hlite_zoom", "fdd_dot_blur", "fdd_dot_slow",
    "fdd_dot_zoom", "val_controller",
};

constexpr int kCommandCount = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);

void CheckList(const KeyframeList& list) {
    const uint32_t count = list.Count();
    // Checked first, since At(0) below needs at least one record.
    FUZZ_CHECK(count >= 1 && count <= list.Capacity());
    FUZZ_CHECK(list.At(0)->time == 0);
    // Strictly rising: two records with the same time fail as well.
    for (uint32_t i = 1; i < count; ++i) FUZZ_CHECK(list.At(i)->time > list.At(i - 1)->time);
}

}  // namespace

bool RunDirectorOverReplay(FuzzInput& input, int maxSteps, int ticks, uint32_t endTick) {
    auto* list = CreateService<KeyframeList>(ServiceId::KeyframeList);
    // Attach is tried before anything else is made, so a refusal has only the list to destroy.
    if (!list->Attach()) {
        ServiceTable::Destroy(ServiceId::KeyframeList);
        return false;
    }
    auto* clock = new GameClock();
    ServiceTable::Set(ServiceId::GameClock, clock);
    auto* bus = CreateService<MessageBus>(ServiceId::MessageBus);
    bus->Init();
    auto* stream = new Stream();
    // Read even when endTick is given, so the bytes that follow keep the same meaning in both
    // cases. 0 gives a length of 1, 1999 gives 2000, and 2000 wraps back to 1.
    const uint32_t fuzzedLength = 1u + input.U16() % 2000u;
    stream->length = endTick != 0 ? endTick : fuzzedLength;
    ServiceTable::Set(ServiceId::InputStream, stream);
    Tracked tracked;
    ServiceTable::Set(ServiceId::TrackedObjectRegistry, &tracked);
    Scale scale;
    ServiceTable::Set(ServiceId::TimeScaleState, &scale);
    World world;
    world.clock = clock;
    Screens screens;
    Replies replies;
    SetDirectorWorld(&world);
    SetDirectorScreens(&screens);
    SetDirectorReplies(&replies);

    auto* timeline = CreateService<DirectorTimeline>(ServiceId::DirectorTimeline);
    timeline->Init();
    auto* stack = static_cast<DirectorCameraStack*>(ObjectFactory::Create(ObjectId::DirectorCameraStack));
    FUZZ_CHECK(stack != nullptr);
    stack->Init();
    // Until this line level1 is null and a world update would only add a tick.
    world.level1 = stack;
    auto* director = CreateService<FilmDirector>(ServiceId::FilmDirector);
    director->Start(stack, (input.Byte() & 1) != 0);
    CheckList(*list);
    Sprites sprites;

    // Every step takes at least its op byte, so the loop also ends when the input runs out.
    for (int step = 0; step < maxSteps && input.Left() > 0; ++step) {
        const uint8_t op = input.Byte();
        switch (op % 6) {
        // Two of the six values go to commands, which makes them the most frequent kind of step.
        case 0:
        case 1: {
            const char* command = kCommands[input.Byte() % kCommandCount];
            // The byte 0 to 255 becomes -2 to 253, so negative arguments are covered along with
            // small and large ones.
            const std::string argument = std::to_string(static_cast<int>(input.Byte()) - 2);
            director->OnMessage(command, argument.c_str());
            break;
        }
        case 2:
            // Counts down through zero, so it runs one tick more than the remainder: byte 0 gives
            // 1 tick, byte 15 gives 16.
            for (int i = input.Byte() % 16; i >= 0; --i) {
                director->Tick();
                timeline->FollowNow();
            }
            break;
        case 3:
            tracked.Remove(input.Byte() % 4);
            break;
        case 4:
            // Jumps to any tick from 0 up to and including the replay's length, backwards too. The
            // observers are notified by hand because the clock was set directly.
            clock->SetTicks(static_cast<int32_t>(input.U16() % (stream->length + 1)));
            list->NotifyObservers();
            break;
        default:
            director->FrameUpdate();
            timeline->Blink();
            timeline->Draw(&sprites);
            break;
        }
        CheckList(*list);
    }
    // Undoes any value the steps left in b before the closing ticks; a is left as it stands.
    scale.b = 1.0f;
    for (int i = 0; i < ticks; ++i) {
        director->Tick();
        timeline->FollowNow();
        CheckList(*list);
    }
    timeline->Draw(&sprites);

    // The director goes before the stack it was started with and before the timeline, and the
    // keyframe list goes last. world.level1 still points at the stack after DestroyPooled, so
    // nothing may update the world from then on.
    ServiceTable::Destroy(ServiceId::FilmDirector);
    DestroyPooled(stack);
    ServiceTable::Destroy(ServiceId::DirectorTimeline);
    SetDirectorWorld(nullptr);
    SetDirectorScreens(nullptr);
    SetDirectorReplies(nullptr);
    // These two slots hold locals of this function, so they are emptied with Clear; Destroy is for
    // the heap objects.
    ServiceTable::Clear(ServiceId::TimeScaleState);
    ServiceTable::Clear(ServiceId::TrackedObjectRegistry);
    ServiceTable::Destroy(ServiceId::InputStream);
    ServiceTable::Destroy(ServiceId::MessageBus);
    ServiceTable::Destroy(ServiceId::GameClock);
    ServiceTable::Destroy(ServiceId::KeyframeList);
    return true;
}

int DirectorFuzzCommandIndex(const char* command) {
    // Compares text, not pointers, so a caller's own string matches: "fd_cancel" gives 2.
    for (int i = 0; i < kCommandCount; ++i)
        if (std::string(kCommands[i]) == command) return i;
    return -1;
}
