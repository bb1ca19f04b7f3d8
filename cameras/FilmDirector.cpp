/*
 * Runs the film director: it turns page commands into changes of the keyframe list, cuts
 * automatically while the replay plays and answers the page's questions. Tick lets AutoDirect
 * change the list, then advances the world and checks the camera. A visit for adding or editing
 * works on the copy in working, which the camera stack shows as a preview. Input may steer the
 * preview's own shot data, so TakePreviewShot brings that data back into working. fd_ok writes the
 * copy to the list, and ToBrowsing ends the visit.
 */
#include "cameras/FilmDirector.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cameras/CameraPlacement.h"
#include "cameras/CameraSubjects.h"
#include "cameras/CameraWorld.h"
#include "cameras/DirectorCameras.h"
#include "cameras/DirectorTimeline.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "core/WholeNumber.h"
#include "input/InputManager.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_SERVICE(FilmDirector, CreateOnHeap<FilmDirector>);

FilmDirector* GetFilmDirector() { return ServiceTable::Get<FilmDirector>(ServiceId::FilmDirector); }

namespace {

constexpr float kValueStep = 0.1f;
constexpr float kZoomStep = 0.25f;
constexpr float kSpeedStep = 0.05f;
constexpr uint32_t kChaseMask = 9, kRearMask = 10, kLockedMask = 13;
constexpr int32_t kMaxKindDraws = 64;

MessageBus* Bus() { return ServiceTable::Get<MessageBus>(ServiceId::MessageBus); }

// The rest of command after prefix, or null when it does not start with it.
const char* Suffix(const char* command, const char* prefix) {
    // A command equal to the prefix gives an empty rest, not null, so a caller that needs a
    // direction has to test for it, as fd_zoom does.
    const size_t n = std::strlen(prefix);
    return std::strncmp(command, prefix, n) == 0 ? command + n : nullptr;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A whole decimal integer.
bool ReadInt(const char* text, int32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the digits refuses the whole argument, so "3x" is no number and out stays
    // untouched. The range test matters where long is wider than 32 bits.
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

DirectorScreens* Screens() { return GetDirectorScreens(); }

const char* CurrentScreenName() {
    DirectorScreens* screens = Screens();
    // A missing GUI and a null name both become an empty string, so callers can hand the result
    // straight to strcmp.
    const char* name = screens ? screens->CurrentScreen(FilmDirector::kLayer) : nullptr;
    return name ? name : "";
}

}  // namespace

FilmDirector::~FilmDirector() {
    if (subscribed_) {
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
    }
    // The world session may have destroyed the registry already (its slot is cleared then).
    if (listening_ && registry && GetTrackedObjects() == registry) registry->RemoveListener(this);
    // The speed belongs to the time scale and outlives the director; one destroyed while paused
    // would leave the speed at 0.
    SetDirectorSpeed(1.0f);
}

// The fewest ticks a shot runs before the next keyframe may start under automatic directing. The
// product is negative, so subtracting it lengthens the shot: a draw of 0 gives 330 and a draw of
// 0.5 gives 330 + 60 = 390. The result must not be 0, because an autoShotLength of 0 switches
// automatic cutting off.
int32_t FilmDirector::RandomShotLength() {
    return 330 - WholePartOr<int32_t>(FastRandomFloat() * -120.0f, 0);
}

// A manual start is paused, with automatic cutting off and the timeline shown; otherwise the
// replay runs at full speed on the full-screen page. endTick has to be set before SelectScreen,
// which asks AtEnd, and cameraStack before CheckCamera, which does nothing without it. The
// listening_ and subscribed_ flags keep a second Start from registering again.
void FilmDirector::Start(DirectorCameraStack* stack, bool manual) {
    registry = GetTrackedObjects();
    if (registry && !listening_) listening_ = registry->AddListener(this);
    if (MessageBus* bus = Bus(); bus && !subscribed_) subscribed_ = bus->Subscribe(this);
    auto* input = ServiceTable::Get<InputStream>(ServiceId::InputStream);
    // Without an input stream the end is tick 0, and Tick returns at once from there on.
    endTick = input ? static_cast<int32_t>(input->GetLength()) : 0;
    mode = kBrowsing;
    editedIndex = -1;
    autoShotLength = manual ? 0 : RandomShotLength();
    cameraStack = stack;
    DirectorTimeline* timeline = GetDirectorTimeline();
    if (timeline) timeline->endTick = endTick;
    CheckCamera();
    SetDirectorSpeed(autoShotLength != 0 ? 1.0f : 0.0f);
    if (!manual) {
        if (DirectorScreens* screens = Screens()) screens->GoToScreen(kLayer, "FullScreen");
        if (timeline) timeline->SetVisible(false);
    } else {
        SelectScreen();
        if (timeline) timeline->SetVisible(true);
    }
    inCutScene = 0;
}

// ---- Small readings ----

int32_t FilmDirector::Now() const { return CameraTickCount(); }
// The exact comparison works because pausing sets the speed to a literal 0, while the slowest
// speed fd_speed_ sets is 0.2.
bool FilmDirector::Paused() const { return GetDirectorSpeed() == 0.0f; }
bool FilmDirector::AtEnd() const { return Now() >= endTick; }

// A missing list counts as full, which keeps fd_newcamera from opening a visit that has nowhere to
// store its shot.
bool FilmDirector::Full() const {
    KeyframeList* list = GetKeyframeList();
    return !list || list->IsFull();
}

// Points at the list's own record, so writing through it changes the film and has to be followed
// by NotifyObservers. Look it up again after a Put or Remove, which may move or drop the record.
KeyframeRecord* FilmDirector::Current() const {
    KeyframeList* list = GetKeyframeList();
    return list ? list->KeyframeAt(Now()) : nullptr;
}

int32_t FilmDirector::Count(uint32_t mask) const { return registry ? registry->CountInCategories(mask) : 0; }

uint32_t FilmDirector::First(uint32_t mask) const { return registry ? registry->FirstInCategories(mask) : kNoTarget; }

// Callers that turn the present view into a tripod take row 3 as the eye and row 2 as the
// direction. Without a stack it is the identity.
Mat44 FilmDirector::StackMatrix() const {
    Mat44 m = Mat44::Identity();
    if (cameraStack) cameraStack->GetMatrix(&m);
    return m;
}

// The new preview may have lost its target from the start, so the camera is checked here and not
// left to the next tick.
void FilmDirector::Preview(const KeyframeRecord& k, bool input) {
    if (!cameraStack) return;
    cameraStack->SetPreview(k, input);
    CheckCamera();
}

void FilmDirector::PreviewCurrent() {
    if (const KeyframeRecord* k = Current()) Preview(*k, false);
}

void FilmDirector::EndPreview() {
    if (!cameraStack) return;
    cameraStack->EndPreview();
    CheckCamera();
}

// An editedIndex of -1 shuts off StartTimeEdit, and a cleared savedFor shuts off GenericQuit.
// working keeps its last content, which the questions go on reading.
void FilmDirector::ToBrowsing() {
    mode = kBrowsing;
    editedIndex = -1;
    shotBuilt = 0;
    savedFor = 0;
}

// Opens a visit on the stored shot, shown without input. shotBuilt stays 0 until fd_selectcamera
// fills working, and until then fd_ok writes nothing.
void FilmDirector::BeginVisit(int32_t newMode) {
    mode = newMode;
    shotBuilt = 0;
    newCamera = 0;
    savedFor = 0;
    PreviewCurrent();
}

// Only the shot words are copied; type, target, speed and blur change in working alone. Without
// this step a following Preview would set the camera back to where it stood before the input moved
// it.
void FilmDirector::TakePreviewShot() {
    if (cameraStack) std::memcpy(working.shot, cameraStack->PreviewShotData(), sizeof working.shot);
}

void FilmDirector::Reply(int32_t state) {
    if (DirectorReplies* replies = GetDirectorReplies()) replies->SetReplyState(state);
}

void FilmDirector::SetTimelineCursor(int32_t tick) {
    if (DirectorTimeline* timeline = GetDirectorTimeline()) timeline->SetCursor(tick);
}

// ---- Screens and camera checks ----

void FilmDirector::SelectScreen() {
    // The end of the replay outranks a full list. Comparing names first avoids entering the page
    // that is already showing.
    const char* name = AtEnd() ? "Main_RewindAsDefault" : (Full() ? "BufferF" : "Main");
    DirectorScreens* screens = Screens();
    if (screens && std::strcmp(CurrentScreenName(), name) != 0) screens->GoToScreen(kLayer, name);
}

// Bit 1 says the keyframe's start can move, bit 2 its end, which is the next keyframe's start. The
// middle one of three ordinary keyframes gives 3. A first keyframe has no movable start, a last
// one no movable end, and a boundary touching a cut-scene marker stays fixed.
int32_t FilmDirector::MovableEnds(int32_t t) const {
    KeyframeList* list = GetKeyframeList();
    const KeyframeRecord* k = list ? list->KeyframeAt(t) : nullptr;
    if (!k) return 0;
    const uint32_t i = list->IndexOf(k);
    int32_t m = 0;
    if (const KeyframeRecord* next = list->At(i + 1); next && next->type != kKeyframeCutMarker) m |= 2;
    if (i > 0 && list->At(i - 1)->type != kKeyframeCutMarker) m |= 1;
    return m;
}

// Replaces a shot whose target is lost or whose eye is further than kFallbackDistance from the
// streaming focus. A lost camera is handled first and without regard to cut-scenes.
void FilmDirector::CheckCamera() {
    if (!cameraStack) return;
    if (cameraStack->CameraLost()) {
        FallbackCut();
        return;
    }
    const Vec4 eye = StackMatrix().Row(3);
    float fx = 0.0f, fz = 0.0f;
    // The focus region has no height: the distance is taken across the ground.
    if (!CameraStreamFocus(&fx, &fz)) return;
    const Vec4 offset(eye.x - fx, 0.0f, eye.z - fz, eye.w - 1.0f);
    // In a cut-scene or on its marker the session's own camera is showing, so its distance is no
    // reason to cut.
    if (offset.Length() > kFallbackDistance && !inCutScene && !IsMarker(Current())) FallbackCut();
}

// Puts in a shot that works now: a chase of the first suitable object or, with none, a tripod
// where the camera stands. The cut is dated one tick back but not below 0, so at tick 500 it
// starts at 499.
void FilmDirector::FallbackCut() {
    KeyframeList* list = GetKeyframeList();
    if (!list) return;
    const int32_t now = Now();
    const int32_t t = now > 0 ? now - 1 : 0;
    KeyframeRecord k;
    if (Count(kChaseMask) > 0) {
        k = KeyframeRecordType1(t, 1.0f, 0.0f, First(kChaseMask), 0.0f, 0.0f);
    } else {
        const Mat44 m = StackMatrix();
        k = KeyframeRecordType3(t, 1.0f, 0.0f, m.Row(3), m.Row(2), 1.0f);
    }
    if (!list->IsFull()) {
        list->Put(k);
    } else if (KeyframeRecord* current = Current()) {
        // With no free place the current keyframe is overwritten and keeps its own time, so the
        // order of the list holds. Writing into the record tells nobody, hence the explicit
        // notification.
        k.time = current->time;
        *current = k;
        list->NotifyObservers();
    }
}

// Only the keyframe showing now is replaced; a later one with the same target is caught by
// CheckCamera when its camera turns out lost. A plain tripod follows no object, so its target
// field doesn't count.
void FilmDirector::OnTrackedObjectRemoved(uint32_t id) {
    const KeyframeRecord* k = Current();
    if (k && k->type != kKeyframeTripod && k->target == id) FallbackCut();
}

// ---- Ticks ----

void FilmDirector::Tick() {
    if (AtEnd()) return;
    // Runs before the world advances, so that a cut made for this tick is in the list when the
    // cameras are updated.
    AutoDirect();
    if (DirectorWorld* world = GetDirectorWorld()) world->Update();
    if (cameraStack) cameraStack->TickPreview();
    CheckCamera();
    // The test at the top stops ticks past the end; this one catches the tick that has just
    // reached it, and pauses on the page for rewinding.
    if (AtEnd()) {
        SetDirectorSpeed(0.0f);
        SelectScreen();
        if (DirectorTimeline* timeline = GetDirectorTimeline()) timeline->SetVisible(true);
    }
}

void FilmDirector::FrameUpdate() {
    if (cameraStack) cameraStack->FrameUpdate();
}

// Draws a kind at random until one fits. In-car, wheel and rear shots are passed over when the
// current shot is of the same kind, so automatic cutting doesn't repeat them. About one wheel,
// rear or tripod shot in five is slow, at speed 0.4 with blur 0.5; in-car shots keep full speed.
// The list must exist, which AutoDirect has checked.
bool FilmDirector::MakeAutoShot(const KeyframeRecord& k, KeyframeRecord* shot) {
    KeyframeList* list = GetKeyframeList();
    const int32_t now = Now();
    const bool slow = FastRandomFloat() < 0.2f;
    const float speed = slow ? 0.4f : 1.0f;
    const float blur = slow ? 0.5f : 0.0f;
    // Some states leave no kind to draw (no objects and one free place): keep the shot then.
    for (int32_t draw = 0; draw < kMaxKindDraws; ++draw) {
        // The continue statements in the cases go on with the for loop, which means a new draw.
        const int32_t c = WholePartOr<int32_t>(FastRandomFloat() * 4.0f, 0);
        switch (c) {
        case 0:
            if (Count(kChaseMask) == 0 || k.type == kKeyframeInCar) continue;
            *shot = KeyframeRecordType8(now, 1.0f, 0.0f, First(kChaseMask));
            return true;
        case 1:
            if (Count(kRearMask) == 0 || k.type == kKeyframeWheel) continue;
            *shot = KeyframeRecordType7(now, speed, blur, First(kRearMask));
            return true;
        case 2:
            if (Count(kRearMask) == 0 || k.type == kKeyframeRear) continue;
            *shot = KeyframeRecordType4(now, speed, blur, First(kRearMask));
            return true;
        default:
            break;
        }
        // A tripod never takes the last free place.
        if (list->Count() + 1 == list->Capacity()) continue;
        const bool far = FastRandomFloat() < 0.5f;
        const float distance = far ? 40.0f : 20.0f;
        const float zoom = far ? 2.0f : 1.0f;
        TrackedSubject subject;
        // Count gives 0 without a registry, so a positive count also guards the call through the
        // pointer.
        if (Count(kLockedMask) > 0 && registry->FindSubject(First(kLockedMask), &subject) && subject.object) {
            Mat44 m;
            subject.object->GetMatrix(&m);
            Vec4 eye;
            PlaceCameraClear(&eye, m.Row(3), m.Row(2), subject.velocity, distance,
                             subject.vehicle ? VehicleRayTag(subject.vehicle) : nullptr, 1);
            *shot = KeyframeRecordType6(now, speed, blur, First(kLockedMask), eye, zoom);
        } else {
            // With nothing to lock on to, the camera stays where it is and only speed, blur and
            // zoom change.
            const Mat44 m = StackMatrix();
            *shot = KeyframeRecordType3(now, speed, blur, m.Row(3), m.Row(2), zoom);
        }
        return true;
    }
    return false;
}

// Each tick it either cuts, by putting a new shot at now, or postpones the current keyframe by one
// tick, or leaves the list alone. Postponing repeats tick by tick: with the previous keyframe at
// 1000, this one at 1200 and a shot length of 390, the start is pushed along until 1390.
void FilmDirector::AutoDirect() {
    KeyframeList* list = GetKeyframeList();
    KeyframeRecord* k = Current();
    if (!list || !k) return;
    const int32_t now = Now();
    const uint32_t index = list->IndexOf(k);
    // During a cut-scene the shot behind the marker is pushed ahead of the clock, which stretches
    // the marker until the scene ends.
    bool postpone = inCutScene && k->type != kKeyframeCutMarker;
    if (!postpone) {
        // inCutScene can only be set here when the marker itself is current, and then nothing is
        // to be done.
        if (inCutScene || autoShotLength == 0 || list->IsFull()) return;
        // Shots never get shorter than the current automatic shot length.
        postpone = index > 0 && k->time == now && k->time - list->At(index - 1)->time < autoShotLength;
    }
    if (!postpone) {
        // A cut is due when a keyframe starts on this very tick or when the current one has run
        // for kAutoCutTicks.
        if (k->time != now && now < k->time + kAutoCutTicks) return;
        KeyframeRecord shot;
        if (!MakeAutoShot(*k, &shot)) return;
        list->Put(shot);
        autoShotLength = RandomShotLength();
        return;
    }
    // The first keyframe keeps tick 0.
    if (index == 0) return;
    const KeyframeRecord* next = list->At(index + 1);
    // A keyframe due on the following tick leaves no room to move into. Dropping this one keeps
    // two keyframes from sharing a tick.
    if (next && next->time == now + 1) {
        list->Remove(k);
    } else {
        k->time += 1;
        list->NotifyObservers();
    }
}

// ---- Messages ----

void FilmDirector::OnMessage(const char* command, const char* argument) {
    if (!command) return;
    if (!argument) argument = "";
    if (!Command(command, argument)) Question(command, argument);
}

// True means the name is known, even if the request was refused, so OnMessage passes only unknown
// names on to Question. Branches are tried in order and some match by prefix: a new name that
// begins with fd_zoom, for example, has to be tested before that branch.
bool FilmDirector::Command(const char* c, const char* argument) {
    KeyframeList* list = GetKeyframeList();
    const bool building = mode == kAdding || mode == kEditing;
    const char* s = nullptr;
    // Adding and editing are refused during a cut-scene and on its marker, as the page's
    // questions answer: the marker shows the session's own camera and has no shot to edit.
    const bool shotHere = !inCutScene && Current() && !IsMarker(Current());
    if (Is(c, "fd_newcamera")) {
        // Adding needs a free place and a tick before the end; editing needs neither, because it
        // rewrites a keyframe that exists.
        if (mode == kBrowsing && Paused() && !AtEnd() && !Full() && shotHere) BeginVisit(kAdding);
    } else if (Is(c, "fd_editcamera")) {
        if (mode == kBrowsing && Paused() && shotHere) BeginVisit(kEditing);
    } else if (Is(c, "fd_cancel")) {
        if (mode != kBrowsing) {
            EndPreview();
            ToBrowsing();
        }
    } else if (Is(c, "fd_selectcamera")) {
        int32_t kind = 0;
        const KeyframeRecord* k = Current();
        if (mode == kBrowsing || !ReadInt(argument, &kind) || !k) return true;
        // Choosing the kind the keyframe already has loads its stored shot instead of a fresh one.
        // The tripod choice stands for both tripod kinds, so a locked one is loaded by it too.
        if (mode == kEditing && !IsMarker(k) &&
            (static_cast<uint32_t>(kind) == k->type || (kind == kKeyframeTripod && k->type == kKeyframeLockedTripod))) {
            working = *k;
            shotBuilt = 1;
            Preview(working, k->type == kKeyframeTripod || k->type == kKeyframeLockedTripod);
            return true;
        }
        // A new shot starts at the current tick, while an edited one keeps the time of its
        // keyframe.
        const int32_t t = mode == kAdding ? Now() : k->time;
        // An empty category has no object to follow: the camera stays as it is.
        if (kind != kKeyframeTripod && (kind == 1 || kind == 4 || kind == 7 || kind == 8) &&
            Count(CategoryMaskForType(static_cast<uint32_t>(kind))) == 0)
            return true;
        switch (kind) {
        case kKeyframeChase:
            working = KeyframeRecordType1(t, 1.0f, 0.0f, First(kChaseMask), 0.0f, 5.0f);
            break;
        case kKeyframeTripod: {
            // The tripod takes over the view now showing, a running preview included, so choosing
            // it doesn't make the picture jump.
            const Mat44 m = StackMatrix();
            working = KeyframeRecordType3(t, 1.0f, 0.0f, m.Row(3), m.Row(2), 1.0f);
            break;
        }
        case kKeyframeRear:
            working = KeyframeRecordType4(t, 1.0f, 0.0f, First(kRearMask));
            break;
        case kKeyframeWheel:
            working = KeyframeRecordType7(t, 1.0f, 0.0f, First(kRearMask));
            break;
        case kKeyframeInCar:
            working = KeyframeRecordType8(t, 1.0f, 0.0f, First(kChaseMask));
            break;
        default:
            return true;
        }
        // While newCamera is set, GenericEnter replaces a value by a starting value; an edited
        // shot keeps its own.
        newCamera = mode == kAdding ? 1 : 0;
        shotBuilt = 1;
        Preview(working, kind == kKeyframeTripod);
    } else if (Is(c, "fd_cancelcamera")) {
        // The page shows the stored shot again: the one built is dropped.
        if (mode != kBrowsing && Paused()) {
            shotBuilt = 0;
            savedFor = 0;
            PreviewCurrent();
        }
    } else if (Is(c, "fd_nextcar")) {
        if (mode == kBrowsing || !Paused() || !shotBuilt) return true;
        TakePreviewShot();
        const uint32_t mask = CategoryMaskForType(working.type);
        if (Count(mask) == 0) return true;
        // The next id wraps around and equals the old one when no other object matches. The
        // preview is then left running.
        const uint32_t next = registry->NextInCategories(working.target, mask);
        if (next != working.target) {
            working.target = next;
            Preview(working, cameraStack && cameraStack->InputEnabled());
        }
    } else if (Is(c, "fd_togglecarlock")) {
        if (!building || !shotBuilt) return true;
        TakePreviewShot();
        // Locking keeps eye and zoom and adds a target; unlocking keeps them and works out a fixed
        // direction from the eye and the target's position. Zoom lies in a different shot word for
        // each kind, so it is handed over by name.
        if (working.type == kKeyframeTripod) {
            if (Count(kLockedMask) == 0) return true;
            working = KeyframeRecordType6(working.time, working.speed, working.motionBlur, First(kLockedMask),
                                          KeyframeEye(working), working.shot[kTripodZoom]);
        } else if (working.type == kKeyframeLockedTripod) {
            TrackedSubject subject;
            if (!registry || !registry->FindSubject(working.target, &subject) || !subject.object) return true;
            Vec4 position, direction;
            subject.object->GetPosition(&position);
            const Vec4 eye = KeyframeEye(working);
            direction.Sub(eye, position);
            direction.Normalise(direction);
            // An eye on the target has no direction: look along z.
            if (direction.LengthSquared() == 0.0f) direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
            working = KeyframeRecordType3(working.time, working.speed, working.motionBlur, eye, direction,
                                          working.shot[kLockedZoom]);
        } else {
            return true;
        }
        Preview(working, true);
        // The lock highlight depends on working.type, so the page's items have to ask again.
        if (DirectorScreens* screens = Screens()) screens->RefreshItems(kLayer);
    } else if (Is(c, "fd_ok")) {
        if (!building) return true;
        // Only a shot this visit built is written; without one the visit ends and nothing changes.
        KeyframeRecord* k = Current();
        if (shotBuilt) TakePreviewShot();
        // Nothing the replay's loader would refuse is written, nor anything over a cut-scene's
        // marker (a cut-scene entered during the visit puts one at now).
        const char* fault = shotBuilt ? KeyframeFault(working) : nullptr;
        if (fault || (mode == kEditing && IsMarker(k))) {
            if (fault) platform::DebugPrintf("FilmDirector: shot not written (%s)\n", fault);
        } else if (shotBuilt && (!k || !KeyframeEquals(working, *k))) {
            // Reached only when the built shot differs from the keyframe at now, so confirming an
            // unchanged shot doesn't disturb the observers.
            if (mode == kAdding) {
                if (list) list->Put(working);
            } else if (k) {
                // The edited keyframe keeps its place in time.
                const int32_t time = k->time;
                *k = working;
                k->time = time;
                list->NotifyObservers();
            }
        }
        // The visit ends here whether the shot was written, unchanged or refused.
        EndPreview();
        ToBrowsing();
    } else if ((s = Suffix(c, "fd_motionblur")) != nullptr) {
        if (building && !Is(s, "_toggle"))
            working.motionBlur = Clamp(working.motionBlur + (Is(s, "up") ? kValueStep : -kValueStep), 0.0f, 0.8f);
    } else if ((s = Suffix(c, "fd_slowmo")) != nullptr) {
        // "up" means more slow motion and so lowers the speed, by 0.1 a step and not below 0.2.
        // Another suffix except "_toggle" raises it, up to 1.
        if (building && !Is(s, "_toggle"))
            working.speed = Clamp(working.speed + (Is(s, "up") ? -kValueStep : kValueStep), 0.2f, 1.0f);
    } else if ((s = Suffix(c, "fd_zoom")) != nullptr) {
        if (!building || !shotBuilt || !*s) return true;
        const float step = Is(s, "down") ? -kZoomStep : kZoomStep;
        const bool input = cameraStack && cameraStack->InputEnabled();
        // Only a steered preview can differ from working, so without input there is nothing to
        // bring back.
        if (input) TakePreviewShot();
        if (working.type != kKeyframeTripod && working.type != kKeyframeLockedTripod) return true;
        float& zoom = working.shot[ZoomWord(working.type)];
        const float before = zoom;
        zoom = Clamp(zoom + step, 1.0f, 3.0f);
        // At a limit the value doesn't change: a zoom of 3 stays 3 on a further step up, and the
        // preview isn't built anew.
        if (zoom != before) Preview(working, input);
    } else if (Is(c, "fd_frameadvance")) {
        if (mode == kBrowsing && !AtEnd()) {
            SetDirectorSpeed(0.0f);
            DirectorFrameAdvance();
        }
    } else if (Is(c, "fd_auto")) {
        // A shot length other than 0 is what turns automatic cutting on, and fd_stop sets it to 0.
        // fd_play and fd_ffwd leave it alone, so playing on after a stop makes no cuts.
        if (mode == kBrowsing && !AtEnd()) {
            SetDirectorSpeed(1.0f);
            autoShotLength = RandomShotLength();
        }
    } else if (Is(c, "fd_play")) {
        if (mode == kBrowsing && !AtEnd()) SetDirectorSpeed(1.0f);
    } else if (Is(c, "fd_ffwd")) {
        if (mode == kBrowsing && !AtEnd()) {
            SetDirectorSpeed(kFastForward);
            if (DirectorScreens* screens = Screens())
                screens->FocusItem(kLayer, strcasecmp(CurrentScreenName(), "XBL_Pau") == 0 ? 7 : 0);
        }
    } else if (Is(c, "fd_stop")) {
        if (mode == kBrowsing && !AtEnd()) {
            SetDirectorSpeed(0.0f);
            autoShotLength = 0;
        }
    } else if ((s = Suffix(c, "fd_speed_")) != nullptr) {
        // From a pause both directions start the replay at 0.2, since 0.05 and -0.05 are both
        // clamped up to it.
        if (mode == kBrowsing && !AtEnd())
            SetDirectorSpeed(Clamp(GetDirectorSpeed() + (Is(s, "up") ? kSpeedStep : -kSpeedStep), 0.2f, 1.0f));
    } else if (Is(c, "fd_delete")) {
        KeyframeRecord* k = Current();
        // The first keyframe can't go, or the start of the replay would have no shot. k is null
        // without a list, so testing it covers the list as well.
        if (mode == kEditing && k && !list->IsFirst(k)) {
            list->Remove(k);
            // The edited shot is gone; the page shows the one now under the cursor.
            shotBuilt = 0;
            savedFor = 0;
            PreviewCurrent();
        }
    } else if (Is(c, "fd_speedmultiplier_up")) {
        if (mode == kEditing) working.speed = working.speed + kValueStep < 1.0f ? working.speed + kValueStep : 1.0f;
    } else if (Is(c, "fd_speedmultiplier_down")) {
        if (mode == kEditing) working.speed = working.speed - kValueStep > 0.1f ? working.speed - kValueStep : 0.1f;
    } else if (Is(c, "fd_setstarttime")) {
        KeyframeRecord* k = Current();
        // Current gives null when there is no list, so the test of k has to come before the count.
        if (mode != kEditing || !k || list->Count() < 2) return true;
        // Kept as an index because the boundary edits change times but not the order. The old
        // times are saved only for ends that can move, and cancel puts back just those.
        editedIndex = static_cast<int32_t>(list->IndexOf(k));
        const int32_t m = MovableEnds(Now());
        startMovable = m & 1;
        endMovable = (m >> 1) & 1;
        if (startMovable) savedStart = k->time;
        if (endMovable) savedEnd = list->At(editedIndex + 1)->time;
        editingStart = startMovable;
        SetTimelineCursor(editingStart ? savedStart : savedEnd);
    } else if ((s = Suffix(c, "fd_starttime_")) != nullptr) {
        StartTimeEdit(s);
    } else if ((s = Suffix(c, "fd_fullscreen_")) != nullptr) {
        DirectorTimeline* timeline = GetDirectorTimeline();
        if (Is(s, "on")) {
            if (timeline) timeline->SetVisible(false);
        } else if (Is(s, "off")) {
            if (timeline) timeline->SetVisible(true);
        } else if (Is(s, "off_tri")) {
            SetDirectorSpeed(0.0f);
            if (timeline) timeline->SetVisible(true);
            SelectScreen();
        }
    } else if (Is(c, "fd_enter_editcam")) {
        int32_t item = -1;
        switch (working.type) {
        case kKeyframeChase: item = 13; break;
        case kKeyframeInCar: item = 14; break;
        case kKeyframeRear: item = 15; break;
        case kKeyframeWheel: item = 16; break;
        case kKeyframeTripod:
        case kKeyframeLockedTripod: item = 17; break;
        default: break;
        }
        if (item >= 0) {
            if (DirectorScreens* screens = Screens()) screens->FocusItem(kLayer, item);
        }
    } else if (Is(c, "fd_rotate_toggle")) {
        if (!building || !shotBuilt) return true;
        TakePreviewShot();
        // Flips between two values: 0 becomes 0.01, and 0.01 becomes 0 again.
        working.shot[kChaseRotation] = 0.01f - working.shot[kChaseRotation];
        Preview(working, cameraStack && cameraStack->InputEnabled());
    } else if ((s = Suffix(c, "fd_generic_enter_")) != nullptr) {
        GenericEnter(s);
    } else if ((s = Suffix(c, "fd_generic_quit_")) != nullptr) {
        GenericQuit(s);
    } else if ((s = Suffix(c, "fd_generic_confirm_")) != nullptr) {
        // Once a value is confirmed, GenericEnter stops putting in starting values, so entering a
        // sub-editor again keeps what was chosen.
        if (Is(s, "motionblur") || Is(s, "slowmo") || Is(s, "zoom")) newCamera = 0;
        if (DirectorScreens* screens = Screens()) screens->Back(kLayer);
    } else if (Is(c, "igcs_enter")) {
        inCutScene = 1;
        KeyframeRecord* k = Current();
        if (!list || IsMarker(k)) return true;
        const int32_t now = Now();
        const bool hadShot = k != nullptr;
        // Taken by value, because the removals and insertions below can move or drop the record k
        // points at. Two places are needed: with 9 of 10 taken, 9 + 2 exceeds 10, so the last
        // keyframe goes and 8 + 2 fits.
        KeyframeRecord copy = hadShot ? *k : KeyframeRecord{};
        // Room for the marker and the copy; the first keyframe stays.
        while (list->Count() > 1 && list->Count() + 2 > list->Capacity()) list->Remove(list->At(list->Count() - 1));
        if (hadShot) {
            // The shot resumes after the scene: entering at tick 500 puts the marker at 500 and
            // the copy at 501, and AutoDirect then pushes the copy on by a tick each time until
            // igcs_leave.
            copy.time = now + 1;
            list->Put(copy);
        }
        list->Put(KeyframeRecordCutMarker(now));
    } else if (Is(c, "igcs_leave")) {
        inCutScene = 0;
    } else {
        return false;
    }
    return true;
}

// Moves one boundary of the edited shot by a tick, switches between its two ends, or finishes the
// edit. Moves go straight into the list, so accept has nothing left to write and cancel has to
// restore the saved times.
void FilmDirector::StartTimeEdit(const char* suffix) {
    KeyframeList* list = GetKeyframeList();
    // Only between "fd_setstarttime" and the return to browsing.
    if (mode == kBrowsing || editedIndex < 0 || !list) return;
    const uint32_t edited = static_cast<uint32_t>(editedIndex);
    const int32_t now = Now();
    if (Is(suffix, "back") || Is(suffix, "forward")) {
        if (editingStart ? !startMovable : !endMovable) return;
        // A shot stores no end of its own: its end is the start time of the keyframe after it.
        const uint32_t index = editingStart ? edited : edited + 1;
        KeyframeRecord* b = list->At(index);
        if (!b) return;
        if (Is(suffix, "back")) {
            const int32_t lower = index == 0 ? 0 : list->At(index - 1)->time;
            // Each shot keeps at least one tick. With the previous keyframe at 100, a boundary at
            // 102 can go back to 101 but no further.
            if (b->time <= lower + 1) return;
            b->time -= 1;
        } else {
            const KeyframeRecord* after = list->At(index + 1);
            // Behind the last keyframe the end of the replay is the limit: with an end of 1000 the
            // boundary stops at 999.
            const int32_t upper = after ? after->time : endTick;
            if (b->time >= upper - 1) return;
            b->time += 1;
        }
        list->NotifyObservers();
        SetTimelineCursor(b->time);
    } else if (Is(suffix, "cancel")) {
        // Cancel undoes the moves but leaves the visit open; accept is the one that returns to
        // browsing.
        if (startMovable) {
            if (KeyframeRecord* k = list->At(edited)) k->time = savedStart;
        }
        if (endMovable) {
            if (KeyframeRecord* next = list->At(edited + 1)) next->time = savedEnd;
        }
        list->NotifyObservers();
        SetTimelineCursor(now);
    } else if (Is(suffix, "accept")) {
        SetTimelineCursor(now);
        EndPreview();
        ToBrowsing();
    } else if (Is(suffix, "start")) {
        if (startMovable && !editingStart) {
            editingStart = 1;
            if (const KeyframeRecord* k = list->At(edited)) SetTimelineCursor(k->time);
        }
    } else if (Is(suffix, "end")) {
        if (endMovable && editingStart) {
            editingStart = 0;
            if (const KeyframeRecord* next = list->At(edited + 1)) SetTimelineCursor(next->time);
        }
    }
}

// Saves the value a sub-editor is about to change, so that GenericQuit can put it back. For a new
// camera it then sets the middle of the range, so the effect shows at once: zoom 2 between 1 and
// 3, speed 0.6 between 0.2 and 1, blur 0.4 between 0 and 0.8.
void FilmDirector::GenericEnter(const char* suffix) {
    // A sub-editor works on the shot this visit built; there is nothing to edit without one.
    if (mode == kBrowsing || !shotBuilt) return;
    TakePreviewShot();
    const bool input = cameraStack && cameraStack->InputEnabled();
    if (Is(suffix, "zoom")) {
        float& zoom = working.shot[ZoomWord(working.type)];
        // Saved before the starting value goes in; the other way round, quitting would restore the
        // 2.
        savedValue = zoom;
        savedFor = kSavedZoom;
        if (newCamera) {
            zoom = 2.0f;
            Preview(working, input);
        }
    } else if (Is(suffix, "slowmo")) {
        savedValue = working.speed;
        savedFor = kSavedSpeed;
        if (newCamera) {
            working.speed = 0.6f;
            Preview(working, input);
        }
    } else if (Is(suffix, "motionblur")) {
        savedValue = working.motionBlur;
        savedFor = kSavedBlur;
        if (newCamera) {
            working.motionBlur = 0.4f;
            Preview(working, input);
        }
    }
}

void FilmDirector::GenericQuit(const char* suffix) {
    // Only the sub-editor last entered has its value saved: another one's quit (or a quit with
    // no entry) would put a value of the wrong range into the shot.
    const int32_t editor = Is(suffix, "zoom") ? kSavedZoom
                           : Is(suffix, "slowmo") ? kSavedSpeed
                           : Is(suffix, "motionblur") ? kSavedBlur
                                                      : 0;
    if (editor == 0 || editor != savedFor || mode == kBrowsing || !shotBuilt) return;
    if (editor == kSavedZoom)
        working.shot[ZoomWord(working.type)] = savedValue;
    else if (editor == kSavedSpeed)
        working.speed = savedValue;
    else
        working.motionBlur = savedValue;
    // Each saved value is used once, so a second quit in a row changes nothing.
    savedFor = 0;
    Preview(working, cameraStack && cameraStack->InputEnabled());
}

// Answers by Reply: 2 where the action is not to be had now; for the either-or questions 0 when
// the named state holds and 1 when it doesn't. An action that is allowed sends nothing, which
// leaves the state in the front-end context as it was.
bool FilmDirector::Question(const char* c, const char* argument) {
    KeyframeList* list = GetKeyframeList();
    const KeyframeRecord* k = Current();
    const char* s = nullptr;
    if (Is(c, "fdd_newcamera")) {
        SelectScreen();
        if (inCutScene || IsMarker(k)) Reply(2);
    } else if (Is(c, "fdd_auto")) {
        SelectScreen();
    } else if (Is(c, "fdd_editcamera")) {
        if (inCutScene || IsMarker(k)) Reply(2);
    } else if (Is(c, "fdd_delete")) {
        const uint32_t index = k ? list->IndexOf(k) : 0;
        // Without the keyframe that follows a marker, the marker's span would run on to the next
        // keyframe or the end of the replay.
        if (!k || index == 0 || list->At(index - 1)->type == kKeyframeCutMarker) Reply(2);
    } else if (Is(c, "fdd_setstarttime")) {
        if (MovableEnds(Now()) == 0) Reply(2);
    } else if (Is(c, "fdd_selectcamera")) {
        int32_t kind = 0;
        if (!ReadInt(argument, &kind) || kind == kKeyframeTripod) return true;
        if (Count(CategoryMaskForType(static_cast<uint32_t>(kind))) == 0) Reply(2);
    } else if (Is(c, "fdd_nextcar")) {
        // With fewer than two objects there is no other one to go to.
        if (working.type == kKeyframeTripod || Count(CategoryMaskForType(working.type)) < 2) Reply(2);
    } else if (Is(c, "fdd_start_end_time")) {
        Reply(editingStart == 0 ? 1 : 0);
    } else if (Is(c, "fdd_desc_start_end_time")) {
        Reply(startMovable && endMovable ? 0 : 1);
    } else if (Is(c, "fdd_nomorecam")) {
        Reply(Full() ? 0 : 1);
    } else if ((s = Suffix(c, "fdd_generic_")) != nullptr) {
        const uint32_t t = working.type;
        if (Is(s, "add"))
            Reply(mode == kAdding ? 0 : 1);
        else if (Is(s, "edit"))
            Reply(mode == kEditing ? 0 : 1);
        else if (Is(s, "chase"))
            Reply(t == kKeyframeChase ? 0 : 1);
        else if (Is(s, "incar"))
            Reply(t == kKeyframeInCar ? 0 : 1);
        else if (Is(s, "rear"))
            Reply(t == kKeyframeRear ? 0 : 1);
        else if (Is(s, "tripod"))
            Reply(t == kKeyframeTripod || t == kKeyframeLockedTripod ? 0 : 1);
        else if (Is(s, "wheel"))
            Reply(t == kKeyframeWheel ? 0 : 1);
    } else if ((s = Suffix(c, "fdd_hlite_")) != nullptr) {
        const uint32_t t = working.type;
        // The camera kinds are lit by the stored keyframe at now, while the options such as zoom
        // and blur are read from the shot in working.
        const uint32_t shown = k ? k->type : 0;
        if (Is(s, "togglecarlock"))
            Reply(t == kKeyframeLockedTripod ? 0 : 1);
        else if (Is(s, "slowmo"))
            Reply(working.speed == 1.0f ? 1 : 0);
        else if (Is(s, "motionblur"))
            Reply(working.motionBlur == 0.0f ? 1 : 0);
        else if (Is(s, "zoom"))
            Reply(t == kKeyframeTripod || t == kKeyframeLockedTripod ? (working.shot[ZoomWord(t)] == 1.0f ? 1 : 0) : 1);
        else if (Is(s, "rotate"))
            Reply(working.shot[kChaseRotation] == 0.0f ? 1 : 0);
        else if (Is(s, "chase"))
            Reply(shown == kKeyframeChase ? 0 : 1);
        else if (Is(s, "incar"))
            Reply(shown == kKeyframeInCar ? 0 : 1);
        else if (Is(s, "rear"))
            Reply(shown == kKeyframeRear ? 0 : 1);
        else if (Is(s, "wheel"))
            Reply(shown == kKeyframeWheel ? 0 : 1);
        else if (Is(s, "tripod"))
            Reply(shown == kKeyframeTripod || shown == kKeyframeLockedTripod ? 0 : 1);
    } else if ((s = Suffix(c, "fdd_dot_")) != nullptr) {
        int32_t i = 0;
        if (!ReadInt(argument, &i)) return true;
        float v, a, b, steps;
        if (Is(s, "blur")) {
            v = working.motionBlur, a = 0.0f, b = 0.8f, steps = 9.0f;
        } else if (Is(s, "slow")) {
            v = working.speed, a = 1.0f, b = 0.2f, steps = 8.0f;
        } else {
            v = working.shot[ZoomWord(working.type)], a = 1.0f, b = 3.0f, steps = 9.0f;
        }
        // Turns the value's place in its range into a number of lit dots: a blur of 0.4 gives (0.5
        // + 0.001) * 9 = 4.5, so dots up to 4 answer 0 and dot 5 answers 1. Speed runs from 1 down
        // to 0.2, so slower lights more. The 0.001 keeps a value that rounding left just under a
        // step from losing its dot.
        const float dots = ((v - a) / (b - a) + 0.001f) * steps;
        // A stored value far outside its range must not overflow the conversion.
        const int32_t n = dots > 1000.0f ? 1000 : (dots < -1000.0f ? -1000 : WholePartOr<int32_t>(dots, 0));
        Reply(n < i ? 1 : 0);
    } else if (Is(c, "val_controller")) {
        auto* input = ServiceTable::Get<InputManager>(ServiceId::InputManager);
        ControllerStatus status{};
        const bool known = input && input->GetControllerStatus(0, &status);
        // This answer goes out as a value, not as a state, and a controller whose status can't be
        // read counts as not connected.
        if (DirectorReplies* replies = GetDirectorReplies()) replies->SetReplyValue(known ? status.connected : 0);
    } else {
        return false;
    }
    return true;
}
