#pragma once
// PlatformInfo (ServiceFactory 6, ServiceTable slot 6): the machine and the territory the
// program was installed for. The process entry creates it first and calls Init; the
// Application calls LoadConfig once the FileSystem exists. Path resolution asks it for the
// region and language names; the game options read and set languages, aspect and sound mode.
#include <cstdint>

#include "core/RootObject.h"

enum class Region : std::int32_t { Americas = 0, Europe = 1, Asia = 2, Japan = 3 };

constexpr int kLanguageCount = 10;
constexpr int kDisplayAspectCount = 3;

// Name of a language number ("ENGLISH" ... "PORTUGUESE"); any other number gives "ENGLISH".
const char* LanguageName(int language);
// Name of a region value; anything but 1, 2 or 3 gives "AMERICAS".
const char* RegionName(int region);

// The 7-byte local-time record handed to the game options.
struct __attribute__((packed)) LocalTimeRecord {
    std::uint16_t year;
    std::uint8_t month;  // month minus 1 (0-11)
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};
static_assert(sizeof(LocalTimeRecord) == 7);
static_assert(__builtin_offsetof(LocalTimeRecord, month) == 2);
static_assert(__builtin_offsetof(LocalTimeRecord, second) == 6);

class PlatformInfo : public RootObject {
public:
    static constexpr int kLayoutWidth = 640;
    static constexpr int kLayoutHeight = 480;
    static constexpr int kTextCapacity = 260;

    PlatformInfo();
    ~PlatformInfo() override;

    // Finds the program's folder and name, and the region from "GAME.INI" in that folder.
    // The arguments are not used.
    virtual void Init(int argumentCount, char** arguments);
    virtual void Shutdown();
    // Reads the territory configuration, then sets platform word A to 0 and the sound mode to 2.
    virtual void LoadConfig();

    virtual std::int32_t GetPlatformWordA() const;
    // The three setters below store nothing on this platform; each answers value == 0.
    virtual bool SetPlatformWordA(std::int32_t value);
    virtual bool SetPlatformWordC(std::int32_t value);
    virtual std::int32_t GetDisplayAspect() const;
    // Stores any value, whatever the allowed-aspect flags say.
    virtual bool SetDisplayAspect(std::int32_t value);
    // Answers true.
    virtual bool AcceptPlatformValue(std::int32_t value);
    virtual std::int32_t GetPlatformWordB() const;
    virtual bool SetPlatformWordB(std::int32_t value);
    // The layout size of the screen (640 x 480), never the display mode.
    virtual int ScreenWidth() const;
    virtual int ScreenHeight() const;
    virtual bool GetLocalTime(LocalTimeRecord* record) const;
    virtual char* GetSpareText();
    virtual const char* GetProgramFolder() const;
    virtual const char* GetProgramName() const;
    virtual std::int32_t GetRegion() const;
    virtual const char* RegionName() const;
    virtual std::int32_t GetTextLanguage() const;
    // Accepted only when the territory allows the language for text.
    virtual bool SetTextLanguage(std::int32_t language);
    virtual const char* TextLanguageName() const;
    virtual bool IsTextLanguageAllowed(std::int32_t language) const;
    virtual std::int32_t GetAudioLanguage() const;
    virtual bool SetAudioLanguage(std::int32_t language);
    virtual const char* AudioLanguageName() const;
    virtual bool IsAudioLanguageAllowed(std::int32_t language) const;
    virtual std::int32_t GetSoundMode() const;
    // Stores nothing; answers value == 2.
    virtual bool SetSoundMode(std::int32_t value);
    virtual std::uint8_t GetVibrationFlag() const;
    virtual void SetVibrationFlag(std::uint8_t value);
    virtual std::int32_t GetPlatformWordD() const;
    virtual void SetPlatformWordD(std::int32_t value);
    virtual std::int32_t GetPlatformWordE() const;

    // Scans "TERR:GAMECONFIG.TXT" for the allowed languages and aspects; flags are only set.
    void LoadGameConfig();
    // Applies the keys of a configuration text of length bytes (the text may end early at a 0).
    void ApplyGameConfig(const char* text, std::uint32_t length);
    bool IsInitialised() const { return initialised_ != 0; }
    bool IsDisplayAspectAllowed(std::int32_t aspect) const;

private:
    std::uint8_t initialised_ = 0;
    std::int32_t region_ = 0;
    std::int32_t platformWordA_ = 0;
    std::int32_t platformWordB_ = 0;
    std::int32_t displayAspect_ = 0;
    std::int32_t soundMode_ = 1;
    std::int32_t audioLanguage_ = 0;
    std::int32_t textLanguage_ = 0;
    std::uint8_t vibrationFlag_ = 1;
    std::uint8_t aspectAllowed_[kDisplayAspectCount] = {1, 0, 0};
    std::uint8_t textAllowed_[kLanguageCount] = {1};
    std::uint8_t audioAllowed_[kLanguageCount] = {1};
    char programFolder_[kTextCapacity] = {};
    char programName_[kTextCapacity] = {};
    char spareText_[16] = {};
    std::int32_t platformWordD_ = 0;
    std::int32_t platformWordE_ = 0;
};
