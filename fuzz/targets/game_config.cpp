// "GAME.INI" and "GAMECONFIG.TXT": the input's first byte gives how many of the following bytes
// form GAME.INI (no file for 255), the rest is the territory's GAMECONFIG.TXT. Both are read from
// disk by PlatformInfo as at start-up; then the options screen's language and aspect choices
// and the paths that depend on them are exercised.
#include <cctype>
#include <cstring>
#include <string>

#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder& folder = ProgramFolder::Get();
    FuzzInput input(data, size);
    std::uint8_t iniLength = input.Byte();
    folder.Remove("GAME.INI");
    folder.Remove("TERRITORY");
    if (iniLength != 255) folder.Write("GAME.INI", input.Bytes(iniLength));
    std::string config = input.Rest();

    FileServices services;
    services.Start();
    PlatformInfo* info = services.info;
    FUZZ_CHECK(info->IsInitialised());
    FUZZ_CHECK(info->GetRegion() >= 0 && info->GetRegion() <= 3);
    // The configuration lives in the region's folder, which GAME.INI chose.
    if (size > 1) folder.Write(std::string("TERRITORY/") + info->RegionName() + "/GAMECONFIG.TXT", config);
    info->LoadConfig();
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);

    // English stays available whatever the file says.
    FUZZ_CHECK(info->IsTextLanguageAllowed(0) && info->IsAudioLanguageAllowed(0));
    FUZZ_CHECK(info->IsDisplayAspectAllowed(0));
    FUZZ_CHECK(!info->IsTextLanguageAllowed(kLanguageCount) && !info->IsDisplayAspectAllowed(kDisplayAspectCount));
    // The text as the scanner sees it: up to its first 0, in upper case.
    std::string upper = config.substr(0, config.find('\0'));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char path[FileSystem::kPathCapacity];
    for (int language = 0; language < kLanguageCount; ++language) {
        bool text = info->SetTextLanguage(language);
        FUZZ_CHECK(text == info->IsTextLanguageAllowed(language));
        bool audio = info->SetAudioLanguage(language);
        FUZZ_CHECK(audio == info->IsAudioLanguageAllowed(language));
        if (!text && !audio) continue;
        // Every language but English is allowed only by its code in the text.
        FUZZ_CHECK(language == 0 || upper.find(std::string(LanguageName(language), 3)) != std::string::npos);
        FUZZ_CHECK(services.files->ResolvePath("LANG:TEXT.BIN", path));
        FUZZ_CHECK(std::strstr(path, info->TextLanguageName()) != nullptr);
        FUZZ_CHECK(services.files->ResolvePath("AUDIO:SPEECH.BIN", path));
        FUZZ_CHECK(std::strstr(path, info->AudioLanguageName()) != nullptr);
    }
    FUZZ_CHECK(!info->IsDisplayAspectAllowed(1) || upper.find("LETTERBOX") != std::string::npos);
    FUZZ_CHECK(!info->IsDisplayAspectAllowed(2) || upper.find("16:9") != std::string::npos);
    for (int aspect = 0; aspect < kDisplayAspectCount; ++aspect) {
        if (info->IsDisplayAspectAllowed(aspect)) info->SetDisplayAspect(aspect);
    }
    services.Stop();
    return 0;
}
