#pragma once
// Fixture writers and helpers shared by the audio suites: sound banks and ".GSD" archives
// packed byte by byte (every field overridable), device scripts for the headless sound
// system, a recording voice-callback owner, and an engine test bed whose log goes to a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/TempFolder.h"
#include "platform/Sound.h"

class SoundEngine;
class SoundVoice;

namespace soundkit {

struct Sample {
    std::uint16_t rate = 22050;
    std::uint8_t flags = 0;
    std::uint8_t priority = 100;
    std::int32_t loop = -1;               // 0 or more: loops
    std::uint32_t bytes = 2205 * 2;       // 0.1 s of mono 16-bit at 22050 Hz
    std::uint8_t fill = 0x11;             // byte value of the sample data
    std::optional<std::uint32_t> offset;  // entry offset override
    std::optional<std::uint32_t> length;  // entry length override
};

struct Bank {
    Bank() = default;
    Bank(std::vector<Sample> list) : samples(std::move(list)) {}
    std::vector<Sample> samples;
    std::optional<std::uint32_t> count;       // header count override
    std::optional<std::uint32_t> dataOffset;  // header data-area offset override
};

// Header, entries, then each sample's bytes in order.
std::string WriteBank(const Bank& bank);

struct Archive {
    Archive() = default;
    Archive(std::vector<std::string> list) : banks(std::move(list)) {}
    std::vector<std::string> banks;  // each placed at the next 2048-byte boundary
    std::string magic = "01KB";
    std::optional<std::uint32_t> count;
};
std::string WriteArchive(const Archive& archive);

// Where "AUDIO:SOUNDS\SOUND.GSD" lies for region EUROPE and an audio language folder.
std::string ArchivePath(const char* language);

// Device scripts.
platform::headless::ScriptedSoundDevice HardwareDevice(const std::string& name, int id);
platform::headless::ScriptedSoundDevice SoftwareDevice(const std::string& name, int id);

// Keeps every event its voice reports; the voice pointer is cleared on event 0.
struct VoiceEvents {
    SoundVoice* voice = nullptr;
    std::vector<int> events;
    void Attach(SoundVoice* v);
    static void Callback(int event, void* user);
};

std::string Narrow(const char16_t* text);

// A headless sound system with the given devices, the log in a temporary folder, and an
// engine made and initialised on it (when init is set), in its ServiceTable slot. Banks loaded through Load keep their
// bytes here.
class SoundBed {
public:
    explicit SoundBed(const std::vector<platform::headless::ScriptedSoundDevice>& devices =
                          {platform::headless::StandardSoundDevice()},
                      bool init = true);
    ~SoundBed();
    bool Load(int bank, const Bank& data);
    // n ticks of the engine, each after advancing the audio clock by 20 ms.
    void Tick(int n = 1);
    std::string Log() const;

    TempFolder folder;
    std::unique_ptr<SoundEngine> engine;
    std::vector<std::unique_ptr<std::string>> banks;
};

}  // namespace soundkit
