#pragma once
// The debris manager (ServiceFactory 136): everything that broke off and flies or lies around.
// Ring A holds loose physics pieces of world instances, ring B parts that came off vehicles, ring
// C fragments without physics on a ballistic path. Each ring recycles its oldest entry; the
// rings step every second game tick (60 Hz), drop what no streaming region is near, and draw
// with matrices blended between steps. The world root creates it, calls Init, Tick once per
// tick (after the world manager) and Draw once per frame.
//
// The thrown charges and one-frame models ride along through DebrisCarried, which the manager
// ticks after rings A and B, draws into its render batch and releases when it goes.
#include <cstdint>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "render/SceneRenderer.h"
#include "world/SectorRenderSink.h"

class RenderView;
class DebrisManager;
struct PhysBody;
struct PhysShape;

// What the caller of AddPiece and AddVehiclePiece fills.
struct PieceTemplate {
    Mat44 localDraw = Mat44::Identity();
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Quat orientation = Quat::Identity();
    Vec4 inverseInertia{1.0f, 1.0f, 1.0f, 0.0f};  // principal moments, body space
    Vec4 linearVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 angularVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    float mass = 1.0f;
    uint8_t collideWithAll = 0;
    uint16_t modelHandle = 0;
    PhysShape* shape = nullptr;
};

// The part record a vehicle hands over with a part that came off.
struct DebrisPartRecord {
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t glass = 0;
    uint16_t modelHandle = 0;
};

// What AddFragment takes.
struct FragmentRecord {
    Mat44 matrix = Mat44::Identity();
    Vec4 linearVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 angularVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    uint16_t modelHandle = 0;
};

struct LoosePiece {
    Mat44 localDraw;
    Mat44 previous;
    uint16_t modelHandle = 0;
    PhysBody* body = nullptr;  // null: free
};

struct VehiclePartPiece {
    Mat44 localDraw;
    Mat44 previous;
    float colour[4] = {};
    uint32_t glass = 0;
    uint16_t modelHandle = 0;
    PhysBody* body = nullptr;  // null: free
    uint8_t deformed = 0;
};

struct Fragment {
    Mat44 current;
    Mat44 previous;
    Vec4 angularVelocity;  // radians per second
    Vec4 linearVelocity;   // units per second
    uint16_t modelHandle = 0;
    // Steps to the next ground contact when positive, 0 contact now, negative lying (counting
    // down to -1200).
    int32_t timer = 0;
    uint8_t active = 0;
};

// What the debris manager asks of the level: its defaults read the live services (level set-up,
// game clock, streaming scheduler and proximity registry, interior lighting); the night lighting
// of vehicle parts belongs to the effect manager, which installs its own answer.
class DebrisWorld {
public:
    virtual ~DebrisWorld() = default;
    virtual int32_t MissionNumber();
    // 0 dawn .. 3 night.
    virtual int32_t TimeOfDay();
    virtual float ClockFraction();
    // 160 while an interior of type 29 is loaded, else 100.
    virtual float Range();
    // Some streaming region within range of (x, z); true without a registry.
    virtual bool IsNearAnyRegion(const Vec4& position, float range);
    // Interior lighting of an instance; false: keeps its outdoor lighting.
    virtual bool LightInstance(ExtendedInstance& instance);
    // Night lighting of a position, from the installed night-lighting source.
    virtual void QueryLighting(const Vec4& position, ColourBlock* out);
};

// Part draws the sector sink has no call for.
class DebrisPartSink {
public:
    virtual ~DebrisPartSink() = default;
    virtual void SubmitPartInstanceNoRange(RenderView* view, const PartInstance& part, const ColourBlock& colours) = 0;
    // At most 16 records.
    virtual void SubmitPartArray(RenderView* view, const PartInstance* parts, uint32_t count) = 0;
};

class RendererDebrisPartSink : public DebrisPartSink {
public:
    void SubmitPartInstanceNoRange(RenderView* view, const PartInstance& part, const ColourBlock& colours) override;
    void SubmitPartArray(RenderView* view, const PartInstance* parts, uint32_t count) override;
};

// The charge rings and one-frame models the debris manager carries.
class DebrisCarried {
public:
    virtual ~DebrisCarried() = default;
    // Inside the debris step, after rings A and B, with the step's region range.
    virtual void Tick(DebrisManager& debris, float range) = 0;
    // Inside Draw, after the fragments; pieceFraction as rings A and B use it.
    virtual void Draw(DebrisManager& debris, const Mat44& camera, RenderView* view, float pieceFraction) = 0;
    // The manager is going: give back every body and effect.
    virtual void Release() = 0;
};

class DebrisManager : public RootObject {
public:
    static constexpr int32_t kLooseCapacity = 20;
    static constexpr int32_t kLooseCapacitySmall = 15;
    static constexpr int32_t kVehiclePartCapacity = 30;
    static constexpr int32_t kFragmentCapacity = 60;
    static constexpr int32_t kBatchEntries = 64;
    static constexpr int32_t kPartArrayLimit = 16;
    static constexpr uint32_t kAdoptedFlags = 0x4D;
    static constexpr uint32_t kPieceFlags = 0x0D;
    static constexpr int32_t kLooseGroup = 3;
    static constexpr int32_t kCollideAllGroup = 6;
    static constexpr int32_t kVehiclePartGroup = 2;
    static constexpr int32_t kNoGroundSteps = 1200;
    static constexpr int32_t kFadeFrom = -600;
    static constexpr uint16_t kGroundMask = 0x40;
    static constexpr float kGroundProbeLength = 100.0f;
    static constexpr int32_t kFuseShort = 53;
    static constexpr int32_t kFuseLong = 150;

    DebrisManager();
    // Destroys every body it holds and releases the carried objects.
    ~DebrisManager() override;

    // Ring sizes from the mission (ring A 15 in missions 6, 110 and 111), every entry free,
    // write indices 0, the fuse length (53 in missions 180 and 131, else 150), half-step set.
    void Init();
    void Draw(const Mat44& camera, RenderView* view);
    void Tick();
    void SetCollideWithAll() { collideWithAll_ = 1; }
    void ClearCollideWithAll() { collideWithAll_ = 0; }

    // Ring A.
    void AdoptBody(PhysBody* body, uint16_t modelHandle, const Mat44& localDraw);
    // filter: the instance record a piece ignores (null: none).
    void AddPiece(const PieceTemplate& piece, const uint8_t* filter);
    // Ring B.
    void AdoptVehiclePart(PhysBody* body, const Mat44& localDraw, const DebrisPartRecord& part, bool deformed);
    void AddVehiclePiece(const PieceTemplate& piece);
    // Ring C.
    void AddFragment(const FragmentRecord& fragment);

    // The ring A entry holding the body loses it (destroyed).
    void RemoveBody(PhysBody* body);
    // Entries whose model handle >> 10 is the container lose their bodies (A, B) or go (C).
    void RemovePiecesOfContainer(int32_t container);
    void RemoveVehiclePartsOfContainer(int32_t container);
    void RemoveFragmentsOfContainer(int32_t container);

    // Not owned; null restores the defaults.
    void SetWorld(DebrisWorld* world) { world_ = world ? world : &defaultWorld_; }
    void SetSink(SectorRenderSink* sink) { sink_ = sink ? sink : &rendererSink_; }
    void SetPartSink(DebrisPartSink* sink) { partSink_ = sink ? sink : &rendererPartSink_; }
    void SetCarried(DebrisCarried* carried) { carried_ = carried; }
    DebrisWorld& World() { return *world_; }
    // The listener every owned body gets: the application gives an owner whose contact
    // operations do nothing (null until then).
    void SetBodyListener(void* listener) { listener_ = listener; }
    void* BodyListener() const { return listener_; }

    // The render batch of the frame being drawn (for the carried objects): flushed at 64.
    void AddToBatch(const InstanceParams& entry);
    // Flags 94 at night (time of day 3), else 30.
    uint32_t InstanceFlags() const { return night_ ? 94u : 30u; }

    int32_t LooseCapacity() const { return looseCapacity_; }
    int32_t FuseLength() const { return fuseLength_; }
    uint8_t CollideWithAll() const { return collideWithAll_; }
    bool HalfStep() const { return halfStep_ != 0; }
    const LoosePiece& Loose(int32_t i) const { return loose_[i]; }
    const VehiclePartPiece& VehiclePart(int32_t i) const { return parts_[i]; }
    const Fragment& FragmentAt(int32_t i) const { return fragments_[i]; }
    Fragment& FragmentAt(int32_t i) { return fragments_[i]; }
    int32_t LooseWrite() const { return looseWrite_; }
    int32_t PartWrite() const { return partWrite_; }
    int32_t FragmentWrite() const { return fragmentWrite_; }
    // Probes cast by the last step (0 or 1).
    int32_t ProbesLastStep() const { return probesLastStep_; }

    // One fragment's ground probe and flight step (1/60 s).
    void GroundProbe(Fragment& fragment);
    static void StepFragment(Fragment& fragment);

private:
    // Free the ring slot at the write index (destroying its body) and advance the index.
    template <class Entry>
    Entry& NextSlot(Entry* ring, int32_t size, int32_t* write);
    template <class Entry>
    void EmptyRing(Entry* ring, int32_t size);
    void StepPieces(float range);
    void StepFragments(float range);
    void FlushBatch();
    void DrawLoose(float f);
    void DrawVehicleParts(float f);
    void DrawFragments(float f);

    DebrisWorld defaultWorld_;
    DebrisWorld* world_;
    RendererDebrisPartSink rendererPartSink_;
    DebrisPartSink* partSink_;
    RendererSectorSink rendererSink_;
    SectorRenderSink* sink_;
    DebrisCarried* carried_ = nullptr;
    void* listener_ = nullptr;

    LoosePiece loose_[kLooseCapacity];
    int32_t looseCapacity_ = kLooseCapacity;
    int32_t looseWrite_ = 0;
    VehiclePartPiece parts_[kVehiclePartCapacity];
    int32_t partWrite_ = 0;
    Fragment fragments_[kFragmentCapacity];
    int32_t fragmentWrite_ = 0;
    uint8_t collideWithAll_ = 0;
    int32_t fuseLength_ = kFuseLong;
    uint8_t halfStep_ = 1;
    int32_t probesLastStep_ = 0;

    // Drawing state of the frame in progress.
    RenderView* view_ = nullptr;
    bool night_ = false;
    InstanceParams batch_[kBatchEntries];
    int32_t pending_ = 0;
};
