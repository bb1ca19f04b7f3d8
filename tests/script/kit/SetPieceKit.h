/*
 * Lets set-piece scripts run against state that a test owns outright. Constructing a KitSetPieces
 * makes it the installed ports; the test fills in actors, models, paths and the player, ticks a
 * ScriptRun, and then reads what the scripts did. The small structs mix values the test supplies
 * with values the port calls record. Text lines in the log keep the order of calls across
 * different ports, while sounds, draws, texts, explosions and sparks go to lists of their own.
 * KitDrawMesh and KitTwiceArea then check the shape of a recorded mesh.
 */
#pragma once
// Stand-ins behind the set-piece ports for the script tests: actors (matrix, zone, vehicle, body,
// animation), the player, vehicles, characters, cones, straight rail segments and recorders of
// sounds, HUD calls, explosions, texts and draws. Installed while it lives.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "script/SetPiecePorts.h"

namespace testkit {

struct KitSetVehicle {
    Mat44 matrix = Mat44::Identity();
    bool parked = false, disabled = false, wrecked = false, attachment = false, loadShown = true;
    bool released = false, wheelHitProof = false;
    // A value of -1 in colour or collisionClass means no call has set it; the others count calls.
    int32_t wrecks = 0, colour = -1, collisionClass = -1, colourResets = 0, clearedInputs = 0, unparks = 0;
    int32_t model = -1;
    int32_t drawWord = -1;
    float contactScale = -1.0f;
};

// What the ports report for one mission actor. Defaults describe an actor with no place, zone,
// vehicle or body, so a test sets just the parts its node asks for.
struct KitSetActor {
    // Must be set for matrix to be used; ignored when the actor has a vehicle.
    bool hasMatrix = false;
    Mat44 matrix = Mat44::Identity();
    int32_t zone = -1;  // -1 no zone interface, 0 outside, 1 inside
    KitSetVehicle* vehicle = nullptr;
    PhysBody* body = nullptr;
    // Supplied by the test: playing an animation is recorded in plays but does not advance this.
    float progress = 0.0f;
    std::vector<std::pair<float, bool>> plays;  // speed, reverse
};

// A spawned character. Weapon and personality stay -1 and damageScale 0 until the character is
// armed, which tells an unarmed one apart.
struct KitSetCharacter {
    uint32_t model = 0;
    float health = 1.0f;
    Vec4 position = Vec4(0, 0, 0, 1);
    bool released = false;
    int32_t weapon = -1;
    float damageScale = 0.0f;
    int32_t personality = -1;
};

// One started voice. Updates overwrite pitch, volume and position, so the entry holds the latest
// values and not their history.
struct KitSetSound {
    int32_t bank, sample;
    float pitch, volume;
    Vec4 position;
    bool stopped = false;
};

struct KitSetDraw {
    uint16_t model;
    Mat44 matrix;
    uint32_t flags;
};

struct KitSetText {
    int32_t id, number;
    float alpha, scale;
};

// The test places a cone and knocks it over; retired is written by the script through the ports.
struct KitSetCone {
    Vec4 position;
    bool knocked = false;
    bool retired = false;
};

// A straight rail segment. The direction must have unit length, or the distance covered no longer
// matches length. With length 0 the segment yields no positions.
struct KitSetPath {
    Vec4 start = Vec4(0, 0, 0, 1);
    Vec4 direction = Vec4(0, 0, 1, 0);  // unit
    float length = 0.0f;
};

// An "EMPR" section: a lead word, then 12-byte records {model word, object type, shape index}.
std::vector<uint8_t> KitPropRecords(const std::vector<std::array<uint32_t, 3>>& records);

class ScriptRun;
// Runs n game ticks.
void KitTicks(ScriptRun& run, int n);
// How often the recording node of that name was started ("r0 start" lines).
int KitStarts(const std::vector<std::string>& log, const std::string& node);

// The ports object itself, with its state public so that tests can set and inspect it directly. It
// cannot be copied because its own address is what gets installed.
class KitSetPieces : public SetPiecePorts {
public:
    KitSetPieces();
    ~KitSetPieces() override;
    KitSetPieces(const KitSetPieces&) = delete;
    KitSetPieces& operator=(const KitSetPieces&) = delete;

    // Handles are the kit structs' addresses under the ports' types. Converting back is valid only
    // for handles this kit gave out; null stays null both ways.
    static SetPieceVehicle* Handle(KitSetVehicle* v) { return reinterpret_cast<SetPieceVehicle*>(v); }
    static KitSetVehicle* Of(SetPieceVehicle* v) { return reinterpret_cast<KitSetVehicle*>(v); }
    static KitSetCharacter* Of(SetPieceCharacter* c) { return reinterpret_cast<KitSetCharacter*>(c); }
    KitSetVehicle* NewVehicle(const Vec4& at);
    // The state of an actor of the run's actor table.
    KitSetActor& ActorAt(uint32_t index);
    // Live (not stopped) voices of a bank and sample.
    int32_t LiveSounds(int32_t bank, int32_t sample) const;
    // Counts log lines equal to the whole text, arguments included, such as "message 5".
    int32_t Count(const std::string& call) const;

    // Supplied by the test; the kit neither creates nor frees it.
    PhysWorld* world = nullptr;
    std::map<uint32_t, PhysShape*> propShapes;  // by object type
    std::map<int32_t, SetPieceModelNode> modelNodes;  // by model
    std::vector<Vec4> seats;
    // Keyed by the actor's address, so entries belong to the run whose actors were loaded when
    // they were made.
    std::map<MissionEntityTemplate*, KitSetActor> actors;
    // A deque because growing at the end leaves existing elements where they are. Handles,
    // playerVehicle and the actors' vehicle pointers would dangle if a vector reallocated.
    // Released vehicles stay in it for the same reason, marked by their flag.
    std::deque<KitSetVehicle> vehicles;
    std::deque<KitSetCharacter> characters;
    // Gates the position, focus and transform queries. PlayerVehicle does not look at it, so a
    // test without a player should leave playerVehicle null as well.
    bool hasPlayer = false;
    Vec4 playerPosition = Vec4(0, 0, 0, 1);
    KitSetVehicle* playerVehicle = nullptr;
    bool switchingWeapon = false;
    SetPieceAnchor* attachedTo = nullptr;
    Vec4 attachOffset = Vec4(0, 0, 0, 0);
    SetPieceAnchor* cameraAnchor = nullptr;
    // By action number; an action the test has not set reads as false.
    std::map<int32_t, bool> craneActive, craneHeld;
    float lookHeading = 0.0f;
    // Makes CreateVehicle return null, for testing how a script copes without its vehicle.
    bool refuseVehicles = false;
    // Indexed by segment number, 0 to 3.
    KitSetPath paths[4];
    std::vector<KitSetCone> cones;
    std::vector<KitSetSound> sounds;
    std::vector<KitSetDraw> draws;
    std::vector<KitSetText> texts;
    std::vector<Vec4> explosions;
    // Counts meshes since construction, while the kind and vertices below are replaced by each new
    // mesh.
    int32_t meshes = 0;
    uint32_t meshKind = 0xFFFFFFFFu;  // the last mesh's kind and vertices
    std::vector<Vec4> meshVertices;
    int32_t timeOfDay = 0;
    // Calls in the order they arrived, one line each. Not every port writes here: vehicle state
    // changes and sounds, for example, show only in their own fields.
    std::vector<std::string> log;
    // Latest value by HUD element. A missing key means the script never set that element, which
    // differs from setting it to 0.
    std::map<int32_t, float> hudValues;
    std::map<int32_t, bool> hudShown;

    PhysWorld* World() override { return world; }
    PhysShape* PropShape(const EmprRecord& record) override;
    bool ModelNode(int32_t model, int32_t key, int32_t sub, int32_t nth, SetPieceModelNode* out) override;
    bool ModelColourWord(int32_t model, uint32_t* out) override;
    int32_t ModelSeats(int32_t model, Vec4* out, int32_t max) override;
    int32_t TimeOfDay() override { return timeOfDay; }
    bool ActorMatrix(MissionEntityTemplate* actor, Mat44* out) override;
    bool ActorPosition(MissionEntityTemplate* actor, Vec4* out) override;
    int32_t ZoneContains(MissionEntityTemplate* actor, const Vec4& p) override;
    SetPieceVehicle* ActorVehicle(MissionEntityTemplate* actor) override;
    PhysBody* ActorBody(MissionEntityTemplate* actor) override;
    void PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) override;
    float AnimationProgress(MissionEntityTemplate* actor) override;
    bool PlayerPosition(Vec4* out) override;
    SetPieceVehicle* PlayerVehicle() override { return Handle(playerVehicle); }
    bool PlayerFocus(Vec4* out) override;
    bool HasPlayerCharacter() override { return hasPlayer; }
    void HolsterWeapon() override { log.push_back("holster"); }
    bool IsSwitchingWeapon() override { return switchingWeapon; }
    bool CharacterTransform(Mat44* out) override;
    void SetTransformOverride(const Mat44& m) override;
    void AttachPlayer(SetPieceAnchor* anchor, const Vec4& offset) override;
    void DetachPlayer() override;
    void SetPlayerYaw(float yaw) override;
    void HaltPlayer() override { log.push_back("halt"); }
    void ReleasePlayer() override { log.push_back("release player"); }
    void ClearDriveInput(SetPieceVehicle* v) override { ++Of(v)->clearedInputs; }
    bool CraneActionActive(int32_t a) override { return craneActive[a]; }
    bool CraneActionHeld(int32_t a) override { return craneHeld[a]; }
    float LookHeading() override { return lookHeading; }
    void SetCameraAnchor(SetPieceAnchor* anchor, const Mat44*) override { cameraAnchor = anchor; }
    bool VehicleMatrix(SetPieceVehicle* v, Mat44* out) override;
    void Wreck(SetPieceVehicle* v) override;
    void Park(SetPieceVehicle* v) override { Of(v)->parked = true; }
    void Unpark(SetPieceVehicle* v) override;
    bool IsDisabled(SetPieceVehicle* v) override { return Of(v)->disabled; }
    bool IsDestroyedOrWrecked(SetPieceVehicle* v) override { return Of(v)->wrecked; }
    void SetCollisionClass(SetPieceVehicle* v, int32_t c) override { Of(v)->collisionClass = c; }
    SetPieceVehicle* CreateVehicle(int32_t model, const Vec4& at, float heading) override;
    void DespawnFarthest() override { log.push_back("despawn farthest"); }
    void ReleaseVehicle(SetPieceVehicle* v) override { Of(v)->released = true; }
    void SetAuxState(SetPieceVehicle* v, bool shown) override { Of(v)->loadShown = shown; }
    void ResetColour(SetPieceVehicle* v) override { ++Of(v)->colourResets; }
    void SetColour(SetPieceVehicle* v, int32_t c) override { Of(v)->colour = c; }
    void SetWheelHitProof(SetPieceVehicle* v, bool on) override { Of(v)->wheelHitProof = on; }
    bool IsCoupled(SetPieceVehicle* v) override { return Of(v)->attachment; }
    void SetDrawWord(SetPieceVehicle* v, int32_t w) override { Of(v)->drawWord = w; }
    void SetContactScales(SetPieceVehicle* v, float s) override { Of(v)->contactScale = s; }
    int32_t FindNearby(const Vec4& at, SetPieceVehicle** out, int32_t max) override;
    SetPieceCharacter* SpawnAttached(uint32_t model, SetPieceAnchor* anchor, const Vec4& offset, int32_t condition,
                                     int32_t action) override;
    void ReleaseCharacter(SetPieceCharacter* c) override { Of(c)->released = true; }
    float CharacterHealth(SetPieceCharacter* c) override { return Of(c)->health; }
    void SetCharacterHealth(SetPieceCharacter* c, float h) override { Of(c)->health = h; }
    bool CharacterPosition(SetPieceCharacter* c, Vec4* out) override;
    void ArmCharacter(SetPieceCharacter* c, float yaw, float scale, int32_t weapon, int32_t personality) override;
    float PathLength(int32_t segment) override;
    bool PathPositionAt(int32_t segment, float t, Vec4* out) override;
    uint32_t FindCone(const Vec4& at, float radius) override;
    // Takes a handle from FindCone, which is the index plus one. The caller must rule out 0 first,
    // since it names no cone.
    bool ConeKnocked(uint32_t cone) override { return cones[cone - 1].knocked; }
    void SetConeRetired(uint32_t cone, bool retired) override { cones[cone - 1].retired = retired; }
    void SetSideRate(float rate, int32_t side) override;
    SetPieceVoice StartSound(int32_t bank, int32_t sample, float pitch, float volume, const Vec4& at,
                             const Vec4& velocity) override;
    void UpdateSound(SetPieceVoice voice, float pitch, float volume, const Vec4& at, const Vec4& velocity) override;
    void StopSound(SetPieceVoice voice) override;
    void Explode(const Vec4& at, float strength, float range, uint32_t kind, uint32_t flags) override;
    bool ThrowDebris(uint16_t model, const Mat44& m, const Vec4& velocity) override;
    bool StartSparks(const Vec4& at, const Vec4&, float) override;
    // Sparks that may still be started; each success takes one. Set it to 0 to make StartSparks
    // fail at once.
    int32_t freeSparks = 1000000;
    std::vector<Vec4> sparks;
    Vec4 debrisVelocity = Vec4(0, 0, 0, 0);
    void MoveTrail(const Vec4&) override { log.push_back("trail move"); }
    void StartTrail(const Vec4&) override { log.push_back("trail start"); }
    void StopTrail() override { log.push_back("trail stop"); }
    void ShowHud(int32_t element, bool shown) override { hudShown[element] = shown; }
    void SetHudValue(int32_t element, float value) override { hudValues[element] = value; }
    void SetHudText(int32_t element, int32_t text) override;
    void ShowMessage(int32_t text, float seconds, int32_t priority) override;
    void DrawText(RenderView*, int32_t id, int32_t number, float alpha, float scale) override;
    void SubmitInstance(RenderView*, uint16_t model, const Mat44& m, uint32_t flags) override;
    void DrawMesh(RenderView*, uint32_t kind, const Vec4* vertices, int32_t count, const Mat44&) override {
        ++meshes;
        meshKind = kind;
        // Copied, so the vertices can be examined after the call whatever becomes of the caller's
        // buffer.
        meshVertices.assign(vertices, vertices + count);
    }

private:
    // The ports in place before this kit, reinstalled when it is destroyed; not owned.
    SetPiecePorts* saved_ = nullptr;
};

// A set piece's mesh as the renderer draws a render-buffer item of its kind: the primitive type
// and count it queues and, for triangle lists and strips, the triangles (a strip's odd ones
// with their first two corners swapped, as drawn).
struct KitDrawnMesh {
    // Filled for every kind, even where no triangles are listed, so a test should check primitive
    // before relying on triangles.
    uint32_t primitive = 0, count = 0;
    std::vector<std::array<Vec4, 3>> triangles;
};
// Meant for meshKind and meshVertices. Four strip vertices give the triangles (0, 1, 2) and (2, 1,
// 3); the swap keeps both facing the same way.
KitDrawnMesh KitDrawMesh(uint32_t kind, const std::vector<Vec4>& vertices);
// Twice the area of the triangle's xyz.
float KitTwiceArea(const std::array<Vec4, 3>& t);

}  // namespace testkit
