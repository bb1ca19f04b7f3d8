/*
 * Keeps the player's settings and progress in one ProfileBlock and pushes them to the platform,
 * sound, display and input services. Menu messages change block_, and for some settings a service
 * at once; Apply sends the block out and, unless locked_ is set, copies it to backup_, from which
 * RestoreBackup brings it back. The progress recorders ignore calls while locked. The key bindings
 * in use live outside, in g_liveBindingRows: "keymap_changed" copies them into the block and Apply
 * copies the block's rows back out.
 */
#include "frontend/GameOptions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/MusicStream.h"
#include "audio/MusicTrack.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "input/ControlCodes.h"
#include "input/InputManager.h"
#include "platform/Debug.h"
#include "render/DetailSettings.h"
#include "render/DisplayDevice.h"
#include "session/PlayerCameraController.h"
#include "session/RumbleEffects.h"

namespace {

using S = ServiceId;
namespace ff = frontend_faces;

constexpr uint32_t kSampleRates[] = {11025, 22050, 44100, 48000};
// Indexed by the current language; the entry is the one that follows. From 0 the path is 1 to 6,
// then 8, 7, 9 and back to 0. It must stay one full cycle, or StepLanguage could not reach every
// language.
constexpr int32_t kNextLanguage[GameOptions::kLanguageCount] = {1, 2, 3, 4, 5, 6, 8, 9, 7, 0};
// The exact inverse of kNextLanguage: 9 leads to 7, 7 to 8 and 8 to 6. Change the two tables
// together, so that a step forward and a step back cancel out.
constexpr int32_t kPreviousLanguage[GameOptions::kLanguageCount] = {9, 0, 1, 2, 3, 4, 5, 8, 6, 7};

PlatformInfo* Platform() { return ServiceTable::Get<PlatformInfo>(S::PlatformInfo); }
SoundEngine* Engine() { return ServiceTable::Get<SoundEngine>(S::SoundEngine); }
DisplayDevice* GameOptionsDevice() { return ServiceTable::Get<DisplayDevice>(S::DisplayDevice); }
MusicTrack* Track() { return ServiceTable::Get<MusicTrack>(S::MusicTrack); }

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool SameAnyCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Clamps instead of wrapping, so a step near a limit is cut short: 98 plus 5 gives 100, and the
// next step down gives 95.
void Step(int32_t* value, int32_t by, int32_t low, int32_t high) {
    *value += by;
    if (*value < low) *value = low;
    if (*value > high) *value = high;
}

// Cycles through 0, 1 and 2 for a step of 1 or -1: 2 plus 1 gives 0, and 0 minus 1 gives 2.
void Wrap(int32_t* value, int32_t by) { *value = *value + by > 2 ? 0 : *value + by < 0 ? 2 : *value + by; }

void PlayMenuSound(int32_t sound) { ff::Call(S::FrontEndSounds, &MenuSoundFace::play, sound); }

// Sets the sound categories first to last, both included. The block stores percent while the
// engine gets a fraction, so 60 is sent as 0.6.
void SetLevels(int first, int last, int32_t percent) {
    if (SoundEngine* engine = Engine())
        for (int i = first; i <= last; ++i) engine->SetCategoryVolume(i, float(percent) * 0.01f);
}

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }
bool Flag(uint8_t v) { return v <= 1; }

// The terminator must lie within the field, or code that reads the text as a string would run on
// into the fields after it.
bool ValidText(const char16_t* text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] == 0) return true;
    return false;
}

// Accepts a binding whose key or controller half is empty; kNoControl marks the empty key, and for
// kind 0 the empty controller code as well.
bool ValidBinding(const ControlBinding& b) {
    if (b.keyCode != kNoControl && !InRange(b.keyCode, 0, 0xFF)) return false;
    if (b.axisDirection > 1) return false;
    if (b.controllerKind == 1) return InRange(b.controllerCode, 0, kNoAxisChannel);
    if (b.controllerKind != 0) return false;
    // Kind 0 codes form two separate blocks, 48 codes from 0x1000 and 8 codes from 0x2000; a
    // number between them is refused.
    return b.controllerCode == kNoControl || InRange(b.controllerCode, 0x1000, 0x102F) ||
           InRange(b.controllerCode, 0x2000, 0x2007);
}

// Only the two bindings of a row may differ from the factory table. Group, action, kind and labels
// must match row by row, so a stored profile cannot reorder the rows or give them another meaning.
bool ValidRows(const ControlBindingRow* rows) {
    for (int i = 0; i < kGameBindingRowCount; ++i) {
        const ControlBindingRow& row = rows[i];
        const ControlBindingRow& model = kFactoryBindingRows[i];
        if (row.group != model.group || row.action != model.action || row.kind != model.kind ||
            row.firstLabel != model.firstLabel || row.secondLabel != model.secondLabel)
            return false;
        if (!ValidBinding(row.first) || !ValidBinding(row.second)) return false;
    }
    return true;
}

}  // namespace

// Fills in the data and registers the object, but does not call Apply, so the volumes, languages
// and other defaults are not sent to their services here.
GameOptions::GameOptions() {
    MakeDefaults(&block_);
    MakeDefaults(&backup_);
    menu_.Build();
    cleared_ = 0;
    locked_ = 0;
    backup_ = block_;
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Subscribe(this);
    SetCameraLensSettings(this);
    if (auto* target = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget))
        target->SetProfileSource(this);
}

GameOptions::~GameOptions() {
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
    // Lets go of the lens settings only if they still point here, so that another object
    // registered since then stays in place.
    if (GetCameraLensSettings() == this) SetCameraLensSettings(nullptr);
    if (auto* target = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget))
        target->SetProfileSource(nullptr);
}

// ---- Block management -------------------------------------------------------------------

void GameOptions::MakeDefaults(ProfileBlock* block) {
    // The sound effect flag is the one value that outlives the memset. The block passed in must
    // therefore hold a meaningful eax before the call.
    const uint8_t eax = block->eax;
    std::memset(block, 0, sizeof *block);
    block->eax = eax;
    const PlatformInfo* platform = Platform();
    block->motionBlur = 0.6f;
    block->float8 = 1.0f;
    block->pressureSlowMotion = 1;
    block->highestMission = 1;
    block->overallVolume = 100;
    block->effectsVolume = 100;
    block->musicVolume = 60;
    block->sampleRate = 44100;
    block->vibration = 1;
    // Without the platform service the languages, sound mode and aspect keep the 0 of the memset,
    // subtitles stay off and vibration stays on.
    if (platform) {
        block->audioLanguage = platform->GetAudioLanguage();
        block->textLanguage = platform->GetTextLanguage();
        block->soundMode = platform->GetSoundMode();
        block->platformWordA = platform->GetPlatformWordA();
        block->platformWordB = platform->GetPlatformWordB();
        block->displayAspect = platform->GetDisplayAspect();
        block->vibration = platform->GetVibrationFlag();
        const int32_t region = platform->GetRegion();
        block->subtitles = region == int32_t(Region::Asia) || region == int32_t(Region::Japan) ? 1 : 0;
    }
    block->gameplay.Init();
    // The rows come from the live key map, not from kFactoryBindingRows, so making defaults keeps
    // the keys now in use. Going back to the factory keys is a matter for ResetKeyMap.
    std::memcpy(block->bindings, g_liveBindingRows, sizeof block->bindings);
    block->brightness = 1.0f;
    block->drawDistance = 1;
    block->shadows = 1;
    block->syncEveryFrame = 1;
    block->particles = 1;
    block->filterLevel = 1;
}

// Clears progress along with the settings and overwrites backup_ even while locked, so
// RestoreBackup cannot undo it. Of the services only the display mode is set here; the rest wait
// for the next Apply.
void GameOptions::ResetToDefaults() {
    MakeDefaults(&block_);
    // MakeDefaults leaves the display mode zeroed, because its default comes from the menu and not
    // from the platform.
    block_.displayMode = menu_.GetDefault();
    menu_.Apply(block_.displayMode);
    backup_ = block_;
}

void GameOptions::Apply(bool keepLanguages) {
    // With keepLanguages false, a language that was stepped to in the menu but not accepted is
    // dropped in favour of the backup's. The group resets use this, so resetting the volumes, for
    // example, does not accept a language by the way.
    if (!keepLanguages) {
        block_.audioLanguage = backup_.audioLanguage;
        block_.textLanguage = backup_.textLanguage;
    }
    // While locked, the backup keeps the state from before the lock, and RestoreBackup can still
    // return to it.
    if (!locked_) backup_ = block_;
    PlatformInfo* platform = Platform();
    if (platform) {
        platform->SetAudioLanguage(block_.audioLanguage);
        platform->SetTextLanguage(block_.textLanguage);
    }
    // Comes after the platform has received its languages, so that texts reloaded here can be
    // looked up in the new one.
    ff::Call(S::GuiPageManager, &GuiPageControlFace::reloadTexts);
    ff::Call(S::TextBanks, &TextBanksFace::reloadIfLanguageChanged);

    // Validate gets a pointer and may correct the stored mode, so it has to run before the mode is
    // applied.
    menu_.Validate(&block_.displayMode);
    menu_.Apply(block_.displayMode);

    DisplayDevice* device = GameOptionsDevice();
    if (device) device->SetBrightness(block_.brightness);
    DetailSettings& detail = DetailSettings::Instance();
    detail.SetParticlesEnabled(block_.particles);
    detail.SetShadowsEnabled(block_.shadows);
    detail.SetAdvancedShaders(block_.advancedShaders);
    if (device) {
        device->SetSyncEveryFrame(&block_.syncEveryFrame);
        device->SetAntialias(&block_.antialias);
        device->SetFilterLevel(&block_.filterLevel);
    }

    if (platform) {
        platform->SetPlatformWordA(block_.platformWordA);
        platform->SetPlatformWordB(block_.platformWordB);
        platform->SetDisplayAspect(block_.displayAspect);
    }
    SetScreenOffsets(block_.offsetX, block_.offsetY);

    ApplySoundDevice();
    if (platform) platform->SetSoundMode(block_.soundMode);

    // Categories 0 and 1 follow the effects volume, 2 the music volume and 3 the overall volume.
    // HandleSoundMessage uses the same split; keep both alike, or a level would jump when the
    // settings are accepted. The music stream has a volume of its own and needs the value as well.
    SetLevels(0, 1, block_.effectsVolume);
    SetLevels(2, 2, block_.musicVolume);
    if (auto* music = ServiceTable::Get<MusicStream>(S::MusicStream)) music->SetVolume(float(block_.musicVolume) * 0.01f);
    SetLevels(3, 3, block_.overallVolume);

    ApplyJukebox();

    // The option is on or off, so the strength sent is either full or zero.
    if (auto* input = ServiceTable::Get<InputManager>(S::InputManager))
        input->SetRumbleStrength(0, block_.vibration ? 1.0f : 0.0f);
    if (platform) platform->SetVibrationFlag(block_.vibration);

    // Overwrites the live key map. Live rows that were edited without a "keymap_changed" message
    // to bring them into the block are lost here.
    std::memcpy(g_liveBindingRows, block_.bindings, sizeof block_.bindings);
}

// Finds the stored device again by index and name, since the list of sound devices can change
// between runs. If the stored index is 2 but its name now stands at index 1, the first test fails,
// the search finds the name and the block moves to 1.
void GameOptions::ApplySoundDevice() {
    const SoundEngine* engine = Engine();
    const int32_t count = engine ? engine->GetDeviceCount() : 0;
    const int32_t stored = block_.deviceIndex;
    // Compares at most the length of the stored field and ends early at a shared terminator. A
    // device without a name does not match.
    auto nameMatches = [&](int32_t i) {
        const char16_t* name = engine->GetDeviceName(i);
        if (!name) return false;
        for (int c = 0; c < ProfileBlock::kDeviceNameLength; ++c) {
            if (name[c] != block_.deviceName[c]) return false;
            if (name[c] == 0) return true;
        }
        return true;
    };
    int32_t index = stored;
    // With no devices the index becomes -1, and engine, which may be null here, is not touched
    // through nameMatches.
    if (count <= 0) {
        index = -1;
    } else if (!(stored >= 0 && stored < count && nameMatches(stored))) {
        // Device 0 is the fallback, so the search can start at 1: a match at 0 would give the same
        // result.
        index = 0;
        for (int32_t i = 1; i < count; ++i) {
            if (nameMatches(i)) {
                index = i;
                break;
            }
        }
    }
    if (index != stored) {
        block_.deviceIndex = index;
        // The name stays when the index drops to -1, so the same device can be found by name once
        // the engine lists it again.
        if (index >= 0) CopySoundDeviceName(index);
    }
    if (auto* archive = ServiceTable::Get<SoundBankArchive>(S::SoundBankArchive))
        archive->SelectDevice(block_.deviceIndex, block_.sampleRate, block_.eax != 0);
}

// Stores a name of at most kDeviceNameLength - 1 characters. The field is cleared first, so the
// last element remains 0 as ValidText demands. A negative index is stored as "-", and a missing
// engine or name leaves the field empty.
void GameOptions::CopySoundDeviceName(int32_t index) {
    std::memset(block_.deviceName, 0, sizeof block_.deviceName);
    const SoundEngine* engine = Engine();
    const char16_t* name = index < 0 ? u"-" : engine ? engine->GetDeviceName(index) : nullptr;
    if (!name) return;
    for (int i = 0; i < ProfileBlock::kDeviceNameLength - 1 && name[i]; ++i) block_.deviceName[i] = name[i];
}

// Takes over the number of the current track. On failure the stored selection is left as it was,
// and the callers switch the jukebox off.
bool GameOptions::QuerySelection() {
    MusicTrack* track = Track();
    int32_t current = 0;
    const void* reference = nullptr;
    if (!track || !track->GetTrack(&current, &reference)) return false;
    block_.jukebox.first = uint32_t(current);
    return true;
}

// Turns playing on or off first and then checks what came of it. If the track service is missing,
// not available or has no current track, the option falls back to off, and with it off the whole
// selection is zeroed.
void GameOptions::ApplyJukebox() {
    MusicTrack* track = Track();
    if (track) track->SetPlaying(block_.jukeboxEnabled != 0);
    if (block_.jukeboxEnabled) block_.jukeboxEnabled = track && track->IsAvailable() && QuerySelection() ? 1 : 0;
    if (!block_.jukeboxEnabled) std::memset(&block_.jukebox, 0, sizeof block_.jukebox);
}

// The block holds progress as well as settings, so unlocks made since the last backup are taken
// back too.
void GameOptions::RestoreBackup() {
    block_ = backup_;
    Apply(true);
}

// The flag is set before Apply on purpose. Locking thus leaves the backup as it was, while
// unlocking makes the block, as it then stands, the new backup.
void GameOptions::SetLocked(bool locked) {
    locked_ = locked ? 1 : 0;
    Apply(true);
}

// ---- Group resets -----------------------------------------------------------------------

void GameOptions::ResetGameplaySettings() {
    // A scratch block is built just to learn the subtitle default, which depends on the region. It
    // starts as a copy because MakeDefaults reads eax before clearing.
    ProfileBlock defaults = block_;
    MakeDefaults(&defaults);
    block_.gameplay.weaponSetting = 1;
    block_.gameplay.autoAim = 0;
    block_.gameplay.milesPerHour = 1;
    block_.motionBlur = 0.6f;
    block_.pressureSlowMotion = 1;
    block_.singlePressSlowMotion = 0;
    block_.subtitles = defaults.subtitles;
    Apply(false);
}

void GameOptions::ResetCheats() {
    // Switches the cheats off but leaves them unlocked.
    for (auto& cheat : block_.gameplay.cheats) cheat.on = 0;
    Apply(false);
}

void GameOptions::ResetControllerSettings() {
    const PlatformInfo* platform = Platform();
    block_.vibration = platform ? platform->GetVibrationFlag() : 1;
    block_.gameplay.invertLook = 1;
    block_.gameplay.sensitivity = 50;
    Apply(false);
}

void GameOptions::ResetKeyMap() {
    // Apply writes the block's rows over the live ones. Rows that a listener changes during Post
    // therefore last only if "keymap_changed" has already copied them into the block.
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("keymap_reset");
    Apply(false);
}

void GameOptions::ResetAudioSettings() {
    block_.overallVolume = 100;
    if (const PlatformInfo* platform = Platform()) block_.soundMode = platform->GetSoundMode();
    block_.effectsVolume = 100;
    block_.musicVolume = 60;
    block_.jukeboxEnabled = 0;
    // Apply ends up in ApplyJukebox, which also clears the selection's texts because the option is
    // now off.
    block_.jukebox.first = block_.jukebox.second = 0;
    Apply(false);
}

void GameOptions::ResetSoundDevice() {
    // Index 0 is a request, not the final value: with no devices, ApplySoundDevice turns it into
    // -1.
    block_.deviceIndex = 0;
    block_.sampleRate = 44100;
    std::memset(block_.deviceName, 0, sizeof block_.deviceName);
    Apply(false);
}

// The screen offsets belong to no reset group, so the player's values survive this call.
void GameOptions::ResetDisplaySettings() {
    if (const PlatformInfo* platform = Platform()) block_.displayAspect = platform->GetDisplayAspect();
    block_.brightness = 1.0f;
    Apply(false);
}

void GameOptions::ResetGraphicsSettings() {
    block_.displayMode = menu_.GetDefault();
    block_.drawDistance = 1;
    block_.shadows = 1;
    // This flag is stored with the gameplay options but is reset here and not in
    // ResetGameplaySettings.
    block_.gameplay.fullJointPhysics = 1;
    block_.syncEveryFrame = 1;
    block_.particles = 1;
    block_.filterLevel = 1;
    block_.advancedShaders = 0;
    block_.antialias = 0;
    Apply(false);
}

// ---- Progress and unlocks ---------------------------------------------------------------

void GameOptions::ReportStoryProgress(uint32_t n) {
    // Progress can only rise: with 12 stored, a report of 7 changes nothing, so replaying an early
    // mission costs nothing. Values have to stay below 83, or IsValidProfile refuses the block.
    if (locked_) return;
    if (n > block_.storyProgress) block_.storyProgress = n;
    Commit();
}

// Raises the block's value without a Commit, unlike ReportStoryProgress.
void GameOptions::SetHighestMission(uint32_t n) {
    if (!locked_ && n > block_.highestMission) block_.highestMission = n;
}

bool GameOptions::IsMissionAvailable(uint32_t n) const {
    return block_.gameplay.IsCheatOn(GameplayOptions::kAllMissionsCheat) || n <= block_.highestMission;
}

void GameOptions::ReportModeProgress(int32_t n) {
    if (!locked_ && (n == 5 || n == 6)) block_.modes56Unlocked = 1;
}

// Modes 1 to 4 are open from the start. Modes 5 and 6 share one flag, so progress in either opens
// both; the cheat for all missions opens them as well.
bool GameOptions::IsModeAvailable(int32_t n) const {
    if (n >= 1 && n <= 4) return true;
    if (n == 5 || n == 6)
        return block_.gameplay.IsCheatOn(GameplayOptions::kAllMissionsCheat) || block_.modes56Unlocked != 0;
    return false;
}

void GameOptions::UnlockCheat(int32_t i) {
    if (!locked_ && i >= 0 && i < GameplayOptions::kCheatCount) block_.gameplay.cheats[i].unlocked = 1;
}

bool GameOptions::IsCheatUnlocked(int32_t i) const {
    return i >= 0 && i < GameplayOptions::kCheatCount && block_.gameplay.cheats[i].unlocked != 0;
}

bool GameOptions::IsAnyCheatUnlocked() const {
    for (const auto& cheat : block_.gameplay.cheats)
        if (cheat.unlocked) return true;
    return false;
}

void GameOptions::RecordLevelCompleted(int32_t mode, int32_t level) {
    if (locked_ || level < 0 || level >= GameplayOptions::kLevels || mode < 1 || mode > 6) return;
    // Two neighbouring modes share a row: 1 and 2 use row 0, 3 and 4 row 1, 5 and 6 row 2. Mode 4,
    // for example, gives (4 - 1) / 2 = 1. The check above keeps the row and the level inside the
    // table.
    block_.gameplay.levelCompleted[(mode - 1) / 2][level] = 1;
}

bool GameOptions::AreAllLevelsCompleted(int32_t mode) const {
    if (block_.gameplay.IsCheatOn(GameplayOptions::kAllLevelsCheat)) return true;
    for (int level = 0; level < GameplayOptions::kLevels; ++level)
        if (!block_.gameplay.IsLevelCompleted(mode, level)) return false;
    return true;
}

void GameOptions::UnlockVehicle(int32_t code) {
    // A negative slot means the vehicle code has no unlock entry, and the call is then ignored.
    const int slot = GameplayOptions::VehicleSlot(code);
    if (!locked_ && slot >= 0) block_.gameplay.vehicleUnlocked[slot] = 1;
}

void GameOptions::SetWeaponUnlocked(int32_t weapon, uint8_t value) {
    if (!locked_ && weapon >= 0 && weapon < GameplayOptions::kWeaponKinds) block_.gameplay.weaponUnlocked[weapon] = value;
}

void GameOptions::SetScreenOffsets(int32_t x, int32_t y) {
    block_.offsetX = x;
    block_.offsetY = y;
    char text[64];
    // Two lines with the longest 32-bit numbers take 50 characters and a terminator, so the 64 are
    // enough and length is the true text length. A longer format would need a larger buffer.
    const int length = std::snprintf(text, sizeof text, "PS2_XOFFSET: %d\nPS2_YOFFSET: %d\n", x, y);
    if (DisplayDevice* device = GameOptionsDevice()) device->ApplyRenderSetting(text, length);
}

// ---- Queries ----------------------------------------------------------------------------

int32_t GameOptions::GetDefaultCameraText(int32_t* flag) const {
    if (flag) *flag = block_.defaultCamera;
    // The two texts must have consecutive ids, the second one being for a camera setting other
    // than 0.
    return kDefaultCameraText + (block_.defaultCamera != 0 ? 1 : 0);
}

const char16_t* GameOptions::GetSoundDeviceName() const {
    const SoundEngine* engine = Engine();
    // Index -1, for no device, and an index past the current list both give null, so callers must
    // be ready for it.
    if (!engine || block_.deviceIndex < 0 || block_.deviceIndex >= engine->GetDeviceCount()) return nullptr;
    return engine->GetDeviceName(block_.deviceIndex);
}

bool GameOptions::GetJukeboxSelection(JukeboxSelection* selection) const {
    *selection = block_.jukebox;
    // The selection is filled in even when the jukebox is off; the result tells whether it counts.
    return block_.jukeboxEnabled != 0;
}

namespace {

// Steps through order until the platform allows the language; the current one when none is.
int32_t StepLanguage(const int32_t* order, int32_t current, bool text) {
    const PlatformInfo* platform = Platform();
    int32_t language = current;
    // As many steps as there are languages make one full round, which ends on the starting
    // language. Stepping forward from 6 with 8 not allowed gives 7.
    for (int i = 0; i < GameOptions::kLanguageCount; ++i) {
        // A current value outside the table restarts at 0 instead of indexing past the end.
        language = language >= 0 && language < GameOptions::kLanguageCount ? order[language] : 0;
        if (!platform || (text ? platform->IsTextLanguageAllowed(language) : platform->IsAudioLanguageAllowed(language)))
            return language;
    }
    return current;
}

}  // namespace

int32_t GameOptions::NextLanguage(int32_t current, bool text) { return StepLanguage(kNextLanguage, current, text); }

int32_t GameOptions::PreviousLanguage(int32_t current, bool text) {
    return StepLanguage(kPreviousLanguage, current, text);
}

// Checks raw profile bytes before they are used as a block. The size must match exactly, and one
// bad field rejects the whole profile; nothing is repaired.
bool GameOptions::IsValidProfile(const void* bytes, uint32_t size) {
    if (!bytes || size != kProfileBlockSize) return false;
    ProfileBlock b;
    // Works on a copy, since the bytes may not be aligned for the block's fields.
    std::memcpy(&b, bytes, sizeof b);
    auto volume = [](int32_t v) { return InRange(v, 0, 100); };
    if (!volume(b.overallVolume) || !volume(b.effectsVolume) || !volume(b.musicVolume)) return false;
    // The limits are those that the motion blur messages clamp to; the extra 1e-4 allows for
    // rounding. The brightness check below matches the gamma messages in the same way.
    if (!(std::isfinite(b.motionBlur) && b.motionBlur >= 0.0f && b.motionBlur <= 0.8f + 1e-4f)) return false;
    if (!(std::isfinite(b.brightness) && b.brightness >= 0.5f - 1e-4f && b.brightness <= 6.0f + 1e-4f)) return false;
    bool rateKnown = false;
    for (uint32_t rate : kSampleRates) rateKnown = rateKnown || b.sampleRate == rate;
    if (!rateKnown) return false;
    if (!InRange(b.audioLanguage, 0, kLanguageCount - 1) || !InRange(b.textLanguage, 0, kLanguageCount - 1)) return false;
    if (!InRange(b.displayAspect, 0, 2) || !InRange(b.drawDistance, 0, 2) || !InRange(b.filterLevel, 0, 2)) return false;
    // Index -1 stands for no device. There is no upper limit because the list may differ on this
    // machine; ApplySoundDevice matches the index against it later.
    if (b.deviceIndex < -1) return false;
    if (b.storyProgress >= 83) return false;
    // The same limits as kOffsetXLimit and kOffsetYLimit in FrontEndState; raising them there
    // alone would make saved profiles invalid.
    if (!InRange(b.offsetX, -150, 150) || !InRange(b.offsetY, -40, 40)) return false;
    if (!InRange(b.defaultCamera, 0, 1) || !InRange(b.controlSetting, 0, 1)) return false;
    if (!Flag(b.pressureSlowMotion) || !Flag(b.singlePressSlowMotion) || !Flag(b.jukeboxEnabled) || !Flag(b.eax) ||
        !Flag(b.vibration) || !Flag(b.subtitles) || !Flag(b.modes56Unlocked))
        return false;
    if (!ValidText(b.jukebox.texts[0], 32) || !ValidText(b.jukebox.texts[1], 32) ||
        !ValidText(b.deviceName, ProfileBlock::kDeviceNameLength) ||
        !ValidText(b.displayMode.text, DisplayModeMenuEntry::kTextLength))
        return false;
    if (b.gameplay.RangeError()) return false;
    return ValidRows(b.bindings);
}

// ---- Messages ---------------------------------------------------------------------------

void GameOptions::OnMessage(const char* command, const char* argument) {
    (void)argument;
    if (!command) return;
    // These four play their sound and let the other names be compared too.
    if (SameAnyCase(command, "tc_motionblur_up") || SameAnyCase(command, "tc_motionblur_down")) {
        const bool up = SameAnyCase(command, "tc_motionblur_up");
        // One step is 0.1, and the result is held between 0 and 0.8, so a step up from 0.75 ends
        // at 0.8.
        float blur = block_.motionBlur + (up ? 0.1f : -0.1f);
        block_.motionBlur = blur < 0.0f ? 0.0f : blur > 0.8f ? 0.8f : blur;
        PlayMenuSound(0);
    }
    if (SameAnyCase(command, "tc_pressure_slomo_toggle")) {
        block_.pressureSlowMotion = !block_.pressureSlowMotion;
        PlayMenuSound(0);
    }
    if (SameAnyCase(command, "tc_single_press_toggle")) {
        block_.singlePressSlowMotion = !block_.singlePressSlowMotion;
        PlayMenuSound(0);
    }
    // Only the beginning is compared here, so a command with something added after these words is
    // handled too.
    if (StartsWith(command, "settings_accept")) return AcceptSettings();
    if (StartsWith(command, "settings_restore")) return RestoreBackup();
    if (Same(command, "keymap_changed") || Same(command, "keymap_changed_dropback")) {
        // The key-map screen edits the live rows; this brings them into the block, so that the
        // next Apply writes the new keys back and not the old ones.
        std::memcpy(block_.bindings, g_liveBindingRows, sizeof block_.bindings);
        if (Same(command, "keymap_changed_dropback")) ff::Call(S::GuiPageManager, &GuiPageControlFace::screenGoBack, 1);
        return;
    }
    if (Same(command, "brake_toggle")) {
        block_.gameplay.brake = !block_.gameplay.brake;
        return;
    }
    // The handlers are tried in turn until one knows the command, so the sound plays once. An
    // unknown command plays nothing.
    if (HandleSoundMessage(command) || HandleDisplayMessage(command) || HandleGameplayMessage(command)) PlayMenuSound(0);
}

void GameOptions::AcceptSettings() {
    // Applied before saving, so the profile is saved with corrected values such as the sound
    // device index. If the save fails, the settings stay in force and only a message goes out.
    Apply(true);
    auto* target = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget);
    if (target && !target->SaveProfileNow()) {
        if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("autosave_failed");
    }
}

// Language, volume, sound mode and jukebox changes reach their services at once. The device,
// sample rate and eax choices change just the block and wait for ApplySoundDevice. Until the
// settings are accepted, RestoreBackup can undo them.
bool GameOptions::HandleSoundMessage(const char* command) {
    PlatformInfo* platform = Platform();
    if (Same(command, "nextlangaudio") || Same(command, "prevlangaudio")) {
        block_.audioLanguage = Same(command, "nextlangaudio") ? NextLanguage(block_.audioLanguage, false)
                                                              : PreviousLanguage(block_.audioLanguage, false);
        if (platform) platform->SetAudioLanguage(block_.audioLanguage);
    } else if (Same(command, "nextlangtext") || Same(command, "prevlangtext")) {
        block_.textLanguage = Same(command, "nextlangtext") ? NextLanguage(block_.textLanguage, true)
                                                            : PreviousLanguage(block_.textLanguage, true);
        if (platform) platform->SetTextLanguage(block_.textLanguage);
    } else if (Same(command, "volup") || Same(command, "voldown")) {
        Step(&block_.effectsVolume, Same(command, "volup") ? 5 : -5, 0, 100);
        SetLevels(0, 1, block_.effectsVolume);
    } else if (Same(command, "musicup") || Same(command, "musicdown")) {
        Step(&block_.musicVolume, Same(command, "musicup") ? 5 : -5, 0, 100);
        if (auto* music = ServiceTable::Get<MusicStream>(S::MusicStream)) music->SetVolume(float(block_.musicVolume) * 0.01f);
        SetLevels(2, 2, block_.musicVolume);
    } else if (Same(command, "overallvol_up") || Same(command, "overallvol_down")) {
        Step(&block_.overallVolume, Same(command, "overallvol_up") ? 5 : -5, 0, 100);
        SetLevels(3, 3, block_.overallVolume);
    } else if (Same(command, "nextsd") || Same(command, "prevsd")) {
        const int32_t mode = block_.soundMode;
        if (platform && mode >= 0 && mode <= 3) {
            // Forward runs 0, 1, 2 and back to 0; backward runs 0, 2, 1 and back to 0. Mode 3 can
            // be left, to 0 or to 1, but not reached from here.
            static constexpr int32_t kNext[4] = {1, 2, 0, 0};
            static constexpr int32_t kPrevious[4] = {2, 0, 1, 1};
            platform->SetSoundMode(Same(command, "nextsd") ? kNext[mode] : kPrevious[mode]);
        }
        // Reads the mode back, so the block holds what the platform really uses.
        if (platform) block_.soundMode = platform->GetSoundMode();
    } else if (Same(command, "juke_toggle")) {
        block_.jukeboxEnabled = !block_.jukeboxEnabled;
        if (MusicTrack* track = Track()) track->SetPlaying(block_.jukeboxEnabled != 0);
        // Switching on fails back to off when there is no current track to select.
        if (block_.jukeboxEnabled) block_.jukeboxEnabled = QuerySelection() ? 1 : 0;
    } else if (Same(command, "prevsoundtrack") || Same(command, "nextsoundtrack")) {
        // The track service offers no tracks to step through: stepping answers false.
        if (block_.jukeboxEnabled) block_.jukeboxEnabled = QuerySelection() ? 1 : 0;
    } else if (SameAnyCase(command, "prev_sounddriver") || SameAnyCase(command, "next_sounddriver")) {
        const SoundEngine* engine = Engine();
        const int32_t count = engine ? engine->GetDeviceCount() : 0;
        int32_t index = block_.deviceIndex;
        if (SameAnyCase(command, "prev_sounddriver")) {
            // The cycle has one extra stop, -1, for no device. With three devices, forward from 2
            // goes to -1 and then 0, and backward from 0 goes to -1 and then 2. With none, both
            // directions stay at -1.
            index = index <= -1 ? count - 1 : index - 1;
        } else {
            index = index + 1 >= count ? -1 : index + 1;
        }
        block_.deviceIndex = index;
        CopySoundDeviceName(index);
    } else if (SameAnyCase(command, "prev_soundfreq")) {
        const uint32_t r = block_.sampleRate;
        // Goes down the list and wraps from 11025 to 48000. A rate not in the list becomes 44100.
        block_.sampleRate = r == 11025 ? 48000 : r == 22050 ? 11025 : r == 44100 ? 22050 : 44100;
    } else if (SameAnyCase(command, "next_soundfreq")) {
        const uint32_t r = block_.sampleRate;
        // Goes up the list; 48000, and a rate not in the list, become 11025.
        block_.sampleRate = r == 11025 ? 22050 : r == 22050 ? 44100 : r == 44100 ? 48000 : 11025;
    } else if (SameAnyCase(command, "eax_toggle")) {
        block_.eax = !block_.eax;
    } else {
        return false;
    }
    return true;
}

bool GameOptions::HandleDisplayMessage(const char* command) {
    PlatformInfo* platform = Platform();
    if (Same(command, "next_aspect") || Same(command, "prev_aspect")) {
        // The tests below use this copy, so one message makes one step. Both directions switch
        // between 0 and 2; from 1, next leads to 2 and previous to 0, and no step leads to 1.
        const int32_t aspect = block_.displayAspect;
        if (platform) {
            if (Same(command, "next_aspect")) {
                if (aspect == 0 || aspect == 1) platform->SetDisplayAspect(2);
                if (aspect == 2) platform->SetDisplayAspect(0);
            } else {
                if (aspect == 0) platform->SetDisplayAspect(2);
                if (aspect == 1 || aspect == 2) platform->SetDisplayAspect(0);
            }
            block_.displayAspect = platform->GetDisplayAspect();
        }
    } else if (Same(command, "gamma_up") || Same(command, "gamma_down")) {
        float b = block_.brightness + (Same(command, "gamma_up") ? 0.1f : -0.1f);
        block_.brightness = b > 6.0f ? 6.0f : b < 0.5f ? 0.5f : b;
        // Plays the sound itself and returns false, as the new gamma is already shown. Returning
        // true would make OnMessage play the sound a second time.
        PlayMenuSound(0);
        DetailSettings::Instance().ApplyGamma(block_.brightness);
        return false;
    } else if (Same(command, "prev_res")) {
        // From here on the messages change only the block; the display sees nothing of it until
        // Apply.
        block_.displayMode = menu_.GetPrevious(block_.displayMode);
    } else if (Same(command, "next_res")) {
        block_.displayMode = menu_.GetNext(block_.displayMode);
    } else if (Same(command, "drawdist_up") || Same(command, "drawdist_down")) {
        Wrap(&block_.drawDistance, Same(command, "drawdist_up") ? 1 : -1);
    } else if (Same(command, "filter_up") || Same(command, "filter_down")) {
        Wrap(&block_.filterLevel, Same(command, "filter_up") ? 1 : -1);
    } else if (Same(command, "shadows_toggle")) {
        block_.shadows = !block_.shadows;
    } else if (Same(command, "synceveryframe_toggle")) {
        block_.syncEveryFrame = !block_.syncEveryFrame;
    } else if (Same(command, "particle_toggle")) {
        block_.particles = !block_.particles;
    } else if (Same(command, "advshaders_toggle")) {
        block_.advancedShaders = !block_.advancedShaders;
    } else if (Same(command, "antialias_toggle")) {
        block_.antialias = !block_.antialias;
    } else {
        return false;
    }
    return true;
}

bool GameOptions::HandleGameplayMessage(const char* command) {
    // The position in this list is the index into cheats: "ammo_toggle" switches cheat 2.
    // Reordering the names would switch the wrong cheats, and the list must not grow beyond
    // kCheatCount.
    static constexpr const char* kCheatMessages[] = {"allmissions_toggle", "weapons_toggle",  "ammo_toggle",
                                                     "invincibility_toggle", "immunity_toggle", "tommy_toggle",
                                                     "vehicle_toggle"};
    GameplayOptions& g = block_.gameplay;
    if (SameAnyCase(command, "defaultcamera_toggle")) {
        block_.defaultCamera = block_.defaultCamera == 0 ? 1 : 0;
    } else if (Same(command, "vib_toggle")) {
        block_.vibration = !block_.vibration;
    } else if (Same(command, "inv_toggle")) {
        g.invertLook = !g.invertLook;
    } else if (Same(command, "ctrl_toggle")) {
        // Flipping the lowest bit keeps the value within the 0 and 1 that IsValidProfile accepts.
        block_.controlSetting ^= 1;
    } else if (Same(command, "sub_toggle")) {
        block_.subtitles = !block_.subtitles;
    } else if (Same(command, "mph_toggle")) {
        g.milesPerHour = !g.milesPerHour;
    } else if (Same(command, "weapon_toggle")) {
        g.weaponSetting = !g.weaponSetting;
    } else if (Same(command, "autoaim_toggle")) {
        g.autoAim = !g.autoAim;
    } else if (Same(command, "fulljointphysics_toggle")) {
        g.fullJointPhysics = !g.fullJointPhysics;
    } else if (Same(command, "increaseturn") || Same(command, "decreaseturn")) {
        Step(&g.sensitivity, Same(command, "increaseturn") ? 5 : -5, 0, 100);
    } else {
        for (int i = 0; i < int(sizeof kCheatMessages / sizeof kCheatMessages[0]); ++i) {
            if (Same(command, kCheatMessages[i])) {
                g.cheats[i].on = !g.cheats[i].on;
                return true;
            }
        }
        return false;
    }
    return true;
}

// ---- Registration and faces -------------------------------------------------------------

namespace {

// The cast is unchecked. It holds because the faces below are registered under the GameOptions
// service id, so o must be that service's object.
GameOptions* Options(RootObject* o) { return static_cast<GameOptions*>(o); }

// The functions are matched to the face by position, so their order must follow the members of
// GameOptionsFace. Swapping two of the same type would compile and answer with the wrong value.
const GameOptionsFace kGameOptionsFace{
    [](RootObject* o) { Options(o)->ResetToDefaults(); },
    [](RootObject* o) -> int32_t { return Options(o)->Block().overallVolume; },
    [](RootObject* o) -> int32_t { return Options(o)->Block().musicVolume; },
    [](RootObject* o) { return Options(o)->GetSubtitles(); },
    [](RootObject* o, bool on) { Options(o)->SetSubtitles(on ? 1 : 0); },
    [](RootObject* o) -> int32_t { return Options(o)->GetTextLanguage(); },
    [](RootObject* o) -> int32_t { return int32_t(Options(o)->Block().storyProgress); },
    [](RootObject* o, int32_t index) { Options(o)->ReportStoryProgress(uint32_t(index)); },
    [](RootObject* o, int32_t value) { Options(o)->ReportModeProgress(value); },
    [](RootObject* o, int32_t value) { Options(o)->SetHighestMission(uint32_t(value)); },
    [](RootObject* o) { Options(o)->ClearDefaultCamera(); }};
const DefaultCameraFace kDefaultCameraFace{[](RootObject* o) -> int32_t { return Options(o)->Block().defaultCamera; }};
// The integer argument is ignored: there is one vibration option for every caller.
const VibrationOptionFace kVibrationFace{[](RootObject* o, int32_t) { return Options(o)->GetVibration(); }};

}  // namespace

VELKOR_REGISTER_SERVICE(GameOptions, CreateOnHeap<GameOptions>);
// The variable exists for its initializer, which registers the three faces during static
// initialization. The comma expression runs the calls from left to right and ends in true.
static const bool g_gameOptionsFaces [[maybe_unused]] =
    (LevelFaces<GameOptionsFace>::Set(ServiceId::GameOptions, &kGameOptionsFace),
     LevelFaces<DefaultCameraFace>::Set(ServiceId::GameOptions, &kDefaultCameraFace),
     LevelFaces<VibrationOptionFace>::Set(ServiceId::GameOptions, &kVibrationFace), true);
