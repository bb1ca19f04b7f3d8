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

#include "audio/kit/SoundArchiveWriter.h"
#include "kit/TempFolder.h"
#include "platform/Sound.h"

class SoundEngine;
class SoundVoice;

namespace soundkit {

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
