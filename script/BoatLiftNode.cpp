/*
 * Drives a timed boat launch as a state machine: one Start parks the boat, the next begins the
 * launch, and Update then steps through states 3 to 9 on animation progress or a phase timer.
 * State 0 means not loaded. After state 9 the node returns to 1, so the whole sequence can be
 * played again. Boat positions are worked out from values that Park records, and one voice is
 * shared by the arm, door and lowering sounds.
 */
#include "script/BoatLiftNode.h"

#include <cmath>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "script/PropertyReader.h"

VELKOR_REGISTER_OBJECT(BoatLiftNode, CreateOnHeap<BoatLiftNode>);

namespace {
constexpr int32_t kBoatSoundBank = 19;
constexpr float kBoatCableHalfWidth = 0.015f;

// Quad k of the strip: corners a, b, c, d around it, written a, b, d, c from vertex 6k, and
// after the first the join: the previous quad's last corner, then a.
void BoatQuad(Vec4* cable, int k, const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& d) {
    Vec4* out = cable + 6 * k;
    // For k = 1 the corners go to vertices 6 to 9 and the join to 4 and 5, repeating vertex 3 and
    // then a. Quad 3 ends at vertex 21, which fills the 22 of kCableVertices.
    if (k > 0) out[-2] = out[-3], out[-1] = a;
    out[0] = a, out[1] = b, out[2] = d, out[3] = c;
}
}  // namespace

BoatLiftNode::~BoatLiftNode() { ReleaseSound(); }

void BoatLiftNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    if (!reader.GetActor("pBoat", &boat_)) boat_ = nullptr;
    if (!reader.GetActor("pDoor", &door_)) door_ = nullptr;
    if (!reader.GetActor("pLift", &lift_)) lift_ = nullptr;
    // Without pDropBoat the state stays 0 and Start does nothing; a missing pLeftSide counts as
    // left.
    if (!reader.GetBool("pDropBoat", &dropBoat_)) return;
    bool left = true;
    reader.GetBool("pLeftSide", &left);
    side_ = left ? 1.0f : -1.0f;
    // Without its three actors the installation cannot run: the node stays unloaded.
    if (!boat_ || !door_ || !lift_) return;
    state_ = 1;
}

float BoatLiftNode::Elapsed() const { return SetPieceNow() - phaseStart_; }
bool BoatLiftNode::PhasePassed() const { return Elapsed() > phaseLength_; }

void BoatLiftNode::StartPhase(float seconds) {
    phaseLength_ = seconds;
    phaseStart_ = SetPieceNow();
}

// Clears the handle too, so a call with nothing playing has no effect and no voice is stopped
// twice.
void BoatLiftNode::ReleaseSound() {
    if (voice_) SetPieces().StopSound(voice_);
    voice_ = 0;
}

void BoatLiftNode::PlayAt(const Vec4& at, int32_t sample) {
    ReleaseSound();
    voice_ = SetPieces().StartSound(kBoatSoundBank, sample, 1.0f, 1.0f, at, Vec4(0, 0, 0, 0));
}

void BoatLiftNode::PlayAt(MissionEntityTemplate* actor, int32_t sample) {
    Vec4 at(0, 0, 0, 1);
    SetPieces().ActorPosition(actor, &at);
    PlayAt(at, sample);
}

void BoatLiftNode::SetBoatPlace(float x, float y, float z, const Quat* orientation) {
    PhysBody* body = SetPieces().ActorBody(boat_);
    if (!body) return;
    const Vec4 at(x, y, z, 1.0f);
    PhysBody::SetPositionOrientation(body, &at, orientation ? orientation : PhysBody::GetOrientation(body));
}

bool BoatLiftNode::Park() {
    SetPiecePorts& ports = SetPieces();
    PhysBody* body = ports.ActorBody(boat_);
    SetPieceVehicle* vehicle = ports.ActorVehicle(boat_);
    Vec4 door;
    // Whatever may be absent is checked before the first change, so a failure leaves the boat
    // untouched and Start can try again from state 1.
    if (!body || !vehicle || !ports.ActorPosition(door_, &door)) return false;
    ports.Park(vehicle);
    // With the door at (10, 5, 20) on the left side the cradle is at (9.8, 4.3, 12.15), and held_
    // keeps 12.15 as the z where the slide begins.
    const Vec4 cradle(door.x - 0.2f, door.y - 0.7f, door.z - side_ * 7.85f, 1.0f);
    held_ = cradle.z;
    // A quaternion takes half the angle: -45 degrees here makes a turn of -90 degrees about the y
    // axis.
    const float half = -0.78539816f;
    const Quat turn(0.0f, std::sin(half), 0.0f, std::cos(half));
    SetBoatPlace(cradle.x, cradle.y, cradle.z, &turn);
    cradle_ = Mat44::FromQuatTranslation(turn, cradle);
    cableLength_ = 1.5f;
    return true;
}

void BoatLiftNode::BeginSequence() {
    SetPieces().PlayAnimation(lift_, 1.0f, false);
    PlayAt(lift_, 2);
    StartPhase(2.0f);
}

void BoatLiftNode::Start() {
    if (state_ == 1) {
        if (!Park()) return;
        ScriptNode::Start();
        if (!IsRunning()) return;  // start refused: none of its effects
        state_ = 2;
    } else if (state_ == 2) {
        BeginSequence();
        state_ = 3;
    }
}

int32_t BoatLiftNode::Update() {
    SetPiecePorts& ports = SetPieces();
    PhysBody* body = ports.ActorBody(boat_);
    const Vec4 boat = body ? *PhysBody::GetPosition(body) : Vec4(0, 0, 0, 1);
    switch (state_) {
    case 3:
        // The sound follows the arm's animation but the next step follows the timer, so the door
        // opens after two seconds even if the arm is still moving.
        if (ports.AnimationProgress(lift_) > 0.99f) ReleaseSound();
        if (PhasePassed()) {
            ports.PlayAnimation(door_, 1.0f, false);
            PlayAt(door_, 3);
            state_ = 4;
        }
        break;
    case 4: {
        const float p = ports.AnimationProgress(door_);
        // Worked out from the fixed held_ and not from the boat's last z, so no error builds up:
        // from 12.15 on the left side the slide ends near 9.354.
        SetBoatPlace(boat.x, boat.y, held_ - p * side_ * kSlide, nullptr);
        if (p > 0.99f) {
            // From here on held_ is a height, the y from which state 6 lowers the boat.
            held_ = boat.y;
            StartPhase(2.0f);
            ReleaseSound();
            state_ = 5;
        }
        break;
    }
    case 5:
        if (!PhasePassed()) break;
        if (!dropBoat_) {
            StartPhase(6.0f);
            const Vec4 c = cradle_.TranslationRow();
            PlayAt(Vec4(c.x, c.y + 0.65f, c.z - kSlide, 1.0f), 1);
            state_ = 6;
        } else {
            if (SetPieceVehicle* v = ports.ActorVehicle(boat_)) ports.Unpark(v);
            state_ = 8;
        }
        break;
    case 6: {
        const float e = Elapsed();
        // The boat sinks 4 units in 6 seconds and the cable grows at the same rate, so they stay
        // together: after 3 seconds the boat is 2 lower and the cable 3.5 long.
        SetBoatPlace(boat.x, held_ - e / 6.0f * 4.0f, boat.z, nullptr);
        cableLength_ = e * 0.6666667f + 1.5f;
        if (PhasePassed()) {
            if (SetPieceVehicle* v = ports.ActorVehicle(boat_)) ports.Unpark(v);
            StartPhase(2.0f);
            state_ = 7;
        }
        break;
    }
    case 7: {
        // Winds the cable in from the 5.5 reached in state 6. The clamp covers an update later
        // than two seconds, when the formula goes negative.
        const float left = (1.0f - Elapsed() * 0.5f) * 5.5f;
        cableLength_ = left > 0.0f ? left : 0.0f;
        if (PhasePassed()) {
            cableLength_ = 0.0f;
            ReleaseSound();
            state_ = 8;
        }
        break;
    }
    case 8:
        ports.PlayAnimation(door_, 1.0f, true);
        PlayAt(door_, 3);
        state_ = 9;
        break;
    case 9:
        // The door was played backwards, so closed means progress near 0.
        if (ports.AnimationProgress(door_) < 0.01f) {
            ReleaseSound();
            ScriptNode::Stop();
            state_ = 1;
        }
        break;
    default: break;
    }
    return 1;
}

void BoatLiftNode::Draw(RenderView* view) {
    if (cableLength_ <= 0.01f || state_ < 2) return;
    const float w = kBoatCableHalfWidth, l = -cableLength_;
    // Two crossed vertical strips, each seen from both sides.
    BoatQuad(cable_, 0, Vec4(-w, 0, 0, 1), Vec4(w, 0, 0, 1), Vec4(w, l, 0, 1), Vec4(-w, l, 0, 1));
    BoatQuad(cable_, 1, Vec4(w, 0, 0, 1), Vec4(-w, 0, 0, 1), Vec4(-w, l, 0, 1), Vec4(w, l, 0, 1));
    BoatQuad(cable_, 2, Vec4(0, 0, -w, 1), Vec4(0, 0, w, 1), Vec4(0, l, w, 1), Vec4(0, l, -w, 1));
    BoatQuad(cable_, 3, Vec4(0, 0, w, 1), Vec4(0, 0, -w, 1), Vec4(0, l, -w, 1), Vec4(0, l, w, 1));
    // The cables move along z with the arm's animation. The mesh has its top at the origin, so one
    // mesh serves both cables, drawn 3.75 apart in x.
    const float d = SetPieces().AnimationProgress(lift_) * side_ * kSlide;
    Mat44 at = cradle_;
    const Vec4 c = cradle_.TranslationRow();
    at.SetRow(3, Vec4(c.x - 1.6f, c.y + 0.65f, c.z - d, 1.0f));
    SetPieces().DrawMesh(view, kCableKind, cable_, kCableVertices, at);
    at.SetRow(3, Vec4(c.x + 2.15f, c.y + 0.65f, c.z - d, 1.0f));
    SetPieces().DrawMesh(view, kCableKind, cable_, kCableVertices, at);
}
