#pragma once
// Moving world instances (ServiceFactory 137). Instances whose model has an "ANOD" description
// are taken out of their sector while they move: 50 slots, both channels stepped every fourth
// tick (30 Hz), a frozen kinematic body posed for each colliding instance near a streaming
// region, drawn here with poses interpolated between steps, and handed back to the sector at
// rest. A struck instance can become a physics hinge (damageable parts) and its body can be
// handed to another owner.
//
// The level load sequencer creates it and calls Init; the world root calls Start, Tick (after the
// debris manager), Draw (after the world manager) and Stop; sectors call AddSector when shown and
// RemoveSector when hidden; missions, script nodes and characters start, finish, stop and query
// instances.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "world/AnimatedObject.h"
#include "world/SectorRenderSink.h"

class AnodProvider;
class InteriorLighting;
class RenderView;
class WorldSector;
struct SectorQueryHit;

class AnimatedObjectManager : public RootObject {
public:
    static constexpr int kSlots = 50;
    static constexpr uint32_t kTicksPerStep = 4;
    static constexpr float kEnterRange = 180.0f;
    static constexpr float kLeaveRange = 190.0f;
    static constexpr uint32_t kBodyFlags = 0x16F;
    static constexpr float kActivePeriod = 0.0001f;
    // Beyond this squared distance from the camera a body's own matrix is drawn.
    static constexpr float kBodyDrawDistanceSquared = 10000.0f;
    static constexpr uint32_t kDrawFlags = 30;
    static constexpr int32_t kQueryMode = 2;
    static constexpr float kHingeStiffness = 0.0f;
    static constexpr float kHingeDamping = 1.0f;
    static constexpr float kHingeSpeedDrag = 0.2f;

    AnimatedObjectManager();
    // Releases what is still held (bodies only while a physics world exists).
    ~AnimatedObjectManager() override;

    // Counters to 0; descriptions come from the "ANOD" provider's ServiceTable slot. Answers 0.
    virtual int32_t Init();
    // Activates every set-up slot.
    virtual void Start();
    // Releases every slot in use, destroying bodies; the used count stays.
    virtual void Stop();
    // Starts every instance of the sector's ranges whose description loops (mode 1 or 2).
    virtual void AddSector(WorldSector* sector);
    virtual void RemoveSector(WorldSector* sector);
    virtual void Tick();
    virtual void Draw(const Mat44& camera, RenderView* view);
    virtual void QueryInstances(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count,
                                int32_t capacity);
    // Mode -1: the description's own mode.
    virtual void StartInstance(WorldSector* sector, int32_t index, bool forward, bool negated, float speed,
                               int32_t mode);
    virtual void StartRecord(const uint8_t* record, bool forward, bool negated, float speed, int32_t mode);
    virtual void FinishInstance(WorldSector* sector, int32_t index);
    virtual void FinishRecord(const uint8_t* record);
    virtual void StopInstance(WorldSector* sector, int32_t index, bool destroyBody);
    virtual void StopRecord(const uint8_t* record, bool destroyBody);
    virtual bool IsAnimating(const uint8_t* record);
    virtual float Progress(const uint8_t* record);
    virtual bool MakeHinged(WorldSector* sector, int32_t index, const Mat44& hingeFrame);
    virtual PhysBody* BodyOf(WorldSector* sector, int32_t index);
    // Curve 2: 0.5 - 0.5 cos(pi x); otherwise x.
    virtual float Ease(uint8_t curve, float x);
    // Curve 2: (pi / 2) sin(pi x); otherwise 1.
    virtual float EaseRate(uint8_t curve, float x);

    // Mode of the model's description, -1 without one.
    int32_t DescriptionMode(uint16_t handle) const;
    // The proximity listener's two events.
    void CreateBody(AnimatedObject& object);
    void DestroyBody(AnimatedObject& object);

    // Test and wiring seams. Not owned; null restores the defaults (the renderer, the slots'
    // services).
    void SetSink(SectorRenderSink* sink) { sink_ = sink ? sink : &rendererSink_; }
    void SetLighting(InteriorLighting* lighting) { lighting_ = lighting; }
    void SetDescriptions(const AnodProvider* descriptions) { descriptions_ = descriptions; }

    const AnimatedObject& Slot(int i) const { return slots_[i]; }
    uint32_t UsedCount() const { return usedCount_; }
    uint32_t StepCounter() const { return stepCounter_; }
    bool Running() const { return running_ != 0; }
    // The live manager in its ServiceTable slot, or null.
    static AnimatedObjectManager* Live();

private:
    const AnimatedObjectDesc* FindDesc(uint16_t handle) const;
    void StartChain(WorldSector* sector, int32_t first, const AnimatedObjectDesc* desc, bool forward, bool negated,
                    float speed, int32_t mode);
    void SetupObject(AnimatedObject& object, WorldSector* sector, int32_t index, const AnimatedObjectDesc* desc,
                     bool forward, bool negated, float speed, int32_t mode);
    void ActivateObject(AnimatedObject& object);
    void Register(AnimatedObject& object);
    void Unregister(AnimatedObject& object);
    void StepObject(AnimatedObject& object);
    void ReleaseObject(AnimatedObject& object, bool destroyBody);
    void RemoveObject(AnimatedObject& object, bool destroyBody);
    void ResumeFromHinge(AnimatedObject& object, bool forward, bool negated);
    bool Hinge(AnimatedObject& object, const Mat44& hingeFrame);
    // The local pose of the channel values (translation and rotation) times the instance matrix.
    Mat44 PoseMatrix(const AnimatedObject& object, float a, float b);
    void ApplyPose(AnimatedObject& object, float a, float b);
    Vec4 ChannelRate(const AnimChannel& channel, float x);
    float HingeProgress(const AnimatedObject& object) const;
    AnimatedObject* FirstOf(const WorldSector* sector, int32_t index);
    AnimatedObject* FirstOf(const uint8_t* record);
    bool Collides(const AnimatedObject& object) const;

    AnimatedObject slots_[kSlots];
    uint32_t usedCount_ = 0;
    uint32_t stepCounter_ = 0;
    uint8_t running_ = 0;
    const AnodProvider* descriptions_ = nullptr;
    InteriorLighting* lighting_ = nullptr;
    RendererSectorSink rendererSink_;
    SectorRenderSink* sink_ = &rendererSink_;
};
