// Save names and save listing. The input is up to eight lines ('\n' separated). A line starting
// with 'D' puts a save folder named by the rest of the line into "Saves" as a shared save copied
// in would, 'F' a file there, 'P' a file into the last such folder; any other line is a name the
// player typed, used to select, write, read and delete a save. Then the memory-unit screens'
// walk runs: every listed save is selected, its files listed and read, and the save deleted.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/SaveStorage.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {

// Each line is a few real file operations, most of a run.
constexpr int kMaxLines = 5;
constexpr std::uint32_t kProfileSize = 3216;
FileServices g_services;
SaveStorage* g_storage = nullptr;

// The name as the host file system can hold it: no '/', no 0, at most 255 bytes.
std::string HostName(std::string name) {
    std::string host;
    for (char c : name) {
        if (c != '/' && c != 0) host += c;
    }
    if (host.size() > 255) host.resize(255);
    return host == "." || host == ".." ? std::string() : host;
}

bool Terminated(const char* text, std::size_t capacity) { return strnlen(text, capacity) < capacity; }

void CheckRecord(const SaveDirEntry& record, bool folder) {
    FUZZ_CHECK(Terminated(record.name, sizeof record.name));
    FUZZ_CHECK(Terminated(record.nameCopy, sizeof record.nameCopy));
    std::size_t copy = std::strlen(record.nameCopy);
    FUZZ_CHECK(std::strncmp(record.name, record.nameCopy, copy) == 0);
    FUZZ_CHECK(copy == std::strlen(record.name) || copy == sizeof record.nameCopy - 1);
    for (std::size_t i = 0; i < sizeof record.wideName / sizeof record.wideName[0]; ++i) {
        std::uint16_t expected = i < copy ? static_cast<unsigned char>(record.nameCopy[i]) : 0;
        FUZZ_CHECK(record.wideName[i] == expected);
    }
    FUZZ_CHECK(((record.attributes & platform::kAttributeFolder) != 0) == folder);
}

// Lower-cased names of the plain files put into "Saves": a save folder of that name cannot be made.
std::set<std::string> g_hostFiles;
// Lower-cased names of the save folders put there: they may hold files the game's path form
// cannot name (a backslash in the name), which it can neither list nor delete.
std::set<std::string> g_hostFolders;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name the player typed (as a C string: up to its first 0).
void UseTypedName(const std::string& typed) {
    std::string name(typed.c_str());
    std::string payload(kProfileSize, static_cast<char>(name.size()));
    bool valid = IsValidSaveName(name.c_str());
    bool blocked = g_hostFiles.count(Lower(name)) != 0;
    bool selected = g_storage->SelectFolder(name.c_str());
    FUZZ_CHECK(selected == valid);
    if (!selected) {
        FUZZ_CHECK(g_storage->CurrentFolder()[0] == 0);
        FUZZ_CHECK(g_storage->LastError() == SaveStorage::kErrorFailed);
        FUZZ_CHECK(!g_storage->WriteFile("ProfileData", payload.data(), kProfileSize));
    } else {
        std::string expected = ProgramFolder::Get().GamePath() + "Saves\\" + name;
        FUZZ_CHECK(expected == g_storage->CurrentFolder());
        bool written = g_storage->WriteFile("ProfileData", payload.data(), kProfileSize);
        FUZZ_CHECK(written || blocked);
        if (written) {
            std::string back(kProfileSize, 0);
            FUZZ_CHECK(g_storage->ReadFile("ProfileData", back.data(), kProfileSize));
            FUZZ_CHECK(back == payload);
            // Success is the count read: fewer bytes than the file holds read, more do not.
            std::string prefix(kProfileSize - 1, 0);
            FUZZ_CHECK(g_storage->ReadFile("ProfileData", prefix.data(), kProfileSize - 1));
            FUZZ_CHECK(prefix == payload.substr(0, kProfileSize - 1));
            std::string beyond(kProfileSize + 1, 0);
            FUZZ_CHECK(!g_storage->ReadFile("ProfileData", beyond.data(), kProfileSize + 1));
            FUZZ_CHECK(g_storage->DeleteFolder(name.c_str()) || g_hostFolders.count(Lower(name)) != 0);
        }
    }
    // The same text as a file name inside a save.
    FUZZ_CHECK(g_storage->SelectFolder("Probe"));
    bool written = g_storage->WriteFile(name.c_str(), payload.data(), 16);
    FUZZ_CHECK(!written || valid);
    if (written) {
        std::string back(16, 0);
        FUZZ_CHECK(g_storage->ReadFile(name.c_str(), back.data(), 16));
        FUZZ_CHECK(back == payload.substr(0, 16));
    }
    bool deleted = g_storage->DeleteFolder("Probe");
    FUZZ_CHECK(deleted || !written || g_hostFiles.count("probe") != 0 || g_hostFolders.count("probe") != 0);
}

// What the memory-unit screens do with every save they list.
void WalkSaves() {
    SaveDirEntry save;
    std::vector<std::string> names;
    int saves = g_storage->FindFirstSave(&save);
    int count = 0;
    if (saves >= 0) {
        do {
            CheckRecord(save, true);
            FUZZ_CHECK(++count <= kMaxLines + 1);
            names.emplace_back(save.name);
        } while (g_storage->FindNextSave(saves, &save));
        FUZZ_CHECK(saves == -1);
    }
    for (const std::string& name : names) {
        if (!g_storage->SelectFolder(name.c_str())) continue;
        SaveDirEntry file;
        int files = g_storage->FindFirstFile(&file);
        if (files < 0) continue;
        do {
            CheckRecord(file, false);
            char bytes[64];
            if (file.size <= sizeof bytes) g_storage->ReadFile(file.name, bytes, file.size);
        } while (g_storage->FindNextFile(files, &file));
        FUZZ_CHECK(files == -1);
    }
    for (const std::string& name : names) g_storage->DeleteFolder(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Something to list in the program folder for the search-slot check.
    ProgramFolder::Get().Write("GAME.INI", "[EUROPE]");
    g_services.Start();
    g_storage = CreateService<SaveStorage>(ServiceId::SaveStorage);
    FUZZ_CHECK(g_storage && g_storage->Init(1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder& folder = ProgramFolder::Get();
    folder.Remove("Saves");
    g_hostFiles.clear();
    g_hostFolders.clear();
    FuzzInput input(data, size);
    std::string lastFolder;
    for (int line = 0; line < kMaxLines && input.Left() > 0; ++line) {
        std::string text = input.Until('\n');
        std::string host = HostName(text.empty() ? text : text.substr(1));
        char kind = text.empty() ? 0 : text[0];
        if (kind == 'D' && !host.empty()) {
            folder.MakeFolder("Saves/" + host);
            g_hostFolders.insert(Lower(host));
            lastFolder = host;
        } else if (kind == 'F' && !host.empty()) {
            folder.Write("Saves/" + host, text);
            g_hostFiles.insert(Lower(host));
        } else if (kind == 'P' && !host.empty() && !lastFolder.empty()) {
            folder.Write("Saves/" + lastFolder + "/" + host, text);
        } else {
            UseTypedName(text);
        }
    }
    WalkSaves();
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    // Every search was closed: all of the platform's search slots can still be had.
    const std::string root = folder.GamePath();
    int searches[16];
    platform::FolderEntry entry;
    for (int& search : searches) search = platform::FindFirst(root.c_str(), &entry);
    for (int search : searches) {
        FUZZ_CHECK(search != platform::kInvalidFind);
        platform::FindClose(search);
    }
    return 0;
}
