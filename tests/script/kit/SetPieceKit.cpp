#include "script/kit/SetPieceKit.h"

#include <algorithm>
#include <cmath>

#include "core/Factory.h"
#include "platform/Display.h"
#include "render/SceneRenderer.h"
#include "script/MissionSections.h"
#include "script/kit/ScriptKit.h"

namespace testkit {

std::vector<uint8_t> KitPropRecords(const std::vector<std::array<uint32_t, 3>>& records) {
    // The four zero bytes are the lead word; two records therefore give 4 + 2 * 12 = 28 bytes.
    std::vector<uint8_t> out(4, 0);
    // Words go out lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (const auto& record : records)
        for (uint32_t word : record)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(word >> (8 * b)));
    return out;
}

void KitTicks(ScriptRun& run, int n) {
    for (int i = 0; i < n; ++i) run.Tick();
}

int KitStarts(const std::vector<std::string>& log, const std::string& node) {
    int n = 0;
    // The whole line must match, so asking for "r1" does not count "r10 start".
    for (const std::string& line : log) n += line == node + " start";
    return n;
}

// The ports that were in place are kept and put back by the destructor, so nested kits must be
// destroyed in reverse order of construction.
KitSetPieces::KitSetPieces() { saved_ = InstallSetPieces(this); }
KitSetPieces::~KitSetPieces() { InstallSetPieces(saved_); }

KitSetVehicle* KitSetPieces::NewVehicle(const Vec4& at) {
    vehicles.emplace_back();
    // The w of the given position is ignored: a translation row needs 1 there for the matrix to
    // move points properly.
    vehicles.back().matrix.SetRow(3, Vec4(at.x, at.y, at.z, 1.0f));
    return &vehicles.back();
}

KitSetActor& KitSetPieces::ActorAt(uint32_t index) {
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    // The entry is created on first use, and the actor queries fail until it exists. Without an
    // actor table the null key is used, whose entry those queries ignore, so call this once the
    // run has loaded its actors.
    return actors[table ? table->GetAt(index) : nullptr];
}

int32_t KitSetPieces::LiveSounds(int32_t bank, int32_t sample) const {
    int32_t n = 0;
    for (const KitSetSound& s : sounds) n += s.bank == bank && s.sample == sample && !s.stopped;
    return n;
}

int32_t KitSetPieces::Count(const std::string& call) const {
    int32_t n = 0;
    for (const std::string& line : log) n += line == call;
    return n;
}

PhysShape* KitSetPieces::PropShape(const EmprRecord& record) {
    // The record's object type is the key; its model word and shape index play no part here.
    auto it = propShapes.find(record.words[1]);
    return it == propShapes.end() ? nullptr : it->second;
}

// The key, sub and nth arguments are ignored: a model has one part at most in this kit, returned
// for whichever part is asked for. On a miss the output is left untouched.
bool KitSetPieces::ModelNode(int32_t model, int32_t, int32_t, int32_t, SetPieceModelNode* out) {
    auto it = modelNodes.find(model);
    if (it == modelNodes.end()) return false;
    *out = it->second;
    return true;
}

bool KitSetPieces::ModelColourWord(int32_t model, uint32_t* out) {
    // The presence of a model node decides whether the model is known; known models share one
    // fixed colour word.
    if (!modelNodes.count(model)) return false;
    *out = 0xFF8040FFu;
    return true;
}

// The same seats serve whatever model is asked for. The result is the number written, not the
// number available: four seats with max 2 give 2.
int32_t KitSetPieces::ModelSeats(int32_t, Vec4* out, int32_t max) {
    int32_t n = 0;
    for (const Vec4& s : seats)
        if (n < max) out[n++] = s;
    return n;
}

bool KitSetPieces::ActorMatrix(MissionEntityTemplate* actor, Mat44* out) {
    auto it = actors.find(actor);
    if (!actor || it == actors.end()) return false;
    // A vehicle takes precedence over the actor's own matrix, so moving the vehicle moves the
    // actor, even with hasMatrix unset.
    if (it->second.vehicle) {
        *out = it->second.vehicle->matrix;
        return true;
    }
    if (!it->second.hasMatrix) return false;
    *out = it->second.matrix;
    return true;
}

bool KitSetPieces::ActorPosition(MissionEntityTemplate* actor, Vec4* out) {
    Mat44 m;
    if (!ActorMatrix(actor, &m)) return false;
    *out = m.TranslationRow();
    return true;
}

// The point is ignored; the test moves things in or out of a zone by changing the actor's zone
// value. An actor without an entry gives -1, the same as one with no zone interface.
int32_t KitSetPieces::ZoneContains(MissionEntityTemplate* actor, const Vec4&) {
    auto it = actors.find(actor);
    return !actor || it == actors.end() ? -1 : it->second.zone;
}

SetPieceVehicle* KitSetPieces::ActorVehicle(MissionEntityTemplate* actor) {
    auto it = actors.find(actor);
    return !actor || it == actors.end() ? nullptr : Handle(it->second.vehicle);
}

PhysBody* KitSetPieces::ActorBody(MissionEntityTemplate* actor) {
    auto it = actors.find(actor);
    return !actor || it == actors.end() ? nullptr : it->second.body;
}

void KitSetPieces::PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) {
    // The count test keeps the subscript from creating an entry for an actor the test never set
    // up.
    if (actor && actors.count(actor)) actors[actor].plays.push_back({speed, reverse});
}

float KitSetPieces::AnimationProgress(MissionEntityTemplate* actor) {
    auto it = actors.find(actor);
    return !actor || it == actors.end() ? 0.0f : it->second.progress;
}

bool KitSetPieces::PlayerPosition(Vec4* out) {
    if (!hasPlayer) return false;
    *out = playerPosition;
    return true;
}

bool KitSetPieces::PlayerFocus(Vec4* out) {
    if (!hasPlayer) return false;
    *out = playerVehicle ? playerVehicle->matrix.TranslationRow() : playerPosition;
    return true;
}

bool KitSetPieces::CharacterTransform(Mat44* out) {
    if (!hasPlayer) return false;
    *out = Mat44::Identity();
    out->SetRow(3, playerPosition);
    return true;
}

void KitSetPieces::SetTransformOverride(const Mat44& m) {
    // The position is really moved, so later position queries see the override; its rotation is
    // dropped.
    playerPosition = m.TranslationRow();
    log.push_back("transform override");
}

// Notes the anchor and offset only. playerPosition does not follow the anchor, so a test that
// needs the player carried along must move it itself.
void KitSetPieces::AttachPlayer(SetPieceAnchor* anchor, const Vec4& offset) {
    attachedTo = anchor;
    attachOffset = offset;
    log.push_back("attach");
}

void KitSetPieces::DetachPlayer() {
    attachedTo = nullptr;
    log.push_back("detach");
}

void KitSetPieces::SetPlayerYaw(float) { log.push_back("yaw"); }

bool KitSetPieces::VehicleMatrix(SetPieceVehicle* v, Mat44* out) {
    if (!v) return false;
    *out = Of(v)->matrix;
    return true;
}

void KitSetPieces::Wreck(SetPieceVehicle* v) {
    // The counter shows repeated calls, which the flag alone would hide.
    ++Of(v)->wrecks;
    Of(v)->wrecked = true;
}

void KitSetPieces::Unpark(SetPieceVehicle* v) {
    Of(v)->parked = false;
    ++Of(v)->unparks;
}

SetPieceVehicle* KitSetPieces::CreateVehicle(int32_t model, const Vec4& at, float) {
    // Logged before the refusal check, so refused attempts can be counted too.
    log.push_back("create vehicle " + std::to_string(model));
    if (refuseVehicles) return nullptr;
    KitSetVehicle* v = NewVehicle(at);
    v->model = model;
    return Handle(v);
}

// Lists unreleased vehicles nearest first, with no distance limit. Vehicles at 9, 2 and 5 with max
// 2 give those at 2 and 5.
int32_t KitSetPieces::FindNearby(const Vec4& at, SetPieceVehicle** out, int32_t max) {
    std::vector<std::pair<float, KitSetVehicle*>> found;
    for (KitSetVehicle& v : vehicles) {
        if (v.released) continue;
        Vec4 d;
        d.SubXyz(v.matrix.TranslationRow(), at);
        found.push_back({d.LengthXyz(), &v});
    }
    // Only distances are compared, so the order of vehicles equally far away is not fixed.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int32_t n = 0;
    for (const auto& f : found)
        if (n < max) out[n++] = Handle(f.second);
    return n;
}

SetPieceCharacter* KitSetPieces::SpawnAttached(uint32_t model, SetPieceAnchor* anchor, const Vec4& offset, int32_t,
                                               int32_t) {
    characters.emplace_back();
    KitSetCharacter& c = characters.back();
    c.model = model;
    // The offset is in the anchor's space and is resolved once, at spawn: an unrotated anchor at
    // (10, 0, 0) with offset (1, 0, 4) puts the character at (11, 0, 4). It stays there when the
    // anchor moves. Without an anchor the offset is the world position.
    const Mat44 m = anchor ? anchor->AnchorMatrix() : Mat44::Identity();
    c.position = Mat44::TransformPoint(m, Vec4(offset.x, offset.y, offset.z, 1.0f));
    c.position.w = 1.0f;
    return reinterpret_cast<SetPieceCharacter*>(&c);
}

bool KitSetPieces::CharacterPosition(SetPieceCharacter* c, Vec4* out) {
    if (!c) return false;
    *out = Of(c)->position;
    return true;
}

void KitSetPieces::ArmCharacter(SetPieceCharacter* c, float, float scale, int32_t weapon, int32_t personality) {
    Of(c)->damageScale = scale;
    Of(c)->weapon = weapon;
    Of(c)->personality = personality;
}

float KitSetPieces::PathLength(int32_t segment) {
    // Segments outside 0 to 3 have length 0, the same as a path the test has not set up.
    return segment >= 0 && segment < 4 ? paths[segment].length : 0.0f;
}

// Takes t as a fraction of the length, not a distance: 0.25 on a 400 long path is 100 from the
// start. It is not clamped, so 1.5 gives a point 200 past the end.
bool KitSetPieces::PathPositionAt(int32_t segment, float t, Vec4* out) {
    if (segment < 0 || segment >= 4 || paths[segment].length <= 0.0f) return false;
    const KitSetPath& p = paths[segment];
    *out = Vec4(p.start.x + p.direction.x * p.length * t, p.start.y + p.direction.y * p.length * t,
                p.start.z + p.direction.z * p.length * t, 1.0f);
    return true;
}

// Returns the nearest cone's index plus one, or 0 when none lies strictly inside the radius. With
// radius 5 and cones at 4 and 2, the first narrows the search to 4 and the second wins, giving 2.
uint32_t KitSetPieces::FindCone(const Vec4& at, float radius) {
    uint32_t best = 0;
    float bestDistance = radius;
    for (size_t i = 0; i < cones.size(); ++i) {
        Vec4 d;
        d.SubXyz(cones[i].position, at);
        if (d.LengthXyz() < bestDistance) bestDistance = d.LengthXyz(), best = uint32_t(i + 1);
    }
    return best;
}

void KitSetPieces::SetSideRate(float rate, int32_t side) {
    // The rate loses its fraction in the log: 2.7 is written as 2.
    log.push_back("side rate " + std::to_string(int(rate)) + " " + std::to_string(side));
}

SetPieceVoice KitSetPieces::StartSound(int32_t bank, int32_t sample, float pitch, float volume, const Vec4& at,
                                       const Vec4&) {
    sounds.push_back({bank, sample, pitch, volume, at, false});
    // The size after the push is the new index plus one. Voices stay valid only while the list
    // keeps its entries, so stopping a sound marks it and does not erase it.
    return SetPieceVoice(sounds.size());
}

void KitSetPieces::UpdateSound(SetPieceVoice voice, float pitch, float volume, const Vec4& at, const Vec4&) {
    if (voice == 0 || voice > sounds.size()) return;
    KitSetSound& s = sounds[voice - 1];
    s.pitch = pitch;
    s.volume = volume;
    s.position = at;
}

void KitSetPieces::StopSound(SetPieceVoice voice) {
    if (voice != 0 && voice <= sounds.size()) sounds[voice - 1].stopped = true;
}

void KitSetPieces::Explode(const Vec4& at, float, float, uint32_t, uint32_t) { explosions.push_back(at); }

bool KitSetPieces::ThrowDebris(uint16_t model, const Mat44&, const Vec4& velocity) {
    // Every call is logged, but only the latest velocity is kept.
    log.push_back("debris " + std::to_string(model));
    debrisVelocity = velocity;
    return true;
}

bool KitSetPieces::StartSparks(const Vec4& at, const Vec4&, float) {
    // Refuses once the allowance is used up, which lets a test play out a full spark pool.
    if (freeSparks <= 0) return false;
    --freeSparks;
    sparks.push_back(at);
    return true;
}

void KitSetPieces::SetHudText(int32_t element, int32_t text) {
    log.push_back("hud text " + std::to_string(element) + " " + std::to_string(text));
}

void KitSetPieces::ShowMessage(int32_t text, float, int32_t) { log.push_back("message " + std::to_string(text)); }

void KitSetPieces::DrawText(RenderView*, int32_t id, int32_t number, float alpha, float scale) {
    texts.push_back({id, number, alpha, scale});
}

void KitSetPieces::SubmitInstance(RenderView*, uint16_t model, const Mat44& m, uint32_t flags) {
    draws.push_back({model, m, flags});
}

KitDrawnMesh KitDrawMesh(uint32_t kind, const std::vector<Vec4>& vertices) {
    KitDrawnMesh out;
    const auto n = static_cast<uint32_t>(vertices.size());
    // The renderer's own rule picks primitive and count, so a mesh is judged as it would be drawn.
    // Other primitive types leave the triangle list empty.
    SceneRenderer::GeometryPrimitive(kind, n, false, &out.primitive, &out.count);
    for (uint32_t t = 0; t < out.count; ++t) {
        if (out.primitive == platform::PrimTriangleList)
            out.triangles.push_back({vertices[3 * t], vertices[3 * t + 1], vertices[3 * t + 2]});
        else if (out.primitive == platform::PrimTriangleStrip)
            out.triangles.push_back(t % 2 ? std::array<Vec4, 3>{vertices[t + 1], vertices[t], vertices[t + 2]}
                                          : std::array<Vec4, 3>{vertices[t], vertices[t + 1], vertices[t + 2]});
    }
    return out;
}

// The cross product of two edges is as long as their parallelogram's area, twice the triangle's:
// corners (0,0,0), (2,0,0), (0,3,0) give 6. A collapsed triangle gives 0.
float KitTwiceArea(const std::array<Vec4, 3>& t) {
    Vec4 a, b, c;
    a.SubXyz(t[1], t[0]);
    b.SubXyz(t[2], t[0]);
    c.Cross(a, b);
    return c.LengthXyz();
}

}  // namespace testkit
