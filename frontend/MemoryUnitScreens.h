#pragma once
// The memory-unit list screens: keep profiles ("ProfileData", the options' profile block) and
// replays ("ReplayData", the replay buffer's block) as save folders named <prefix><name>. Each
// screen is a service (BootProfileScreen, ProfileScreen, ReplayLoadScreen, ProfileSaveScreen,
// ReplaySaveScreen) driven by its host state through Begin, Update and End. It shows its status
// pages from "GUI\MUMAIN" on GUI layer 6 and the name entry "GUI\NAME" on layer 7, runs the
// storage steps, reacts to the pages' "mu_*" messages and answers their queries through the
// FrontEndContext. A loaded file is read into a scratch block and taken only when it is valid.
#include <cstdint>

#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "frontend/MemoryUnitTextEntry.h"
#include "frontend/SaveText.h"

class GameOptions;
class ProfileAutosaveTarget;
class ReplayBuffer;

class MemoryUnitScreen : public RootObject {
public:
    static constexpr int32_t kStatusLayer = 6;
    static constexpr int32_t kNameLayer = 7;
    static constexpr int kShownEntries = 10;
    static constexpr int kNameLength = 16;
    static constexpr int kPrefixCapacity = 32;
    static constexpr int32_t kResultTicks = 120;
    static constexpr int32_t kCheckingTicks = 40;
    static constexpr uint32_t kScratchSize = 51200;

    enum class Kind { kBootProfile, kProfile, kProfileSave, kReplayLoad, kReplaySave };
    enum class Operation { kNone, kLoad, kSave, kDelete };
    // The status pages; StatusName gives each one's page for this screen.
    enum class Status {
        kNone = -1,
        kChecking,
        kNoSave,
        kEmptyCard,
        kChoose,
        kList,
        kEnterName,
        kFileExists,
        kAskLoad,
        kAskOverwrite,
        kAskDelete,
        kLoading,
        kSaving,
        kDeleting,
        kLoaded,
        kSaved,
        kDeleted,
        kLoadFailed,
        kSaveFailed,
        kDeleteFailed,
        kCorrupt,
        kAutosaveOff,
    };
    enum class Step { kStart, kEnumerate, kChooseStart, kWaiting, kNameEntry, kLoad, kSave, kDelete, kVerify, kFinish, kDone };

    ~MemoryUnitScreen() override;

    virtual void Begin();
    // True while the screen runs; false once it is done.
    virtual bool Update();
    virtual void End();

    // The message handler (the queries first).
    void OnMessage(const char* command, const char* argument);

    Kind GetKind() const { return kind_; }
    // The mode number of the chosen action for this screen (0 none).
    int32_t Mode() const;
    Status GetStatus() const { return status_; }
    // The page of the status shown; empty before the first.
    const char* StatusName() const;
    Step GetStep() const { return step_; }
    int32_t Count() const { return count_; }
    int32_t Offset() const { return offset_; }
    int32_t Ticks() const { return ticks_; }
    const char16_t* Name() const { return name_; }
    const char* Folder() const { return steps_.folder; }
    KeyboardTextEntry& TextEntry() { return textEntry_; }

protected:
    explicit MemoryUnitScreen(Kind kind);

private:
    class Listener : public MessageListener {
    public:
        explicit Listener(MemoryUnitScreen& screen) : screen_(screen) {}
        void OnMessage(const char* command, const char* argument) override { screen_.OnMessage(command, argument); }

    private:
        MemoryUnitScreen& screen_;
    };

    bool IsProfile() const { return kind_ == Kind::kBootProfile || kind_ == Kind::kProfile || kind_ == Kind::kProfileSave; }
    bool Offers(Operation operation) const;
    const char* FileName() const { return IsProfile() ? "ProfileData" : "ReplayData"; }
    uint32_t DataSize() const;
    // While saving with room: the free slot after the list counts as an entry.
    int32_t ShownCount() const;
    bool Answer(const char* command, const char* argument);
    void Handle(const char* command, const char* argument);
    void HandleChoose(const char* command);
    void HandleList(const char* command, const char* argument);
    void HandleResult(const char* command);
    void SetStatus(Status status);
    void StartNameEntry(bool clear);
    void AcceptName();
    void StepLoad();
    void StepVerify();
    void RestoreBackup();
    void Subscribe(bool on);

    Listener listener_{*this};
    bool subscribed_ = false;
    Kind kind_;
    SaveSteps steps_;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    GameOptions* options_ = nullptr;
    ReplayBuffer* replay_ = nullptr;
    ProfileAutosaveTarget* target_ = nullptr;
    KeyboardTextEntry textEntry_;
    int32_t count_ = 0;
    int32_t offset_ = 0;
    char16_t prefix_[kPrefixCapacity] = {};
    char16_t name_[kNameLength + 1] = {};
    Step step_ = Step::kStart;
    Operation saved_ = Operation::kNone;
    Operation operation_ = Operation::kNone;
    int32_t ticks_ = 0;
    Status status_ = Status::kNone;
    uint8_t scratch_[kScratchSize] = {};
};

// At boot: choose, create or skip a profile.
class BootProfileScreen : public MemoryUnitScreen {
public:
    BootProfileScreen() : MemoryUnitScreen(Kind::kBootProfile) {}
};

// In the front end: load, save or delete a profile.
class ProfileScreen : public MemoryUnitScreen {
public:
    ProfileScreen() : MemoryUnitScreen(Kind::kProfile) {}
};

// In the in-game menu: save or delete a profile.
class ProfileSaveScreen : public MemoryUnitScreen {
public:
    ProfileSaveScreen() : MemoryUnitScreen(Kind::kProfileSave) {}
};

// In the front end: load a replay for playback, or delete one.
class ReplayLoadScreen : public MemoryUnitScreen {
public:
    ReplayLoadScreen() : MemoryUnitScreen(Kind::kReplayLoad) {}
};

// In the in-game menu and the film director: save or delete a replay. Posts "mu_byebye" at End.
class ReplaySaveScreen : public MemoryUnitScreen {
public:
    ReplaySaveScreen() : MemoryUnitScreen(Kind::kReplaySave) {}
    void End() override;
};
