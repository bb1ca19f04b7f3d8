#pragma once
// CoreVehicle: the one simulation object behind every car, truck, motorbike and boat. It links
// a DynamicsModel (the driving physics) and its model's shared VehicleBody, and keeps what is
// per vehicle on top of them: attachments and part matrices, its own collision shape,
// detachable parts, damage, users and articulation chain, borrowed damage-mark stores, and the
// state that goes into a replay. Other code holds it through its interfaces; the vehicle
// variants wrap one and forward to it. Created on the heap (ObjectFactory) or in a pool slot.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "dynamics/DynamicsModel.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleModelBinding.h"
#include "vehicles/VehiclePart.h"
#include "vehicles/VehicleShapeSet.h"

class DeformDataBlock;
class RingDrawView;
class VehicleEffectPort;
class VehicleSmokeSet;
class VehicleImpactEffect;
class VehicleBursts;
class VehicleDebrisSink;
class VehicleRules;
class VehicleDriveSignals;
class VehicleBlasts;
class VehicleDustPuffs;
class VehicleManager;
class VehicleDrawView;
struct PartInstance;
struct PhysChain;

// Steering angle, the two spin terms, then the six wheel values.
struct SteerState {
    float values[9];
};

// The turns of one drawn frame's wheels: the spin of each axle set (wheels 0 and 2, the
// others) and, on the front wheels 0 and 1, the steering after it; each is worked out once for
// all the wheels that turn alike.
struct WheelTurns {
    explicit WheelTurns(const SteerState& s) : steer(s) {}
    const Mat44& Of(int32_t wheel);

    const SteerState& steer;
    Mat44 spin[2], turn[4];
    bool spinMade[2] = {}, turnMade[4] = {};
};

struct VehicleLight {
    float intensity = 1.0f;
    uint8_t on = 0;
    uint8_t forced = 0;
    uint8_t broken = 0;
    uint8_t typeFlag = 0;  // read by drawing
    int32_t litFrames = 0;  // frames drawn lit at night, for the light trail
};

struct VehicleSetupEntry {
    uint8_t flag = 0;
    int32_t words[2] = {-1, -1};
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // in the model frame
};

struct VehicleLightSetup {
    int32_t type = 0;
    VehicleSetupEntry entry;
};

// Eight-deep history of matrices for the light trails.
struct TrailHistory {
    static constexpr int32_t kDepth = 8;
    Mat44 entries[kDepth];
    int32_t steps[kDepth];
    int32_t head = 0;
    int32_t count = 0;
    int32_t secondHead = 0;
    int32_t secondCount = 0;
    float stepLength = 0.25f;
    float scale = 1.0f;

    void Reset();
    // Stores a x b as the newest entry, dropping the oldest beyond eight.
    void Push(const Mat44& a, const Mat44& b);
    // Up to max matrices interpolated between consecutive entries by their step counts; the
    // flag marks the first of each pair. Answers the number written.
    int32_t Expand(Mat44* out, uint8_t* firstFlags, int32_t max) const;
    // Entry i counted from the newest (0).
    const Mat44& Newest(int32_t i) const { return entries[(head - i + kDepth * 2) % kDepth]; }
};

struct WheelHit {
    float knock = 0.0f;
    float cooldown = 0.0f;
    uint8_t flagA = 0;  // tyre burst
    uint8_t flagB = 0;  // wheel knocked off
};

// The matrix stack of the drawing walk over the node hierarchy.
struct NodeWalk {
    static constexpr int32_t kDepth = 32;
    Mat44 stack[kDepth];
    int32_t depth = 0;
    void Push(const Mat44& m) {
        if (depth < kDepth) stack[depth++] = m;
    }
    void Pop() {
        if (depth > 0) --depth;
    }
};

struct ListenerPair {
    void* listener;
    int32_t value;
};

class CoreVehicle : public VehicleEntityBase {
public:
    static constexpr int32_t kMaxParts = 20;
    static constexpr int32_t kMaxAttachments = 20;
    static constexpr int32_t kMaxAnimations = 3;
    static constexpr int32_t kMaxUsers = 9;
    static constexpr int32_t kMaxListeners = 6;
    static constexpr uint8_t kNoShapePart = 255;
    static constexpr float kTick = 1.0f / 120.0f;

    CoreVehicle();
    ~CoreVehicle() override;
    CoreVehicle(const CoreVehicle&) = delete;
    CoreVehicle& operator=(const CoreVehicle&) = delete;

    // ---- Primary operations ----
    void SetDriveControls(const DriveControls& controls) override;
    uint8_t GetOverrideFlag() override { return overrideFlag; }
    void SetOverrideControls(uint8_t flag, const DriveControls* controls) override;
    float GetHornValue() override { return hornValue; }
    void Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) override;
    void SetupFromBody(DynamicsModel* model, VehicleBody* source) override;
    void HitWithState(const void* configuration) override;
    void Tick(int32_t ignored) override;
    void SecondPass() override {}
    void Render(RenderView* view) override;
    int32_t GetDrawnDetail() override { return drawnDetail; }
    bool DisableDynamics() override;
    bool ActivateDynamics() override;
    bool SetDynamicsDriven() override;
    void HandleEvent(VehicleEvent* event) override;
    void GetBody(VehicleBody** out) override { *out = body; }
    void GetDynamics(DynamicsModel** out) override { *out = dynamics; }
    void GetStatus(void* out) override;
    void SetController(void* newController, uint8_t flag) override;
    void GetController(void** out) override { *out = controller; }
    bool AddListener(void* listener, int32_t value) override;
    bool RemoveListener(void* listener) override;
    int32_t GetListeners(void** out, int32_t capacity) override;
    void SetLightsSuppressed(uint8_t value) override { lightsSuppressed = value; }
    float GetDamageOrFull() override;
    int32_t GetCondition() override;
    void SetFullDamage() override;
    VehiclePart* GetPart(int32_t index) override;
    VehicleAttachment* GetAttachment(int32_t index) override;
    uint8_t GetWheelFlagA(int32_t wheel) override;
    uint8_t GetWheelFlagB(int32_t wheel) override;
    void GetWheelPoint(Vec4* out, int32_t wheel) override;
    void SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t atRest, uint8_t driven) override;
    void DetachPart(int32_t partIndex, int32_t newState) override;
    void GetNodeMatrix(int32_t node, Mat44* out) override;
    float GetAttachmentOpening(int32_t part, int32_t attachmentId, uint8_t* locked) override;
    bool TestAttachmentClearance(int32_t attachmentId, float fraction) override;
    void SweepTest(float scale, VehicleSweepResult* result, int32_t flags) override;
    bool IsStopped() override;
    bool IsWrecked() override;
    bool ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) override;
    void Explode() override;
    void SetControl(int32_t channel, int32_t value, int32_t forced) override;
    void SetStatusSuppressed(uint8_t value) override { statusSuppressed = value; }
    void SetParkedFlag(uint8_t value) override { parkedFlag = value; }
    uint8_t GetParkedFlag() override { return parkedFlag; }
    void SetDynamicsParamA(float value) override;
    void SetDynamicsParamB(float value) override;
    float GetWidth() override { return size.x; }
    void GetSize(Vec4* out) override { *out = size; }
    float GetExtraFloat() override { return extraFloat; }
    bool AddUser() override;
    int32_t ReleaseUser() override;
    bool Claim() override;
    void Release() override { driveClaimed = 0; }
    bool IsClaimed() override { return driveClaimed != 0; }
    VehicleShapeSet* GetShapeSet() override { return &shapeSet; }
    void SetShapeSet(VehicleShapeSet* set) override;
    bool ReleaseDeformRing(const Vec4& point) override;
    int32_t DeformRingCount() override;
    DeformDataBlock* DeformDataIfRecyclable() override { return recycleFlag ? deformData : nullptr; }
    int32_t DeformVertexCount() override;
    void ReleaseDeformData() override;
    bool DropLooseParts(bool reattach) override;
    PhysChain* GetArticulation() override { return articulation; }
    int32_t CollectBodies(PhysBody* first, PhysBody** out, int32_t capacity) override;
    void SetAttachedObject(VehicleEntityBase* object) override { attachedObject = object; }
    bool GetBoundsExtension(Vec4* out) override;
    void WriteReplayRecord(void* out) override;
    int32_t ReplayRecordSize() override;
    int32_t GetEntityClass() override { return 5; }
    // Sound queries: the model code as the bit (none beyond 63), and eventFlag (events 24, 25)
    // as bit 0 of the event flags.
    int32_t SoundModelBit() override { return model.modelCode >= 0 && model.modelCode < 64 ? model.modelCode : -1; }
    uint32_t SoundEventFlags() override { return eventFlag ? 1u : 0u; }

    // ---- PositionedObject ----
    void GetPosition(Vec4* out) override { AdjustedPosition(out); }
    void GetMatrix(Mat44* out) override { AdjustedMatrix(out); }
    float GetHeading() override;
    float GetScalarState() override;
    void GetVelocity(Vec4* out) override;
    float GetRange() override { return 70.0f; }
    float GetRadius() override { return sizeRadius; }
    float GetLength() override { return size.z; }
    float GetHeight() override { return size.y; }
    VehicleEntityBase* GetVehicle() override { return this; }

    // ---- BodyControl ----
    void SetOwnerKind(int32_t kind) override;
    int32_t GetOwnerKind() override { return ownerKind; }
    void SetRecycleFlag(int32_t value) override { recycleFlag = value; }
    int32_t GetRecycleFlag() override { return recycleFlag; }
    void SetCollisionGroup(int32_t group) override;
    int32_t GetCollisionGroup() override;
    void SetCollisionFlags(uint32_t flags) override;
    uint32_t GetCollisionFlags() override;
    void SetBodyParam(uint8_t value) override;
    void SetBodyParams(const void* record) override;
    void SetBodyFlag(uint8_t value) override;
    void SetPartsQuery(uint8_t value) override { partsQuery = value; }

    // ---- ContactListener, VehicleAppearance, RecordWriter, VehicleState, StateSnapshot ----
    void OnContact(const VehicleContact& contact) override;
    void ResetColour() override;
    void SetColour(int32_t index) override;
    void SetAppearanceValue0(float value) override { appearanceValues[0] = value < 0.0f ? 0.0f : value; }
    void SetAppearanceValue1(float value) override { appearanceValues[1] = value < 0.0f ? 0.0f : value; }
    void SetAppearanceValue2(float value) override { appearanceValues[2] = value < 0.0f ? 0.0f : value; }
    void GetRecordSize(int32_t* out) override;
    void WriteRecord(void* out) override;
    int32_t GetState() override { return state; }
    void SetState(int32_t value) override;
    int32_t GetSnapshotSize() override;
    void WriteSnapshot(void* out) override;
    void ReadSnapshot(const void* in) override;

    // ---- Drawing ----
    // Render into a vehicle draw view (Render wraps its RenderView in one).
    void RenderTo(VehicleDrawView* view);
    // The close-up submission: body, wheels, parts, marks and lights one by one, placed by the
    // tick-blended matrix.
    void RenderParts(VehicleDrawView* view, const Mat44& render, uint32_t flags, float fraction, float screenSize);
    // Only the parts of types 37, 38 and 39, each with its node's model.
    void SubmitNodeTypes37To39(VehicleDrawView* view, const Mat44& renderMatrix, uint32_t flags);
    // A part instance of a node's model at a world matrix with the vehicle's colour.
    PartInstance MakePartInstance(uint16_t modelHandle, const Mat44& world, uint32_t flags) const;

    // ---- Set-up ----
    // Binds the vehicle to its dynamics model and body and resets it to undamaged.
    void SetupCommon(DynamicsModel* model, VehicleBody* source);
    // Setup with the configuration record's size; nothing is read outside it.
    void SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) override;
    // The record's lead words, its dynamics offset and every block its headers state lie inside
    // size (blocks starting at the very end: none, the defaults kept).
    static bool RecordFits(const void* configuration, int32_t size);
    bool ConfigurationFits(const void* configuration, int32_t size) override { return RecordFits(configuration, size); }

    // ---- Contacts ----
    enum class WalkStep { Descend, Skip, Stop };
    // Depth-first walk of the node table: after a node it descends into the subtree when the
    // visitor answers Descend and bit 0 of the node's flag word is set, else skips the subtree;
    // it stops at the end, when told to, or at a node whose part index is not below partCount.
    template <class Visit>
    void WalkNodes(Visit&& visit) {
        int32_t n = 0;
        while (n >= 0 && n < model.nodeCount) {
            const VehicleNodeRecord& node = model.nodes[n];
            if (node.partIndex >= model.partCount) return;
            const WalkStep step = visit(n, node);
            if (step == WalkStep::Stop) return;
            n += step == WalkStep::Descend && (node.flags & 1u) ? 1 : (node.subtreeSize > 0 ? node.subtreeSize : 1);
        }
    }
    // The contact effects: sparks, dust, the burst, debris chunks and the scrape.
    void StartContactEffects(const VehicleContact& contact, const Vec4& point, const Vec4& direction, float s,
                             bool mainBody);

    // ---- Attachments, part matrices and collision shapes ----
    // Reads and checks the body's tables; false when the model record is unusable.
    bool CacheBody(VehicleBody* source);
    void SetUpShapes(PhysBody* physBody);
    AttachmentAnimation* StartAnimation(const AttachmentAnimationRequest& request);
    // Delays and remaining times count down; finished animations leave.
    void TickAnimations();
    void BuildPartMatrices();
    // The hierarchy walk behind BuildPartMatrices; with a fraction, a driven attachment is drawn
    // between its last two matrices (fully the current one when it became driven this tick).
    void WalkPartMatrices(Mat44 out[kMaxAttachments], const float* fraction) const;
    // The attachment whose matrix places the node (its own or its nearest ancestor's), -1 for
    // the identity.
    int32_t NodeAttachmentSlot(int32_t node) const;
    void UpdateAttachments();
    void UpdateSteerState();
    void UpdateDamageZones(bool updateShape);
    void AdjustedPosition(Vec4* out);
    void AdjustedMatrix(Mat44* out);
    // The rotation about a unit axis through the origin by an angle (radians).
    static Mat44 AxisRotation(const Vec4& axis, float angle);
    // Unit quaternion of the rotation rows (rows normalised first; identity when degenerate).
    static Quat OrientationOf(const Mat44& m);
    // A rotation-and-translation blend of two poses.
    static Mat44 BlendPoses(const Mat44& a, const Mat44& b, float s);

    // ---- Part records and helpers ----
    // Constructs the 20 part records in partStorage when they do not exist yet.
    VehiclePart* EnsureParts();
    void InitPartRecords();
    void SetPartFlags(VehiclePart* part, uint16_t bits, uint8_t on);
    void DestroyPartBody(VehiclePart* part);
    void ReleaseHingeLink(VehiclePart* part);
    void TeardownParts();
    void CrackGlassByHit(int32_t partIndex);
    void CrackGlassByDeformation(int32_t partIndex);
    void ShatterGlassPanes(int32_t partIndex);
    bool MakePartBody(int32_t partIndex, const Mat44& partWorld);
    void GetMatrixAndInverse(Mat44* matrix, Mat44* inverse);
    bool ImpactSpeed(PhysBody* ownBody, const VehicleContact& contact, const Vec4& impulse, float* speed,
                     Vec4* direction, Vec4* point, uint8_t* mainBody);
    void SpawnGlassDebris(const Vec4& point, const Vec4& direction, float amount);
    void SpawnDebris(const Vec4& point, const Vec4& direction, int32_t count);
    void SetScaledColour(float r, float g, float b);
    void EnableFourEffects();
    void DisableFourEffects();
    void AirborneDust();
    const Vec4& GetVelocityCopy() const { return velocity; }
    const Vec4& GetAngularVelocityCopy() const { return angularVelocity; }
    // Drawing helpers.
    static void LerpSteerState(SteerState* out, const SteerState& previous, const SteerState& current, float fraction);
    static void LerpMatrixRows(Mat44* out, const Mat44& a, const Mat44& b, float fraction);
    bool BodyFrameFromWheels(DynamicsModel* model, Mat44* inOut);
    // The same from wheel matrices and flags already asked of the dynamics.
    static bool BodyFrameFromWheelMatrices(const Mat44 wheels[6], const uint8_t flags[6], Mat44* inOut);
    void WheelMatrix(int32_t wheel, WheelTurns* turns, const VehicleNodeRecord& node, Mat44* out);
    // Pushes the node's matrix from the matrix array (by its attachment index) when it has one;
    // false (the matrix popped again) for a node whose part is hidden, or off the vehicle
    // without a body of its own.
    bool NodeFilter(NodeWalk* walk, const VehicleNodeRecord& node, const Mat44* matrices);
    // Draws a part's paint rings and, when asked, its glass rings.
    int32_t DrawDeformRings(int32_t partIndex, RingDrawView* view, const Mat44& partMatrix, bool withGlass);

    // ---- Records, configuration and marks ----
    // Writes the appearance record and answers the address just past it.
    uint8_t* WriteReplayRecordAt(uint8_t* out);
    // Applies a configuration record of size bytes; nothing is read outside them.
    void ApplyConfiguration(const void* configuration, int32_t size);
    // HitWithState with the record's size: the countdown, then the record.
    void HitWithStateSized(const void* configuration, int32_t size) {
        contactCountdown = 2;
        ApplyConfiguration(configuration, size);
    }
    // Shares the corner values of a 36-byte damage block out over the parts.
    void ApplyCornerDamage(const void* block);
    // Puts a mark on anchor k of part a (effects only with an impact effect).
    void AddMark(int32_t k, int32_t a, VehicleImpactEffect* effect);
    // Lays part a's marks again once its deformation has moved by more than 0.125.
    void RelayMarks(int32_t a);

    // ---- Parts ----
    // Moves part index to a new state; false when refused or failed (the part keeps its state).
    bool SetPartState(int32_t index, int32_t newState, const Mat44& matrix, bool propagate);
    // Breaks the child lights of a hinged or detached part and detaches its child parts.
    void PropagatePartState(int32_t index, const Mat44& matrix);
    // Marks a light entry broken, bursting its glass on a fresh break.
    void BreakLight(int32_t entry, uint8_t flag, int32_t lightType);
    // damage += amount, clamped to 0..1.
    void AccumulateDamage(float amount);
    bool PlayerInvincible();
    bool IsInvulnerable() { return PlayerInvincible(); }

    // ---- Damage ----
    // Deforms target by a contact of strength a at distance b within reach c; answers the
    // damage the contact counts (0 when count is false).
    float AccumulatePartDamage(VehiclePart* target, float a, float b, float c, float t, float e, bool deform, bool count);
    // One part's share of a contact at a point in the vehicle's frame; placement is the part's
    // world matrix (its body's for a hinged part), which a tear-off or swing hands on.
    void PartContactDamage(int32_t partIndex, const Mat44& placement, const Vec4& localPoint, float s,
                           const Vec4& direction, float t, bool mainBody);
    void KnockWheel(const Vec4& localPoint, float s);
    void KnockOffWheel(int32_t wheelNode, const Mat44& vehicleMatrix);
    void MaybeStartEffect(bool fromPointHit);
    void UpdateFire();
    void FuelExplosion();
    void UpdateDamageSmoke();
    int32_t type4Part = -1;
    int32_t type5Part = -1;
    int32_t roofNode = -1;
    VehicleBlasts* blasts = s_defaultBlasts;
    // The blast port every core made from now on starts with; the game's start-up installs its own.
    static inline VehicleBlasts* s_defaultBlasts = nullptr;
    int32_t flatTyreNode = -1;
    int32_t type112Part = -1;

    // ---- Lights ----
    void SetUpLights();
    void UpdateLights();
    void ToggleChannelGroup();
    void SetToggle(uint8_t value);
    static float BlinkCurve(int32_t channel, float phase);
    bool IsLitIntact(int32_t entry) const { return lights[entry].on && !lights[entry].broken; }
    // The light's position in the model frame (w = 1).
    Vec4 LightPosition(int32_t entry) const {
        const float* p = lightSetup[entry].entry.position;
        return Vec4(p[0], p[1], p[2], 1.0f);
    }
    // Braking and reversing as the dynamics model reports them; null answers no.
    VehicleDriveSignals* driveSignals = nullptr;
    // Damage and offset clamped to 0..1 (1 once destroyed), cached for the tick; sets wrecked.
    float DamageLevel();
    // A random float 0..1 for the explosion's spin; tests may script it.
    float (*randomFloat)() = nullptr;

    // ---- Lending ----
    void AcquireDeformData();
    // Stores the service and manager that set-up would take.
    void AttachServices(VehicleManager* vehicleManager, VehicleEffectPort* effectPort) {
        manager = vehicleManager;
        effects = effectPort;
    }
    int32_t AnimationCount() const { return animationCount; }
    const AttachmentAnimation& Animation(int32_t i) const { return animations[i]; }

    // ---- Fields ----
    alignas(VehiclePart) std::byte partStorage[kMaxParts * sizeof(VehiclePart)];
    DynamicsModel* positionSource = nullptr;
    VehicleBody* body = nullptr;
    VehicleManager* manager = nullptr;
    VehicleEffectPort* effects = nullptr;
    VehicleDustPuffs* dustPuffs = nullptr;
    VehicleBursts* bursts = nullptr;
    VehicleDebrisSink* debris = nullptr;
    // Null answers as the rules' defaults do.
    VehicleRules* rules = s_defaultRules;
    // The rules every core made from now on starts with; the game's start-up installs its own.
    static inline VehicleRules* s_defaultRules = nullptr;
    VehicleEntityBase* attachedObject = nullptr;
    VehicleModelBinding model;
    float sizeRadius = 0.0f;
    int32_t state = 0;
    Vec4 size{0.0f, 0.0f, 0.0f, 0.0f};  // width, height, length
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t recycleFlag = 0;
    float zoneDamage[4] = {};
    DeformDataBlock* deformData = nullptr;
    SteerState steerState{};
    SteerState previousSteerState{};
    VehiclePart* parts = nullptr;
    VehicleAttachment attachments[kMaxAttachments];
    VehicleLight lights[kMaxParts];
    VehicleLightSetup lightSetup[kMaxParts];
    int32_t lightTypeNodes[4] = {-1, -1, -1, -1};
    TrailHistory trailHistory;
    int32_t drawnDetail = 0;
    // tan(f / 2) of the field of view f the vehicle was last drawn with: the view's field
    // rarely changes between frames, and the tangent is a library call.
    float tangentFov = -1.0f;
    float halfFovTangent = 0.0f;
    float blinkPhase = 0.0f;
    int32_t roofPart = -1;
    int32_t timeOfDay = 1;
    uint8_t destroyed = 0;
    uint8_t shapeSwapped = 0;
    int32_t setupWord = 0;
    WheelHit wheelHits[6];
    // The damage smoke, held through this cell (the effect pool may empty it).
    VehicleSmokeSet* ownedEffect = nullptr;
    float fireIntensity = 0.0f;
    float effectTimer = 0.0f;
    float fireCooldown = 0.0f;
    uint8_t effectEnabled = 0;
    int32_t effectPart = -1;
    Vec4 firePoint{0.0f, 0.0f, 0.0f, 1.0f};
    DynamicsModel* dynamics = nullptr;
    void* controller = nullptr;
    uint8_t controllerFlag = 0;
    float variation = 1.0f;
    float hornValue = 0.0f;
    float appearanceValues[3] = {1.0f, 1.0f, 1.0f};
    float extraFloat = 0.0f;
    Vec4 boxCorners[8] = {};  // bit 0 of the index +x, bit 1 upper, bit 2 +z
    float lightPass = 0.5f;
    float partTearTimer = 0.0f;
    float controlFadeTimer = 0.0f;
    float controlFadeTotal = 0.0f;
    float damageLevel = 0.0f;
    OwnerLink partLink;  // the listener of the part bodies
    int32_t userCount = 0;
    // The drive interface is held by a path follower.
    uint8_t driveClaimed = 0;
    int32_t registered = 0;
    int32_t ownerKind = 0;
    PhysChain* articulation = nullptr;
    VehicleShapeSet shapeSet;
    VehicleShapeSet* activeShapeSet = nullptr;
    DriveControls overrideControls{};
    uint8_t overrideFlag = 0;
    uint8_t bodyFlag = 0;
    uint8_t eventFlag = 0;
    uint8_t partsQuery = 0;
    uint8_t matricesBuilt = 0;
    uint8_t wrecked = 0;
    uint8_t statusSuppressed = 0;
    uint8_t parkedFlag = 0;
    uint8_t statusPulseA = 0;
    uint8_t statusPulseB = 0;
    uint8_t lightsSuppressed = 0;
    uint8_t damageCached = 0;
    uint8_t hasRearLights = 0;
    uint8_t colourIndex = 255;
    uint8_t effectCountdown = 0;
    uint8_t shapePartIndex = kNoShapePart;
    uint8_t shapeAxis = 0;
    uint8_t fourEffectsActive[4] = {};
    float frontCrush = 0.0f;
    float rearCrush = 0.0f;
    int32_t contactCountdown = 0;
    float damage = 0.0f;
    float damageOffset = 0.0f;
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 angularVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    Mat44 partMatrices[kMaxAttachments];
    float toggleLockout = 0.0f;
    uint8_t toggleState = 0;
    AttachmentAnimation animations[kMaxAnimations];
    int32_t animationCount = 0;
    ListenerPair listeners[kMaxListeners] = {};
    int32_t listenerCount = 0;
};
