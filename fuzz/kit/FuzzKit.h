#pragma once
// Shared pieces of the fuzz targets: a failed-check abort that the fuzzer reports as a finding,
// a reader that splits one input into fields, and the program folder on disk for loaders that
// read through the file system.
#include <cstddef>
#include <cstdint>
#include <string>

// A property the game relies on after a load was accepted; failing it is a finding.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);

// Called first by every target for each input: forgets the debug log (it would grow without
// end over millions of inputs) and clears every file fault hook.
void BeginInput();

// Counts an input that got past its loader's acceptance check. With FUZZ_ACCEPTANCE set in the
// environment, the count and the number of inputs (BeginInput calls) are printed at exit (when
// any was counted).
void CountAccepted();

// Lets the input's last byte choose a fault of the headless file layer for the loads of this
// input (BeginInput clears it): none for 10 values in 16, else a failed open, a failed transfer,
// a failed read, a read shortened to 0 to 450 bytes, or transfers left pending 1 to 16 polls.
// The byte stays part of the input. Answers whether a fault that can make the open or a read fail
// was chosen (a delay only slows the reads).
bool ChooseFileFault(const std::uint8_t* data, std::size_t size);

// Runs the task list until it is empty or steps runs have passed, the scripted clock moving 20 ms
// a run so that reads retried after a file fault come due (and are given up after 2 s).
class TaskList;
void RunTasks(TaskList& tasks, int steps = 1000);

// Takes fields from the front of an input; past the end every field reads as zero.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte();
    std::uint16_t U16();
    std::uint32_t U32();
    // Any bit pattern, NaN and infinities included.
    float Float();
    // A value in [low, high] from the next 32 bits; small inputs give ordinary values.
    float FloatIn(float low, float high);
    // Up to n bytes (fewer at the end).
    std::string Bytes(std::size_t n);
    // Bytes up to the next occurrence of separator (dropped), or up to the end.
    std::string Until(char separator);
    std::string Rest();
    std::size_t Left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The program's folder: a temporary folder of this process, made the program path of the
// headless platform, removed at exit. Paths are relative and '/' separated.
class ProgramFolder {
public:
    static ProgramFolder& Get();
    // The real path, without a trailing '/'.
    const std::string& Path() const { return path_; }
    // The folder in the game's form: backslashes and a trailing backslash.
    const std::string& GamePath() const { return gamePath_; }
    void Write(const std::string& relative, const std::string& bytes) const;
    void MakeFolder(const std::string& relative) const;
    // Removes the file or the folder with everything in it.
    void Remove(const std::string& relative) const;
    ~ProgramFolder();

private:
    ProgramFolder();
    std::string path_;
    std::string gamePath_;
};

// PlatformInfo (after Init, so GAME.INI of the program folder is read) and FileSystem rooted at
// the program folder, in their service slots. Stop destroys both.
class PlatformInfo;
class FileSystem;
struct FileServices {
    PlatformInfo* info = nullptr;
    FileSystem* files = nullptr;
    void Start();
    void Stop();
};

// The sound engine in its slot, made anew (on a reset headless sound system, logging to the
// program folder) on the first of every `batch` calls. Making one enumerates and probes the
// devices, most of a sound target's run; the headless sound system keeps every object it made, so
// a batch ends with a reset. Targets using it turn per-input leak checks off in their options
// file: the kept objects would make every input look like a leak worth a heap scan.
class SoundEngine;
SoundEngine* BatchSoundEngine(std::uint32_t batch);

// A small physics world (16 bodies, 9 instance lists, gravity -10, 1/120 s steps) made current;
// created once, never freed. A failed creation is a finding.
struct PhysWorld;
PhysWorld* CreateFuzzPhysWorld();
