#pragma once
// A scripted boat launch at a fixed installation of three actors: a lift arm, a door and a boat.
// The first Start parks the boat in its cradle by the door; the second runs the launch: the arm
// swings out, the door opens with the boat sliding out, then the boat is lowered on two cables
// into the water (or, with "pDropBoat", released at once); the door closes and the node stops.
#include <cstdint>

#include "core/Matrix.h"
#include "render/PackageStream.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/SetPiecePorts.h"

class MissionEntityTemplate;

class BoatLiftNode : public ScriptNode {
public:
    // The cable mesh: four quads in one triangle strip (render-buffer kind 0), each quad's four
    // corners, joined by repeating the last corner of one and the first of the next so that the
    // triangles between them have no area.
    static constexpr uint32_t kCableKind = PackageStream::kLayoutStrip;
    static constexpr int32_t kCableVertices = 4 * 4 + 3 * 2;
    static constexpr float kSlide = 2.796f;

    BoatLiftNode() : ScriptNode(1u) {}
    ~BoatLiftNode() override;
    void LoadProperties(PropertyReader& reader) override;
    void Start() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;

    int32_t State() const { return state_; }
    float CableLength() const { return cableLength_; }
    float Side() const { return side_; }
    const Mat44& Cradle() const { return cradle_; }

private:
    bool Park();
    void BeginSequence();
    void PlayAt(MissionEntityTemplate* actor, int32_t sample);
    void PlayAt(const Vec4& at, int32_t sample);
    void ReleaseSound();
    void SetBoatPlace(float x, float y, float z, const Quat* orientation);
    float Elapsed() const;
    bool PhasePassed() const;
    void StartPhase(float seconds);

    WireCollection wires_;
    MissionEntityTemplate* boat_ = nullptr;
    MissionEntityTemplate* door_ = nullptr;
    MissionEntityTemplate* lift_ = nullptr;
    bool dropBoat_ = false;
    float side_ = 1.0f;
    float phaseLength_ = 0.0f;
    float phaseStart_ = 0.0f;
    float held_ = 0.0f;
    Mat44 cradle_ = Mat44::Identity();
    float cableLength_ = 1.5f;
    Vec4 cable_[kCableVertices] = {};
    SetPieceVoice voice_ = 0;
    int32_t state_ = 0;
};
