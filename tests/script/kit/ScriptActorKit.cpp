#include "script/kit/ScriptActorKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "script/MissionSections.h"
#include "script/PresentationNodes.h"

namespace testkit {

// rfind with start 0 can match at the very front and nowhere else, so this is a prefix test.
// "play" counts both "play 1" and "playAt 3"; an empty prefix counts every line. Entity lines
// begin with the entity's name, so search those with "actor play", while port lines have no name
// in front.
int StageLog::Count(const std::string& prefix) const {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool StageLog::Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

std::vector<std::string> StageLog::With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Whole values below 1e9 in size print without a decimal point, and the bound also keeps the cast
// to long long in range. The rest get four significant digits, not four decimals: 3 gives "3",
// 0.25 gives "0.25", 12.3456 gives "12.35" and 1e9 gives "1e+09". Expected strings in tests must
// use this form.
std::string StageNumber(double value) {
    char text[32];
    if (value == std::floor(value) && std::fabs(value) < 1e9) std::snprintf(text, sizeof(text), "%lld", (long long)value);
    else std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

// ---- entity ----

struct StageEntity::Faces {
    // The faces store just the back pointer here, which is why they can be built while the entity
    // is still under construction. State stays in the entity, so a field changed by a test shows
    // up in the next call through a face already handed out.
    explicit Faces(StageEntity* e) : agent(e), damage(e), felony(e), damageQuery(e), body(e), channels(e), moving(e),
                                     control(e), zone(e), camera(e), clip(e), prop(e) {}

    // Always reports a character on foot, unarmed and outside any vehicle. Of the setters,
    // SetPersonality alone leaves a log line.
    struct Agent : CharacterAgentInterface {
        explicit Agent(StageEntity* e) : e(e) {}
        StageEntity* e;
        void SetPersonality(int32_t i) override { e->Note("personality " + StageNumber(i)); }
        bool IsInVehicle() override { return false; }
        int32_t GetControlState() override { return 0; }
        bool IsOnFoot() override { return true; }
        bool HasWeapon() override { return false; }
        bool GetCharacterFlag() override { return false; }
        void SetWeapon(int32_t) override {}
        void SetReducedDamage(uint8_t) override {}
        void SetFlagB(uint8_t) override {}
    } agent;
    // Damage changes are not logged; tests read the entity's damage field. DamageQ reads the same
    // field, so SetDamage(0.5) then ApplyDamage(0.25) yields 0.75 through kinds 2 and 4 alike. No
    // clamping is applied.
    struct Damage : DamageInterface {
        explicit Damage(StageEntity* e) : e(e) {}
        StageEntity* e;
        float GetDamage() override { return e->damage; }
        void SetDamage(float d) override { e->damage = d; }
        void ApplyDamage(float d) override { e->damage += d; }
        float GetVulnerability() override { return 1.0f; }
        void SetVulnerability(float) override {}
    } damage;
    struct Felony : FelonyInterface {
        explicit Felony(StageEntity* e) : e(e) {}
        StageEntity* e;
        // The mask folds any index onto the two slots (2 becomes 0, 3 becomes 1), so the array is
        // never overrun. The log line in SetFelony still shows the index as it was passed.
        float GetFelony(int32_t w) override { return e->felony[w & 1]; }
        void SetFelony(float v, int32_t w) override {
            e->felony[w & 1] = v;
            e->Note("setFelony " + StageNumber(v) + " " + StageNumber(w));
        }
        bool GetSideFlag(int32_t w) override { return e->sideFlag[w & 1]; }
        void AddFelony(float a) override {
            // Without an index to go by, the amount always lands in slot 0, so slot 1 changes
            // through SetFelony or the test itself.
            e->felony[0] += a;
            e->Note("addFelony " + StageNumber(a));
        }
        void EnablePursuit() override {}
        void DisablePursuit() override {}
    } felony;
    struct DamageQ : DamageQuery {
        explicit DamageQ(StageEntity* e) : e(e) {}
        StageEntity* e;
        float GetDamage() override { return e->damage; }
    } damageQuery;
    struct Body : BodyQuery {
        explicit Body(StageEntity* e) : e(e) {}
        StageEntity* e;
        // bodyId is a number dressed up as a pointer, useful for checking which body was passed
        // on. Zero gives null; any other value must not be dereferenced unless the test stored a
        // real address.
        PhysBody* GetBody() override { return reinterpret_cast<PhysBody*>(e->bodyId); }
    } body;
    struct Channels : ChannelGroupInterface {
        explicit Channels(StageEntity* e) : e(e) {}
        StageEntity* e;
        void SetChannelGroup(int32_t v) override { e->Note("channelGroup " + StageNumber(v)); }
    } channels;
    // Serves both kind 6 and kind 10, so the two views cannot disagree about position. The matrix
    // is a default Mat44 and does not follow position or direction.
    struct Moving : PositionedObject {
        explicit Moving(StageEntity* e) : e(e) {}
        StageEntity* e;
        void GetPosition(Vec4* out) override { *out = e->position; }
        void GetMatrix(Mat44* out) override { *out = Mat44(); }
        void GetDirection(Vec4* out) override { *out = e->direction; }
        // Heading in radians, measured from +z towards +x: the default direction (0, 0, 1) gives
        // 0, and (1, 0, 0) gives about 1.571.
        float GetHeading() override { return std::atan2(e->direction.x, e->direction.z); }
        float GetScalarState() override { return e->scalarState; }
        void GetVelocity(Vec4* out) override { *out = e->velocity; }
        float GetRadius() override { return e->radius; }
        float GetLength() override { return 1.0f; }
        float GetHeight() override { return 1.0f; }
        float GetWidth() override { return 1.0f; }
    } moving;
    struct Control : VehicleControlInterface {
        explicit Control(StageEntity* e) : e(e) {}
        StageEntity* e;
        VehicleEntityBase* GetVehicle() override { return e->vehicle; }
        bool IsWrecked() override { return e->wrecked; }
        bool IsCandidate() override { return false; }
        // Leaves a log line but no state: IsCandidate goes on answering false afterwards.
        void SetCandidate(uint8_t f) override { e->Note("candidate " + StageNumber(f)); }
        void ForwardEvent(VehicleEvent*) override {}
        void Wreck() override {}
        void SetSoftness(float) override {}
        void SetExplosionSoftness(float) override {}
        void SetFragility(float) override {}
        void SetTint(int32_t) override {}
        void SetFlag19(uint8_t) override {}
    } control;
    struct Zone : ZoneInterface {
        explicit Zone(StageEntity* e) : e(e) {}
        StageEntity* e;
        // Goes through SignedDistance so that a forced zoneDistance also decides containment. The
        // edge counts as inside: with the zone at the origin and zoneRadius 5, the point (3, 4, 0)
        // has distance 5 - 5 = 0 and is contained.
        bool Contains(const Vec4& p) override { return SignedDistance(p) <= 0.0f; }
        float GetRadius() override { return e->zoneRadius; }
        float SignedDistance(const Vec4& p) override {
            if (e->useZoneDistance) return e->zoneDistance;
            const float dx = p.x - e->position.x, dy = p.y - e->position.y, dz = p.z - e->position.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz) - e->zoneRadius;
        }
    } zone;
    struct Camera : CameraSource {
        explicit Camera(StageEntity* e) : e(e) {}
        StageEntity* e;
        // The request is recorded but no camera is made, so callers under test take their null
        // path.
        CameraInterface* CreateCamera() override {
            e->Note("createCamera");
            return nullptr;
        }
    } camera;
    struct Clip : ClipInterface {
        explicit Clip(StageEntity* e) : e(e) {}
        StageEntity* e;
        bool IsCollected() override { return e->collected; }
        bool IsActive() override { return true; }
        void SetCollected(uint8_t v) override { e->collected = v != 0; }
        void SetClips(uint32_t) override {}
    } clip;
    struct Prop : AnimatedPropControl {
        explicit Prop(StageEntity* e) : e(e) {}
        StageEntity* e;
        bool IsOn() override { return e->propOn; }
        uintptr_t GetTarget() override { return 0; }
        // Playback is recorded without being simulated. propOn and progress keep what the test put
        // there, so a test that needs the prop to advance must set them itself.
        void Play(float v, uint8_t reverse, int32_t loop) override {
            e->Note("play " + StageNumber(v) + " " + StageNumber(reverse) + " " + StageNumber(loop));
        }
        bool IsAnimating() override { return false; }
        void Stop() override { e->Note("stopPlayback"); }
        float Progress() override { return e->progress; }
    } prop;
};

// The faces live exactly as long as the entity, so pointers obtained from GetInterface go stale
// when it is destroyed.
StageEntity::StageEntity(StageLog* log) : log(log), faces_(new Faces(this)) {}
StageEntity::~StageEntity() { delete faces_; }

void* StageEntity::GetInterface(int32_t kind) {
    // The range check has to come before the shift, which is undefined for a negative or too large
    // count. To switch off a kind, clear its bit: kinds &= ~(1u << 12) makes kind 12 answer null.
    if (kind < 0 || kind > 18 || !(kinds & (1u << kind))) return nullptr;
    // The result travels as void*, so each face is first cast to the exact interface its kind
    // stands for; a caller casting back then gets the right address even if a face gains more
    // bases. Kinds with no case, such as 7 or 16, answer null although their bits are set by
    // default.
    switch (kind) {
    case 0: return static_cast<MissionEntity*>(this);
    case 1: return static_cast<CharacterAgentInterface*>(&faces_->agent);
    case 2: return static_cast<DamageInterface*>(&faces_->damage);
    case 3: return static_cast<FelonyInterface*>(&faces_->felony);
    case 4: return static_cast<DamageQuery*>(&faces_->damageQuery);
    case 5: return static_cast<BodyQuery*>(&faces_->body);
    case 6: return static_cast<AiObjectInterface*>(&faces_->moving);
    case 9: return static_cast<ChannelGroupInterface*>(&faces_->channels);
    case 10: return static_cast<PositionedObject*>(&faces_->moving);
    case 12: return static_cast<VehicleControlInterface*>(&faces_->control);
    case 14: return static_cast<ZoneInterface*>(&faces_->zone);
    case 15: return static_cast<CameraSource*>(&faces_->camera);
    case 17: return static_cast<ClipInterface*>(&faces_->clip);
    case 18: return static_cast<AnimatedPropControl*>(&faces_->prop);
    default: return nullptr;
    }
}

// ---- actors ----

namespace {

// Factory creators take no arguments, so the log reaches new actors through this pointer. There is
// one for the whole process: a second StageActors alive at the same time would redirect the actors
// made after it.
StageLog* g_stageLog = nullptr;

RootObject* CreateStageActor() { return new StageActor(g_stageLog); }

}  // namespace

// Interface queries are answered by stage and its own kinds mask, so kind 0 returns the stage
// entity rather than this actor.
StageActor::StageActor(StageLog* log) : MissionEntityTemplate(0x7FFFFu), stage(log) {}
StageActor::~StageActor() = default;

// Each creator is saved before it is replaced, for ids 87 (i = 0) to 100 (i = 13). Objects that
// replace the same ids must be destroyed in reverse order, or a stale creator is put back.
StageActors::StageActors(StageLog* log) {
    g_stageLog = log;
    for (int i = 0; i < 14; ++i) {
        saved_[i] = ObjectFactory::Entry(87 + i).create;
        ObjectFactory::Register(&CreateStageActor, ObjectId(87 + i));
    }
}

StageActors::~StageActors() {
    for (int i = 0; i < 14; ++i) ObjectFactory::Register(saved_[i], ObjectId(87 + i));
    g_stageLog = nullptr;
}

// The cast is unchecked: it holds only if the table was filled while StageActors was installed.
// Null comes back when there is no actor table.
StageActor* StageActors::At(uint32_t index) {
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    return table ? static_cast<StageActor*>(table->GetAt(index)) : nullptr;
}

// ---- port ----

StagePort::StagePort(StageLog* log) : log_(log) { SetScriptNodePort(this); }

// Uninstalls the port first, then frees what it handed out. Fades are freed through ownedFades_,
// because StepFades removes finished records from fades. The installed port becomes null, not
// whichever was there before.
StagePort::~StagePort() {
    SetScriptNodePort(nullptr);
    for (Voice* v : voices) delete v;
    for (ScriptFadeRecord* f : ownedFades_) delete f;
}

// A character without an entry gives false and leaves *out untouched. SetHealth creates the entry,
// so a value set by a node can be read back here; SetHealthDirect just logs.
bool StagePort::GetHealth(MissionEntityTemplate* c, float* out) {
    auto it = health.find(c);
    if (it == health.end()) return false;
    *out = it->second;
    return true;
}

void StagePort::SetHealth(MissionEntityTemplate* c, float v) {
    health[c] = v;
    Note("health " + StageNumber(v));
}

void StagePort::AddEquipment(MissionEntityTemplate*, int32_t slot, int32_t count) {
    Note("equip " + StageNumber(slot) + " " + StageNumber(count));
}
void StagePort::RequestAnimation(MissionEntityTemplate*, int32_t id, int32_t count) {
    Note("animation " + StageNumber(id) + " " + StageNumber(count));
}
void StagePort::SetSecondAnimation(MissionEntityTemplate*, int32_t id) { Note("secondAnimation " + StageNumber(id)); }
void StagePort::RequestExit(MissionEntityTemplate*, int32_t kind, int32_t value) {
    Note("exit " + StageNumber(kind) + " " + StageNumber(value));
}
void StagePort::PlaceCharacterAt(MissionEntityTemplate*, const Vec4& p) {
    Note("place " + StageNumber(p.x) + " " + StageNumber(p.y) + " " + StageNumber(p.z));
}
void StagePort::LookAt(MissionEntityTemplate*, const Vec4& p) {
    Note("lookAt " + StageNumber(p.x) + " " + StageNumber(p.y) + " " + StageNumber(p.z));
}

bool StagePort::AddPlayerListener(ScriptVehicleListener* l) {
    playerListeners.push_back(l);
    Note("addPlayerListener");
    return true;
}

void StagePort::RemovePlayerListener(ScriptVehicleListener* l) {
    // Removes every copy of the listener, since adding does not check for duplicates. The line is
    // logged even if nothing matched.
    playerListeners.erase(std::remove(playerListeners.begin(), playerListeners.end(), l), playerListeners.end());
    Note("removePlayerListener");
}

// Succeeds once per wheel listed in wheelsPresent. With the default wheels 0 to 3, bursting 2
// works the first time and fails the second, and 4 always fails. Failed attempts are not logged.
bool StagePort::BurstTyre(VehicleEntityBase*, int32_t wheel) {
    const bool present = std::find(wheelsPresent.begin(), wheelsPresent.end(), wheel) != wheelsPresent.end();
    const bool burst = std::find(burstWheels.begin(), burstWheels.end(), wheel) != burstWheels.end();
    if (!present || burst) return false;
    burstWheels.push_back(wheel);
    Note("burst " + StageNumber(wheel));
    return true;
}

bool StagePort::RequestModel(int32_t model, int32_t kind) {
    Note("requestModel " + StageNumber(model) + " " + StageNumber(kind));
    return true;
}

// Logged before the supply is checked, so a refused request still shows up. Vehicles go out in the
// order the test listed them and stay the test's property; the port never deletes them.
VehicleEntityBase* StagePort::CreateVehicle(int32_t model, const Vec4& p, float, int32_t tint) {
    Note("createVehicle " + StageNumber(model) + " " + StageNumber(p.x) + " " + StageNumber(tint));
    if (madeVehicles.empty()) return nullptr;
    VehicleEntityBase* v = madeVehicles.front();
    madeVehicles.erase(madeVehicles.begin());
    return v;
}

void StagePort::TrafficSetCategoryCount(int32_t c, int32_t n) {
    // Out-of-range categories are logged but not stored, which protects the nine-element array.
    if (c >= 0 && c < 9) trafficCounts[c] = n;
    Note("category " + StageNumber(c) + " " + StageNumber(n));
}

void StagePort::SetPedestrianLevels(uint32_t h, uint32_t n, uint32_t l, uint32_t z) {
    Note("pedestrians " + StageNumber(h) + " " + StageNumber(n) + " " + StageNumber(l) + " " + StageNumber(z));
}

void StagePort::PursuitSideUnits(int32_t s, int32_t model, const uint32_t*, int32_t n) {
    Note("units " + StageNumber(s) + " " + StageNumber(model) + " " + StageNumber(n));
}

void StagePort::PursuitPlayerOption(int32_t s, uint32_t o, bool on) {
    Note("option " + StageNumber(s) + " " + StageNumber(o) + (on ? " on" : " off"));
}

void StagePort::PursuitWeapon(int32_t s, int32_t which, int32_t c) {
    Note("weapon " + StageNumber(s) + " " + StageNumber(which) + " " + StageNumber(c));
}

// Logs first, so a refusal is visible too: with voicesLeft at 1, the first call returns a voice,
// the second returns null, and both leave a line.
void* StagePort::PlaySample(int32_t bank, int32_t sample, bool positioned) {
    Note(std::string(positioned ? "sample3d " : "sample ") + StageNumber(bank) + " " + StageNumber(sample));
    if (voicesLeft <= 0) return nullptr;
    --voicesLeft;
    voices.push_back(new Voice());
    return voices.back();
}

void StagePort::VoiceSetCompletion(void* v, ScriptVoiceDone done, void* user) {
    static_cast<Voice*>(v)->done = done;
    static_cast<Voice*>(v)->user = user;
}

void StagePort::VoicePlayAt(void* v, const Vec4* p, const Vec4*) {
    // Keeps the caller's pointer rather than a copy, so a test can see the position move later.
    // The Vec4 must still be alive when the test reads it.
    static_cast<Voice*>(v)->position = p;
    Note("playAt " + StageNumber(p->x));
}

void StagePort::VoiceSetVolume(void* v, float volume) {
    static_cast<Voice*>(v)->volume = volume;
    Note("volume " + StageNumber(volume));
}

// Clears live before running the completion, so a callback that releases the same voice again
// stops at the check instead of recursing. The completion thus runs at most once, whether release
// or FinishVoice comes first, while "release" is logged on every call.
void StagePort::VoiceRelease(void* v) {
    auto* voice = static_cast<Voice*>(v);
    Note("release");
    if (!voice->live) return;
    voice->live = false;
    if (voice->done) voice->done(0, voice->user);
}

// Writes no log line, which lets tests tell a natural end from a release. The index is not checked
// and must be below voices.size().
void StagePort::FinishVoice(size_t i) {
    Voice* voice = voices[i];
    if (!voice->live) return;
    voice->live = false;
    if (voice->done) voice->done(0, voice->user);
}

void StagePort::SetCategoryVolume(int32_t c, float v) {
    // Category 3 is the one whose volume is remembered; other categories show up in the log alone.
    if (c == 3) categoryVolume = v;
    Note("categoryVolume " + StageNumber(c) + " " + StageNumber(v));
}

void StagePort::HudElement(int32_t o, int32_t t, bool on) {
    Note("element " + StageNumber(o) + " " + StageNumber(t) + (on ? " on" : " off"));
}

bool StagePort::IsUnlocked(int32_t kind, int32_t code) {
    // Kinds other than 0 are always locked, whatever unlockedModels holds.
    return kind == 0 && std::find(unlockedModels.begin(), unlockedModels.end(), code) != unlockedModels.end();
}

void* StagePort::BeginFade(const float colour[4], float time) {
    auto* fade = new ScriptFadeRecord();
    for (int i = 0; i < 4; ++i) fade->colour[i] = colour[i];
    fade->time = time;
    fade->fadingIn = true;
    // A zero time has no ramp to run through, so the fade starts at full alpha; otherwise it
    // starts at 0 and Step takes it from there.
    fade->alpha = time == 0.0f ? 1.0f : 0.0f;
    fades.push_back(fade);
    ownedFades_.push_back(fade);
    Note("fadeIn " + StageNumber(time));
    return fade;
}

// Reverses the record in place and leaves alpha as it stands. A record already dropped by
// StepFades is still valid memory, but it is not put back in fades and so is no longer stepped.
void StagePort::FadeOut(void* fade, float time) {
    auto* record = static_cast<ScriptFadeRecord*>(fade);
    record->fadingIn = false;
    record->time = time;
    Note("fadeOut " + StageNumber(time));
}

void StagePort::LetGoFade(void*) { Note("letGoFade"); }

void StagePort::StepFades() {
    for (size_t i = 0; i < fades.size();) {
        // When Step returns false the record leaves the list and i stays put, because the next one
        // slides into its place: dropping B from A, B, C puts C at index 1. The record itself is
        // kept for the destructor.
        if (fades[i]->Step()) ++i;
        else fades.erase(fades.begin() + long(i));
    }
}

bool StagePort::AddImpactListener(ScriptImpactListener* l) {
    impactListeners.push_back(l);
    return true;
}

void StagePort::RemoveImpactListener(ScriptImpactListener* l) {
    impactListeners.erase(std::remove(impactListeners.begin(), impactListeners.end(), l), impactListeners.end());
}

}  // namespace testkit
