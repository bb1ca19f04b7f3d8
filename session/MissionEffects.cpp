/*
 * Creates, runs and draws a mission's particle effects, which share one render package. Init must
 * obtain the package first; without it, calls to create, start, update or draw come to nothing.
 * Three families of effects live in slot arrays and are addressed by the handle that creation
 * returned, while one single effect stands apart. Starting and stopping switch the emitters,
 * Update moves and steps the living slots, and Draw shows them until their last particle is gone.
 * On destruction the effects go first, then a deferred task unloads the package.
 */
#include "session/MissionEffects.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/RenderPackage.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(MissionEffects, CreateOnHeap<MissionEffects>);

namespace {

// Unloads the resource over as many task-list runs as it takes, then gives it back to the
// display device and goes.
class ResourceReleaseTask : public DeferredTask {
public:
    // Unloading begins here, before the first Run, so the package must not be null.
    explicit ResourceReleaseTask(RenderPackage* package) : package_(package) { package_->Unload(); }
    ~ResourceReleaseTask() override { Release(); }

    // False asks for another run because the package is still unloading; true means the task is
    // finished.
    bool Run() override {
        if (package_ == nullptr) return true;
        if (!package_->Update()) return false;
        Release();
        return true;
    }

private:
    // Called both by Run and by the destructor, so a task deleted early still gives its package
    // back. The null check makes the second call harmless.
    void Release() {
        if (package_ == nullptr) return;
        if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) {
            device->ReleasePackage(&package_);
        } else {
            // Without a display device the task tears the package down itself and returns it to
            // its pool.
            package_->Teardown();
            DestroyPooled(package_);
        }
        package_ = nullptr;
    }

    RenderPackage* package_;
};

}  // namespace

// The effects were created with the package, so they are deleted before it is handed to the
// release task.
MissionEffects::~MissionEffects() {
    for (Slot(&family)[kSlots] : families_) {
        for (Slot& slot : family) {
            delete slot.effect;
            slot.effect = nullptr;
        }
    }
    delete single_.effect;
    single_.effect = nullptr;
    if (resource_ == nullptr) return;
    auto* task = new ResourceReleaseTask(resource_);
    // From here the task owns the package, whichever way it ends.
    resource_ = nullptr;
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (tasks == nullptr || !tasks->AddOwnedTask(task)) {
        // Nothing will run the task: the package goes now, unloaded or not.
        platform::DebugOutput("MissionEffects: no task list for the resource, released at once\n");
        delete task;
    }
}

// A second call keeps the existing package. If the device delivers none, resource_ stays null and
// a later call can try again.
void MissionEffects::Init() {
    if (resource_ != nullptr) return;
    DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    if (device == nullptr) return;
    device->CreatePackage(&resource_, kResourcePackageType, nullptr);
    if (resource_ != nullptr) Setup(MissionParticleFace::kFirstSetup);
}

void MissionEffects::StartResource() {
    if (resource_ != nullptr) Setup(MissionParticleFace::kMissionSetup);
}

// Without the registered face, its function or the effect manager the setup is skipped silently
// and the package is kept.
void MissionEffects::Setup(int32_t stage) {
    const MissionParticleFace* face = LevelFaces<MissionParticleFace>::Get(ServiceId::EffectManager);
    RootObject* manager = ServiceTable::Get(ServiceId::EffectManager);
    if (face != nullptr && face->setupResource != nullptr && manager != nullptr)
        face->setupResource(manager, resource_, stage);
}

MissionParticleEffect* MissionEffects::Make(int32_t faceFamily, const Vec4* endA, const Vec4* endB) {
    const MissionParticleFace* face = LevelFaces<MissionParticleFace>::Get(ServiceId::EffectManager);
    RootObject* manager = ServiceTable::Get(ServiceId::EffectManager);
    if (face == nullptr || face->create == nullptr || manager == nullptr) return nullptr;
    return face->create(manager, faceFamily, resource_, endA, endB);
}

// The handle is the family's count before it grows: the first effect gets 0, the second 1. A full
// family or a failed creation returns kNoEffect and leaves the count as it was, so slots below the
// count hold an effect.
uint8_t MissionEffects::Create(int32_t family, const Vec4* endA, const Vec4* endB) {
    if (resource_ == nullptr || counts_[family] >= kSlots) return kNoEffect;
    MissionParticleEffect* effect = Make(family, endA, endB);
    if (effect == nullptr) return kNoEffect;
    const uint8_t handle = counts_[family]++;
    families_[family][handle] = Slot{effect, nullptr, false, false};
    return handle;
}

// The one check of handles for the start, stop, move and place calls: a null result turns them
// into no-ops.
MissionEffects::Slot* MissionEffects::At(int32_t family, uint8_t handle) {
    if (resource_ == nullptr || handle >= counts_[family]) return nullptr;
    return &families_[family][handle];
}

void MissionEffects::SetAllEmitting(MissionParticleEffect* effect, bool on) {
    const int32_t emitters = effect->EmitterCount();
    for (int32_t e = 0; e < emitters; ++e) effect->SetEmitting(e, on);
}

// An effect without emitters counts as empty.
bool MissionEffects::Empty(MissionParticleEffect* effect) {
    const int32_t emitters = effect->EmitterCount();
    for (int32_t e = 0; e < emitters; ++e) {
        if (effect->LiveParticles(e) != 0) return false;
    }
    return true;
}

// The source is kept as a bare pointer and read on later updates, so it must outlive the slot's
// alive state, not just its running state.
void MissionEffects::Start(Slot* slot, MissionEffectSource* source) {
    slot->source = source;
    SetAllEmitting(slot->effect, true);
    slot->running = true;
    slot->alive = true;
}

// Leaves alive and the source untouched, so particles already in the air go on being moved,
// updated and drawn. With 5 particles left, the slot stays alive until Update finds 0.
void MissionEffects::Stop(Slot* slot) {
    SetAllEmitting(slot->effect, false);
    slot->running = false;
}

uint8_t MissionEffects::CreateTwoPoint(const Vec4& endA, const Vec4& endB) {
    return Create(kTwoPointFamily, &endA, &endB);
}

void MissionEffects::MoveTwoPoint(uint8_t handle, const Vec4& endA, const Vec4& endB) {
    if (Slot* slot = At(kTwoPointFamily, handle)) slot->effect->SetEnds(endA, endB);
}

bool MissionEffects::StartTwoPoint(uint8_t handle) {
    Slot* slot = At(kTwoPointFamily, handle);
    if (slot == nullptr) return false;
    // No source is needed, since the caller moves the ends through MoveTwoPoint.
    Start(slot, nullptr);
    return true;
}

void MissionEffects::StopTwoPoint(uint8_t handle) {
    if (Slot* slot = At(kTwoPointFamily, handle)) Stop(slot);
}

void MissionEffects::CreateSingle() {
    // One single effect per session: a second create keeps the first.
    if (resource_ == nullptr || single_.effect != nullptr) return;
    // If this yields null, the check above lets a later call try again.
    single_.effect = Make(MissionParticleFace::kSingle, nullptr, nullptr);
}

void MissionEffects::StartSingle(float a, float b, float c) {
    if (resource_ == nullptr || single_.effect == nullptr) return;
    // The same three values drive emitters 0 and 1 at different scales, and are set before Start
    // turns emission on.
    single_.effect->SetEmission(0, Vec4(a * kSingleFirstScale, b * kSingleFirstScale, c * kSingleFirstScale, 0.0f));
    single_.effect->SetEmission(1, Vec4(a * kSingleSecondScale, b * kSingleSecondScale, c * kSingleSecondScale, 0.0f));
    Start(&single_, nullptr);
}

void MissionEffects::StopSingle() {
    if (resource_ != nullptr && single_.effect != nullptr) Stop(&single_);
}

void MissionEffects::PlaceSingle(float x, float y, float z) {
    if (resource_ != nullptr && single_.effect != nullptr) single_.effect->SetEmitterPosition(Vec4(x, y, z, 1.0f));
}

uint8_t MissionEffects::CreateKind6() { return Create(kKind6Family, nullptr, nullptr); }

void MissionEffects::StartKind6(uint8_t handle, MissionEffectSource* source) {
    if (Slot* slot = At(kKind6Family, handle)) Start(slot, source);
}

void MissionEffects::StopKind6(uint8_t handle) {
    if (Slot* slot = At(kKind6Family, handle)) Stop(slot);
}

// Places the effect at once instead of waiting for Update. It needs the source given at the start,
// so before that it does nothing.
void MissionEffects::PlaceKind6(uint8_t handle) {
    Slot* slot = At(kKind6Family, handle);
    if (slot != nullptr && slot->source != nullptr) slot->effect->MoveTo(slot->source->GetPosition());
}

uint8_t MissionEffects::CreateKind7() {
    const uint8_t handle = Create(kKind7Family, nullptr, nullptr);
    // Indexing directly is fine here because a handle other than kNoEffect has just been filled
    // with an effect.
    if (handle != kNoEffect) families_[kKind7Family][handle].effect->SetEmitterPosition(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return handle;
}

void MissionEffects::StartKind7(uint8_t handle, MissionEffectSource* source) {
    if (Slot* slot = At(kKind7Family, handle)) Start(slot, source);
}

void MissionEffects::StopKind7(uint8_t handle) {
    if (Slot* slot = At(kKind7Family, handle)) Stop(slot);
}

void MissionEffects::PlaceKind7(uint8_t handle) {
    Slot* slot = At(kKind7Family, handle);
    // Unlike kind 6, this moves the emitter position instead of calling MoveTo; Update keeps the
    // same distinction.
    if (slot != nullptr && slot->source != nullptr) slot->effect->SetEmitterPosition(slot->source->GetPosition());
}

// A slot retires once it is stopped and empty. Emptiness is tested after the step, so particles
// that end in this pass count at once, and a running slot with no particles yet stays alive.
void MissionEffects::Update() {
    if (resource_ == nullptr) return;
    for (int32_t i = 0; i < counts_[kTwoPointFamily]; ++i) {
        Slot& slot = families_[kTwoPointFamily][i];
        if (!slot.alive) continue;
        slot.effect->Update();
        if (!slot.running && Empty(slot.effect)) slot.alive = false;
    }
    for (int32_t i = 0; i < counts_[kKind6Family]; ++i) {
        Slot& slot = families_[kKind6Family][i];
        if (!slot.alive) continue;
        // The position is taken before the step, so this update already works from the source's
        // current place.
        if (slot.source != nullptr) slot.effect->MoveTo(slot.source->GetPosition());
        slot.effect->Update();
        if (!slot.running && Empty(slot.effect)) slot.alive = false;
    }
    for (int32_t i = 0; i < counts_[kKind7Family]; ++i) {
        Slot& slot = families_[kKind7Family][i];
        if (!slot.alive) continue;
        if (slot.source != nullptr) slot.effect->SetEmitterPosition(slot.source->GetPosition());
        // This family and the single effect advance by the fixed kAdvance, whereas the other two
        // call the effect's own Update.
        slot.effect->Advance(kAdvance);
        if (!slot.running && Empty(slot.effect)) slot.alive = false;
    }
    if (single_.effect != nullptr && single_.alive) {
        single_.effect->Advance(kAdvance);
        if (!single_.running && Empty(single_.effect)) single_.alive = false;
    }
}

void MissionEffects::Draw(RenderView* view) {
    if (resource_ == nullptr) return;
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    // Without a game clock the effects are drawn with fraction 0.
    const float fraction = clock != nullptr ? clock->Interpolation() : 0.0f;
    for (int32_t family = 0; family < 3; ++family) {
        for (int32_t i = 0; i < counts_[family]; ++i) {
            // Tests alive and not running, so a stopped effect fades out instead of vanishing.
            if (families_[family][i].alive) families_[family][i].effect->Draw(view, fraction);
        }
    }
    if (single_.effect != nullptr && single_.alive) single_.effect->Draw(view, fraction);
}
