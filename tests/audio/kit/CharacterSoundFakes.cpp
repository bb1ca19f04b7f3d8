/*
 * Builds binary sound records field by field and plugs test doubles into global hooks. The writers
 * append to a string in storage order, so each field's offset follows from the sizes of those put
 * before it. The doubles register themselves in their constructors and withdraw in their
 * destructors, so an object's scope decides how long the code under test can reach it. The random
 * source is a plain function, which is why its script and current owner sit in file-level globals.
 */
#include "audio/kit/CharacterSoundFakes.h"

#include <cstring>
#include <deque>

#include "audio/CharacterVoiceManager.h"
#include "audio/kit/LevelSoundWriter.h"
#include "core/Factory.h"
#include "core/Random.h"

namespace soundkit {
namespace {

void PutBytes(std::string& out, const std::uint8_t* bytes, std::size_t n) {
    out.append(reinterpret_cast<const char*>(bytes), n);
}

// Shared by NextScripted and the live ScriptedRand, so keep one alive at a time: a second replaces
// the script, and destroying either clears it for both.
std::deque<int> g_script;
ScriptedRand* g_rand = nullptr;

int NextScripted() {
    // Counted before the empty check, so draws past the end of the script count too.
    if (g_rand) ++g_rand->draws;
    if (g_script.empty()) return 0;
    const int v = g_script.front();
    g_script.pop_front();
    return v;
}

}  // namespace

std::string WriteImpact(const ImpactSpec& s) {
    std::string out;
    Put(out, s.maskA);
    Put(out, s.maskB);
    Put(out, s.pitch);
    Put(out, s.maxStrength);
    Put(out, s.bank);
    Put(out, s.sample);
    Put(out, s.volume);
    // Filler at offset 27, which brings minStrength to 28 and the record to 32 bytes.
    Put<std::uint8_t>(out, 0xEE);
    Put(out, s.minStrength);
    return out;
}

std::string WriteContact(const ContactSpec& s) {
    std::string out;
    Put(out, s.maskA);
    Put(out, s.maskB);
    Put(out, s.pitch);
    Put(out, s.minValue);
    Put(out, s.maxValue);
    Put(out, s.bank);
    Put(out, s.sample);
    Put(out, s.volume);
    // The fields above take 31 bytes; nine of filler make the record 40.
    out.append(9, '\xEE');
    return out;
}

std::string WriteCharacterSection(const CharacterSection& section) {
    constexpr std::uint32_t kGeneral = 24;
    constexpr std::uint32_t kPlayer = kGeneral + 12;
    constexpr std::uint32_t kVehicles = kPlayer + 8;
    const auto vehicleCount = static_cast<std::uint32_t>(section.vehicles.size());
    // Two vehicles put the voices at 44 + 32 = 76. Nothing checks these offsets against the bytes
    // appended below, so change both together.
    const std::uint32_t voices = kVehicles + 16 * vehicleCount;
    std::string out;
    for (std::uint32_t v : {kGeneral, kPlayer, vehicleCount, kVehicles, static_cast<std::uint32_t>(section.voices.size()),
                            voices}) {
        Put(out, v);
    }
    PutBytes(out, section.general, 12);
    PutBytes(out, section.player, 7);
    // Rounds the 7-byte player record up to the 8 that kVehicles counts on.
    out.push_back('\0');
    for (const VehicleSoundSpec& v : section.vehicles) {
        Put(out, v.modelMask);
        PutBytes(out, v.samples, 4);
        Put(out, v.volume);
        // Mask, samples and volume take 13 bytes; three more fill the 16-byte stride.
        out.append(3, '\xEE');
    }
    for (const VoiceSpec& v : section.voices) {
        Put(out, v.id);
        Put(out, v.bank);
        // Each triple is followed by its own volume: 16 of the entry's 20 bytes.
        for (int set = 0; set < 4; ++set) {
            PutBytes(out, v.sets[set], 3);
            Put(out, v.setVolumes[set]);
        }
        Put(out, v.single);
        Put(out, v.singleVolume);
    }
    return out;
}

FakeCharacterSources::FakeCharacterSources() { CharacterVoiceManager::SetSources(this); }
FakeCharacterSources::~FakeCharacterSources() { CharacterVoiceManager::SetSources(nullptr); }

std::uint32_t FakeCharacterSources::ClassifyModel(std::uint32_t key) {
    ++classifications;
    const auto it = classification.find(key);
    return it == classification.end() ? 0 : it->second;
}

FakeModeAndCity::FakeModeAndCity() { ServiceTable::Set(ServiceId::LevelSetup, this); }
FakeModeAndCity::~FakeModeAndCity() { ServiceTable::Clear(ServiceId::LevelSetup); }

CountingArchive::CountingArchive() { ServiceTable::Set(ServiceId::SoundBankArchive, this); }
CountingArchive::~CountingArchive() { ServiceTable::Clear(ServiceId::SoundBankArchive); }

bool CountingArchive::AddRef(int id) {
    // The mask keeps the index inside the 256 counters, so id 256 counts as bank 0.
    ++added[id & 0xFF];
    return true;
}

void CountingArchive::Release(int id) { ++released[id & 0xFF]; }

ScriptedRand::ScriptedRand(std::vector<int> values) {
    g_rand = this;
    Script(std::move(values));
    SetGameRandSource(&NextScripted);
}

ScriptedRand::~ScriptedRand() {
    SetGameRandSource(nullptr);
    g_script.clear();
    g_rand = nullptr;
}

// Replaces whatever is left of the old script; draws keeps its count.
void ScriptedRand::Script(std::vector<int> values) { g_script.assign(values.begin(), values.end()); }

// The extra word gives even empty input some storage: 12 bytes take two words, 16 take three. Size
// still reports the unpadded length.
AlignedData::AlignedData(const std::string& bytes)
    : words_(bytes.size() / 8 + 1), size_(static_cast<std::uint32_t>(bytes.size())) {
    std::memcpy(words_.data(), bytes.data(), bytes.size());
}

}  // namespace soundkit
