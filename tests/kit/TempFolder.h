#pragma once
// A folder of its own under the system's temporary folder for one test, removed with
// everything in it when the test ends. Its name is lower case so that upper-cased game paths
// map back to it without ambiguity.
#include <string>

class TempFolder {
public:
    TempFolder();
    // An existing or new folder at path (made with its parents), kept when this goes: the kit
    // program writes a data folder through it.
    explicit TempFolder(const std::string& path);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The real path, without a trailing '/'.
    const std::string& Path() const { return path_; }
    // The same folder in the game's form: backslashes and a trailing backslash.
    std::string GamePath() const;
    // Real path of a relative name ('/' separated).
    std::string At(const std::string& relative) const;
    // Writes bytes into the relative file, creating the folders on its way.
    void Write(const std::string& relative, const std::string& bytes) const;
    void MakeFolder(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // The whole file; empty when it cannot be read.
    std::string Read(const std::string& relative) const;
    // Names in a folder, sorted (empty when it does not exist).
    std::string List(const std::string& relative) const;

private:
    std::string path_;
    bool kept_ = false;
};
