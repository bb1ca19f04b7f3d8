/*
 * Runs a SoundEngine on scripted devices with a clock advanced by hand. SoundBed scripts the
 * devices and sets the log path before it makes the engine, Load serialises a bank and hands the
 * engine bytes that the bed keeps, and VoiceEvents records what a voice reports back.
 */
#include "audio/kit/SoundKit.h"

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "audio/SoundVoice.h"
#include "core/Factory.h"

namespace soundkit {

platform::headless::ScriptedSoundDevice HardwareDevice(const std::string& name, int id) {
    platform::headless::ScriptedSoundDevice d = platform::headless::StandardSoundDevice(name.c_str());
    d.id.bytes[0] = static_cast<std::uint8_t>(id);
    d.caps.minSecondaryRate = 4000;
    d.caps.maxSecondaryRate = 80000;
    d.hardwareVoices = 64;
    return d;
}

platform::headless::ScriptedSoundDevice SoftwareDevice(const std::string& name, int id) {
    platform::headless::ScriptedSoundDevice d = HardwareDevice(name, id);
    d.hardwareVoices = 0;
    d.reverb = false;
    return d;
}

void VoiceEvents::Attach(SoundVoice* v) {
    voice = v;
    // The voice is given this object's address, so the object must not move or be destroyed while
    // callbacks can still arrive.
    if (v) v->SetCompletionCallback(&VoiceEvents::Callback, this);
}

void VoiceEvents::Callback(int event, void* user) {
    auto* self = static_cast<VoiceEvents*>(user);
    self->events.push_back(event);
    if (event == 0) self->voice = nullptr;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    // Keeps the low byte of each unit, so only characters up to 0xFF survive.
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

SoundBed::SoundBed(const std::vector<platform::headless::ScriptedSoundDevice>& devices, bool init) {
    platform::headless::ResetSound(devices);
    SetSoundLogPath((folder.GamePath() + "dslog.txt").c_str());
    engine = std::make_unique<SoundEngine>();
    ServiceTable::Set(ServiceId::SoundEngine, engine.get());
    if (init) engine->Init();
}

SoundBed::~SoundBed() {
    // The slot is emptied before the engine goes, so that no lookup finds a destroyed one.
    ServiceTable::Clear(ServiceId::SoundEngine);
    engine.reset();
    SetSoundLogPath(nullptr);
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
}

bool SoundBed::Load(int bank, const Bank& data) {
    // Each string is its own heap object, so its bytes keep their address when the vector grows.
    banks.push_back(std::make_unique<std::string>(WriteBank(data)));
    const std::string& bytes = *banks.back();
    return engine->LoadBank(bank, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::uint32_t>(bytes.size()));
}

void SoundBed::Tick(int n) {
    for (int i = 0; i < n; ++i) {
        // Five ticks move the clock 100 ms, the length of a default Sample.
        platform::headless::AdvanceSoundClock(20);
        engine->Tick();
    }
}

std::string SoundBed::Log() const { return folder.Read("dslog.txt"); }

}  // namespace soundkit
