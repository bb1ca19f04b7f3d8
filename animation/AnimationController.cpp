/*
 * Animates one character and draws it in the resulting pose. Requests go to several players that
 * share one AnimLayerStack; Update advances the stack, the moves and the gait, and Evaluate then
 * takes the root motion and updates the remaining players. Draw evaluates the pose into palette_,
 * submits body, shadow and held item, and fires a queued shot from that same pose. Init has to run
 * before the other calls because it sets the skeleton, condition and drive they use; Shutdown
 * gives up the stack, and Init does not make another.
 */
#include "animation/AnimationController.h"

#include "animation/AnimInstance.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"
#include "animation/AnimRegistry.h"
#include "animation/AttachPoint.h"
#include "animation/CharacterModel.h"
#include "animation/LocomotionBlender.h"
#include "animation/PoseSampling.h"
#include "animation/ShotEffectPort.h"
#include "animation/SkeletonSet.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "render/SceneRenderer.h"
#include "world/InteriorLighting.h"
#include "world/LevelSetupQueries.h"
#include "world/NightLightingSource.h"

using namespace anim_action;

// Indexed by weapon type: the muzzle's x, y, z offset in the attach point's space, then the shell
// number passed to EjectShell, where kNoShell means none is ejected.
const AnimationController::Muzzle AnimationController::kMuzzles[kWeaponTypes] = {
    {0.0f, 0.043139f, -0.102511f, 0},       {-0.000107f, 0.059757f, -0.135202f, 0},
    {-0.000115f, 0.065531f, -0.270502f, 0}, {-0.000107f, 0.06908f, -0.377195f, 1},
    {-0.000072f, 0.063294f, -0.516858f, 0}, {-0.000107f, 0.053058f, -0.232377f, 2},
    {-0.000107f, 0.056646f, -0.124187f, 2}, {-0.000107f, 0.069569f, -0.532387f, 1},
    {-0.000107f, 0.06797f, -0.419988f, kNoShell},
};

namespace {
constexpr int kNightTime = 3;
constexpr int32_t kDay = 1;

SkeletonSet* Skeletons() { return ServiceTable::Get<SkeletonSet>(ServiceId::SkeletonSet); }

ColourBlock Colours(const Vec4& a, const Vec4& b, const Vec4& c, uint32_t extra) {
    ColourBlock block{};
    block.rows[0] = a;
    block.rows[1] = b;
    block.rows[2] = c;
    block.extra = extra;
    return block;
}
}  // namespace

AnimationController::AnimationController() {
    stack_ = static_cast<AnimLayerStack*>(ObjectFactory::Create(ObjectId::AnimLayerStack));
    for (Mat44& m : palette_) m = Mat44::Identity();
}

void AnimationController::Init(uint32_t condition, uint32_t drive, uint32_t action, const CharacterModel* model,
                               bool locomotionWanted) {
    // A character placed again starts from nothing of its last life.
    Reset();
    spare_[0] = 0;
    spare_[1] = 0x3F800000u;
    condition_ = condition;
    drive_ = drive;
    currentMove_ = action;
    locomotionWanted_ = locomotionWanted ? 1 : 0;
    shotPending_ = 0;
    ReleaseLocomotion();
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kNormal, condition, drive, 1, action, 0);
    if (entry != nullptr) {
        codeControlled_ = (entry->flags & kAnimFlagCodeControlled) != 0;
        continuous_ = (entry->flags & kAnimFlagContinouslyBlended) != 0;
    }
    SkeletonSet* skeletons = Skeletons();
    const int index = model != nullptr ? int(model->SkeletonIndex()) : 0;
    skeleton_ = skeletons != nullptr ? skeletons->GetSkeleton(index) : nullptr;
    AnimNode* base = moves_.Init(entry, entry != nullptr ? entry->flags : 0, stack_, skeleton_);
    // The stack takes the base node as its starting content; with no stack nobody would own the
    // node, so it is destroyed instead.
    if (stack_ != nullptr) {
        stack_->Reset(base);
    } else if (base != nullptr) {
        DestroyPooled(base);
    }

    const SkeletonMacro* macro = skeletons != nullptr ? skeletons->GetMacro(index) : nullptr;
    // Gait blending needs a loaded macro, the caller's wish and a stack to blend on. Otherwise
    // locomotion_ stays null, and its users test for that.
    locomotionActive_ = macro != nullptr && macro->loaded && locomotionWanted && stack_ != nullptr;
    if (locomotionActive_) {
        locomotion_ = new LocomotionBlender(stack_, skeleton_);
        locomotion_->Setup(*macro, ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry));
    }

    overlays_.Init(stack_, skeleton_);
    const AttachPoint* gunHand = model != nullptr ? model->FindAttachPoint(kGunHand) : nullptr;
    aim_.Init(stack_, skeleton_, gunHand);
    look_.Init(stack_, skeleton_);
    input_.Init(stack_, skeleton_);
    vehicle_.Init(stack_, skeleton_);
    burst_ = nullptr;
    movement_ = Vec4(0, 0, 0, 0);
    // A step without movement fills root motion and height, so they can be read before the first
    // frame.
    Step(Vec4(0, 0, 0, 0));
}

void AnimationController::Step(const Vec4& movement) {
    Update(movement);
    Evaluate();
}

void AnimationController::Update(const Vec4& movement) {
    if (stack_ == nullptr) return;
    stack_->Update();
    moves_.Update();
    if (locomotionActive_ != 0 && locomotion_ != nullptr) {
        // The w component is dropped, and a move that is not continuously blended feeds the
        // blender zero movement whatever the caller passes.
        movement_ = continuous_ != 0 ? Vec4(movement.x, movement.y, movement.z, 0.0f) : Vec4(0, 0, 0, 0);
        locomotion_->Update(movement_, continuous_ != 0);
    }
}

void AnimationController::Evaluate() {
    if (stack_ == nullptr) return;
    // A controlled move contributes no root translation of its own, and its height comes from the
    // skeleton rather than the stack. rootRotation_ is not written here and keeps its last value.
    if (moves_.CurrentControlled()) {
        rootTranslation_ = Vec4(0, 0, 0, 0);
        rootHeight_ = skeleton_ != nullptr ? skeleton_->RootHeight() : 0.0f;
    } else {
        stack_->RootMotion(&rootTranslation_, &rootRotation_, &rootHeight_);
    }
    overlays_.Prune();
    aim_.Update();
    look_.Update();
    input_.Update();
    vehicle_.Update();
}

// Offers the action to moves, overlays and aim alike, since one action may start on several at
// once. An overlay's result wins, then aim's; a move accepted alone gives 0, and -1 means all
// three refused. For example, move 0, overlay -1 and aim 4 return 4, while aim -1 instead gives 0.
int32_t AnimationController::RequestMove(uint32_t action, uint32_t carry) {
    bool codeControlled = codeControlled_ != 0, continuous = continuous_ != 0;
    const int32_t r0 =
        moves_.RequestMove(condition_, action, carry, drive_, locomotionActive_ != 0, &codeControlled, &continuous);
    codeControlled_ = codeControlled;
    continuous_ = continuous;
    if (r0 != -1) currentMove_ = action;
    const int32_t r1 = overlays_.Request(condition_, action, carry, drive_);
    const int32_t r2 = aim_.Request(condition_, action, carry, drive_);
    look_.Notify(action);
    if (r1 != -1) return r1;
    if (r0 == -1) return r2;
    return r2 != -1 ? r2 : 0;
}

void AnimationController::OnEvent(uint32_t action) {
    aim_.OnEvent(action);
    look_.OnEvent(action);
    input_.OnEvent(action);
    overlays_.Remove(action);
    vehicle_.OnEvent(action);
}

float AnimationController::GetRootHeight() const {
    // Both limits are exclusive, and a NaN fails the comparisons, so -10, 10 and NaN all give 1.
    return rootHeight_ > -10.0f && rootHeight_ < 10.0f ? rootHeight_ : 1.0f;
}

uint32_t AnimationController::GetLayerFlags() const { return stack_ != nullptr ? uint32_t(stack_->EventMask()) : 0; }

void AnimationController::StartInputAnim(uint32_t action, uint32_t carry, float value) {
    input_.Request(condition_, action, carry, drive_);
    input_.SetValue(action, value);
}

void AnimationController::StartVehicleAnim(uint32_t action, uint32_t carry, float value, float scale) {
    vehicle_.Request(condition_, action, carry, drive_);
    vehicle_.SetValue(value, scale);
}

bool AnimationController::IsActionRunning(int32_t layer) const {
    const AnimNode* node = NewestNode(stack_, layer);
    const bool running = node != nullptr && !AboutToFade(node);
    // Layer 0 also counts as running while moves_ reports any entries, even if its newest node is
    // missing or about to fade.
    return running || (layer == 0 && moves_.Count() > 0);
}

const AnimNode* AnimationController::LayerZeroNode(uint32_t action) const {
    if (stack_ == nullptr) return nullptr;
    // The mask leaves out kControlledBit, so action 76 also finds a clock whose id is 0x8000004C.
    const int32_t depth = stack_->FindAction(0, int32_t(action), int32_t(kActionMask));
    return depth >= 0 ? stack_->NodeAt(0, depth) : nullptr;
}

bool AnimationController::IsActionFinished(uint32_t action) const {
    if (moves_.Queued(action)) return false;
    const AnimNode* node = LayerZeroNode(action);
    // An action that is neither queued nor on layer 0 counts as finished, which includes one that
    // was never requested.
    if (node == nullptr) return true;
    return node->Clock().blendOutState == PlayClock::kFadedOut || AboutToFade(node);
}

// Returns 0 when faded out, 1 while playing, 2 when about to hand over, 3 when queued or when the
// clock has not started or has ended, and 4 when not found. The queue is tested first, so an
// action queued again gives 3 even while its earlier node still plays.
int32_t AnimationController::GetActionState(uint32_t action) const {
    if (moves_.Queued(action)) return 3;
    const AnimNode* node = LayerZeroNode(action);
    if (node == nullptr) return 4;
    const PlayClock& clock = node->Clock();
    if (clock.blendOutState == PlayClock::kFadedOut) return 0;
    if (AboutToFade(node)) return 2;
    if (clock.state != PlayClock::kNotStarted && clock.state != PlayClock::kEnded) return 1;
    return 3;
}

// Without a node only action is written, as 0; phase and backwards keep the caller's values. The
// id is handed on unmasked and may carry kControlledBit.
void AnimationController::GetScriptedActionState(int32_t* action, float* phase, bool* backwards) const {
    const AnimNode* node = stack_ != nullptr ? stack_->TopOfLayer(0, true) : nullptr;
    if (node == nullptr) {
        *action = 0;
        return;
    }
    const PlayClock& clock = node->Clock();
    *action = clock.actionId;
    *phase = clock.Phase();
    *backwards = clock.pingPong != 0 ? clock.Segment() >= 2 : clock.forward == 0;
}

void AnimationController::GetActionRootTravel(uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action,
                                              Vec4* start, Vec4* end) const {
    *start = Vec4(0, 0, 0, 0);
    *end = Vec4(0, 0, 0, 0);
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kNormal, condition, drive, carry, action, 0);
    const AnimInstance* clip = FindEntryClip(entry);
    if (clip == nullptr) return;
    RootMotionEnds(*clip, start, end);
    // A clip was found, so entry cannot be null: FindEntryClip returns null for a null entry. A
    // reversed clip starts where the stored motion ends, so the two ends are exchanged.
    if (entry->flags & kAnimFlagReverse) {
        const Vec4 swap = *start;
        *start = *end;
        *end = swap;
    }
}

void AnimationController::ComposePalette() {
    for (Mat44& m : palette_) m = Mat44::Identity();
    if (stack_ == nullptr) return;
    stack_->Evaluate();
    int n = stack_->BoneCount();
    if (n > int(kPaletteSize)) n = int(kPaletteSize);
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i) palette_[i] = stack_->PoseMatrix(i);
    if (skeleton_ != nullptr) skeleton_->ComposeSkinning(palette_);
    // Past the animated bones the palette holds no pose: identity, never a stale one.
    for (int i = n; i < int(kPaletteSize); ++i) palette_[i] = Mat44::Identity();
}

void AnimationController::Draw(SceneRenderer& scene, const Mat44& world, const CharacterModel* model,
                               uint32_t drawFlags, uint32_t appearance, bool attachment, uint32_t codeC,
                               uint32_t codeD, uint32_t attachHash) {
    if (drawFlags == 0 || model == nullptr) return;
    SkinnedInstance body{};
    body.instance.Init();
    body.instance.worldMatrix = world;
    body.instance.modelHandle = uint16_t(model->DrawId() | kHandleBase);
    body.instance.flags = drawFlags;
    body.instance.alpha = 1.0f;
    body.instance.textureVariant = appearance;
    const bool drawBody = (drawFlags & kInstanceLodBits) != 0;
    // Visibility is tested only when the body is wanted, so a shadow-only draw skips the test.
    // Leaving here also skips the shadow, the held item and any queued shot, which waits for a
    // later draw.
    if (drawBody && !scene.IsInstanceVisible(body.instance)) return;
    LevelSetupQueries* level = LevelSetupQueries::Live();
    const bool day = level == nullptr || level->DayNightIndex() == kDay;
    const bool drawShadow = (drawFlags & kShadowFlag) != 0 && model->ShadowId() != CharacterModel::kNoShadow && day;
    if (!drawBody && !drawShadow) return;

    ComposePalette();
    body.boneCount = kPaletteSize;
    body.bones = palette_;
    bool lit = false;
    // Interior light has precedence; night lighting is asked only if no interior lit the instance.
    // Either one sets lit, which sends the skinned submits down the Alt path with these colours.
    if (auto* interior = ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting)) {
        InteriorLight light;
        if (interior->LightInstance(body.instance, &light, nullptr)) {
            body.colours = Colours(light.ambient, light.direction, light.colour, light.day);
            lit = true;
        }
    }
    if (!lit && level != nullptr && level->GetTimeOfDay() == kNightTime) {
        NightLighting night;
        const Vec4 position = world.Row(3);
        NightLightingSource::Installed().QueryLighting(Vec4(position.x, position.y, position.z, 1.0f), &night);
        body.colours = Colours(night.ambient, night.direction, night.colour, 0);
        lit = true;
    }
    body.extraFlag = body.colours.extra;
    auto submit = [&](const SkinnedInstance& instance) {
        if (lit)
            scene.SubmitSkinnedInstanceAlt(instance);
        else
            scene.SubmitSkinnedInstance(instance);
    };
    if (drawBody) submit(body);
    if (drawShadow) {
        SkinnedInstance shadow = body;
        shadow.instance.modelHandle = uint16_t(model->ShadowId() | kHandleBase);
        submit(shadow);
    }

    if (attachment) {
        const AttachPoint* point = model->FindAttachPoint(attachHash);
        if (point != nullptr && point->BoneIndex() < kPaletteSize) {
            InstanceParams held{};
            held.Init();
            // Bits 10 to 15 hold codeC and bits 0 to 7 codeD, so codeC 3 and codeD 5 give 3077;
            // the cast to 16 bits drops anything of codeC above 63.
            held.modelHandle = uint16_t((codeC << 10) | (codeD & 0xFF));
            held.flags = drawBody ? drawFlags : kShadowFlag;
            held.alpha = 1.0f;
            held.worldMatrix.Multiply(point->Matrix(), palette_[point->BoneIndex()]);
            held.worldMatrix.Multiply(held.worldMatrix, world);
            scene.SubmitInstance(held);
        }
    }

    if (shotPending_ != 0) {
        // The character may have moved since the shot was queued, so this draw's world replaces
        // the stored one and matches the palette just composed.
        shot_.transform = world;
        SpawnShotEffects(palette_);
        shotPending_ = 0;
    }
}

// Holds one shot: another queued before the next draw overwrites it. The model is kept as a
// pointer, so for a deferred shot it must stay alive until that draw.
void AnimationController::QueueShotEffects(const Mat44& world, const float aim[4], const CharacterModel* model,
                                           uint32_t attachHash, uint32_t weaponType, uint8_t flag) {
    aim_.StartRamp();
    shotPending_ = 1;
    shot_.transform = world;
    for (int i = 0; i < 4; ++i) shot_.aim[i] = aim[i];
    shot_.model = model;
    shot_.attachHash = attachHash;
    shot_.weaponType = weaponType;
    shot_.flag = flag;
    if (flag != 0) {
        // At once, with the pose of the last draw (identity before one): a zero palette would
        // put the muzzle at the world origin.
        SpawnShotEffects(palette_);
        shotPending_ = 0;
    }
}

void AnimationController::SpawnShotEffects(const Mat44* skinning) {
    ShotEffectPort* port = GetShotEffectPort();
    // The type is checked before it indexes kMuzzles. A shot that fails here is dropped, since
    // both callers clear shotPending_ either way.
    if (port == nullptr || shot_.model == nullptr || shot_.weaponType >= uint32_t(kWeaponTypes)) return;
    const AttachPoint* point = shot_.model->FindAttachPoint(shot_.attachHash);
    if (point == nullptr || point->BoneIndex() >= kPaletteSize) return;
    Mat44 m;
    m.Multiply(point->Matrix(), skinning[point->BoneIndex()]);
    m.Multiply(m, shot_.transform);
    const Muzzle& offset = kMuzzles[shot_.weaponType];
    const Vec4 muzzle = Mat44::TransformPoint(m, Vec4(offset.x, offset.y, offset.z, 1.0f));
    if (MuzzleBurst* burst = port->AcquireMuzzleBurst()) {
        burst_ = burst;
        burst->Start(muzzle.x, muzzle.y, muzzle.z, shot_.aim[0], shot_.aim[1], shot_.aim[2]);
    }
    // Type 8 gets the burst alone: no puff here, and no shell because its row holds kNoShell.
    if (shot_.weaponType != 8)
        if (MuzzlePuff* puff = port->AcquireMuzzlePuff()) puff->Start(muzzle.x, muzzle.y, muzzle.z, m.m[2][0], m.m[2][1], m.m[2][2]);
    if (offset.shell != kNoShell) {
        // The muzzle's rotation rows, its position in their fourth elements.
        Mat34 transform;
        const float at[3] = {muzzle.x, muzzle.y, muzzle.z};
        for (int r = 0; r < 3; ++r) transform.SetRow(r, Vec4(m.m[r][0], m.m[r][1], m.m[r][2], at[r]));
        port->EjectShell(offset.shell, transform, shot_.flag);
    }
}

int32_t AnimationController::GetActionPhase(float* baseWeight, float* forwardBlend) const {
    if (locomotion_ == nullptr) {
        *baseWeight = 0.0f;
        *forwardBlend = 0.0f;
        return 0;
    }
    return locomotion_->GaitState(baseWeight, forwardBlend);
}

void AnimationController::ReleaseLocomotion() {
    if (locomotion_ != nullptr) {
        locomotion_->Release();
        delete locomotion_;
    }
    locomotion_ = nullptr;
    locomotionActive_ = 0;
}

void AnimationController::DestroyNodes() {
    // The slots past the stack's end are empty already.
    const int end = stack_ != nullptr ? int(stack_->SlotEnd()) : 0;
    for (int slot = 0; slot < end && slot < AnimLayerStack::kSlots; ++slot) ClearLayer(stack_, slot);
}

// Empties the controller but keeps the stack itself. The players let go while the stack still
// exists, and DestroyNodes then pops whatever is left in the layers. palette_ and the queued shot
// are not touched.
void AnimationController::Reset() {
    moves_.Clear();
    ReleaseLocomotion();
    overlays_.Release();
    aim_.Release();
    look_.Release();
    input_.Release();
    vehicle_.Release();
    DestroyNodes();
    skeleton_ = nullptr;
}

// The stack goes last because Reset pops nodes through it. burst_ is only forgotten, as it was
// acquired from the effect port.
void AnimationController::Shutdown() {
    Reset();
    burst_ = nullptr;
    if (stack_ != nullptr) DestroyPooled(stack_);
    stack_ = nullptr;
}
