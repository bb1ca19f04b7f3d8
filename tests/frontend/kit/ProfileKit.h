#pragma once
// Fixture writers for the options' stored data, byte by byte from the documented layouts (not
// through the game's structs): the 3216-byte profile block with its defaults (every field
// overridable by offset), the 50 default binding rows, and the 8-byte menu sound and music bank
// files.
#include <cstdint>
#include <string>

namespace testkit {

// What the defaults take from the platform.
struct ProfilePlatformValues {
    int32_t audioLanguage = 0;
    int32_t textLanguage = 0;
    int32_t soundMode = 2;
    int32_t wordA = 0;
    int32_t wordB = 0;
    int32_t aspect = 0;
    uint8_t vibration = 1;
    int32_t region = 0;
};

class ProfileBlockWriter {
public:
    // Field offsets used by the tests.
    static constexpr uint32_t kMotionBlur = 4, kStoryProgress = 20, kHighestMission = 24, kAudioLanguage = 32,
                              kTextLanguage = 36, kOverallVolume = 44, kEffectsVolume = 48, kMusicVolume = 52,
                              kDeviceName = 196, kDeviceIndex = 324, kSampleRate = 328, kEax = 332,
                              kDisplayAspect = 344, kOffsetX = 348, kOffsetY = 352, kVibration = 360,
                              kSubtitles = 361, kGameplay = 364, kBindings = 512, kBrightness = 3112,
                              kDisplayMode = 3116, kDrawDistance = 3200, kFilterLevel = 3208, kSize = 3216;

    // The default block of a platform (display mode record zero; EAX byte eax).
    explicit ProfileBlockWriter(const ProfilePlatformValues& platform = {}, uint8_t eax = 0);

    ProfileBlockWriter& U8(uint32_t offset, uint8_t value);
    ProfileBlockWriter& I32(uint32_t offset, int32_t value);
    ProfileBlockWriter& F32(uint32_t offset, float value);
    // UTF-16 text (narrow characters widened) with its terminator.
    ProfileBlockWriter& Text(uint32_t offset, const std::string& text);
    // The display mode record: index, "WxH RHz" text, size, refresh, format.
    ProfileBlockWriter& DisplayMode(int32_t index, int32_t width, int32_t height, int32_t refresh, int32_t format);

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The 2600 bytes of the 50 default binding rows.
std::string DefaultBindingRowBytes();

// "01SM" (or magic), bank, move, accept, back.
std::string MenuSoundFile(int8_t bank, int8_t move, int8_t accept, int8_t back, const std::string& magic = "01SM");
// "01MM" (or magic), bank A, bank B, sample A, sample B.
std::string MusicBankFile(int8_t bankA, int8_t bankB, uint8_t sampleA, uint8_t sampleB,
                          const std::string& magic = "01MM");

}  // namespace testkit
