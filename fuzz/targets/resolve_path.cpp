// Path resolution: a logical path as data files and mission scripts name it (the input up to
// its first 0; the first byte picks the text and audio languages). An accepted path must name a
// file below the program folder; the game then opens it for reading.
#include <cctype>
#include <cstring>
#include <string>

#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {

FileServices g_services;

// True when the '\' or '/' separated relative path never climbs above where it starts.
bool StaysBelow(const std::string& path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return false;
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (component == "..") {
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ProgramFolder& folder = ProgramFolder::Get();
    folder.Write("GAME.INI", "[EUROPE]");
    folder.Write("TERRITORY/EUROPE/GAMECONFIG.TXT",
                 "LANGUAGE=FRE LANGUAGE=GER LANGUAGE=JAP AUDIO=SPA AUDIO=KOR DISPLAYASPECT=16:9");
    folder.Write("TERRITORY/EUROPE/LOCALE/GERMAN/TEXT.BIN", "text");
    folder.Write("DATA/LEVEL.BIN", "level");
    g_services.Start();
    g_services.info->LoadConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    std::uint8_t languages = input.Byte();
    g_services.info->SetTextLanguage(languages % kLanguageCount);
    g_services.info->SetAudioLanguage(languages / kLanguageCount % kLanguageCount);
    std::string path = input.Until('\0');

    char out[FileSystem::kPathCapacity + 1];
    std::memset(out, 'x', sizeof out);
    bool accepted = g_services.files->ResolvePath(path.c_str(), out);
    std::size_t length = strnlen(out, sizeof out);
    FUZZ_CHECK(length < FileSystem::kPathCapacity);
    if (!accepted) {
        FUZZ_CHECK(length == 0);
        return 0;
    }
    std::string resolved(out, length);
    if (Upper(path.substr(0, 5)) == "LIVE:") {
        FUZZ_CHECK(resolved == path);
        FUZZ_CHECK(StaysBelow(path.substr(5)));
    } else {
        const std::string& root = ProgramFolder::Get().GamePath();
        FUZZ_CHECK(resolved.compare(0, root.size(), Upper(root)) == 0);
        FUZZ_CHECK(StaysBelow(resolved.substr(root.size())));
        FUZZ_CHECK(resolved == Upper(resolved));
        // The real file the platform opens lies inside the program folder.
        char real[4096];
        if (platform::MapPath(out, real, sizeof real)) {
            std::string mapped(real);
            const std::string& folder = ProgramFolder::Get().Path();
            FUZZ_CHECK(mapped.compare(0, folder.size() + 1, folder + "/") == 0);
            FUZZ_CHECK(StaysBelow(mapped.substr(folder.size() + 1)));
        }
    }
    int handle = FileSystem::Open(path.c_str(), 0);
    if (handle >= 0) {
        char bytes[FileSystem::kSectorSize];
        if (FileSystem::Size(handle) > 0 && FileSystem::Read(handle, bytes, sizeof bytes)) FileSystem::Wait(handle);
        FUZZ_CHECK(FileSystem::Close(handle));
    }
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
