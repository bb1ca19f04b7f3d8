#pragma once
// Stand-ins and record writers for the character and impact sound suites: the impact and
// contact entries and the character section of "GAMEDATA.DAT" packed field by field, the
// level's character sources (models, classification, player vehicle), a character, the level
// set-up's game mode and city, a counting bank archive and a scripted GameRand.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/CharacterSoundSources.h"
#include "audio/SoundBankArchive.h"
#include "audio/kit/MusicServices.h"

namespace soundkit {

struct ImpactSpec {
    std::uint64_t maskA = 1, maskB = 1;
    float pitch = 1.0f;
    std::int32_t maxStrength = 1000;
    std::uint8_t bank = 3, sample = 0;
    std::int8_t volume = 100;
    std::int32_t minStrength = 0;
};
std::string WriteImpact(const ImpactSpec& s);

struct ContactSpec {
    std::uint64_t maskA = 1, maskB = 1;
    float pitch = 1.0f;
    float minValue = -1.0f, maxValue = 1.0f;
    std::uint8_t bank = 3, sample = 1;
    std::int8_t volume = 100;
};
std::string WriteContact(const ContactSpec& s);

struct VoiceSpec {
    std::uint8_t id = 0;
    std::uint8_t bank = 5;
    std::uint8_t sets[4][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
    std::int8_t setVolumes[4] = {100, 90, 80, 70};
    std::uint8_t single = 12;
    std::int8_t singleVolume = 60;
};

struct VehicleSoundSpec {
    std::uint64_t modelMask = 1;
    std::uint8_t samples[4] = {0, 1, 2, 3};
    std::int8_t volume = 50;
};

// Offsets in the section: header 24 bytes, general record, player record (padded to 8), the
// vehicle entries, then the voice entries.
struct CharacterSection {
    std::uint8_t general[12] = {6, 0, 1, 100, 2, 90, 3, 80, 4, 5, 6, 70};
    std::uint8_t player[7] = {7, 0, 100, 1, 90, 2, 80};
    std::vector<VehicleSoundSpec> vehicles;
    std::vector<VoiceSpec> voices;
};
std::string WriteCharacterSection(const CharacterSection& section);

class FakeCharacter : public SoundCharacter {
public:
    explicit FakeCharacter(float x = 0.0f) : position(x, 0.0f, 0.0f, 1.0f) {}
    Vec4 GetPosition() override { return position; }
    Vec4 GetVelocity() override { return velocity; }
    Vec4 position;
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
};

class FakeSoundVehicle : public SoundVehicle {
public:
    std::int32_t SoundState() override { return state; }
    std::int32_t ModelBit() override { return modelBit; }
    std::uint32_t SoundEventFlags() override { return eventFlags; }
    Vec4 GetPosition() override { return position; }
    Vec4 GetVelocity() override { return velocity; }
    std::int32_t state = 2;
    std::int32_t modelBit = 0;
    std::uint32_t eventFlags = 0;
    Vec4 position{5.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity{1.0f, 0.0f, 0.0f, 0.0f};
};

// Installed as the character sounds' source while alive.
class FakeCharacterSources : public CharacterSoundSources {
public:
    FakeCharacterSources();
    ~FakeCharacterSources() override;
    std::uint32_t ClassifyModel(std::uint32_t key) override;
    std::int32_t CharacterModelCount() override { return static_cast<std::int32_t>(models.size()); }
    std::uint32_t CharacterModelKey(std::int32_t index) override { return models[static_cast<std::size_t>(index)]; }
    SoundVehicle* PlayerVehicle() override { return vehicle; }
    bool VehicleEventsHeld() override { return held; }

    std::map<std::uint32_t, std::uint32_t> classification;  // absent: 0
    std::vector<std::uint32_t> models;
    SoundVehicle* vehicle = nullptr;
    bool held = false;
    int classifications = 0;  // ClassifyModel calls
};

// Game mode and city, in the LevelSetup slot while alive.
class FakeModeAndCity : public musickit::FakeLevel {
public:
    FakeModeAndCity();
    ~FakeModeAndCity() override;
};

// Counts references per bank and updates; in the SoundBankArchive slot while alive.
class CountingArchive : public SoundBankArchive {
public:
    CountingArchive();
    ~CountingArchive() override;
    bool AddRef(int id) override;
    void Release(int id) override;
    void Update() override { ++updates; }
    int Held(int id) const { return added[id] - released[id]; }
    int added[256] = {};
    int released[256] = {};
    int updates = 0;
};

// GameRand answers these values in turn (then 0) while alive; draws counts the calls.
class ScriptedRand {
public:
    explicit ScriptedRand(std::vector<int> values = {});
    ~ScriptedRand();
    void Script(std::vector<int> values);
    int draws = 0;
};

// Level sound data kept 8-byte aligned, as the root keeps it.
class AlignedData {
public:
    explicit AlignedData(const std::string& bytes);
    const void* Get() const { return words_.data(); }
    std::uint32_t Size() const { return size_; }

private:
    std::vector<std::uint64_t> words_;
    std::uint32_t size_;
};

}  // namespace soundkit
