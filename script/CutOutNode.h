#pragma once
// A scripted cut-out at one fixed place: a glowing point travels along a four-point outline in a
// vertical plane, throwing sparks and leaving a dark red strip; at its end prop B loses its static
// body and is thrown out as debris, and five seconds later the node stops and fires FireOn.
#include <cstdint>

#include "core/Matrix.h"
#include "render/PackageStream.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/MissionChunkHandler.h"

struct PhysBody;

class CutOutNode : public ScriptNode {
public:
    static constexpr int32_t kStripVertices = 18;
    static constexpr float kHiddenY = -1000.0f;
    // The strip mesh's render-buffer kind: its quads are two triangles each, a triangle list.
    static constexpr uint32_t kStripKind = PackageStream::kLayoutTriangles;

    CutOutNode() : ScriptNode(2u) {}
    ~CutOutNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    void Stop() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;

    int32_t SegmentIndex() const { return segment_; }
    bool Finished() const { return finished_; }
    const Vec4& Position() const { return position_; }
    const Vec4& PathPoint(int32_t k) const { return path_[k]; }
    float Remaining() const { return remaining_; }
    const Vec4* Strip() const { return strip_; }
    PhysBody* PropBBody() const { return bodyB_; }
    PhysBody* PropABody() const { return bodyA_; }
    float Countdown() const { return countdown_; }

private:
    void BeginSegment(int32_t k);
    void FillStrip();
    Vec4 Place(const Vec4& local) const;

    WireCollection wires_;
    Vec4 base_ = Vec4(0, 0, 0, 1);
    float heading_ = 0.0f;
    Mat44 frame_ = Mat44::Identity();
    float speed_ = 0.004f;
    Vec4 path_[4] = {};
    float remaining_ = 0.0f;
    Vec4 step_ = Vec4(0, 0, 0, 0);
    Vec4 position_ = Vec4(0, 0, 0, 0);
    int8_t segment_ = 0;
    bool finished_ = false;
    Vec4 edges_[8] = {};
    Vec4 strip_[kStripVertices] = {};
    float stripVisible_ = 0.0f;
    EmprRecord propA_ = {};
    EmprRecord propB_ = {};
    PhysBody* bodyB_ = nullptr;
    PhysBody* bodyA_ = nullptr;
    float countdown_ = 5.0f;
    bool loaded_ = false;
    bool trailsMade_ = false;
};
