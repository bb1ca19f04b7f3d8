#pragma once
// The game's answers behind the set-piece nodes' ports (script/SetPiecePorts.h), installed at
// start-up: the physics world, prop collision shapes from the level's object types, actors'
// matrices, zones, animated props and vehicle bodies through their mission interfaces; the
// player (position, focus, character transform, yaw, weapon holster and switch, attachment to a
// set piece) through its control state machine; vehicles through the vehicle manager and the
// vehicles' own operations; crews from the pedestrian population, armed with a personality of
// the behaviour manager; rail paths over the road network's train-chase lanes and the traffic
// manager's fixed route; positioned sounds on the sound engine; explosions through the
// ImpactResolver; the HUD's elements of overlay 0 (shown, bar value, mission text); mission
// messages; the level's time of day; instances submitted to the scene renderer; the world's
// cones; the pursuit side's chaser value; model nodes, seats and colour words of the model bank;
// sparks from the effect manager; the trail emitters as the mission effects' single effect; a
// thrown prop as a debris piece from its world model (the "GEPD" packages' record of the model);
// course texts in the HUD's view; strip and cable meshes from a render buffer of the level's
// buffer manager. The crane's controls are channel maps of the input recorder, its camera a
// marker camera on the session's camera level 3.
// The player's halt and release are the player object's own.
#include <memory>
#include <unordered_map>
#include <vector>

#include "script/SetPiecePorts.h"
#include "vehicles/VehicleInterfaces.h"

class CameraInterface;
class InputChannelMap;
class RenderBuffer;
class SoundVoice;
class WorldSector;

class GameSetPieces : public SetPiecePorts {
public:
    PhysWorld* World() override;
    PhysShape* PropShape(const EmprRecord& record) override;
    int32_t TimeOfDay() override;
    // Models of the model bank, only the one asked for and only while it is loaded. A node's
    // shape is its own collision shape, else the model's root collision object.
    bool ModelNode(int32_t model, int32_t kind, int32_t key, int32_t n, SetPieceModelNode* out) override;
    // Handling value 148 as its bits.
    bool ModelColourWord(int32_t model, uint32_t* out) override;
    // The vectors of the model's kind-3 type-41 nodes, in order.
    static constexpr int32_t kSeatKind = 3, kSeatType = 41;
    int32_t ModelSeats(int32_t model, Vec4* out, int32_t capacity) override;

    bool ActorMatrix(MissionEntityTemplate* actor, Mat44* out) override;
    bool ActorPosition(MissionEntityTemplate* actor, Vec4* out) override;
    int32_t ZoneContains(MissionEntityTemplate* actor, const Vec4& point) override;
    SetPieceVehicle* ActorVehicle(MissionEntityTemplate* actor) override;
    PhysBody* ActorBody(MissionEntityTemplate* actor) override;
    void PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) override;
    float AnimationProgress(MissionEntityTemplate* actor) override;

    // The player's character position, else its vehicle's.
    bool PlayerPosition(Vec4* out) override;
    SetPieceVehicle* PlayerVehicle() override;
    bool PlayerFocus(Vec4* out) override;
    bool HasPlayerCharacter() override;
    void HolsterWeapon() override;
    bool IsSwitchingWeapon() override;
    bool CharacterTransform(Mat44* out) override;
    void SetTransformOverride(const Mat44& matrix) override;
    void AttachPlayer(SetPieceAnchor* anchor, const Vec4& offset) override;
    void DetachPlayer() override;
    void SetPlayerYaw(float yaw) override;
    void HaltPlayer() override;
    void ReleasePlayer() override;
    void ClearDriveInput(SetPieceVehicle* vehicle) override;

    // Channel maps of player 0 from the input recorder: the crane action set and the look
    // control scheme. Without a started recorder none are made (and the crane reads no input).
    void TakeCraneControls() override;
    void ReleaseCraneControls() override;
    bool CraneActionActive(int32_t action) override;
    // The channel's stored flag: active in the sample before.
    bool CraneActionHeld(int32_t action) override;
    // -atan2 of the look stick's actions 22 and 23; 0 at rest or without controls.
    float LookHeading() override;
    // A marker camera riding rigidly on the anchor at the offset, shown at camera level 3 of the
    // session (which owns it); a null anchor takes it away again, unless another camera has
    // taken the level since.
    void SetCameraAnchor(SetPieceAnchor* anchor, const Mat44* offset) override;

    bool VehicleMatrix(SetPieceVehicle* vehicle, Mat44* out) override;
    void Wreck(SetPieceVehicle* vehicle) override;
    void Park(SetPieceVehicle* vehicle) override;
    void Unpark(SetPieceVehicle* vehicle) override;
    bool IsDisabled(SetPieceVehicle* vehicle) override;
    bool IsDestroyedOrWrecked(SetPieceVehicle* vehicle) override;
    void SetCollisionClass(SetPieceVehicle* vehicle, int32_t kind) override;
    // Placed on the ground, probed down, through the vehicle manager.
    SetPieceVehicle* CreateVehicle(int32_t model, const Vec4& at, float heading) override;
    void DespawnFarthest() override;
    void ReleaseVehicle(SetPieceVehicle* vehicle) override;
    void SetAuxState(SetPieceVehicle* vehicle, bool shown) override;
    void ResetColour(SetPieceVehicle* vehicle) override;
    void SetColour(SetPieceVehicle* vehicle, int32_t index) override;
    void SetWheelHitProof(SetPieceVehicle* vehicle, bool on) override;
    bool IsCoupled(SetPieceVehicle* vehicle) override;
    void SetDrawWord(SetPieceVehicle* vehicle, int32_t word) override;
    void SetContactScales(SetPieceVehicle* vehicle, float scale) override;
    // No radius limit.
    int32_t FindNearby(const Vec4& at, SetPieceVehicle** out, int32_t capacity) override;

    // Drive mode 0, category 10; the anchor is followed for as long as the wiring lives.
    SetPieceCharacter* SpawnAttached(uint32_t model, SetPieceAnchor* anchor, const Vec4& offset, int32_t condition,
                                     int32_t action) override;
    void ReleaseCharacter(SetPieceCharacter* character) override;
    float CharacterHealth(SetPieceCharacter* character) override;
    void SetCharacterHealth(SetPieceCharacter* character, float health) override;
    bool CharacterPosition(SetPieceCharacter* character, Vec4* out) override;
    // Weapon with 0 clips and unlimited ammunition; the personality index through the behaviour
    // manager, whose timer restarts when it takes.
    void ArmCharacter(SetPieceCharacter* character, float yaw, float damageScale, int32_t weapon,
                      int32_t personality) override;

    float PathLength(int32_t segment) override;
    bool PathPositionAt(int32_t segment, float t, Vec4* out) override;

    // The handle is the voice's index + 1; the voice follows the position and velocity given
    // last. A voice that went to another sound is left alone.
    SetPieceVoice StartSound(int32_t bank, int32_t sample, float pitch, float volume, const Vec4& at,
                             const Vec4& velocity) override;
    void UpdateSound(SetPieceVoice voice, float pitch, float volume, const Vec4& at, const Vec4& velocity) override;
    void StopSound(SetPieceVoice voice) override;

    void Explode(const Vec4& at, float strength, float range, uint32_t kind, uint32_t flags) override;
    void ShowHud(int32_t element, bool show) override;
    void SetHudValue(int32_t element, float value) override;
    void SetHudText(int32_t element, int32_t text) override;

    // Cones are the category-3 objects of the world's cone cell (-4, -4): the one nearest the
    // point among those within kConeQuery of it (at most 10 looked at), closer than the radius.
    // Knocked: broken off; retired: hidden (drawn again when no longer retired). A handle whose
    // object has streamed out answers false and does nothing.
    static constexpr float kConeQuery = 5.0f;
    static constexpr int32_t kConeCell = -4;
    uint32_t FindCone(const Vec4& at, float radius) override;
    bool ConeKnocked(uint32_t cone) override;
    void SetConeRetired(uint32_t cone, bool retired) override;
    // The pursuit system's chaser value of a side.
    void SetSideRate(float rate, int32_t side) override;
    void ShowMessage(int32_t text, float seconds, int32_t priority) override;
    // A dust puff of the effect manager started along the direction.
    bool StartSparks(const Vec4& at, const Vec4& direction, float speed) override;
    // Alpha 1, initialised instance parameters.
    void SubmitInstance(RenderView* view, uint16_t model, const Mat44& matrix, uint32_t flags) override;
    // The mission effects' single effect, made on first use (a second make keeps the first).
    void MoveTrail(const Vec4& at) override;
    void StartTrail(const Vec4& emission) override;
    void StopTrail() override;
    // The model's first world-model piece (frame, shape, properties, model word) placed by the
    // frame, thrown at the velocity into the debris manager, colliding with everything; false
    // without the model, its shape or a debris manager.
    bool ThrowDebris(uint16_t model, const Mat44& frame, const Vec4& velocity) override;
    // The default font into the HUD's view, the text formatted with the value, white at the
    // alpha; nothing without the HUD's view, the font manager or the mission text.
    void DrawText(RenderView* view, int32_t text, int32_t value, float alpha, float scale) override;
    // Each mesh (by its vertex array) keeps an item of the render buffer of its kind (one per
    // kind used, from the level's buffer manager), refilled at each draw; kMeshItems meshes of a
    // kind at once, the oldest item taken over by a new one. Nothing for counts outside
    // 1..kSetPieceMeshVertices, kinds from kMeshKinds on, or without a buffer.
    static constexpr int32_t kMeshItems = 8;
    static constexpr uint32_t kMeshKinds = 6;  // the renderer's drawing types 0-5
    void DrawMesh(RenderView* view, uint32_t kind, const Vec4* vertices, int32_t count, const Mat44& matrix) override;
    RenderBuffer* MeshBuffer(uint32_t kind);

private:
    // A set piece's anchor as the characters follow it.
    class AnchorSource : public AiPositionedObject {
    public:
        explicit AnchorSource(SetPieceAnchor* anchor) : anchor_(anchor) {}
        void GetPosition(Vec4* out) override;
        void GetMatrix(Mat44* out) override;
        void GetDirection(Vec4* out) override;

    private:
        SetPieceAnchor* anchor_;
    };
    AnchorSource* SourceOf(SetPieceAnchor* anchor);

    struct Voice {
        Vec4 position{0, 0, 0, 1};
        Vec4 velocity{0, 0, 0, 0};
        int bank = -1, sample = -1;
        bool playing = false;
    };
    // The voice of a handle while it still plays our sound, else null.
    SoundVoice* OurVoice(SetPieceVoice handle, Voice** record);

    // The cone object of a handle in its loaded sector, or false.
    bool ConeOf(uint32_t cone, WorldSector** sector, int32_t* index) const;

    std::unordered_map<SetPieceAnchor*, std::unique_ptr<AnchorSource>> anchors_;
    InputChannelMap* craneControls_ = nullptr;
    InputChannelMap* lookControls_ = nullptr;
    CameraInterface* craneCamera_ = nullptr;  // owned by the session's camera level
    std::vector<const uint8_t*> cones_;
    std::unique_ptr<Voice[]> voices_;
    struct MeshItems {
        RenderBuffer* buffer = nullptr;
        int32_t container = -1;
        const Vec4* keys[kMeshItems] = {};
        int32_t next = 0;
    };
    MeshItems meshes_[kMeshKinds];
};
