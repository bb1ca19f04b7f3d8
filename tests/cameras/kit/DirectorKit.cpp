/*
 * Runs a film director among scripted objects that write to one shared log, so a test can check
 * the order of effects across them. The rig's constructor makes the services and subjects, Load or
 * Seed fills the keyframe list, and Start makes the timeline, camera stack and director. Tick
 * needs Start first, as both objects it calls are null until then. Tracked objects carry their
 * category in the id, which the registry's searches read back.
 */
#include "cameras/kit/DirectorKit.h"

#include <cstring>

#include "core/Factory.h"
#include "core/MemoryPools.h"

// ---- KitTrackedObjects ----

KitTrackedObjects::KitTrackedObjects() { ServiceTable::Set(ServiceId::TrackedObjectRegistry, this); }

KitTrackedObjects::~KitTrackedObjects() { ServiceTable::Clear(ServiceId::TrackedObjectRegistry); }

// Builds the id from a running number with the flag's bit index in the top two bits, so the flag
// should be 1, 2, 4 or 8. The third insert, with flag 8, gets index 3 and id 0xC0000003. Sorting
// by id therefore groups the categories, with insertion order inside each.
uint32_t KitTrackedObjects::Insert(Entry e, uint32_t flag) {
    uint32_t index = 0;
    while (flag > 1) flag >>= 1, ++index;
    e.id = (++sequence) | (index << 30);
    auto at = entries.begin();
    while (at != entries.end() && at->id < e.id) ++at;
    entries.insert(at, e);
    return e.id;
}

uint32_t KitTrackedObjects::AddPlayer(KitControlContext* context, uint32_t flag) {
    return Insert({0, context, nullptr}, flag);
}

uint32_t KitTrackedObjects::AddVehicle(KitCameraVehicle* vehicle, uint32_t flag) {
    return Insert({0, nullptr, vehicle}, flag);
}

void KitTrackedObjects::Remove(uint32_t id) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->id != id) continue;
        // The entry goes before the callbacks run, so a listener that asks the registry no longer
        // finds the id.
        entries.erase(it);
        CameraLog().push_back("untrack " + std::to_string(id));
        for (TrackedObjectListener* l : std::vector<TrackedObjectListener*>(listeners)) l->OnUntracked(id);
        return;
    }
}

int32_t KitTrackedObjects::CountInCategories(uint32_t mask) const {
    int32_t n = 0;
    for (const Entry& e : entries) n += (TrackedCategoryFlag(e.id) & mask) ? 1 : 0;
    return n;
}

uint32_t KitTrackedObjects::FirstInCategories(uint32_t mask) const {
    for (const Entry& e : entries)
        if (TrackedCategoryFlag(e.id) & mask) return e.id;
    return 0;
}

// Walks on from the id and wraps round, trying each other entry once: from the last of three, step
// 1 lands on index (2 + 1) % 3 = 0. An unknown id gets the first match. When no other entry
// matches, the id itself comes back, even if it is outside the mask.
uint32_t KitTrackedObjects::NextInCategories(uint32_t id, uint32_t mask) const {
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) at = i;
    if (at == entries.size()) return FirstInCategories(mask);
    for (size_t step = 1; step < entries.size(); ++step) {
        const Entry& e = entries[(at + step) % entries.size()];
        if (TrackedCategoryFlag(e.id) & mask) return e.id;
    }
    return id;
}

bool KitTrackedObjects::FindSubject(uint32_t id, TrackedSubject* out) const {
    for (const Entry& e : entries) {
        if (e.id != id) continue;
        TrackedSubject s;
        s.flag = TrackedCategoryFlag(id);
        if (e.context) {
            s.control = e.context;
            // The cast needs the context's vehicle to be a KitCameraVehicle. A player on foot has
            // no seat even when a vehicle is set.
            KitCameraVehicle* seat = e.context->inVehicle ? static_cast<KitCameraVehicle*>(e.context->vehicle) : nullptr;
            s.vehicle = seat;
            // A character wins over the seat, so a driver's object is still the character while
            // vehicle and velocity come from the car.
            s.object = e.context->character ? static_cast<AiPositionedObject*>(e.context->character) : seat;
            if (seat) s.velocity = seat->velocity;
        } else {
            s.vehicle = e.vehicle;
            s.object = e.vehicle;
            s.velocity = e.vehicle->velocity;
        }
        *out = s;
        return true;
    }
    return false;
}

bool KitTrackedObjects::AddListener(TrackedObjectListener* listener) {
    if (listeners.size() >= 4) return false;
    listeners.push_back(listener);
    return true;
}

void KitTrackedObjects::RemoveListener(TrackedObjectListener* listener) {
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (*it == listener) {
            listeners.erase(it);
            return;
        }
    }
}

// ---- Time scale, screens, replies, world ----

namespace {
std::string Number(float v) {
    char text[32];
    // %g drops trailing zeros, so 1.0 logs as "1" and 0.25 as "0.25"; expected log strings must be
    // written that way.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
}  // namespace

KitTimeScale::KitTimeScale() { ServiceTable::Set(ServiceId::TimeScaleState, this); }
KitTimeScale::~KitTimeScale() { ServiceTable::Clear(ServiceId::TimeScaleState); }

void KitTimeScale::SetScaleB(float scale) {
    scaleB = scale;
    CameraLog().push_back("B=" + Number(scale));
}

void KitTimeScale::FrameAdvance() {
    ++advances;
    CameraLog().push_back("advance");
}

void KitScreens::GoToScreen(int32_t layer, const char* name) {
    // Only layer 3 is remembered, but a move on another layer is logged the same way.
    if (layer == 3) screen = name;
    CameraLog().push_back("screen " + std::string(name));
}

void KitScreens::FocusItem(int32_t, int32_t item) { CameraLog().push_back("focus " + std::to_string(item)); }
void KitScreens::RefreshItems(int32_t) { CameraLog().push_back("refresh"); }
void KitScreens::Back(int32_t) { CameraLog().push_back("back"); }

void KitReplies::SetReplyState(int32_t s) {
    state = s;
    CameraLog().push_back("reply " + std::to_string(s));
}

void KitReplies::SetReplyValue(int32_t v) {
    value = v;
    CameraLog().push_back("value " + std::to_string(v));
}

KitDirectorWorld::KitDirectorWorld(GameClock* c) : clock(c), chain("chain") {
    chain.matrix.SetRow(3, Vec4(0.0f, 5.0f, 0.0f, 1.0f));
    SetDirectorWorld(this);
}

KitDirectorWorld::~KitDirectorWorld() { SetDirectorWorld(nullptr); }

void KitDirectorWorld::Update() {
    CameraLog().push_back("world.U");
    // The clock moves first, so the camera updates at the new tick. level1 is null until the rig's
    // Start.
    clock->AddTick();
    if (level1) level1->Update();
}

// ---- DirectorRig ----

DirectorRig::DirectorRig(int32_t endTick)
    : lent(ObjectId::FreeCameraControlScheme), world(&services.clock), character(Vec4(0, 0, 0, 1)) {
    bus = CreateService<MessageBus>(ServiceId::MessageBus);
    bus->Init();
    replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
    list = CreateService<KeyframeList>(ServiceId::KeyframeList);
    input = new KitInputStream();
    input->length = static_cast<uint32_t>(endTick);
    ServiceTable::Set(ServiceId::InputStream, input);
    timeScale.scaleB = 1.0f;

    player.character = &character;
    playerCar = std::make_unique<KitCameraVehicle>(models.Add(2, KitCarPoints()), &scene, Vec4(10, 0, 0, 1));
    aiCar = std::make_unique<KitCameraVehicle>(models.Add(3, KitCarPoints()), &scene, Vec4(-10, 0, 0, 1));
    player.vehicle = playerCar.get();
    // The order of these three calls fixes the ids: 1 for the player, 0x40000002 for its car and
    // 0xC0000003 for the AI car.
    playerId = tracked.AddPlayer(&player);
    playerCarId = tracked.AddVehicle(playerCar.get(), 2);
    aiCarId = tracked.AddVehicle(aiCar.get(), 8);
}

DirectorRig::~DirectorRig() {
    ServiceTable::Destroy(ServiceId::FilmDirector);
    DestroyPooled(stack);
    ServiceTable::Destroy(ServiceId::DirectorTimeline);
    ServiceTable::Destroy(ServiceId::KeyframeList);
    ServiceTable::Destroy(ServiceId::ReplayBuffer);
    ServiceTable::Destroy(ServiceId::InputStream);
    ServiceTable::Destroy(ServiceId::MessageBus);
}

bool DirectorRig::Load(const KeyframeSectionWriter& writer) { return writer.Load(replay) && list->Attach(); }

void DirectorRig::Seed() {
    KeyframeSectionWriter writer;
    writer.Chases({0}, playerId);  // a replay without a keyframe is refused
    replay->LoadReplay(writer.Block().data(), writer.Block().size());
    list->AttachEmpty();
    list->Put(KeyframeRecordType1(0, 1.0f, 0.0f, playerId, 0.0f, 0.0f));
}

void DirectorRig::Start(bool manual) {
    timeline = CreateService<DirectorTimeline>(ServiceId::DirectorTimeline);
    timeline->Init();
    // The stack comes from the object factory and is not put in a service slot, so the destructor
    // returns it with DestroyPooled.
    stack = static_cast<DirectorCameraStack*>(ObjectFactory::Create(ObjectId::DirectorCameraStack))->Init();
    world.level1 = stack;
    director = CreateService<FilmDirector>(ServiceId::FilmDirector);
    director->Start(stack, manual);
}

void DirectorRig::Post(const std::string& text) { bus->Post(text.c_str()); }

int32_t DirectorRig::Ask(const std::string& text) {
    // Clearing first keeps an older answer from being taken for this one. The state is read
    // straight after Post, so only a reply given during Post counts.
    replies.Clear();
    Post(text);
    return replies.state;
}

void DirectorRig::Tick(int n) {
    for (int i = 0; i < n; ++i) {
        director->Tick();
        timeline->FollowNow();
    }
}

void DirectorRig::SetNow(int32_t tick) { services.clock.SetTicks(tick); }

std::vector<KeyframeRecord> DirectorRig::Keyframes() const {
    std::vector<KeyframeRecord> out;
    for (uint32_t i = 0; i < list->Count(); ++i) out.push_back(*list->At(i));
    return out;
}
