/*
 * Keeps the machine and territory settings in plain members behind a registered service. Init
 * splits the program path and takes the region from GAME.INI; LoadConfig, which needs a working
 * FileSystem, then scans the territory text and raises the permission flags. The language setters
 * consult those flags before storing, so a language the text names can be selected only after
 * LoadConfig. Language numbers index the name, code and flag arrays alike.
 */
#include "core/PlatformInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"

VELKOR_REGISTER_SERVICE(PlatformInfo, CreateOnHeap<PlatformInfo>);

namespace {

constexpr const char* kLanguageNames[kLanguageCount] = {
    "ENGLISH", "FRENCH", "GERMAN", "SPANISH", "ITALIAN", "JAPANESE", "CHINESE", "TAIWANESE", "KOREAN", "PORTUGUESE"};
// Must stay in the same order as kLanguageNames: the index of a matching code becomes the language
// number.
constexpr const char* kLanguageCodes[kLanguageCount] = {"ENG", "FRE", "GER", "SPA", "ITA",
                                                        "JAP", "CHI", "TAI", "KOR", "POR"};

struct RegionTag {
    const char* text;
    std::int32_t region;
};
// The longest tag has 10 characters, which fits the 15 bytes Init reads. The numbers are those
// RegionName switches on.
constexpr RegionTag kRegionTags[] = {
    {"[AMERICAS]", 0}, {"[EUROPE]", 1}, {"[ASIA]", 2}, {"[JAPAN]", 3}};

// The index of a value is the aspect number that IsDisplayAspectAllowed takes.
constexpr const char* kAspectValues[kDisplayAspectCount] = {"4:3", "Letterbox", "16:9"};

// Compares the n bytes at text with word without regard to case.
bool EqualNoCase(const char* text, const char* word, std::size_t n) {
    // There is no stop at a terminating 0, so both sides must have n readable bytes; callers check
    // the remaining length first.
    for (std::size_t i = 0; i < n; ++i) {
        // toupper is undefined for negative values other than EOF, hence the casts for bytes above
        // 127.
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

bool ValidLanguage(std::int32_t language) { return language >= 0 && language < kLanguageCount; }

// Calls found(position just after the key) for every occurrence of key in text[0, length).
template <class Found>
void ForEachKey(const char* text, std::uint32_t length, const char* key, Found found) {
    std::size_t keyLength = std::strlen(key);
    // Adding on the left keeps the unsigned arithmetic from wrapping when the text is shorter than
    // the key. Keys match with exact case and anywhere, even inside a longer word.
    for (std::size_t i = 0; i + keyLength <= length; ++i) {
        if (std::memcmp(text + i, key, keyLength) == 0) found(i + keyLength);
    }
}

}  // namespace

const char* LanguageName(int language) {
    return ValidLanguage(language) ? kLanguageNames[language] : kLanguageNames[0];
}

const char* RegionName(int region) {
    switch (region) {
        case 1: return "EUROPE";
        case 2: return "ASIA";
        case 3: return "JAPAN";
        default: return "AMERICAS";
    }
}

PlatformInfo::PlatformInfo() = default;
PlatformInfo::~PlatformInfo() = default;

void PlatformInfo::Init(int, char**) {
    char path[kTextCapacity];
    if (!platform::GetProgramPath(path, sizeof path)) {
        platform::DebugOutput("PlatformInfo: program path does not fit\n");
        // An empty path leaves folder and name empty, and GAME.INI is then opened by its bare
        // name.
        path[0] = 0;
    }
    const char* slash = std::strrchr(path, '\\');
    // The backslash stays with the folder so that file names can be appended directly:
    // "C:\Game\a.exe" gives length 8, folder "C:\Game\" and name "a.exe". Without a backslash the
    // whole path is the name.
    std::size_t folderLength = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
    std::memcpy(programFolder_, path, folderLength);
    programFolder_[folderLength] = 0;
    std::snprintf(programName_, sizeof programName_, "%s", path + folderLength);

    char iniPath[kTextCapacity];
    int n = std::snprintf(iniPath, sizeof iniPath, "%sGAME.INI", programFolder_);
    platform::FileHandle file = platform::kInvalidFile;
    // snprintf returns the length it wanted to write, so a result of the buffer size or more means
    // a cut path, which is not opened.
    if (n > 0 && n < static_cast<int>(sizeof iniPath)) file = platform::OpenFile(iniPath, platform::FileMode::Read);
    if (file != platform::kInvalidFile) {
        char start[16] = {};
        std::uint32_t got = 0;
        platform::ReadAt(file, 0, start, 15, &got);
        platform::CloseFile(file);
        for (const RegionTag& tag : kRegionTags) {
            std::size_t length = std::strlen(tag.text);
            // The tag must be the very first bytes of the file. Checking got first rejects files
            // shorter than the tag; with no match region_ keeps its value, initially 0.
            if (got >= length && EqualNoCase(start, tag.text, length)) {
                region_ = tag.region;
                break;
            }
        }
    }
    initialised_ = 1;
}

// Only the flag is cleared; the paths, region, languages and permissions keep their values.
void PlatformInfo::Shutdown() { initialised_ = 0; }

void PlatformInfo::LoadConfig() {
    LoadGameConfig();
    platformWordA_ = 0;
    // 2 is the one value SetSoundMode answers true for; before this call the mode reads 1.
    soundMode_ = 2;
    initialised_ = 1;
}

void PlatformInfo::LoadGameConfig() {
    int handle = FileSystem::Open("TERR:GAMECONFIG.TXT", 0);
    // Without the file the permissions stay as they were, by default language 0 and aspect 0 only.
    if (handle < 0) return;
    int size = FileSystem::Size(handle);
    // An empty file or a negative size leaves text null, which skips the read and the parsing but
    // still closes the handle.
    char* text = size > 0 ? new char[static_cast<std::size_t>(size)] : nullptr;
    bool read = text && FileSystem::Read(handle, text, static_cast<std::uint32_t>(size));
    if (read) FileSystem::Wait(handle);
    // A true answer from Read is not enough: the outcome is asked for after Wait and before Close,
    // while the handle is still open.
    read = read && !FileSystem::HasFailed(handle);
    FileSystem::Close(handle);
    // Reads past the true end are zero-filled, so the text ends there or at the buffer's end.
    if (read) ApplyGameConfig(text, static_cast<std::uint32_t>(size));
    delete[] text;
}

void PlatformInfo::ApplyGameConfig(const char* text, std::uint32_t length) {
    length = static_cast<std::uint32_t>(strnlen(text, length));
    auto languageFlags = [&](std::uint8_t* allowed) {
        // The inner lambda copies the allowed pointer because the outer parameter no longer exists
        // when ForEachKey calls it.
        return [=](std::size_t at) {
            if (at + 3 > length) return;
            for (int i = 0; i < kLanguageCount; ++i) {
                // Three letters decide, so "LANGUAGE=FRE" and "LANGUAGE=French" both set entry 1.
                // Unknown codes are ignored.
                if (EqualNoCase(text + at, kLanguageCodes[i], 3)) {
                    allowed[i] = 1;
                    return;
                }
            }
        };
    };
    // Every occurrence adds a language, so repeated keys allow several. Nothing is cleared first,
    // so the default entry 0 stays allowed.
    ForEachKey(text, length, "LANGUAGE=", languageFlags(textAllowed_));
    ForEachKey(text, length, "AUDIO=", languageFlags(audioAllowed_));
    ForEachKey(text, length, "DISPLAYASPECT=", [&](std::size_t at) {
        for (int i = 0; i < kDisplayAspectCount; ++i) {
            std::size_t valueLength = std::strlen(kAspectValues[i]);
            // The value is matched as a prefix, without regard to case: "DISPLAYASPECT=16:9" sets
            // entry 2. A value cut off by the end of the text sets nothing.
            if (at + valueLength <= length && EqualNoCase(text + at, kAspectValues[i], valueLength)) aspectAllowed_[i] = 1;
        }
    });
}

std::int32_t PlatformInfo::GetPlatformWordA() const { return platformWordA_; }
bool PlatformInfo::SetPlatformWordA(std::int32_t value) { return value == 0; }
bool PlatformInfo::SetPlatformWordC(std::int32_t value) { return value == 0; }
std::int32_t PlatformInfo::GetDisplayAspect() const { return displayAspect_; }

bool PlatformInfo::SetDisplayAspect(std::int32_t value) {
    displayAspect_ = value;
    return true;
}

bool PlatformInfo::AcceptPlatformValue(std::int32_t) { return true; }
std::int32_t PlatformInfo::GetPlatformWordB() const { return platformWordB_; }
bool PlatformInfo::SetPlatformWordB(std::int32_t value) { return value == 0; }
int PlatformInfo::ScreenWidth() const { return kLayoutWidth; }
int PlatformInfo::ScreenHeight() const { return kLayoutHeight; }

bool PlatformInfo::GetLocalTime(LocalTimeRecord* record) const {
    platform::LocalTime now = platform::GetLocalTime();
    record->year = now.year;
    // The platform month counts from 1 and the record from 0, so December goes from 12 to 11.
    record->month = static_cast<std::uint8_t>(now.month - 1);
    record->day = now.day;
    record->hour = now.hour;
    record->minute = now.minute;
    record->second = now.second;
    return true;
}

// Hands out the member buffer itself for writing; it holds 16 bytes including any terminating 0.
char* PlatformInfo::GetSpareText() { return spareText_; }
const char* PlatformInfo::GetProgramFolder() const { return programFolder_; }
const char* PlatformInfo::GetProgramName() const { return programName_; }
std::int32_t PlatformInfo::GetRegion() const { return region_; }
// The leading :: selects the free function; a plain RegionName would find this member, which takes
// no argument.
const char* PlatformInfo::RegionName() const { return ::RegionName(region_); }
std::int32_t PlatformInfo::GetTextLanguage() const { return textLanguage_; }

bool PlatformInfo::SetTextLanguage(std::int32_t language) {
    // A refused language leaves the current one in place.
    if (!IsTextLanguageAllowed(language)) return false;
    textLanguage_ = language;
    return true;
}

const char* PlatformInfo::TextLanguageName() const { return LanguageName(textLanguage_); }

bool PlatformInfo::IsTextLanguageAllowed(std::int32_t language) const {
    // The range test must come first, since it keeps a bad number from indexing the flags.
    return ValidLanguage(language) && textAllowed_[language] != 0;
}

std::int32_t PlatformInfo::GetAudioLanguage() const { return audioLanguage_; }

bool PlatformInfo::SetAudioLanguage(std::int32_t language) {
    if (!IsAudioLanguageAllowed(language)) return false;
    audioLanguage_ = language;
    return true;
}

const char* PlatformInfo::AudioLanguageName() const { return LanguageName(audioLanguage_); }

bool PlatformInfo::IsAudioLanguageAllowed(std::int32_t language) const {
    return ValidLanguage(language) && audioAllowed_[language] != 0;
}

std::int32_t PlatformInfo::GetSoundMode() const { return soundMode_; }
bool PlatformInfo::SetSoundMode(std::int32_t value) { return value == 2; }
std::uint8_t PlatformInfo::GetVibrationFlag() const { return vibrationFlag_; }
void PlatformInfo::SetVibrationFlag(std::uint8_t value) { vibrationFlag_ = value; }
std::int32_t PlatformInfo::GetPlatformWordD() const { return platformWordD_; }
void PlatformInfo::SetPlatformWordD(std::int32_t value) { platformWordD_ = value; }
std::int32_t PlatformInfo::GetPlatformWordE() const { return platformWordE_; }

bool PlatformInfo::IsDisplayAspectAllowed(std::int32_t aspect) const {
    // SetDisplayAspect does not ask this, so callers that want the territory respected must check
    // here themselves.
    return aspect >= 0 && aspect < kDisplayAspectCount && aspectAllowed_[aspect] != 0;
}
