/*
 * Runs the level's sound from start to end. Init begins reading the sound data, queues this object
 * as a task and creates the managers; Run waits for the read, checks the data, takes references on
 * the listed banks and passes the data to the managers, which switches sound on. From then on
 * Update gives each manager the listener's position and a phase that goes round. Until enabled_ is
 * set, Update, StopAll and the setters do nothing. Shutdown undoes it all, and Init may then be
 * called again.
 */
#include "audio/AudioRoot.h"

#include "audio/LevelSoundData.h"
#include "audio/LevelSoundService.h"
#include "audio/MusicManager.h"
#include "audio/ReverbSelector.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundBankLoader.h"
#include "audio/SoundEngine.h"
#include "audio/SpareVoiceSlots.h"
#include "audio/SurfaceTables.h"
#include "core/Factory.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(AudioRoot, CreateOnHeap<AudioRoot>);

namespace {

// The cast is unchecked, so T must be the class registered for the id or a base of it.
template <class T>
T* Make(ServiceId id) {
    return static_cast<T*>(CreateService<RootObject>(id));
}

// Destroys the manager in slot id when it is still the one made here.
template <class T>
void Unmake(ServiceId id, T*& manager) {
    if (!manager) return;
    // If something else has taken the slot, destroying by id would hit the wrong object, so the
    // manager made here is deleted directly and the slot left as it is.
    if (ServiceTable::Get(id) == manager) {
        ServiceTable::Destroy(id);
    } else {
        delete manager;
    }
    manager = nullptr;
}

}  // namespace

// The task is cancelled first, so that the list cannot call Run on a destroyed object.
AudioRoot::~AudioRoot() {
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    DestroyManagers();
}

// True means only that loading is under way; sound stays off until Run has finished.
bool AudioRoot::Init(const char* dataPath) {
    read_.Start(dataPath);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (!tasks || !tasks->AddTask(this)) {
        // Run would never come: close the file and make nothing, so that Init can be tried again.
        std::uint32_t size = 0;
        read_.Finish(&size);
        return false;
    }

    // The engine and the music manager are borrowed from their slots, not made here, so they are
    // later forgotten and not destroyed.
    engine_ = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    loader_ = Make<SoundBankLoader>(ServiceId::SoundBankLoader);
    surfaceTables_ = Make<SurfaceTables>(ServiceId::LevelSoundManager147);
    impactSounds_ = Make<LevelSoundService>(ServiceId::LevelSoundManager145);
    characterSounds_ = Make<LevelSoundService>(ServiceId::LevelSoundManager143);
    spareSlots_ = Make<SpareVoiceSlots>(ServiceId::LevelSoundManager144);
    positionalSounds_ = Make<LevelSoundService>(ServiceId::LevelSoundManager146);
    vehicleSounds_ = Make<LevelSoundService>(ServiceId::LevelSoundManager142);
    ambience_ = Make<LevelSoundService>(ServiceId::LevelSoundManager148);
    reverb_ = Make<ReverbSelector>(ServiceId::LevelSoundManager149);
    radio_ = Make<LevelSoundService>(ServiceId::LevelSoundManager150);
    music_ = ServiceTable::Get<MusicManager>(ServiceId::MusicManager);

    LevelSetupQueries* setup = LevelSetupQueries::Live();
    if (loader_) loader_->Load(VehicleSoundPath(setup ? setup->CityId() : 0));

    listener_ = Mat44::Identity();
    velocity_ = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    phase_ = 0;
    pitchScale_ = 1.0f;
    return true;
}

// Any number outside 3 to 6 takes the last path, including the 0 that Init passes when there is no
// level set-up.
const char* AudioRoot::VehicleSoundPath(std::int32_t city) {
    if (city == 3 || city == 4) return "SOUNDS\\NICE.VSB";
    if (city == 5 || city == 6) return "SOUNDS\\ISTANBUL.VSB";
    return "SOUNDS\\MIAMI.VSB";
}

// False keeps the task queued for another try while the file is still being read.
bool AudioRoot::Run() {
    if (read_.Busy()) return false;
    std::uint32_t size = 0;
    data_ = read_.Finish(&size);
    // Data that fails the check is dropped and treated like a missing file: the managers are
    // loaded with null, and sound is still enabled.
    if (data_ && !level_sound::Check(BlockView(data_.get(), size))) data_.reset();
    // The root takes its own references before the managers load, separate from those a manager
    // takes for itself, as the ambience does.
    ForEachBank(true);
    const void* data = data_.get();
    if (impactSounds_) impactSounds_->Load(data);
    if (surfaceTables_) surfaceTables_->Load(data);
    if (positionalSounds_) positionalSounds_->Load(data);
    if (music_) music_->Load(data);
    if (ambience_) ambience_->Load(data);
    if (reverb_) reverb_->Load(data);
    if (radio_) radio_->Load(data);
    if (characterSounds_) characterSounds_->Load(data);
    enabled_ = 1;
    return true;
}

// Used once to acquire and once to release, over the same list in data_, so the counts balance
// only if the data is kept until the release.
void AudioRoot::ForEachBank(bool acquire) {
    if (!data_) return;
    SoundBankArchive* archive = ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive);
    if (!archive) return;
    const level_sound::Header* header = level_sound::HeaderOf(data_.get());
    const std::uint8_t* banks = data_.get() + header->bankListOffset;
    for (std::uint32_t i = 0; i < header->bankCount; ++i) {
        if (acquire) {
            archive->AddRef(banks[i]);
        } else {
            archive->Release(banks[i]);
        }
    }
}

void AudioRoot::CommitBanks() {
    if (SoundBankArchive* archive = ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive)) {
        archive->Update();
    }
    phase_ = 0;
}

// Halves the distance from 1 once the scale is at least a tenth away, so slow or fast motion bends
// the pitch less than the speed: 0.5 gives 0.75 and 1.5 gives 1.25. Scales in between, such as
// 0.95, pass unchanged.
float AudioRoot::GlobalPitchFor(float scale) {
    if (scale <= 0.9f) return 1.0f - (1.0f - scale) / 2.0f;
    if (scale >= 1.1f) return (scale - 1.0f) / 2.0f + 1.0f;
    return scale;
}

void AudioRoot::Update() {
    if (!enabled_) return;
    // Stepped before use, so the 0 set by Init or CommitBanks counts as already done, and phase-0
    // work waits until the count wraps.
    phase_ = phase_ + 1 >= kPhases ? 0 : phase_ + 1;
    if (phase_ == 0 && engine_) {
        engine_->SetGlobalPitch(GlobalPitchFor(pitchScale_));
        engine_->SetListener(&listener_, &velocity_);
    }
    // Managers get the newest position in every phase, while the engine hears of the listener only
    // in phase 0.
    const Vec4 position = listener_.TranslationRow();
    LevelSoundService* const order[] = {impactSounds_, characterSounds_, positionalSounds_, vehicleSounds_,
                                        ambience_, reverb_, radio_};
    for (LevelSoundService* manager : order) {
        if (manager) manager->Update(position, phase_);
    }
    if (music_) music_->Update(phase_);
}

// Only stores the values; the engine receives them at the next phase 0.
void AudioRoot::SetListener(const Mat44& matrix, const Vec4& velocity) {
    if (!enabled_) return;
    listener_ = matrix;
    velocity_ = velocity;
}

void AudioRoot::ForceListenerUpdate() {
    if (enabled_ && engine_) engine_->SetListenerCountdown(0);
}

void AudioRoot::SetPitchScale(float scale) {
    if (enabled_) pitchScale_ = scale;
}

bool AudioRoot::StopAll() {
    if (!enabled_) return false;
    if (characterSounds_) characterSounds_->Stop();
    if (radio_) radio_->Stop();
    if (ambience_) ambience_->Stop();
    if (music_) music_->StopMusic();
    if (positionalSounds_) positionalSounds_->Stop();
    if (impactSounds_) impactSounds_->Stop();
    // Comes after the managers have stopped their own sounds, to catch voices that none of them
    // released. The vehicle sounds, for one, get no Stop call here.
    if (engine_) engine_->ReleaseAll();
    return true;
}

// The order matters: the managers let go while the level data still exists, the root's bank
// references are then released from the list inside that data, and only after that is the data
// freed and the managers destroyed.
void AudioRoot::Shutdown() {
    if (characterSounds_) characterSounds_->Shutdown();
    if (radio_) radio_->Shutdown();
    if (reverb_) reverb_->Shutdown();
    if (ambience_) ambience_->Shutdown();
    if (music_) music_->Shutdown();
    if (positionalSounds_) positionalSounds_->Shutdown();
    if (impactSounds_) impactSounds_->Shutdown();
    if (surfaceTables_) surfaceTables_->Shutdown();
    ForEachBank(false);
    data_.reset();
    DestroyManagers();
    if (engine_) engine_->SetGlobalPitch(pitchScale_);
    engine_ = nullptr;
    enabled_ = 0;
}

// Destroys in the reverse of Init's order. Unmake sets each pointer to null, so the destructor can
// call this again after Shutdown without destroying anything twice.
void AudioRoot::DestroyManagers() {
    Unmake(ServiceId::LevelSoundManager150, radio_);
    Unmake(ServiceId::LevelSoundManager149, reverb_);
    Unmake(ServiceId::LevelSoundManager148, ambience_);
    Unmake(ServiceId::LevelSoundManager142, vehicleSounds_);
    Unmake(ServiceId::LevelSoundManager146, positionalSounds_);
    Unmake(ServiceId::LevelSoundManager144, spareSlots_);
    Unmake(ServiceId::LevelSoundManager143, characterSounds_);
    Unmake(ServiceId::LevelSoundManager145, impactSounds_);
    Unmake(ServiceId::LevelSoundManager147, surfaceTables_);
    Unmake(ServiceId::SoundBankLoader, loader_);
    music_ = nullptr;
}
