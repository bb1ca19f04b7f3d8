#pragma once
// Blend macros: one small text file per animation giving its layer slot, blend times, blend
// flags, fades and up to four timed events. The BlendMacroList (ServiceFactory 27) reads
// "ANIMS\MACROLIST.TXT" as a TaskList task, one token a pass, and each macro file the list
// names when it reaches it. Animation nodes find a macro by the name hash of its animation.
#include <cstdint>

#include "animation/BlendMacroText.h"
#include "core/RootObject.h"
#include "core/TaskList.h"

// Flag bits of a macro (the same bits the animation nodes use).
enum BlendFlag : uint32_t {
    kBlendDynamicIn = 0x08,
    kBlendDynamicOut = 0x10,
    kBlendStaticOut = 0x20,
    kBlendStaticIn = 0x40,
    kBlendOverlap = 0x80,
    kBlendEndAnimation = 0x100,  // neither this nor kBlendOverlap: mid-animation
    kBlendFadeUp = 0x400,
    kBlendFadeDown = 0x800,
    kBlendNoDynamicIn = 0x1000,
    kBlendNoDynamicOut = 0x2000,
    kBlendZeroAllowed = 0x4000,
};

struct BlendMacroSettings {
    static constexpr int kMaxEvents = 4;
    // HashName of the bytes 4E 4F 4E A3: the name hashes before a NAME is read.
    static constexpr uint32_t kNoName = 0xA34E4F4Eu;

    uint32_t reserved = 0;
    uint32_t secondaryNameHash = kNoName;
    float dynamicBlendTime = -1.0f;
    float blendIn = -1.0f;
    float blendOut = -1.0f;
    float fadeUpTime = -1.0f;
    float fadeDownTime = -1.0f;
    uint32_t flags = kBlendStaticOut | kBlendStaticIn;
    int32_t slot = -1;
    uint32_t eventCount = 0;
    float eventTimes[kMaxEvents] = {};
    int32_t eventMasks[kMaxEvents] = {};
    uint32_t nameHash = kNoName;
};

class BlendMacro {
public:
    // Parses the macro file at path into the defaults; a missing file (or one whose path
    // leaves the data folder) keeps the defaults and name hash 0.
    void Load(const char* path);
    // Runs the keyword machine over text; "END" or the end of the text stops it.
    void Parse(const char* text, uint32_t size);

    uint32_t NameHash() const { return nameHash_; }
    const BlendMacroSettings& Settings() const { return settings_; }

private:
    uint32_t nameHash_ = 0;
    BlendMacroSettings settings_;
};

class BlendMacroList : public RootObject, public DeferredTask {
public:
    static constexpr int kCapacity = 140;

    // Leaves the TaskList, waits for a read in flight, unbinds its macros from the registry's
    // instances and deletes every macro.
    ~BlendMacroList() override;

    // Opens the list file and starts reading it, then queues the list on the TaskList. False
    // (nothing queued) when the file does not open or no TaskList is there.
    virtual bool Load(const char* path);
    // One task pass: waits for the read, then feeds one token; true when finished, when the
    // live list binds every registered instance to its macro (or none).
    bool Run() override;
    // The first macro whose name hash equals hash, or null.
    virtual const BlendMacro* Find(uint32_t hash) const;

    int Count() const { return count_; }
    const BlendMacro* At(int i) const { return i >= 0 && i < count_ ? macros_[i] : nullptr; }
    bool Finished() const { return state_ == kFinished && handle_ < 0; }

private:
    enum State : int { kKeyword = 0, kFileName = 1, kFinished = 2 };

    void Feed(const char* token);
    void Finish();

    BlendMacro* macros_[kCapacity] = {};
    int count_ = 0;
    int handle_ = -1;
    char* text_ = nullptr;
    uint32_t size_ = 0;
    TextTokens tokens_{nullptr, 0};
    bool readPending_ = false;
    bool queued_ = false;
    int state_ = kFinished;
};
