#pragma once
// Fixtures for the positional sounds, the ambience and the radio: record writers for their
// sections of "GAMEDATA.DAT" (every field settable), a followed object, a bank archive that
// counts references, a scripted level set-up (game mode, city, weather) and a bed that puts
// the engine, the archive, the level and a task list into their slots and keeps the data.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/PositionalSoundObject.h"
#include "audio/SoundBankArchive.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/MusicServices.h"
#include "audio/kit/SoundKit.h"
#include "core/TaskList.h"

namespace soundkit {

struct PositionalRecord {
    std::int8_t key = 7;
    std::uint8_t bank = 5;
    std::array<std::uint8_t, 4> samples{0, 1, 2, 3};
    std::array<std::int8_t, 4> volumes{100, 90, 80, 70};
    std::uint8_t secondarySample = 4;
    std::int8_t secondaryVolume = 60;
    std::uint8_t echoSample = 5;
    std::int8_t echoVolume = 50;
    std::array<float, 4> pitches{1.0f, 1.1f, 1.2f, 1.3f};
    float secondaryPitch = 0.9f;
    float echoPitch = 0.8f;
};
std::string WritePositional(const PositionalRecord& r);

struct ObjectKindRecord {
    std::uint64_t kinds = 1;
    std::array<float, 4> pitches{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::uint8_t, 4> samples{0, 1, 2, 3};
    std::array<std::int8_t, 4> volumes{100, 100, 100, 100};
    std::uint8_t bank = 5;
};
std::string WriteObjectKind(const ObjectKindRecord& r);

// The 8-byte 2D record that begins the positional section.
std::string WritePositional2D(std::uint8_t bank, std::uint8_t sample, std::int8_t volume);

struct AmbienceRecordSpec {
    std::uint8_t bank = 6;
    std::array<std::uint8_t, 3> mainSamples{0, 1, 2};
    std::int8_t mainVolume = 80;
    std::uint8_t secondSample = 3;
    std::int8_t secondVolume = 60;
};
std::string WriteAmbience(const AmbienceRecordSpec& dry, const AmbienceRecordSpec& rain, std::uint8_t thunderSample,
                          std::int8_t thunderVolume);

struct RadioCity {
    std::uint8_t firstBank = 8;
    std::int8_t firstVolume = 90;
    std::array<std::uint8_t, 5> firstSamples{0, 1, 2, 3, 4};
    std::array<std::uint8_t, 3> candidateBanks{9, 10, 11};
    std::int8_t secondVolume = 70;
    std::array<std::uint8_t, 15> secondSamples{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
};
// Miami, Nice, Istanbul.
std::string WriteRadio(const RadioCity& miami, const RadioCity& nice, const RadioCity& istanbul);

class FollowedObject : public PositionalSoundObject {
public:
    Vec4 SoundPosition() const override { return position; }
    Vec4 SoundVelocity() const override { return velocity; }
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
};

class PositionalCountingArchive : public SoundBankArchive {
public:
    bool AddRef(int id) override {
        if (id >= 0 && id < 256) ++added[id];
        return true;
    }
    void Release(int id) override {
        if (id >= 0 && id < 256) ++released[id];
    }
    void Update() override {}
    void Reset();
    int TotalAdded() const;
    int TotalReleased() const;
    int added[256] = {};
    int released[256] = {};
};

class ScriptedLevel : public musickit::FakeLevel {
public:
    int32_t GameMode() override { return mode; }
    int32_t GetWeather() override { return weather; }
    int32_t mode = 0;
    int32_t weather = 0;
};

// An engine on the headless device with banks 5 (eight one-shots), 6 (eight loops), 8-11
// (eight one-shots each) loaded, the counting archive, the scripted level and a task list in
// their slots.
class PositionalBed {
public:
    PositionalBed();
    ~PositionalBed();
    PositionalBed(const PositionalBed&) = delete;
    PositionalBed& operator=(const PositionalBed&) = delete;

    // Keeps the file's bytes (8-byte aligned) and answers them after level_sound::Check.
    const void* Data(const LevelSound& level);
    void RunTasks();

    SoundBed sound;
    PositionalCountingArchive archive;
    ScriptedLevel level;
    TaskList tasks;
    std::unique_ptr<std::uint64_t[]> data;
};

}  // namespace soundkit
