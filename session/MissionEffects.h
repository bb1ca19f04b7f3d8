#pragma once
// The particle effects that mission entities and script nodes place in the world, outside the
// effect manager's pools: up to six two-point effects (stretched between two end points), six
// kind-6 and six kind-7 effects that can follow a source, and one free-standing single effect.
// Each is created once and then started, stopped and moved by its one-byte handle (the slot
// index; 255 when none was created). A stopped effect is updated and drawn until its last
// particle has died. All draw with one particle resource, a display-device package.
// ServiceFactory MissionEffects (slot 126): created by WorldSession::Start (Init, then
// StartResource once the mission runs), updated every tick, drawn for every view, destroyed by
// the session's shut-down; the resource leaves through a task on the TaskList.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class RenderPackage;
class RenderView;

// An object whose position an effect follows.
class MissionEffectSource {
public:
    virtual ~MissionEffectSource() = default;
    virtual Vec4 GetPosition() = 0;
};

// One of the effect manager's session particle effects (the two-point triple, the emitter pairs
// of kind 6 and of the single effect, the kind-7 emitter), each of one or two emitters.
class MissionParticleEffect {
public:
    virtual ~MissionParticleEffect() = default;
    virtual int32_t EmitterCount() = 0;
    virtual void SetEmitting(int32_t emitter, bool on) = 0;
    virtual int32_t LiveParticles(int32_t emitter) = 0;
    // Two-point: the end points.
    virtual void SetEnds(const Vec4& a, const Vec4& b) = 0;
    // Moves the whole effect (kind 6).
    virtual void MoveTo(const Vec4& position) = 0;
    // Every emitter's position (kind 7, single).
    virtual void SetEmitterPosition(const Vec4& position) = 0;
    virtual void SetEmission(int32_t emitter, const Vec4& vector) = 0;
    // The particle step of the two-point and kind-6 effects.
    virtual void Update() = 0;
    // Kind 7 and single: every emitter's emission accumulator by amount, the burst counter
    // down by one while positive.
    virtual void Advance(float amount) = 0;
    virtual void Draw(RenderView* view, float fraction) = 0;
};

// The effect manager's side, registered through LevelFaces for the EffectManager id: makes the
// effects (the caller owns and deletes them) and runs the resource's set-up steps.
struct MissionParticleFace {
    enum Family : int32_t { kTwoPoint = 0, kKind6 = 1, kKind7 = 2, kSingle = 3 };
    enum Stage : int32_t { kFirstSetup = 0, kMissionSetup = 1 };
    // endA and endB only for the two-point effect (null otherwise); null when none is made.
    MissionParticleEffect* (*create)(RootObject* manager, int32_t family, RenderPackage* resource, const Vec4* endA,
                                     const Vec4* endB);
    void (*setupResource)(RootObject* manager, RenderPackage* resource, int32_t stage);
};

class MissionEffects : public RootObject {
public:
    static constexpr int32_t kSlots = 6;
    static constexpr uint8_t kNoEffect = 255;
    static constexpr int32_t kResourcePackageType = 2;
    static constexpr float kAdvance = 0.5f;
    static constexpr float kSingleFirstScale = 1.0f / 6000.0f;
    static constexpr float kSingleSecondScale = 1.0f / 50000.0f;

    MissionEffects() = default;
    // Deletes the effects and hands the resource to a release task.
    ~MissionEffects() override;
    MissionEffects(const MissionEffects&) = delete;
    MissionEffects& operator=(const MissionEffects&) = delete;

    // Every operation is inert, answering 0 or 255, while there is no resource. A handle not
    // below its family's count does nothing.
    virtual void Init();
    virtual uint8_t CreateTwoPoint(const Vec4& endA, const Vec4& endB);
    virtual void MoveTwoPoint(uint8_t handle, const Vec4& endA, const Vec4& endB);
    virtual void StartResource();
    virtual bool StartTwoPoint(uint8_t handle);
    virtual void StopTwoPoint(uint8_t handle);
    virtual void CreateSingle();
    virtual void StartSingle(float a, float b, float c);
    virtual void StopSingle();
    virtual void PlaceSingle(float x, float y, float z);
    virtual uint8_t CreateKind6();
    virtual void StartKind6(uint8_t handle, MissionEffectSource* source);
    virtual void StopKind6(uint8_t handle);
    virtual void PlaceKind6(uint8_t handle);
    virtual uint8_t CreateKind7();
    virtual void StartKind7(uint8_t handle, MissionEffectSource* source);
    virtual void StopKind7(uint8_t handle);
    virtual void PlaceKind7(uint8_t handle);
    virtual void Draw(RenderView* view);
    virtual void Update();

    struct Slot {
        MissionParticleEffect* effect = nullptr;
        MissionEffectSource* source = nullptr;
        bool running = false;
        bool alive = false;
    };
    RenderPackage* Resource() const { return resource_; }
    const Slot& TwoPoint(int32_t i) const { return families_[0][i]; }
    const Slot& Kind6(int32_t i) const { return families_[1][i]; }
    const Slot& Kind7(int32_t i) const { return families_[2][i]; }
    const Slot& Single() const { return single_; }
    int32_t Count(int32_t family) const { return counts_[family]; }

private:
    // Family indices into families_ and counts_.
    static constexpr int32_t kTwoPointFamily = 0;
    static constexpr int32_t kKind6Family = 1;
    static constexpr int32_t kKind7Family = 2;

    uint8_t Create(int32_t family, const Vec4* endA, const Vec4* endB);
    // The slot of the handle, null when it names none.
    Slot* At(int32_t family, uint8_t handle);
    void Start(Slot* slot, MissionEffectSource* source);
    static void Stop(Slot* slot);
    static void SetAllEmitting(MissionParticleEffect* effect, bool on);
    static bool Empty(MissionParticleEffect* effect);
    MissionParticleEffect* Make(int32_t faceFamily, const Vec4* endA, const Vec4* endB);
    void Setup(int32_t stage);

    RenderPackage* resource_ = nullptr;
    Slot families_[3][kSlots];
    uint8_t counts_[3] = {0, 0, 0};
    Slot single_;
};
