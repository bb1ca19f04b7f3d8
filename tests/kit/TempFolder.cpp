/*
 * Gives a test a real folder on disk, plus helpers that write, read and list files by names
 * relative to it. Both constructors settle path_ once, and the other methods build on it through
 * At or GamePath. A constructor that can't get its folder throws nothing for that and leaves path_
 * empty, so Path() tells whether the set-up worked. kept_ decides whether the destructor removes
 * the tree.
 */
#include "kit/TempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    // create_directory returns true only when it made the folder, so a name already taken leads to
    // another attempt and never to sharing. After 100 failures path_ stays empty.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "velkor-test-%d-%d-%08x", static_cast<int>(getpid()), counter++,
                      static_cast<unsigned>(random()));
        fs::path candidate = fs::temp_directory_path() / name;
        std::error_code error;
        if (fs::create_directory(candidate, error)) path_ = candidate.string();
    }
}

TempFolder::TempFolder(const std::string& path) : kept_(true) {
    std::error_code error;
    fs::create_directories(path, error);
    // Asks whether the folder is there now, because create_directories also returns false for one
    // that already existed. Normalising can leave a trailing '/', which the loop below strips,
    // sparing a lone "/".
    if (fs::is_directory(path, error)) path_ = fs::absolute(path, error).lexically_normal().string();
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The empty check keeps a failed constructor from asking for a removal; the error code keeps
    // remove_all from throwing file system errors out of a destructor.
    if (!path_.empty() && !kept_) fs::remove_all(path_, error);
}

std::string TempFolder::GamePath() const {
    std::string game = path_;
    // "/tmp/a" becomes "\tmp\a\" once the last backslash is added.
    std::replace(game.begin(), game.end(), '/', '\\');
    return game + "\\";
}

std::string TempFolder::At(const std::string& relative) const { return path_ + "/" + relative; }

void TempFolder::Write(const std::string& relative, const std::string& bytes) const {
    fs::path file = At(relative);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempFolder::MakeFolder(const std::string& relative) const { fs::create_directories(At(relative)); }

bool TempFolder::Exists(const std::string& relative) const { return fs::exists(At(relative)); }

std::string TempFolder::Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string TempFolder::List(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code error;
    // On failure the iterator equals the end iterator, so a missing folder gives an empty string.
    // Subfolders are named but not entered.
    for (const auto& entry : fs::directory_iterator(At(relative), error)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting makes the joined string comparable in a test.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}
