#pragma once
// What the set-piece nodes (cargo, boat lift, gate course, cut-out, container crane, train) ask
// of the layers above the script and of level data they only reach by role: actors' interfaces,
// the player and its character, vehicles, collision shapes of props and models, sounds, effects,
// the HUD, texts, cones and rail paths. The app installs the game's answers (SetPieceWiring);
// without an installation every operation is neutral: nothing found, nothing done, so the nodes
// skip the steps that need it. Positions are world units, times seconds, angles radians.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "session/MissionChunkHandler.h"

class MissionEntityTemplate;
struct PhysWorld;
struct PhysShape;
struct PhysBody;
class RenderView;

// A vehicle entity as the set pieces hold it (the port's own handle).
struct SetPieceVehicle;
// A character (crew, guard, target) spawned by a set piece.
struct SetPieceCharacter;

// Something a character, a camera or a marker can follow: a matrix each tick.
class SetPieceAnchor {
public:
    virtual ~SetPieceAnchor() = default;
    virtual Mat44 AnchorMatrix() const = 0;
};

// One voice of a positioned sound; 0 is none.
using SetPieceVoice = uint32_t;

// The part of a vehicle model that a set piece draws or collides with.
struct SetPieceModelNode {
    uint16_t model = 0;
    Mat44 transform = Mat44::Identity();
    PhysShape* shape = nullptr;
};

class SetPiecePorts {
public:
    virtual ~SetPiecePorts() = default;

    // ---- level data ----
    virtual PhysWorld* World() { return nullptr; }
    // The collision shape of a mission prop record (object type, shape index); null when missing.
    virtual PhysShape* PropShape(const EmprRecord&) { return nullptr; }
    // Node (key, subKey, nth) of a vehicle model bank entry; false when absent.
    virtual bool ModelNode(int32_t, int32_t, int32_t, int32_t, SetPieceModelNode*) { return false; }
    // The packed colour word at a byte offset of a model's handling parameters.
    virtual bool ModelColourWord(int32_t, uint32_t*) { return false; }
    // Seats of a carriage model: nodes of (kind, type), in order; the count written.
    virtual int32_t ModelSeats(int32_t, Vec4*, int32_t) { return 0; }
    virtual int32_t TimeOfDay() { return 0; }

    // ---- actors ----
    virtual bool ActorMatrix(MissionEntityTemplate*, Mat44*) { return false; }
    virtual bool ActorPosition(MissionEntityTemplate*, Vec4*) { return false; }
    // -1 without a zone interface, else whether the point is inside.
    virtual int32_t ZoneContains(MissionEntityTemplate*, const Vec4&) { return -1; }
    virtual SetPieceVehicle* ActorVehicle(MissionEntityTemplate*) { return nullptr; }
    virtual PhysBody* ActorBody(MissionEntityTemplate*) { return nullptr; }
    virtual void PlayAnimation(MissionEntityTemplate*, float, bool) {}
    // 0 closed .. 1 open.
    virtual float AnimationProgress(MissionEntityTemplate*) { return 0.0f; }

    // ---- player ----
    virtual bool PlayerPosition(Vec4*) { return false; }
    // The vehicle the player drives, or null.
    virtual SetPieceVehicle* PlayerVehicle() { return nullptr; }
    // The vehicle while the player may leave it, else the character.
    virtual bool PlayerFocus(Vec4*) { return false; }
    virtual bool HasPlayerCharacter() { return false; }
    virtual void HolsterWeapon() {}
    virtual bool IsSwitchingWeapon() { return false; }
    virtual bool CharacterTransform(Mat44*) { return false; }
    virtual void SetTransformOverride(const Mat44&) {}
    virtual void AttachPlayer(SetPieceAnchor*, const Vec4&) {}
    virtual void DetachPlayer() {}
    virtual void SetPlayerYaw(float) {}
    virtual void HaltPlayer() {}
    virtual void ReleasePlayer() {}
    // Five zero drive values and flag 1 on the vehicle.
    virtual void ClearDriveInput(SetPieceVehicle*) {}
    // Crane controls: the crane's action set and the look stick of player 0, taken when the cab
    // is manned (kept when already taken) and handed back when it is left; one set at a time.
    virtual void TakeCraneControls() {}
    virtual void ReleaseCraneControls() {}
    // Action held/active of the crane action set; look stick heading.
    virtual bool CraneActionActive(int32_t) { return false; }
    virtual bool CraneActionHeld(int32_t) { return false; }
    virtual float LookHeading() { return 0.0f; }
    virtual void SetCameraAnchor(SetPieceAnchor*, const Mat44*) {}

    // ---- vehicles ----
    virtual bool VehicleMatrix(SetPieceVehicle*, Mat44*) { return false; }
    virtual void Wreck(SetPieceVehicle*) {}
    virtual void Park(SetPieceVehicle*) {}
    virtual void Unpark(SetPieceVehicle*) {}
    virtual bool IsDisabled(SetPieceVehicle*) { return false; }
    virtual bool IsDestroyedOrWrecked(SetPieceVehicle*) { return false; }
    virtual void SetCollisionClass(SetPieceVehicle*, int32_t) {}
    virtual SetPieceVehicle* CreateVehicle(int32_t, const Vec4&, float) { return nullptr; }
    virtual void DespawnFarthest() {}
    virtual void ReleaseVehicle(SetPieceVehicle*) {}
    // Truck appearance and state, by the names of the vehicle variant.
    virtual void SetAuxState(SetPieceVehicle*, bool) {}
    virtual void ResetColour(SetPieceVehicle*) {}
    virtual void SetColour(SetPieceVehicle*, int32_t) {}
    virtual void SetWheelHitProof(SetPieceVehicle*, bool) {}
    virtual bool IsCoupled(SetPieceVehicle*) { return false; }
    virtual void SetDrawWord(SetPieceVehicle*, int32_t) {}
    // Both contact scales of the vehicle's appearance.
    virtual void SetContactScales(SetPieceVehicle*, float) {}
    // Nearest managed vehicles first; the count written.
    virtual int32_t FindNearby(const Vec4&, SetPieceVehicle**, int32_t) { return 0; }

    // ---- characters ----
    virtual SetPieceCharacter* SpawnAttached(uint32_t, SetPieceAnchor*, const Vec4&, int32_t, int32_t) { return nullptr; }
    virtual void ReleaseCharacter(SetPieceCharacter*) {}
    virtual float CharacterHealth(SetPieceCharacter*) { return 0.0f; }
    virtual void SetCharacterHealth(SetPieceCharacter*, float) {}
    virtual bool CharacterPosition(SetPieceCharacter*, Vec4*) { return false; }
    // Yaw, damage scale, weapon kind (unlimited ammunition), personality index.
    virtual void ArmCharacter(SetPieceCharacter*, float, float, int32_t, int32_t) {}

    // ---- rail paths ----
    // Route segment 0-3 (three chase lanes and the fixed route); length 0 when absent.
    virtual float PathLength(int32_t) { return 0.0f; }
    virtual bool PathPositionAt(int32_t, float, Vec4*) { return false; }

    // ---- world cones ----
    // A cone object of type 3 nearest to the point within the radius; 0 when none.
    virtual uint32_t FindCone(const Vec4&, float) { return 0; }
    virtual bool ConeKnocked(uint32_t) { return false; }
    virtual void SetConeRetired(uint32_t, bool) {}
    virtual void SetSideRate(float, int32_t) {}

    // ---- sound ----
    virtual SetPieceVoice StartSound(int32_t, int32_t, float, float, const Vec4&, const Vec4&) { return 0; }
    virtual void UpdateSound(SetPieceVoice, float, float, const Vec4&, const Vec4&) {}
    virtual void StopSound(SetPieceVoice) {}

    // ---- effects, HUD, texts, drawing ----
    virtual void Explode(const Vec4&, float, float, uint32_t, uint32_t) {}
    // A world model's piece thrown as debris from its place in a frame; false without the model.
    virtual bool ThrowDebris(uint16_t, const Mat44&, const Vec4&) { return false; }
    // One spark puff at a point; false when the effect pool has none free.
    virtual bool StartSparks(const Vec4&, const Vec4&, float) { return false; }
    virtual void MoveTrail(const Vec4&) {}
    virtual void StartTrail(const Vec4&) {}
    virtual void StopTrail() {}
    virtual void ShowHud(int32_t, bool) {}
    virtual void SetHudValue(int32_t, float) {}
    virtual void SetHudText(int32_t, int32_t) {}
    virtual void ShowMessage(int32_t, float, int32_t) {}
    // A mission text (id, an integer formatted into it, alpha, scale) of a course display, in
    // the HUD's view at the text's place (SetPieceTextPlace).
    virtual void DrawText(RenderView*, int32_t, int32_t, float, float) {}
    virtual void SubmitInstance(RenderView*, uint16_t, const Mat44&, uint32_t) {}
    // A strip or cable mesh (xyz per vertex) at a matrix, in the mesh colour, drawn as the
    // render-buffer kind given (the renderer's drawing type: 3 a triangle list, 0 a strip); at
    // most kSetPieceMeshVertices vertices.
    virtual void DrawMesh(RenderView*, uint32_t, const Vec4*, int32_t, const Mat44&) {}
};

inline constexpr int32_t kSetPieceMeshVertices = 24;
inline constexpr float kSetPieceMeshColour[4] = {0.3f, 0.1f, 0.1f, 1.0f};

// Where a course display's text goes, in fractions of the 640 x 480 screen, centred: the
// countdown (ids 0-2) and the start text (3) high in the middle, the hint (8) below the
// countdown, the gates passed (9) at the top, the results (4, 7) in the middle and the bonus
// pop-ups (6) between. Vertical scale is 7/8 of the horizontal one.
struct SetPieceTextPlacement {
    float x, y;
    int32_t alignment;
};
constexpr SetPieceTextPlacement SetPieceTextPlace(int32_t text) {
    switch (text) {
    case 0: case 1: case 2: case 3: return {0.5f, 0.3f, 2};
    case 8: return {0.5f, 0.4f, 2};
    case 9: return {0.5f, 0.1f, 2};
    case 6: return {0.5f, 0.2f, 2};
    default: return {0.5f, 0.45f, 2};
    }
}
inline constexpr float kSetPieceTextAspect = 0.875f;

// The installed ports, or the neutral ones.
SetPiecePorts& SetPieces();
// Installs (null: the neutral ones again); answers the one installed before.
SetPiecePorts* InstallSetPieces(SetPiecePorts* ports);

// Game seconds and ticks of the GameClock service (0 without one), and its render fraction.
float SetPieceNow();
int32_t SetPieceTicks();
float SetPieceRenderFraction();
// Whether a replay is being played back (the global play-mode switch at 1).
bool SetPieceReplayPlayback();
// A quaternion of a matrix's rotation rows.
Quat SetPieceOrientation(const Mat44& m);
// Rows (cos a, 0, -sin a, 0), (0, 1, 0, 0), (sin a, 0, cos a, 0), then the translation (w 1).
Mat44 SetPieceYawFrame(float a, const Vec4& translation);
// Each row lerped by t (t may exceed 1: extrapolated).
Mat44 SetPieceBlend(const Mat44& a, const Mat44& b, float t);
// A body of a shape at a place; null when the shape, the world or a free body is missing.
PhysBody* SetPieceCreateBody(PhysShape* shape, const Vec4& position, const Quat& orientation);
