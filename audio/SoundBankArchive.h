#pragma once
// SoundBankArchive (ServiceFactory SoundBankArchive, slot 31): the sound effect banks of
// "AUDIO:SOUNDS\SOUND.GSD". Callers acquire banks by id (AddRef) and release them; Update
// turns the changes into loads and unloads. A load reads the bank's bytes through the file
// system as a TaskList task (one read in flight) and hands them to the SoundEngine, which
// makes the sample buffers; the bytes stay here while the bank is loaded. Changing the output
// device or the audio language drops and reloads every loaded bank. Created by the root
// loading state after the engine; main thread only.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"
#include "core/TaskList.h"

class SoundEngine;
class PlatformInfo;

constexpr std::uint32_t kArchiveHeaderSize = 2048;
constexpr int kArchiveBankIds = 128;
// The offsets of n banks and the end must fit in the header.
constexpr std::uint32_t kMaxArchiveBanks = (kArchiveHeaderSize - 12) / 4;

// Stored header start: magic "01KB", bank count, then count + 1 offsets.
struct ArchiveHeader {
    char magic[4];
    std::uint32_t bankCount;
};
static_assert(sizeof(ArchiveHeader) == 8);
static_assert(offsetof(ArchiveHeader, bankCount) == 4);

// The reading layer: the file, its header and one record per bank listed.
class SoundBankReader : public DeferredTask {
public:
    enum LoadStep : std::uint32_t { kIdle = 0, kStartRead = 1, kReading = 2, kReadDone = 3 };

    struct BankRecord {
        std::uint32_t step;
        bool loaded;
        std::uint32_t loadCount;
        std::uint32_t offset;
        std::uint32_t size;
        std::uint8_t* bytes;
    };

    SoundBankReader();
    ~SoundBankReader() override;

    bool OpenArchive(const char* path);
    void CloseArchive();
    // False when closed, for an id past the header's count, and when the load could not be
    // queued (the task list is full): nothing changed, ask again later.
    bool RequestLoad(int id);
    void UnloadBankData(int id);
    // The load task of bank argument, resumed where it stopped.
    bool Run(std::uint32_t argument) override;

    bool IsOpen() const { return open_; }
    std::uint32_t BankCount() const;
    const BankRecord* Record(int id) const;

protected:
    bool ValidId(int id) const;

    bool open_ = false;
    SoundEngine* engine_ = nullptr;
    std::uint8_t* header_ = nullptr;
    BankRecord* records_ = nullptr;
    int file_ = -1;
    std::uint32_t fileSize_ = 0;  // true length: the sectors read past it are zeros
    char name_[64] = {};           // the archive's path as opened, for the lines that name it
};

class SoundBankArchive : public RootObject, public SoundBankReader {
public:
    enum BankState : std::uint8_t { kUnloaded = 0, kPendingLoad = 1, kLoaded = 2, kPendingUnload = 3 };

    ~SoundBankArchive() override;

    virtual bool Open(const char* path);
    virtual bool AddRef(int id);
    virtual void Release(int id);
    virtual void Update();
    virtual void Close();
    virtual bool SelectDevice(int index, std::uint32_t rate, bool reverbAllowed);

    std::uint8_t UseCount(int id) const { return uses_[id]; }
    std::uint8_t State(int id) const { return states_[id]; }

private:
    std::int32_t CurrentAudioLanguage() const;

    PlatformInfo* platformInfo_ = nullptr;
    int deviceIndex_ = 0;
    std::uint32_t rate_ = 44100;
    bool reverb_ = true;
    std::int32_t language_ = 0;
    char path_[256] = {};
    std::uint8_t uses_[kArchiveBankIds] = {};
    std::uint8_t states_[kArchiveBankIds] = {};
};
