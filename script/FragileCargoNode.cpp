/*
 * Steps a state machine once per update: wait until the player is near, build a physics body at a
 * fixed seat on the vehicle, and after a break wait before exploding. LoadProperties must succeed
 * before Start does anything. While the body exists the node is registered as a contact listener,
 * so Contact arrives separately from Update and feeds damage_. Update samples the body's matrix
 * into previous_ and current_, which Draw blends. markTime_ and wait_ serve two timeouts in turn,
 * first time spent outside the zone and then the delay from break to explosion.
 */
#include "script/FragileCargoNode.h"

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "script/PropertyReader.h"
#include "script/SetPiecePorts.h"
#include "script/Wires.h"

VELKOR_REGISTER_OBJECT(FragileCargoNode, CreateOnHeap<FragileCargoNode>);

namespace {
constexpr int32_t kCargoHudBar = 20;
constexpr int32_t kCargoHudText = 19;
constexpr uint32_t kCargoGroup = 1;
constexpr uint32_t kCargoFlags = 79;
const Vec4 kCargoSeat(0.0f, 0.3f, -1.1f, 1.0f);

MissionChunkHandler* CargoMissionData() {
    return ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler);
}
}  // namespace

FragileCargoNode::~FragileCargoNode() {
    if (state_ != kNotLoaded) CleanUp();
}

void FragileCargoNode::LoadProperties(PropertyReader& reader) {
    // Leaving here keeps state_ as it was, so a fresh node stays kNotLoaded and Start and Stop
    // ignore it.
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    if (!reader.GetActor("pVehicle", &vehicle_)) vehicle_ = nullptr;
    if (!reader.GetActor("pZone", &zone_)) zone_ = nullptr;
    if (MissionChunkHandler* data = CargoMissionData()) prop_ = data->GetEmprRecord(0);
    else prop_.words[0] = MissionChunkHandler::kNoProp;
    reader.GetFloat("pMass", &mass_);
    reader.GetFloat("pMinForce", &minForce_);
    reader.GetFloat("pMaxForce", &maxForce_);
    // Contact divides by the difference of the two forces, so equal values are spread by 1: 5 and
    // 5 become 5 and 6.
    if (maxForce_ == minForce_) maxForce_ = minForce_ + 1.0f;
    reader.GetFloat("pHealth", &health_);
    reader.GetFloat("pDelay", &delay_);
    // Read for completeness only: the wait is "pDelay" whenever it is used.
    reader.GetFloat("pEndTime", &wait_);
    reader.GetTextRef("pMessage", &message_);
    damage_ = 0.0f;
    state_ = kIdle;
}

void FragileCargoNode::Start() {
    if (state_ == kNotLoaded) return;
    shape_ = SetPieces().PropShape(prop_);
    state_ = kWaiting;
    ScriptNode::Start();
}

void FragileCargoNode::Stop() {
    if (state_ == kNotLoaded) return;
    // CleanUp overwrites state_ with kIdle, so the broken state has to be read before it runs.
    const bool broken = state_ == kBroken;
    CleanUp();
    // A broken cargo has already told its outcome.
    if (IsRunning()) {
        if (!broken) FireOn(wires_);
        ScriptNode::Stop();
    }
}

bool FragileCargoNode::DistanceToPlayer(float* out) const {
    SetPiecePorts& ports = SetPieces();
    Vec4 player, vehicle;
    // On failure *out is left unwritten; callers test the result before they use the distance.
    if (!ports.PlayerPosition(&player) || !ports.ActorPosition(vehicle_, &vehicle)) return false;
    Vec4 d;
    d.SubXyz(player, vehicle);
    *out = d.LengthXyz();
    return true;
}

void FragileCargoNode::MakeBody() {
    Mat44 m;
    if (!SetPieces().ActorMatrix(vehicle_, &m)) return;
    Vec4 at = Mat44::TransformPoint(m, kCargoSeat);
    at.w = 1.0f;
    // No shape or no free body: stay waiting and try again next update.
    PhysBody* body = SetPieceCreateBody(shape_, at, SetPieceOrientation(m));
    if (!body) return;
    state_ = kBodyPresent;
    body_ = body;
    PhysBody::SetCollisionGroup(body, kCargoGroup);
    PhysBody::SetFlags(body, kCargoFlags);
    PhysBody::SetMass(body, mass_);
    const Vec4 inertia(mass_ / 24.0f, mass_ / 24.0f, mass_ / 24.0f, 0.0f);
    PhysBody::SetInverseInertia(body, &inertia);
    wait_ = delay_;
    // The settle count starts again with each new body, while damage_ is reset only in
    // LoadProperties, so a cargo dropped and rebuilt keeps its earlier damage.
    ticksHeld_ = 0;
    // Both poses start at the new body's matrix, so Draw does not blend from the place of an
    // earlier body.
    current_ = previous_ = *PhysBody::GetMatrix(body);
    if (PhysWorld* world = SetPieces().World()) PhysWorld::RefreshBroadphaseBounds(world);
    if (ContactListenerSet* set = ContactListenerSet::Instance()) set->AddListener(this);
}

void FragileCargoNode::RemoveBody() {
    // Back to kWaiting, from where Update can build a new body once the player returns.
    state_ = kWaiting;
    PhysWorld::DestroyBody(body_);
    body_ = nullptr;
    if (ContactListenerSet* set = ContactListenerSet::Instance()) set->RemoveListener(this);
}

void FragileCargoNode::HideHud() {
    if (!hudShown_) return;
    hudShown_ = false;
    SetPieces().ShowHud(kCargoHudBar, false);
    SetPieces().ShowHud(kCargoHudText, false);
}

void FragileCargoNode::CleanUp() {
    RemoveBody();
    HideHud();
    explodePending_ = false;
    // Must follow RemoveBody, which sets kWaiting.
    state_ = kIdle;
}

void FragileCargoNode::Break() {
    state_ = kBroken;
    // From here markTime_ is the start of the explosion delay. The kBroken state also makes
    // Contact ignore further hits, so FireOff runs once per break.
    markTime_ = SetPieceNow();
    FireOff(wires_);
    HideHud();
}

void FragileCargoNode::Explode() {
    SetPiecePorts& ports = SetPieces();
    Vec4 cargo = current_.TranslationRow();
    cargo.w = 1.0f;
    Vec4 vehicle;
    if (ports.ActorPosition(vehicle_, &vehicle)) {
        Vec4 d;
        d.SubXyz(cargo, vehicle);
        // The vehicle is wrecked only if the cargo is still close to it. The seat offset is about
        // 1.14 long, well inside the limit of 3, whereas a cargo that fell off and was left behind
        // explodes alone.
        if (d.LengthXyz() < 3.0f)
            if (SetPieceVehicle* v = ports.ActorVehicle(vehicle_)) ports.Wreck(v);
    }
    ports.Explode(cargo, 1.0f, 10.0f, 8, 2);
    ScriptNode::Stop();
    CleanUp();
}

void FragileCargoNode::Contact(float force, int32_t kind) {
    // Contacts count only after more than kSettleTicks updates with the body, so the bumps of its
    // first settling do no damage.
    if (state_ != kBodyPresent || ticksHeld_ <= kSettleTicks) return;
    if (kind == 0) {
        if (force > minForce_) {
            const float f = force < maxForce_ ? force : maxForce_;
            // Damage grows linearly between the two forces and is capped at 1 per contact. With 10
            // and 30, a force of 20 adds 0.5 and a force of 50 adds 1, so a health of 2 lasts for
            // two full-force hits.
            damage_ += (f - minForce_) / (maxForce_ - minForce_);
            if (damage_ >= health_) Break();
        }
    } else if (kind == 1) {
        damage_ = health_;
        Break();
        explodePending_ = true;
    }
}

int32_t FragileCargoNode::Update() {
    SetPiecePorts& ports = SetPieces();
    float distance = 0.0f;
    switch (state_) {
    case kWaiting:
        // Creation at 50 and removal beyond 55 leave a gap, so a player hovering around one
        // distance does not make and destroy the body over and over.
        if (DistanceToPlayer(&distance) && distance < kMakeDistance) MakeBody();
        break;
    case kBodyPresent: {
        if (DistanceToPlayer(&distance) && distance > kDropDistance) {
            RemoveBody();
            return 1;
        }
        ++ticksHeld_;
        if (!hudShown_) {
            SetPieceVehicle* mine = ports.ActorVehicle(vehicle_);
            if (mine && ports.PlayerVehicle() == mine) {
                hudShown_ = true;
                ports.ShowHud(kCargoHudBar, true);
                if (message_.IsValid()) {
                    ports.ShowHud(kCargoHudText, true);
                    ports.SetHudText(kCargoHudText, message_.id);
                }
            }
        }
        // A health of zero shows a full bar instead of dividing by zero.
        if (hudShown_) ports.SetHudValue(kCargoHudBar, health_ != 0.0f ? damage_ / health_ : 1.0f);
        previous_ = current_;
        current_ = *PhysBody::GetMatrix(body_);
        const float now = SetPieceNow();
        if (zone_ && ports.ZoneContains(zone_, current_.TranslationRow()) == 0) {
            // markTime_ is the last moment inside the zone, because the early return skips its
            // update. With a wait of 2, a cargo last inside at time 10 breaks on the first update
            // after 12. Without a zone this test is skipped.
            if (now - markTime_ > wait_) Break();
            return 1;
        }
        markTime_ = now;
        break;
    }
    case kBroken:
        // A contact of kind 1 sets explodePending_ and skips the delay.
        if (explodePending_ || markTime_ + wait_ < SetPieceNow()) Explode();
        break;
    default: break;
    }
    return 1;
}

void FragileCargoNode::Draw(RenderView* view) {
    if ((state_ != kBodyPresent && state_ != kBroken) || prop_.words[0] == MissionChunkHandler::kNoProp) return;
    const Mat44 drawn = SetPieceBlend(previous_, current_, SetPieceRenderFraction() + 1.0f);
    SetPieces().SubmitInstance(view, uint16_t(prop_.words[0] & 0xFFFFu), drawn, 2);
}
