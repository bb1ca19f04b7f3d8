// Drawing one character for one view: the snapshot blend, the level of detail by distance and
// field of view, the cull of characters seated in cars, the held weapon, and the HUD's target
// arrows of a character that aims through an aim object.
#include "characters/Character.h"
#include "characters/PopulationPorts.h"
#include "characters/TargetFinder.h"
#include "characters/Weapon.h"
#include "core/GameClock.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "session/ImpactResolver.h"

namespace {

constexpr float kPi = 3.14159265f;
// These limit the field of view times the distance, so a narrower view keeps detail further out.
// At a field of view of 1.0 the steps end near 9.4, 25.1 and 110 units; at 0.5 they end at twice
// that.
constexpr float kNearLimit = 3.0f * kPi, kMiddleLimit = 8.0f * kPi, kFarLimit = 35.0f * kPi;
constexpr int32_t kShadowFlags = 32, kNightFlag = 64;
// The two seated limits are squared distances, compared with q and not with its root: 400 is 20
// units and 5000 about 70.7.
constexpr float kSeatedLimit = 400.0f, kZoomedSeatedLimit = 5000.0f, kZoomedFov = 1.0f;
constexpr int32_t kBikeFirst = 5, kBikeLast = 7;
constexpr int32_t kHeldCode = 57, kLauncherKind = 12, kLauncherCode = 23;
constexpr uint32_t kLauncherBone = 0xA36C8FDBu, kCharacterRenderGunHandBone = 0x873F08AFu;

bool OnBike(int32_t drive) { return drive >= kBikeFirst && drive <= kBikeLast; }

}  // namespace

bool Character::ChooseDraw(RenderView* view, int32_t tickOffset, DrawCall* out) {
    if (view == nullptr) return false;
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    const float g = clock != nullptr ? clock->Interpolation() : 0.0f;
    const float n = float(snapshotTicks_);
    // transform_ is n + 1 ticks ahead of previousTransform_, because Update takes its snapshot
    // before it moves the character. With n = 1, a tick offset of 0 and g = 0.5, f is 1.5 / 2 =
    // 0.75 of the way to transform_.
    const float f = (n + float(tickOffset) + g) / (n + 1.0f);
    BlendCameraMatrix(&out->world, previousTransform_, transform_, f, 2, 1);
    const Mat44& camera = view->GetCameraMatrix();
    const float dx = camera.m[3][0] - out->world.m[3][0], dz = camera.m[3][2] - out->world.m[3][2];
    // Height is left out, so a character far above or below the camera counts as near. The squared
    // value serves the seated cull as it is, and the root is taken in detail mode 0 alone.
    const float q = dx * dx + dz * dz;
    const float fov = view->GetFieldOfView();
    int32_t flags = 0;
    switch (detailMode_) {
        case 0: {
            const float s = fov == 0.0f || q == 0.0f ? 0.0f : fov * SqrtF(q);
            if (s <= kNearLimit)
                flags = detailFlags_[0];
            else if (s <= kMiddleLimit)
                flags = detailFlags_[1];
            else if (s <= kFarLimit)
                flags = detailFlags_[2];
            else
                return false;
            break;
        }
        case 1:
            flags = detailFlags_[0];
            break;
        case 3:
            flags = detailFlags_[2];
            break;
        case 4:
            flags = kShadowFlags;
            break;
        default:
            return false;
    }
    const int32_t drive = GetDriveMode();
    // Characters seated in anything but a bike drop out much sooner than those on foot. A field of
    // view below 1.0 moves the limit out, and alwaysDrawn_ or drawOverride_ lifts it.
    if (alwaysDrawn_ == 0 && IsSeated() && !OnBike(drive)) {
        const float limit = fov < kZoomedFov ? kZoomedSeatedLimit : kSeatedLimit;
        if (q > limit && drawOverride_ == 0) return false;
    }
    if (GetAnimCondition() == kSwimming || (daylight_ == 0 && !OnBike(drive))) flags |= kNightFlag;
    out->flags = uint32_t(flags);
    out->attachment = false;
    out->codeC = out->codeD = out->bone = 0;
    if (Weapon* active = weapons_.GetActive()) {
        const int32_t kind = active->GetKind();
        out->attachment = true;
        out->codeC = kHeldCode;
        // Weapon kind 12 swaps both its code and its bone. The other kinds pass their own number
        // and hang from the gun hand bone.
        out->codeD = kind == kLauncherKind ? kLauncherCode : uint32_t(kind);
        out->bone = kind == kLauncherKind ? kLauncherBone : kCharacterRenderGunHandBone;
    }
    return true;
}

void Character::Render(RenderView* view, int32_t tickOffset) {
    detailModeDrawn_ = detailMode_;
    // Detail mode 2 skips the body but still draws the arrows. A body that ChooseDraw rejects
    // returns early and gets no arrows either.
    if (detailMode_ != 2) {
        DrawCall call;
        if (!ChooseDraw(view, tickOffset, &call)) return;
        SceneRenderer scene(*view);
        animation_.Draw(scene, call.world, spawnSource_, call.flags, appearance_, call.attachment, call.codeC,
                        call.codeD, call.bone);
    }
    DrawTargetArrows(view);
}

void Character::DrawTargetArrows(RenderView* view) {
    if (aimObject_ == nullptr) return;
    PopulationPorts& ports = GetPopulationPorts();
    Weapon* selected = weapons_.GetSelected();
    Vec4 s;
    if (primaryTarget_.valid != 0)
        s = ChestPoint();
    else
        aimObject_->GetPosition(&s);
    float colour[4];
    if (primaryTarget_.valid == 0 && secondaryTarget_.valid == 0) {
        if (selected == nullptr) return;
        Vec4 d;
        aimObject_->GetDirection(&d);
        s = OntoLineOfFire(s, d, 0.0f);
        GetTargetArrowColour(s, d, selected->GetKind(), colour);
        // With no valid target the arrow still needs a record, so a temporary one is marked valid
        // and placed at the aim object's last position.
        TargetRecord marker;
        marker.aimPoint = aimPoint_;
        marker.valid = 1;
        ports.UpdateTargetArrow(view, marker, colour, 0);
        return;
    }
    if (selected == nullptr) return;
    // The secondary target goes first, and s carries over: the primary's line of fire starts from
    // the point the secondary's left, or from the chest if there was no valid secondary.
    for (TargetRecord* record : {&secondaryTarget_, &primaryTarget_}) {
        if (record->valid == 0) continue;
        s = OntoLineOfFire(s, record->aimDirection, 0.0f);
        GetTargetArrowColour(s, record->aimDirection, selected->GetKind(), colour);
        ports.UpdateTargetArrow(view, *record, colour, 0);
    }
}

bool Character::GetTargetArrowColour(const Vec4& origin, const Vec4& direction, int32_t kind, float out[4]) {
    auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver);
    // This start value stands for no character hit and leaves the arrow white. It stays when there
    // is no resolver or the weapon kind is negative, so the colour is set on every path.
    int32_t hit = ImpactResolver::kNoCharacter;
    if (resolver != nullptr && kind >= 0) {
        ShotRecord shot;
        shot.origin = origin;
        shot.direction = direction;
        shot.weaponKind = uint32_t(kind);
        shot.shooter = this;
        hit = resolver->ClassifyShot(shot);
    }
    float r = 1.0f, g = 1.0f, b = 1.0f;
    if (hit >= 0 && hit < ImpactResolver::kNoCharacter) {
        // Odd results from 1 to 9 turn the arrow red, and the other results below kNoCharacter
        // turn it blue.
        const bool red = hit == 1 || hit == 3 || hit == 5 || hit == 7 || hit == 9;
        r = red ? 1.0f : 0.0f;
        g = 0.0f;
        b = red ? 0.0f : 1.0f;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 1.0f;
    return true;
}
