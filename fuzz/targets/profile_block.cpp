// Player profiles ("ProfileData"). The input is a profile block; one shorter than a block stands
// for the block it begins (the rest zero). The bytes as they are and the whole block are checked;
// an accepted block is applied by the options with the headless services, then every settings
// message and query runs on it, and the block must still pass the check after each message. The
// front end's option queries and choices then answer from it through the menu context.
#include <cstring>
#include <string>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndState.h"
#include "frontend/GameOptions.h"
#include "kit/FuzzKit.h"
#include "platform/Sound.h"

namespace {

// Posted in this order to one block that is not reloaded in between, so each message acts on what
// the earlier ones left: "volup" raises from the input's own value, and "voldown" then starts from
// the raised one. Reordering the list changes which states an existing input reaches.
const char* const kProfileMessages[] = {
    "tc_motionblur_up", "tc_motionblur_down", "tc_pressure_slomo_toggle", "tc_single_press_toggle",
    "defaultcamera_toggle", "vib_toggle", "inv_toggle", "ctrl_toggle", "nextlangaudio", "prevlangaudio",
    "nextlangtext", "prevlangtext", "sub_toggle", "volup", "voldown", "musicup", "musicdown", "overallvol_up",
    "overallvol_down", "nextsd", "prevsd", "juke_toggle", "prevsoundtrack", "nextsoundtrack", "prev_sounddriver",
    "next_sounddriver", "prev_soundfreq", "next_soundfreq", "eax_toggle", "next_aspect", "prev_aspect",
    "mph_toggle", "weapon_toggle", "autoaim_toggle", "fulljointphysics_toggle", "brake_toggle", "increaseturn",
    "decreaseturn", "allmissions_toggle", "weapons_toggle", "ammo_toggle", "invincibility_toggle",
    "immunity_toggle", "tommy_toggle", "vehicle_toggle", "gamma_up", "gamma_down", "prev_res", "next_res",
    "drawdist_up", "drawdist_down", "shadows_toggle", "synceveryframe_toggle", "particle_toggle",
    "advshaders_toggle", "antialias_toggle", "filter_up", "filter_down", "keymap_changed", "settings_accept",
    "settings_restore"};

// The front end's option queries and the commands that write the block.
const char* const kProfileQueries[] = {
    "Stat_Vib", "Stat_Vert", "Stat_MPH", "Stat_Brake", "Stat_Weapon", "stat_autoaim", "Stat_Config", "Val_Turn",
    "Stat_EnglishAudio", "Stat_FrenchAudio", "Stat_KoreanAudio", "Stat_PortugueseAudio", "Stat_EnglishText",
    "Stat_JapaneseText", "Stat_PortugueseText", "Stat_Sub", "Val_Volume", "Val_Music", "val_overallvol", "val_mixer",
    "Stat_Sd", "Stat_Jukebox", "Stat_Custom", "Stat_Custom", "Txt_Soundtrack", "Txt_SoundDriver", "stat_sd_nosound",
    "stat_sounddriver_txt", "stat_sd_count_arrow", "stat_eax", "Stat_Aspect", "Stat_TC_Pressure_Slomo",
    "stat_tc_single_press", "Val_TC_MotionBlur", "start_screenadjust", "scrn_left", "scrn_right", "scrn_up",
    "scrn_down", "stat_language_settings", "txt_gamma", "txt_displayres", "stat_drawdist_low",
    "stat_drawdist_medium", "stat_drawdist_high", "stat_filter_none", "stat_filter_bi", "stat_filter_tri",
    "stat_shadows", "stat_synceveryframe", "stat_particle", "stat_advshaders", "stat_fulljointphysics",
    "stat_enable_antialias", "stat_antialias", "stat_restoretitle1", "stat_restoretitle4", "stat_incarA",
    "stat_incarB", "stat_cheats", "stat_cheat", "allmissions_onoff", "vehicle_onoff", "stat_mis", "stat_sc",
    "fe_nextVehicle", "fe_prevVehicle", "fe_nextcity", "fe_prevcity", "StartGame"};

// Held in a function-local static by the fuzz entry, so it is built once and serves every later
// input. Whatever one input changes in these services is still there for the next unless the entry
// resets it.
struct ProfileServices {
    FileServices files;
    MessageBus* bus = nullptr;
    SoundEngine* engine = nullptr;
    GameOptions* options = nullptr;
    FrontEndState* frontEnd = nullptr;
    ProfileServices() {
        files.Start();
        bus = CreateService<MessageBus>(ServiceId::MessageBus);
        // Two devices are listed, so the sound driver messages have a second entry to step to.
        platform::headless::ResetSound({platform::headless::StandardSoundDevice(), platform::headless::StandardSoundDevice()});
        SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
        engine = new SoundEngine();
        engine->Init();
        // The engine is made with new rather than CreateService, so it has to be put into the
        // service table by hand.
        ServiceTable::Set(ServiceId::SoundEngine, engine);
        options = CreateService<GameOptions>(ServiceId::GameOptions);
        FUZZ_CHECK(options != nullptr);
        ProfileBlock defaults;
        // Zeroed first, so a byte that MakeDefaults did not write would still have a known value
        // when the block is checked.
        std::memset(&defaults, 0, sizeof defaults);
        GameOptions::MakeDefaults(&defaults);
        // The check must accept the program's own defaults before its verdict on an input means
        // anything.
        FUZZ_CHECK(GameOptions::IsValidProfile(&defaults, sizeof defaults));
        CreateService<FrontEndContext>(ServiceId::FrontEndContext);
        frontEnd = new FrontEndState();
        frontEnd->BuildVehicleLists();
    }
};

// Checks the live block in place rather than a copy, so a call straight after a step tests exactly
// what that step left and a failure points to that step.
void CheckBlock(GameOptions& options) {
    FUZZ_CHECK(GameOptions::IsValidProfile(&options.Block(), kProfileBlockSize));
}

}  // namespace

// Judges the input twice, raw and as a full-size block, and only a block that passes goes on to
// the options, the message bus and the front end. The reset calls at the end matter because the
// services are shared by all inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    static ProfileServices services;
    const bool asItIs = GameOptions::IsValidProfile(data, static_cast<std::uint32_t>(size));
    std::string block(kProfileBlockSize, '\0');
    // Copies the smaller of the two sizes: a short input keeps its zero tail, and bytes beyond
    // kProfileBlockSize are dropped.
    std::memcpy(block.data(), data, size < kProfileBlockSize ? size : kProfileBlockSize);
    const bool whole = GameOptions::IsValidProfile(block.data(), kProfileBlockSize);
    // The raw bytes may pass only at the exact block size, where the copy is identical and must
    // pass too. An input one byte too long must fail raw, though its truncated copy may still be
    // accepted.
    FUZZ_CHECK(!asItIs || (size == kProfileBlockSize && whole));
    // The shared services have not been touched by this input yet, so nothing needs resetting
    // here.
    if (!whole) return 0;
    CountAccepted();
    GameOptions& options = *services.options;
    // Replaces the whole live block, including what the previous input left; Apply then has to run
    // on the new contents.
    std::memcpy(&options.Block(), block.data(), kProfileBlockSize);
    options.Apply(true);
    CheckBlock(options);
    for (const char* message : kProfileMessages) {
        services.bus->Post(message);
        CheckBlock(options);
    }
    JukeboxSelection selection;
    options.GetJukeboxSelection(&selection);
    options.GetSoundDeviceName();
    int32_t flag = 0;
    options.GetDefaultCameraText(&flag);
    // Runs from -1 to 11, so each query also gets a negative index.
    for (int32_t i = -1; i <= 11; ++i) {
        options.IsCheatUnlocked(i);
        options.IsModeAvailable(i);
        options.AreAllLevelsCompleted(i);
        options.GetGameplayOptions()->IsLevelCompleted(i, i);
        options.GetGameplayOptions()->IsWeaponAvailable(i);
    }
    // Each restore group, then the queries and choices, answered without touching the block.
    FrontEndState& frontEnd = *services.frontEnd;
    FrontEndContext* context = GetFrontEndContext();
    for (const char* group : {"restore_enter_game", "restore_enter_sound", "restore_enter_vcard"}) {
        frontEnd.OnMessage(group, "");
        for (const char* query : kProfileQueries) {
            // No argument, a plain number, and digits followed by a letter.
            for (const char* argument : {"", "3", "13b"}) {
                // Set again before every query, so each one starts from the same context state and
                // not from what the previous one left.
                context->SetState(-1);
                frontEnd.OnMessage(query, argument);
                CheckBlock(options);
            }
        }
    }
    // Sent once after the loops, when "restore_enter_vcard" is the last group entered.
    frontEnd.OnMessage("restore_accept", "");
    CheckBlock(options);
    options.ReportStoryProgress(1);
    options.ResetGameplaySettings();
    options.ResetGraphicsSettings();
    CheckBlock(options);
    // Puts the shared options back to defaults, so the next input does not start from this one's
    // settings; the key bindings are restored by their own call.
    options.ResetToDefaults();
    RestoreDefaultBindings();
    return 0;
}
