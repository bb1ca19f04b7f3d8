/*
 * Plays sounds for reported surface contacts. A report to OnImpact may start a one-shot impact and
 * may start or prolong a sustained contact sound, each taken from the first table entry that fits.
 * Update moves contact volumes towards their targets, ends contacts that are no longer reported
 * and runs down the cool-down that holds back further impacts. Load supplies both tables.
 */
#include "audio/ImpactSoundManager.h"

#include <cmath>
#include <cstring>

#include "audio/LevelSoundData.h"
#include "audio/SoundVoice.h"
#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "world/WorldManager.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager145, CreateOnHeap<ImpactSoundManager>);

namespace impact_sound {

// With bit 3 in maskA and bit 5 in maskB, the pairs (3, 5) and (5, 3) match but (3, 3) does not.
// The range test also keeps the shift defined.
bool HoldsPair(std::uint64_t maskA, std::uint64_t maskB, std::int32_t a, std::int32_t b) {
    auto bit = [](std::int32_t material) -> std::uint64_t {
        return material >= 0 && material <= 63 ? std::uint64_t{1} << material : 0;
    };
    const std::uint64_t va = bit(a);
    const std::uint64_t vb = bit(b);
    return ((maskA & va) && (maskB & vb)) || ((maskA & vb) && (maskB & va));
}

}  // namespace impact_sound

namespace {

using impact_sound::ContactEntry;
using impact_sound::HoldsPair;
using impact_sound::ImpactEntry;

constexpr float kImpactSoundManagerVolumeUnit = 0.01f;
constexpr float kQuietImpact = 5.0f;
constexpr float kVolumePerImpact = 0.002f;

// Copies bytes instead of casting the pointer, so entries need not be aligned in the level data.
template <class T>
T ImpactSoundManagerCopy(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

ImpactSoundManager::ImpactSoundManager() { WorldManager::SetImpactSink(this); }

ImpactSoundManager::~ImpactSoundManager() {
    // Unhooked first, so that the world has no sink to report to while the channels are being
    // stopped.
    WorldManager::SetImpactSink(nullptr);
    // Voices hold pointers into the channels.
    StopAll();
    for (SoundChannel& channel : channels_) channel.Stop();
}

// An impact of length 255 at 80 percent gives (255 - 5) x 0.002 = 0.5, times 0.8 = 0.4; from
// length 505 up the level is full. The negated test also turns a NaN into 0.
float ImpactSoundManager::ContactVolume(const Vec4& impact, std::int8_t volumePercent) {
    float level = (impact.Length() - kQuietImpact) * kVolumePerImpact;
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    return level * (volumePercent * kImpactSoundManagerVolumeUnit);
}

// 1.0f has the bits 0x3F800000 and gives 4; 1.1f, 0x3F8CCCCD, gives 4 + 13 = 17. The result lies
// between 4 and 19 updates.
std::int32_t ImpactSoundManager::CoolDownFor(float pitch) {
    std::uint32_t bits;
    std::memcpy(&bits, &pitch, sizeof bits);
    return 4 + static_cast<std::int32_t>(bits & 0xF);
}

ImpactEntry ImpactSoundManager::ImpactAt(std::uint32_t i) const {
    return ImpactSoundManagerCopy<ImpactEntry>(impacts_ + std::uint64_t{i} * sizeof(ImpactEntry));
}

ContactEntry ImpactSoundManager::ContactAt(std::uint32_t i) const {
    return ImpactSoundManagerCopy<ContactEntry>(contactEntries_ + std::uint64_t{i} * sizeof(ContactEntry));
}

// The cool-down gates only the one-shots; a contact sound needs its reports to keep coming or it
// runs out.
void ImpactSoundManager::OnImpact(const ImpactRecord& report) {
    if (coolDown_ == 0) PlayImpact(report);
    PlayContact(report);
}

void ImpactSoundManager::PlayImpact(const ImpactRecord& report) {
    // The strength is the vector's length truncated; a length too large for 32 bits counts as
    // the largest strength, one that is not a number as none.
    const float length = report.impact.Length();
    if (std::isnan(length)) return;
    const std::int32_t strength = length < 2147483648.0f ? WholePartOr<std::int32_t>(length, 0) : INT32_MAX;
    for (std::uint32_t i = 0; i < impactCount_; ++i) {
        const ImpactEntry entry = ImpactAt(i);
        if (!HoldsPair(entry.maskA, entry.maskB, report.surfaceA, report.surfaceB)) continue;
        if (strength < entry.minStrength || strength > entry.maxStrength) continue;
        // The first entry that fits ends the search even when all six channels are busy; then
        // nothing plays and the cool-down is not started.
        for (SoundChannel& channel : channels_) {
            if (channel.voice) continue;
            channel.StartAt(entry.bank, entry.sample, entry.pitch, entry.volume * kImpactSoundManagerVolumeUnit, report.point);
            coolDown_ = CoolDownFor(entry.pitch);
            break;
        }
        return;
    }
}

void ImpactSoundManager::PlayContact(const ImpactRecord& report) {
    const float value = report.steepness;
    std::int32_t found = -1;
    ContactEntry entry{};
    for (std::uint32_t i = 0; i < contactCount_; ++i) {
        entry = ContactAt(i);
        if (HoldsPair(entry.maskA, entry.maskB, report.surfaceA, report.surfaceB) && entry.minValue < value &&
            value < entry.maxValue) {
            found = static_cast<std::int32_t>(i);
            break;
        }
    }
    if (found < 0) return;
    const float target = ContactVolume(report.impact, entry.volume);
    for (ContactRecord& record : contacts_) {
        // A report for the same entry close to a running contact renews it. The stored position
        // follows the report, so a sliding contact stays one sound.
        if (record.countdown <= 0 || record.entry != found) continue;
        Vec4 apart;
        apart.Sub(report.point, record.position);
        if (!(apart.Length() < kSameContactDistance)) continue;
        record.position = report.point;
        record.countdown = kContactTicks;
        record.target = target;
        return;
    }
    // A new contact sound takes the first idle record.
    for (ContactRecord& record : contacts_) {
        // With all three records running, the new contact is dropped.
        if (record.countdown > 0) continue;
        record.position = report.point;
        record.entry = found;
        record.countdown = kContactTicks;
        record.target = target;
        record.channel.Stop();
        record.channel.StartAt(entry.bank, entry.sample, entry.pitch, record.volume, record.position);
        return;
    }
}

// The tables are read in place, so the level data must stay valid until Shutdown or another Load.
void ImpactSoundManager::Load(const void* levelSoundData) {
    impactCount_ = contactCount_ = 0;
    impacts_ = contactEntries_ = nullptr;
    if (levelSoundData) {
        const auto* bytes = static_cast<const std::uint8_t*>(levelSoundData);
        const level_sound::Header* header = level_sound::HeaderOf(levelSoundData);
        impactCount_ = header->impactCount;
        impacts_ = bytes + header->impactOffset;
        contactCount_ = header->contactCount;
        contactEntries_ = bytes + header->contactOffset;
    }
    coolDown_ = 0;
    loaded_ = true;
}

void ImpactSoundManager::Update(const Vec4& listener, std::int32_t phase) {
    (void)listener;
    (void)phase;
    for (ContactRecord& record : contacts_) {
        if (record.countdown <= 0) continue;
        if (record.volume < record.target) {
            // The step stops at the target instead of passing it: from 0.395 towards 0.4 the
            // result is 0.4, not 0.405.
            record.volume = record.volume + record.stepUp < record.target ? record.volume + record.stepUp : record.target;
        } else if (record.volume > record.target) {
            record.volume =
                record.volume - record.stepDown > record.target ? record.volume - record.stepDown : record.target;
        }
        record.channel.position = record.position;
        // A voice the engine has taken back counts down without being touched.
        if (record.channel.voice) record.channel.voice->SetVolume(record.volume);
        // Ten updates without a new report bring the countdown to 0 and end the sound.
        if (--record.countdown == 0) record.channel.Stop();
    }
    if (coolDown_ > 0) --coolDown_;
}

// Impact one-shots are left to finish; only the destructor stops their channels.
void ImpactSoundManager::StopAll() {
    for (ContactRecord& record : contacts_) {
        record.channel.Stop();
        record.countdown = 0;
    }
}

void ImpactSoundManager::Shutdown() {
    impactCount_ = contactCount_ = 0;
    impacts_ = contactEntries_ = nullptr;
    StopAll();
    loaded_ = false;
}
