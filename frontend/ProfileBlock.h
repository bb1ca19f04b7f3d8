/*
 * Fixes the byte layout of the saved profile, so that the struct in memory and the block in a save
 * file are the same 3216 bytes. The display mode record is embedded whole, and the compile-time
 * checks after each struct stop the build when a field moves. Any change of a type, an array
 * length or the field order therefore changes the save format.
 */
#pragma once
// The player's 3216-byte profile block ("ProfileData", little-endian) and the 84-byte display
// mode record it stores: one declaration each, read and written only through them.
#include <cstddef>
#include <cstdint>

#include "audio/MusicOptions.h"
#include "core/ControlBindingDefaults.h"
#include "frontend/ProfileBlockSource.h"
#include "input/ReplayBuffer.h"

// One selectable display mode (also the block's stored mode).
struct DisplayModeMenuEntry {
    static constexpr int kTextLength = 32;
    int32_t modeIndex;  // in the enumerated adapter's mode list
    // 32 units of 2 bytes fill offsets 4 to 67, which puts width at 68.
    char16_t text[kTextLength];
    int32_t width;
    int32_t height;
    int32_t refresh;
    int32_t format;  // 0 in a search: any format
};
static_assert(sizeof(DisplayModeMenuEntry) == 84);
static_assert(offsetof(DisplayModeMenuEntry, text) == 4);
static_assert(offsetof(DisplayModeMenuEntry, width) == 68);
static_assert(offsetof(DisplayModeMenuEntry, height) == 72);
static_assert(offsetof(DisplayModeMenuEntry, refresh) == 76);
static_assert(offsetof(DisplayModeMenuEntry, format) == 80);

struct ProfileBlock {
    static constexpr int kDeviceNameLength = 64;

    uint32_t word0;
    float motionBlur;  // 0 to 0.8
    float float8;
    uint8_t pressureSlowMotion;
    uint8_t singlePressSlowMotion;
    // The unused fields spell out the gaps that alignment would leave, and their names carry the
    // byte offset: two one-byte flags at 12 and 13 leave 14 and 15 before the 4-byte field at 16.
    uint8_t unused14[2];
    int32_t defaultCamera;
    uint32_t storyProgress;
    uint32_t highestMission;
    uint8_t modes56Unlocked;
    uint8_t unused29[3];
    int32_t audioLanguage;
    int32_t textLanguage;
    int32_t soundMode;
    int32_t overallVolume;  // percent
    int32_t effectsVolume;
    int32_t musicVolume;
    uint8_t jukeboxEnabled;
    uint8_t unused57[3];
    // Takes 136 bytes, from 60 to 195; its type is declared elsewhere, so a change there shows up
    // here as a failed check on deviceName.
    JukeboxSelection jukebox;
    // 64 units of 2 bytes: 196 + 128 = 324, the offset of deviceIndex.
    char16_t deviceName[kDeviceNameLength];
    int32_t deviceIndex;  // -1 none
    uint32_t sampleRate;
    uint8_t eax;
    uint8_t unused333[3];
    int32_t platformWordA;
    int32_t platformWordB;
    int32_t displayAspect;
    int32_t offsetX;
    int32_t offsetY;
    int32_t controlSetting;
    uint8_t vibration;
    uint8_t subtitles;
    uint8_t unused362[2];
    GameplayOptions gameplay;
    // All rows together take 2600 bytes, from 512 to 3111. Adding a row or widening
    // ControlBindingRow shifts everything from brightness on.
    ControlBindingRow bindings[kGameBindingRowCount];
    float brightness;  // 0.5 to 6.0
    DisplayModeMenuEntry displayMode;
    int32_t drawDistance;  // 0 to 2
    uint8_t shadows;
    // This byte and particles lie between checked offsets but have no check of their own: swapping
    // the two would still build, yet exchange their values in existing saves.
    uint8_t syncEveryFrame;
    uint8_t particles;
    uint8_t unused3207;
    int32_t filterLevel;  // 0 to 2
    uint8_t advancedShaders;
    uint8_t antialias;
    uint8_t unused3214[2];
};
// The autosave writes kProfileBlockSize bytes from a plain pointer, so the struct and that
// constant must change together.
static_assert(sizeof(ProfileBlock) == kProfileBlockSize);
static_assert(offsetof(ProfileBlock, motionBlur) == 4);
static_assert(offsetof(ProfileBlock, pressureSlowMotion) == 12);
static_assert(offsetof(ProfileBlock, defaultCamera) == 16);
static_assert(offsetof(ProfileBlock, storyProgress) == 20);
static_assert(offsetof(ProfileBlock, highestMission) == 24);
static_assert(offsetof(ProfileBlock, modes56Unlocked) == 28);
static_assert(offsetof(ProfileBlock, audioLanguage) == 32);
static_assert(offsetof(ProfileBlock, soundMode) == 40);
static_assert(offsetof(ProfileBlock, overallVolume) == 44);
static_assert(offsetof(ProfileBlock, musicVolume) == 52);
static_assert(offsetof(ProfileBlock, jukeboxEnabled) == 56);
static_assert(offsetof(ProfileBlock, jukebox) == 60);
static_assert(offsetof(ProfileBlock, deviceName) == 196);
static_assert(offsetof(ProfileBlock, deviceIndex) == 324);
static_assert(offsetof(ProfileBlock, sampleRate) == 328);
static_assert(offsetof(ProfileBlock, eax) == 332);
static_assert(offsetof(ProfileBlock, platformWordA) == 336);
static_assert(offsetof(ProfileBlock, displayAspect) == 344);
static_assert(offsetof(ProfileBlock, offsetX) == 348);
static_assert(offsetof(ProfileBlock, controlSetting) == 356);
static_assert(offsetof(ProfileBlock, vibration) == 360);
static_assert(offsetof(ProfileBlock, subtitles) == 361);
static_assert(offsetof(ProfileBlock, gameplay) == 364);
static_assert(offsetof(ProfileBlock, bindings) == 512);
static_assert(offsetof(ProfileBlock, brightness) == 3112);
static_assert(offsetof(ProfileBlock, displayMode) == 3116);
static_assert(offsetof(ProfileBlock, drawDistance) == 3200);
static_assert(offsetof(ProfileBlock, shadows) == 3204);
static_assert(offsetof(ProfileBlock, filterLevel) == 3208);
static_assert(offsetof(ProfileBlock, advancedShaders) == 3212);
static_assert(offsetof(ProfileBlock, antialias) == 3213);
