/*
 * Stands in for the game options and the effect manager, and provides the rumble output, tracked
 * player and particle effects that write their calls as text lines to a SessionLog.
 * SessionStandIns creates both services through borrowed factory entries and registers faces whose
 * functions cast the service back to its kit class. Effects made through the particle face share
 * the manager's log and are listed in its made vector until their destructor blanks the entry.
 * Either service can be dropped early, and the destructor drops whatever remains.
 */
#include "session/kit/SessionStandIns.h"

#include <cstdarg>
#include <cstdio>

#include "core/Factory.h"
#include "world/LevelServiceFaces.h"

namespace {

SessionStandIns* g_current = nullptr;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut to 255 characters by vsnprintf.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Leaves w out and prints the shortest form, so (1, 2.5, 0) becomes "(1 2.5 0)".
std::string Point(const Vec4& v) { return Format("(%g %g %g)", v.x, v.y, v.z); }

RootObject* CreateOptions() { return new KitGameOptions(); }
RootObject* CreateEffectManager() { return new KitSessionEffects(g_current != nullptr ? &g_current->log : nullptr); }

// Every player gets the same value; the cast relies on the options service being the kit's own.
float KitVibration(RootObject* options, int32_t player) {
    (void)player;
    return static_cast<KitGameOptions*>(options)->vibration;
}
const VibrationOptionFace kVibrationFace{&KitVibration};

const char* const kFamilyNames[] = {"twopoint", "kind6", "kind7", "single"};

// Kind 7 gets one emitter, the other families two. The ends are copied only when both are given;
// otherwise the effect keeps its initial ones. The serial runs across families, so a number is not
// reused by another kind.
MissionParticleEffect* KitCreate(RootObject* manager, int32_t family, RenderPackage* resource, const Vec4* endA,
                                 const Vec4* endB) {
    (void)resource;
    auto* kit = static_cast<KitSessionEffects*>(manager);
    const int32_t emitters = family == MissionParticleFace::kKind7 ? 1 : 2;
    auto* effect = new KitParticleEffect(kit->log, family, kit->serial++, emitters);
    if (endA != nullptr && endB != nullptr) {
        effect->ends[0] = *endA;
        effect->ends[1] = *endB;
    }
    kit->made.push_back(effect);
    kit->log->Add("effects.create " + effect->Name());
    return effect;
}

void KitSetup(RootObject* manager, RenderPackage* resource, int32_t stage) {
    (void)resource;
    auto* kit = static_cast<KitSessionEffects*>(manager);
    // Any stage other than the first setup is logged as the mission setup.
    kit->log->Add(stage == MissionParticleFace::kFirstSetup ? "effects.firstsetup" : "effects.missionsetup");
}
const MissionParticleFace kParticleFace{&KitCreate, &KitSetup};

}  // namespace

int SessionLog::Count(const std::string& prefix) const {
    int count = 0;
    for (const std::string& line : lines) count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

void KitRumbleOutput::PlayRumble(int32_t player, uint32_t flags, const float* envelope) {
    calls.push_back({player, flags, envelope});
    log_->Add(Format("input.rumble %d %u", player, flags));
}

void KitRumbleOutput::SetRumbleStrength(int32_t player, float value) {
    log_->Add(Format("input.strength %d %g", player, value));
}

void KitTrackedPlayer::AddTrackListener(TrackedObjectRegistry* registry) {
    listener = registry;
    log_->Add("player.addlistener");
}

// The call is logged even when another registry is listening, but only the current listener is
// cleared.
void KitTrackedPlayer::RemoveTrackListener(TrackedObjectRegistry* registry) {
    if (listener == registry) listener = nullptr;
    log_->Add("player.removelistener");
}

void KitTrackedPlayer::Enter(PositionedObject* seat) {
    // The seat is set before the event, so a listener that looks at the player already finds the
    // vehicle.
    vehicle = seat;
    if (listener != nullptr) listener->OnTrackedEvent(TrackedObjectRegistry::kEventEnteredVehicle, 0, this);
}

void KitTrackedPlayer::Leave() {
    // Mirrors Enter: the event goes out while the vehicle is still set, and it is cleared
    // afterwards.
    if (listener != nullptr) listener->OnTrackedEvent(TrackedObjectRegistry::kEventLeftVehicle, 0, this);
    vehicle = nullptr;
}

void KitUntrackListener::OnUntracked(uint32_t id) { log_->Add(Format("%s.untracked %u", name_.c_str(), id)); }

KitParticleEffect::~KitParticleEffect() {
    log_->Add("effects.delete " + Name());
    if (g_current != nullptr && g_current->effects != nullptr) {
        auto& made = g_current->effects->made;
        for (KitParticleEffect*& e : made) {
            if (e == this) e = nullptr;
        }
    }
}

// The mask keeps the index within the four names.
std::string KitParticleEffect::Name() const { return Format("%s#%d", kFamilyNames[family & 3], serial); }

void KitParticleEffect::SetEmitting(int32_t emitter, bool on) {
    // The mask keeps the index within two flags, while the log shows the number as it was passed.
    emitting[emitter & 1] = on;
    log_->Add(Format("%s.emit %d %d", Name().c_str(), emitter, on ? 1 : 0));
}

void KitParticleEffect::SetEnds(const Vec4& a, const Vec4& b) {
    ends[0] = a;
    ends[1] = b;
    log_->Add(Name() + ".ends " + Point(a) + Point(b));
}

void KitParticleEffect::MoveTo(const Vec4& p) {
    position = p;
    log_->Add(Name() + ".move " + Point(p));
}

// Stores to the same field as MoveTo; only the logged word, "place" or "move", tells the two calls
// apart.
void KitParticleEffect::SetEmitterPosition(const Vec4& p) {
    position = p;
    log_->Add(Name() + ".place " + Point(p));
}

void KitParticleEffect::SetEmission(int32_t emitter, const Vec4& vector) { emission[emitter & 1] = vector; }

void KitParticleEffect::Update() { log_->Add(Name() + ".update"); }

void KitParticleEffect::Advance(float amount) { log_->Add(Format("%s.advance %g", Name().c_str(), amount)); }

void KitParticleEffect::Draw(RenderView* view, float fraction) {
    (void)view;
    ++draws;
    log_->Add(Format("%s.draw %g", Name().c_str(), fraction));
}

SessionStandIns::SessionStandIns() {
    // Has to come first, because CreateEffectManager takes the log from this pointer when the
    // service is created below.
    g_current = this;
    borrowed_.Borrow(ServiceId::GameOptions, &CreateOptions);
    borrowed_.Borrow(ServiceId::EffectManager, &CreateEffectManager);
    options = CreateService<KitGameOptions>(ServiceId::GameOptions);
    effects = CreateService<KitSessionEffects>(ServiceId::EffectManager);
    LevelFaces<VibrationOptionFace>::Set(ServiceId::GameOptions, &kVibrationFace);
    LevelFaces<MissionParticleFace>::Set(ServiceId::EffectManager, &kParticleFace);
}

SessionStandIns::~SessionStandIns() {
    // Both services go while the borrowed entries and g_current are still in place.
    DropOptions();
    DropParticles();
    borrowed_.Restore();
    g_current = nullptr;
}

// Withdraws the face first, so nothing reaches the service through it any more. The service is
// destroyed only if the table still holds this very object; if it was replaced or removed, just
// the pointer is dropped. A second call finds options null and destroys nothing.
void SessionStandIns::DropOptions() {
    LevelFaces<VibrationOptionFace>::Set(ServiceId::GameOptions, nullptr);
    if (options != nullptr && ServiceTable::Get(ServiceId::GameOptions) == options) ServiceTable::Destroy(ServiceId::GameOptions);
    options = nullptr;
}

void SessionStandIns::DropParticles() {
    LevelFaces<MissionParticleFace>::Set(ServiceId::EffectManager, nullptr);
    // The same identity check as for the options, so an effect manager put there by someone else
    // is left alone.
    if (effects != nullptr && ServiceTable::Get(ServiceId::EffectManager) == effects)
        ServiceTable::Destroy(ServiceId::EffectManager);
    effects = nullptr;
}
