/*
 * Moves a cutting point along a fixed outline of three segments and rebuilds the strip behind it
 * on each update. LoadProperties must succeed first: it turns the local outline into world-space
 * points and strip corners and creates the two prop bodies. Start begins the first segment, Update
 * advances along it or switches to the next, and FillStrip reads segment_, remaining_ and
 * finished_ to decide how much of the strip shows. After the outline, Update throws prop B, counts
 * down, stops the node and fires its wires.
 */
#include "script/CutOutNode.h"

#include <cmath>

#include "core/Factory.h"
#include "core/StaticTables.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "script/PropertyReader.h"
#include "script/SetPiecePorts.h"
#include "script/Wires.h"

VELKOR_REGISTER_OBJECT(CutOutNode, CreateOnHeap<CutOutNode>);

namespace {

const Vec4 kCutOutBase(-2827.6245f, 3.1524365f, 1141.4094f, 1.0f);
constexpr float kCutOutHeading = -0.841148f;
constexpr float kCutOutTick = 0.008333334f;


// Offsets of the strip's two corners at each outline point.
const Vec4 kCutOutEdgeOffsets[8] = {
    {0.0125f, 0.0f, 0.025f, 0.0f},     {0.0f, 0.0125f, 0.025f, 0.0f},
    {0.0125f, -0.0125f, 0.025f, 0.0f}, {-0.0125f, 0.0125f, 0.025f, 0.0f},
    {-0.0125f, -0.0125f, 0.025f, 0.0f}, {0.0125f, 0.0125f, 0.025f, 0.0f},
    {-0.0125f, 0.0f, 0.025f, 0.0f},    {0.0125f, 0.0f, 0.025f, 0.0f},
};

Vec4 CutOutSum(const Vec4& a, const Vec4& b) {
    Vec4 out;
    out.AddXyz(a, b);
    return out;
}

MissionChunkHandler* CutOutMissionData() {
    return ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler);
}

}  // namespace

CutOutNode::~CutOutNode() {
    stripVisible_ = 0.0f;
    PhysWorld::DestroyBody(bodyB_);
    PhysWorld::DestroyBody(bodyA_);
}

Vec4 CutOutNode::Place(const Vec4& local) const {
    Vec4 out = Mat44::TransformPoint(frame_, Vec4(local.x, local.y, local.z, 1.0f));
    out.w = 0.0f;
    return out;
}

void CutOutNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    // Leaving here keeps loaded_ false, which turns Start, Stop and Draw into no-ops.
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    countdown_ = 5.0f;
    base_ = kCutOutBase;
    heading_ = kCutOutHeading;
    frame_ = SetPieceYawFrame(heading_, base_);
    speed_ = 0.004f;
    reader.GetFloat("pSpeed", &speed_);
    // Without the mission data service both props keep kNoProp, so Draw and the debris throw skip
    // them.
    propA_.words[0] = propB_.words[0] = MissionChunkHandler::kNoProp;
    if (MissionChunkHandler* data = CutOutMissionData()) {
        propA_ = data->GetEmprRecord(0);
        propB_ = data->GetEmprRecord(1);
    }
    const Quat q = SetPieceOrientation(frame_);
    SetPiecePorts& ports = SetPieces();
    // A reload keeps no second pair of bodies.
    PhysWorld::DestroyBody(bodyB_);
    PhysWorld::DestroyBody(bodyA_);
    bodyB_ = SetPieceCreateBody(ports.PropShape(propB_), base_, q);
    if (bodyB_) PhysBody::Disable(bodyB_);
    bodyA_ = SetPieceCreateBody(ports.PropShape(propA_), base_, q);
    if (bodyA_) PhysBody::Disable(bodyA_);
    for (int k = 0; k < 4; ++k) path_[k] = Place(kScriptOffsets[k]);
    for (int e = 0; e < 8; ++e) edges_[e] = Place(CutOutSum(kScriptOffsets[e / 2], kCutOutEdgeOffsets[e]));
    FillStrip();
    loaded_ = true;
}

// Starts from the stored point, not from where the last step ended, so stepping error does not
// build up across segments. segment_ becomes k + 1, the index of the next segment's start point; k
// must be 0 to 2 because path_[k + 1] is read.
void CutOutNode::BeginSegment(int32_t k) {
    position_ = path_[k];
    step_.SubXyz(path_[k + 1], path_[k]);
    remaining_ = step_.LengthXyz();
    Vec4 unit;
    unit.NormaliseXyz(step_);
    step_ = unit.ScaleXyz(speed_);
    segment_ = int8_t(k + 1);
}

void CutOutNode::Start() {
    if (!loaded_) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    stripVisible_ = 1.0f;
    finished_ = false;
    segment_ = 0;
    BeginSegment(0);
    SetPieces().MoveTrail(position_);
    SetPieces().StartTrail(Vec4(5.0f * std::sin(heading_), 0.0f, 5.0f * std::cos(heading_), 0.0f));
}

void CutOutNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}

int32_t CutOutNode::Update() {
    SetPiecePorts& ports = SetPieces();
    if (!finished_) {
        // With speed 0.004 and a segment of 0.01, remaining_ goes 0.006, 0.002, -0.002: two steps
        // are taken and the third update begins the next segment.
        remaining_ -= speed_;
        if (remaining_ > 0.0f) {
            position_.AddXyzInPlace(step_);
        } else if (segment_ < 3) {
            BeginSegment(segment_);
        } else {
            ports.StopTrail();
            finished_ = true;
            // The value 4 puts quads 0 to 2 below segment_ - 1, so FillStrip draws them whole.
            segment_ = 4;
        }
        ports.MoveTrail(position_);
        ports.StartSparks(position_, Vec4(std::sin(heading_), 0.0f, std::cos(heading_), 0.0f), 0.8f);
    } else {
        // The exact comparison is a one-time trigger: countdown_ holds the assigned 5.0 until the
        // first update after the outline ends, then the subtraction below changes it.
        if (countdown_ == 5.0f) {
            PhysWorld::DestroyBody(bodyB_);
            // Draw takes a null bodyB_ to mean that the standing prop is gone.
            bodyB_ = nullptr;
            if (propB_.words[0] != MissionChunkHandler::kNoProp)
                ports.ThrowDebris(uint16_t(propB_.words[0] & 0xFFFFu), frame_, Vec4(-1.7f, 0.0f, 1.2f, 0.0f));
        }
        countdown_ -= kCutOutTick;
        if (countdown_ <= 0.0f) {
            ScriptNode::Stop();
            FireOn(wires_);
        }
    }
    FillStrip();
    return 1;
}

void CutOutNode::FillStrip() {
    const Vec4 hidden(0.0f, kHiddenY, 0.0f, 0.0f);
    for (int32_t q = 0; q < 3; ++q) {
        Vec4* v = strip_ + q * 6;
        const Vec4& a0 = edges_[q * 2];
        const Vec4& b0 = edges_[q * 2 + 1];
        if (q < segment_ - 1) {
            const Vec4& a1 = edges_[q * 2 + 2];
            const Vec4& b1 = edges_[q * 2 + 3];
            v[0] = a0, v[1] = b0, v[2] = a1, v[3] = b0, v[4] = a1, v[5] = b1;
        } else if (q == segment_ - 1 && !finished_) {
            Vec4 d;
            d.SubXyz(kScriptOffsets[q + 1], kScriptOffsets[q]);
            const float length = d.LengthXyz();
            // The front edge is the start edge pushed along by the share covered: length 2 with
            // 0.5 remaining gives 0.75. This relies on frame_ keeping lengths, since remaining_ is
            // measured in the world and length locally.
            const Vec4 local = length > 0.0f ? d.ScaleXyz((length - remaining_) / length) : Vec4(0, 0, 0, 0);
            const Vec4 o = Mat44::TransformNormal(frame_, local);
            const Vec4 ao = CutOutSum(a0, o), bo = CutOutSum(b0, o);
            v[0] = a0, v[1] = b0, v[2] = ao, v[3] = b0, v[4] = ao, v[5] = bo;
        } else {
            // DrawMesh gets all 18 vertices each time, so a quad not yet reached is collapsed to
            // one point and has no area.
            for (int i = 0; i < 6; ++i) v[i] = hidden;
        }
    }
}

void CutOutNode::Draw(RenderView* view) {
    if (!loaded_) return;
    SetPiecePorts& ports = SetPieces();
    if (propA_.words[0] != MissionChunkHandler::kNoProp)
        ports.SubmitInstance(view, uint16_t(propA_.words[0] & 0xFFFFu), frame_, 2);
    if (bodyB_ && propB_.words[0] != MissionChunkHandler::kNoProp)
        ports.SubmitInstance(view, uint16_t(propB_.words[0] & 0xFFFFu), frame_, 2);
    if (stripVisible_ != 0.0f) ports.DrawMesh(view, kStripKind, strip_, kStripVertices, Mat44::Identity());
}
