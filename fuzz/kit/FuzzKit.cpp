/*
 * Holds what the fuzz targets share: reporting of failed checks, per-input resets, fault
 * selection, a reader over the input bytes, and setup of the folder, file services, physics world
 * and sound engine. BeginInput clears the debug log and the file faults, so it has to run before
 * ChooseFileFault sets one. The reader keeps a single cursor that each field moves forward. The
 * input counters, the program folder and the sound engine's call count last for the whole process.
 */
#include "kit/FuzzKit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "platform/Sound.h"

namespace fs = std::filesystem;

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    const std::string& log = platform::headless::DebugLog();
    if (!log.empty()) std::fprintf(stderr, "debug log:\n%s\n", log.c_str());
    // abort runs no exit handlers or static destructors, so after a failed check the acceptance
    // line is not printed and the program folder stays on disk.
    std::abort();
}

namespace {
std::uint64_t g_inputs = 0, g_accepted = 0;

void PrintAcceptance() {
    if (g_accepted == 0) return;  // a target that does not count
    std::fprintf(stderr, "fuzz acceptance: %llu of %llu inputs (%.1f%%)\n", static_cast<unsigned long long>(g_accepted),
                 static_cast<unsigned long long>(g_inputs), g_inputs ? 100.0 * double(g_accepted) / double(g_inputs) : 0.0);
}
}  // namespace

void CountAccepted() { ++g_accepted; }

void BeginInput() {
    // The old count is tested, so only the first input registers the handler and the line is
    // printed once.
    if (g_inputs++ == 0 && std::getenv("FUZZ_ACCEPTANCE")) std::atexit(PrintAcceptance);
    platform::headless::ClearDebugLog();
    platform::headless::ResetFileFaults();
}

bool ChooseFileFault(const std::uint8_t* data, std::size_t size) {
    using platform::FileError;
    using platform::headless::FileOp;
    if (size == 0) return false;
    // The low four bits choose the kind of fault and the high four its strength. Byte 0x2E sets a
    // delay of 3 and answers false; byte 0xFD shortens a read to 15 * 30 = 450 bytes, with 1 + (15
    // & 1) = 2 as the last argument.
    const std::uint8_t b = data[size - 1];
    const int high = b >> 4;
    switch (b & 15) {
        case 10: platform::headless::FailFileOp(FileOp::Open, FileError::NotFound); return true;
        case 11: platform::headless::FailTransfer(FileOp::Read, FileError::IoError, 1 + (high & 1)); return true;
        case 12: platform::headless::FailFileOp(FileOp::Read, FileError::IoError); return true;
        case 13: platform::headless::ShortenTransfer(FileOp::Read, static_cast<std::uint32_t>(high * 30), 1 + (high & 1)); return true;
        case 14: platform::headless::SetTransferDelay(high + 1); return false;
        case 15: platform::headless::FailTransfer(FileOp::Read, FileError::EndOfFile); return true;
        default: return false;
    }
}

void RunTasks(TaskList& tasks, int steps) {
    // The list is tested before each run, so an empty one neither runs nor moves the clock. The
    // default of 1000 steps covers 20 s of scripted time.
    for (int step = 0; step < steps && !tasks.IsEmpty(); ++step) {
        tasks.Run();
        platform::headless::AdvanceClockMs(20);
    }
}

// The cursor stays put at the end, so at_ never passes size_ and Left cannot wrap below zero.
std::uint8_t FuzzInput::Byte() { return at_ < size_ ? data_[at_++] : 0; }

std::uint16_t FuzzInput::U16() {
    // The low byte is read in its own statement because the operands of | have no fixed order of
    // evaluation. Bytes 34 12 (hex) give 0x1234.
    std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
}

std::uint32_t FuzzInput::U32() {
    std::uint32_t low = U16();
    return low | static_cast<std::uint32_t>(U16()) << 16;
}

float FuzzInput::Float() {
    std::uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float FuzzInput::FloatIn(float low, float high) {
    // Dividing by 2^32 - 1 makes both ends reachable: 0 gives low, all ones gives high. An
    // exhausted input therefore yields low. Doubles keep high - low from overflowing when the
    // bounds are far apart.
    double t = static_cast<double>(U32()) / 4294967295.0;
    return static_cast<float>(low + (static_cast<double>(high) - low) * t);
}

std::string FuzzInput::Bytes(std::size_t n) {
    // Clamped before the copy, so a length taken from the input itself cannot read past the end.
    n = std::min(n, Left());
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
}

std::string FuzzInput::Until(char separator) {
    const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(data_ + at_, separator, Left()));
    std::size_t n = end ? static_cast<std::size_t>(end - (data_ + at_)) : Left();
    std::string bytes = Bytes(n);
    // Bytes stopped just before the separator; this steps over it. From "ab,c" a comma split
    // returns "ab" and leaves "c"; a separator at the cursor returns an empty string.
    if (end) ++at_;
    return bytes;
}

std::string FuzzInput::Rest() { return Bytes(Left()); }

ProgramFolder& ProgramFolder::Get() {
    // Built on the first call and destroyed at normal exit, which removes the folder.
    static ProgramFolder folder;
    return folder;
}

ProgramFolder::ProgramFolder() {
    // Lower case, so that upper-cased game paths map back to it without ambiguity.
    char name[64];
    // The process id keeps targets running side by side out of each other's files.
    std::snprintf(name, sizeof name, "velkor-fuzz-%d", static_cast<int>(getpid()));
    std::error_code error;
    // Memory-backed when the machine has it: millions of small files are written and removed.
    fs::path base = !std::getenv("TMPDIR") && fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                                                 : fs::temp_directory_path();
    fs::path path = base / name;
    // Clears what an earlier process with the same id may have left. It is needed for the next
    // line too: create_directories answers false for a folder that already exists.
    fs::remove_all(path, error);
    if (!fs::create_directories(path, error)) FuzzCheckFailed("program folder created", __FILE__, __LINE__);
    path_ = path.string();
    gamePath_ = path_;
    std::replace(gamePath_.begin(), gamePath_.end(), '/', '\\');
    gamePath_ += '\\';
    platform::headless::SetProgramPath((gamePath_ + "velkor").c_str());
}

ProgramFolder::~ProgramFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
}

void ProgramFolder::Write(const std::string& relative, const std::string& bytes) const {
    fs::path file = fs::path(path_) / relative;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ProgramFolder::MakeFolder(const std::string& relative) const {
    std::error_code error;
    fs::create_directories(fs::path(path_) / relative, error);
}

void ProgramFolder::Remove(const std::string& relative) const {
    std::error_code error;
    fs::remove_all(fs::path(path_) / relative, error);
}

void FileServices::Start() {
    // Creating the folder sets the program path, so it has to happen before PlatformInfo is
    // initialised; the file system in turn takes its root from PlatformInfo. Stop goes the
    // opposite way.
    ProgramFolder::Get();
    info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
    FUZZ_CHECK(info != nullptr);
    info->Init(0, nullptr);
    files = CreateService<FileSystem>(ServiceId::FileSystem);
    FUZZ_CHECK(files != nullptr);
    FUZZ_CHECK(files->Init(2, info->GetProgramFolder()));
}

void FileServices::Stop() {
    ServiceTable::Destroy(ServiceId::FileSystem);
    ServiceTable::Destroy(ServiceId::PlatformInfo);
    info = nullptr;
    files = nullptr;
}

PhysWorld* CreateFuzzPhysWorld() {
    // The capacities here must match those given to Create below, since the block is sized from
    // them.
    const std::int32_t size = PhysWorld::ComputeArenaSize(16, 9, 4, 4, 4, 0);
    void* block = platform::AlignedAlloc(static_cast<std::size_t>(size), 64);
    const Vec4 gravity(0, -10, 0, 0);
    PhysWorld* world = nullptr;
    PhysWorld::Create(block, size, 16, 9, &gravity, 1.0f / 120.0f, &world, 4, 4, 4, 0);
    FUZZ_CHECK(world != nullptr);
    return world;
}

SoundEngine* BatchSoundEngine(std::uint32_t batch) {
    static std::uint32_t calls = 0;
    // The first call builds an engine, then every batch-th call after it: with batch 3, calls 1, 4
    // and 7. The count is shared by all callers, and batch must not be 0.
    if (calls++ % batch == 0) {
        ServiceTable::Destroy(ServiceId::SoundEngine);
        // Checked between destroying the engine and resetting the sound system, so a buffer the
        // engine failed to release is caught here.
        FUZZ_CHECK(platform::headless::LiveSoundBuffers() == 0);
        platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
        SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
        auto* engine = CreateService<SoundEngine>(ServiceId::SoundEngine);
        FUZZ_CHECK(engine != nullptr && engine->Init());
    }
    return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
}
