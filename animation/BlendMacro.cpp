/*
 * Turns a list of small text files into blend settings that animation instances point at by name
 * hash. Load opens the list file and queues the list as a task; Run then waits for the read and
 * hands one token per pass to Feed, which builds a BlendMacro for each file name. The last pass
 * frees the text and binds the registry's instances. The list owns the macros and instances only
 * borrow them, so the destructor unbinds before it deletes. Other code can start and search the
 * list through the two faces set during static initialisation.
 */
#include "animation/BlendMacro.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "animation/AnimBank.h"
#include "animation/AnimInstance.h"
#include "animation/AnimRegistry.h"
#include "animation/BlendMacroText.h"
#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "platform/Debug.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(BlendMacroList, CreateOnHeap<BlendMacroList>);

namespace {
// The animation system starts the list with the list file's path; banks bind macros through it.
const LevelServiceFace kListStart{
    [](RootObject* list, const char* path) { static_cast<BlendMacroList*>(list)->Load(path); }, nullptr};
const BlendMacroFace kListFind{
    [](RootObject* list, uint32_t hash) { return static_cast<BlendMacroList*>(list)->Find(hash); }};
// The value is not the point: initialising this constant runs both Set calls before the services
// are used.
const bool kFacesSet = (LevelFaces<LevelServiceFace>::Set(ServiceId::BlendMacroList, &kListStart),
                        LevelFaces<BlendMacroFace>::Set(ServiceId::BlendMacroList, &kListFind), true);

// The level loads its bank while the list is still being read, so the live list binds the
// registry's instances again once read; a list that goes takes its macros from them.
void BindRegistry(const BlendMacroList& list, bool leaving) {
    const auto* registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    // Only the list that holds the service slot may bind. A leaving list skips that test, because
    // its pointers must be cleared even if the slot is already empty or holds another list.
    if (registry == nullptr || (!leaving && ServiceTable::Get(ServiceId::BlendMacroList) != &list)) return;
    for (int i = 0; i < registry->Count(); ++i) {
        AnimInstance* instance = registry->At(i);
        if (!leaving) {
            // Overwrites the old binding even with null, so an instance without a macro of its
            // name ends up with none.
            instance->macro = list.Find(instance->nameHash);
            continue;
        }
        // Compares pointers, not hashes, so a binding to another list's macro survives.
        for (int m = 0; m < list.Count(); ++m)
            if (instance->macro == list.At(m)) instance->macro = nullptr;
    }
}
}  // namespace

namespace {
// A word's index here is the parser state it selects, so this table and MacroKeyword must change
// together. The order also decides which word wins when a token is a prefix of several.
const char* const kMacroKeywords[] = {
    "X",          "SLOT#",       "BLENDIN",    "BLENDOUT",          "DYNAMICBLENDTIME", "DYNAMICBLENDIN",
    "DYNAMICBLENDOUT", "NODYNAMICBLENDIN", "NODYNAMICBLENDOUT", "STATICBLENDIN", "STATICBLENDOUT", "FADEUP",
    "FADEDOWN",   "FADEUPTIME",  "FADEDOWNTIME", "EVENT",           "XXX",              "ZEROBLENDOK",
    "NAME",       "BLENDTYPE",   "END"};
constexpr int kMacroKeywordCount = int(sizeof kMacroKeywords / sizeof kMacroKeywords[0]);
enum MacroKeyword : int {
    kX, kSlot, kBlendIn, kBlendOut, kDynamicBlendTime, kDynamicBlendIn, kDynamicBlendOut, kNoDynamicBlendIn,
    kNoDynamicBlendOut, kStaticBlendIn, kStaticBlendOut, kFadeUp, kFadeDown, kFadeUpTime, kFadeDownTime, kEvent,
    kEventMask, kZeroBlendOk, kName, kBlendType, kEnd
};

// The indices equal BlendMacroList::State: X stays at kKeyword, MACROFILE gives kFileName and END
// gives kFinished.
const char* const kListKeywords[] = {"X", "MACROFILE", "END"};

// Only the first four letters count, in either case: "true" is on, while "1" or "YES" is off.
bool IsTrue(const char* token) { return strncasecmp(token, "TRUE", 4) == 0 && strncasecmp(token, "FALSE", 5) != 0; }

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
}  // namespace

void BlendMacro::Load(const char* path) {
    std::vector<char> text;
    // The path comes from the list file's text, so it is checked before anything is opened.
    if (!IsDataPath(path)) {
        platform::DebugPrintf("BlendMacroList: macro path \"%s\" leaves the data folder\n", path);
        return;
    }
    if (!ReadAnimTextFile(path, text)) return;
    Parse(text.data(), uint32_t(text.size()));
}

void BlendMacro::Parse(const char* text, uint32_t size) {
    BlendMacroSettings& s = settings_;
    TextTokens tokens(text, size);
    char token[TextTokens::kMaxToken + 1];
    int state = kX;
    while (tokens.Next(token)) {
        if (state == kX) {
            state = MatchKeyword(token, kMacroKeywords, kMacroKeywordCount);
            // The state stays at kX after an unknown word, so the value behind it is looked up as
            // a keyword too and is normally logged as well.
            if (state < 0) {
                platform::ConsolePrintf("Unrecognized Keyword! %s\n", token);
                state = kX;
            }
            if (state == kEnd) break;
            continue;
        }
        const bool on = IsTrue(token);
        int next = kX;
        switch (state) {
            case kSlot: s.slot = int32_t(std::strtol(token, nullptr, 10)); break;
            case kBlendIn: s.blendIn = std::strtof(token, nullptr); break;
            case kBlendOut: s.blendOut = std::strtof(token, nullptr); break;
            case kDynamicBlendTime: s.dynamicBlendTime = std::strtof(token, nullptr); break;
            // Dynamic and static blending exclude each other here: from the default flags 0x60,
            // TRUE gives 0x28 and a later FALSE brings back 0x60.
            case kDynamicBlendIn:
                SetFlag(s.flags, kBlendDynamicIn, on);
                SetFlag(s.flags, kBlendStaticIn, !on);
                break;
            case kDynamicBlendOut:
                SetFlag(s.flags, kBlendDynamicOut, on);
                SetFlag(s.flags, kBlendStaticOut, !on);
                break;
            // FALSE does nothing here; it does not clear a bit set by an earlier TRUE.
            case kNoDynamicBlendIn:
                if (on) s.flags |= kBlendNoDynamicIn;
                break;
            case kNoDynamicBlendOut:
                if (on) s.flags |= kBlendNoDynamicOut;
                break;
            case kStaticBlendIn: SetFlag(s.flags, kBlendStaticIn, on); break;
            case kStaticBlendOut: SetFlag(s.flags, kBlendStaticOut, on); break;
            case kFadeUp: SetFlag(s.flags, kBlendFadeUp, on); break;
            case kFadeDown: SetFlag(s.flags, kBlendFadeDown, on); break;
            case kFadeUpTime: s.fadeUpTime = std::strtof(token, nullptr); break;
            case kFadeDownTime: s.fadeDownTime = std::strtof(token, nullptr); break;
            case kEvent:
                // A fifth event finds no room: its time and mask are dropped.
                if (s.eventCount < uint32_t(BlendMacroSettings::kMaxEvents))
                    s.eventTimes[s.eventCount] = std::strtof(token, nullptr);
                // Set even when the table is full, so that the mask is consumed as a value and not
                // looked up as a keyword.
                next = kEventMask;
                break;
            case kEventMask:
                // The count rises only with the mask, so a time that has no mask after it is never
                // counted as an event.
                if (s.eventCount < uint32_t(BlendMacroSettings::kMaxEvents)) {
                    s.eventMasks[s.eventCount] = int32_t(std::strtol(token, nullptr, 10));
                    ++s.eventCount;
                }
                break;
            case kZeroBlendOk: SetFlag(s.flags, kBlendZeroAllowed, on); break;
            // Naming the macro drops the events read so far, so EVENT lines have to follow NAME.
            // The other settings are kept.
            case kName:
                nameHash_ = HashName(token);
                s.nameHash = nameHash_;
                s.eventCount = 0;
                break;
            case kBlendType:
                if (strncasecmp(token, "OVERLAP", 7) == 0)
                    s.flags |= kBlendOverlap;
                else if (strncasecmp(token, "ENDANIMATION", 12) == 0)
                    s.flags |= kBlendEndAnimation;
                break;
            default: break;
        }
        state = next;
    }
}

BlendMacroList::~BlendMacroList() {
    // Must run while the macros still exist, since the instances hold plain pointers to them.
    BindRegistry(*this, true);
    if (queued_) {
        if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    }
    // Closing waits for the read in flight, so the buffer goes only afterwards.
    if (handle_ >= 0) FileSystem::Close(handle_);
    delete[] text_;
    for (int i = 0; i < count_; ++i) delete macros_[i];
}

bool BlendMacroList::Load(const char* path) {
    readPending_ = false;
    if (handle_ >= 0 || queued_) {
        platform::DebugOutput("BlendMacroList: a list is being read already\n");
        return false;
    }
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    const int handle = FileSystem::Open(path, 0);
    if (handle < 0) return false;
    const DiskFile* disk = FileSystem::Lookup(handle);
    const int32_t rounded = FileSystem::Size(handle);
    const uint32_t size = disk != nullptr ? disk->FileSize() : 0;
    // Besides a missing service or file, this refuses a file size larger than the rounded size,
    // which is what the buffer is allocated from.
    if (tasks == nullptr || disk == nullptr || rounded < 0 || uint64_t(size) > uint64_t(rounded)) {
        if (tasks == nullptr) platform::DebugOutput("BlendMacroList: no task list, the list is not read\n");
        FileSystem::Close(handle);
        return false;
    }
    delete[] text_;
    // Whole sectors are read; only the file's own bytes are parsed.
    text_ = new char[size_t(rounded) + 1];
    std::memset(text_, ' ', size_t(rounded) + 1);
    size_ = size;
    state_ = kKeyword;
    handle_ = handle;
    readPending_ = size > 0 && FileSystem::Read(handle, text_, size);
    // An empty file, or a read that does not start, is still queued but with no text: the first
    // Run finds no token and goes straight to Finish, which closes the handle.
    if (!readPending_) size_ = 0;
    tokens_ = TextTokens(text_, size_);
    // If the task cannot be added, nobody would call Run, so the handle is closed and the text
    // freed here.
    if (!tasks->AddTask(this)) {
        FileSystem::Close(handle_);
        handle_ = -1;
        Finish();
        return false;
    }
    queued_ = true;
    return true;
}

bool BlendMacroList::Run() {
    if (readPending_) {
        if (FileSystem::IsBusy(handle_)) return false;
        // A failed read leaves the buffer's content unusable, so the tokens are swapped for an
        // empty text and the list ends without new macros.
        if (FileSystem::HasFailed(handle_)) tokens_ = TextTokens(text_, 0);
        FileSystem::Close(handle_);
        handle_ = -1;
        readPending_ = false;
    }
    char token[TextTokens::kMaxToken + 1];
    // For "MACROFILE A.TXT END" three passes consume the tokens, with A.TXT read and parsed within
    // the second, and a fourth finishes. That spreads the file reads over several passes.
    if (state_ != kFinished && tokens_.Next(token)) {
        Feed(token);
        return false;
    }
    Finish();
    BindRegistry(*this, false);
    return true;
}

// Closes the handle before freeing the buffer it may read into, and resets tokens_ because it
// points into that buffer. Clearing queued_ allows another Load, whose macros are appended to
// those already held.
void BlendMacroList::Finish() {
    if (handle_ >= 0) FileSystem::Close(handle_);
    handle_ = -1;
    delete[] text_;
    text_ = nullptr;
    size_ = 0;
    tokens_ = TextTokens(nullptr, 0);
    state_ = kFinished;
    queued_ = false;
}

void BlendMacroList::Feed(const char* token) {
    if (state_ == kKeyword) {
        const int keyword = MatchKeyword(token, kListKeywords, 3);
        // An unknown word is skipped silently and the next token is tried as a keyword.
        state_ = keyword < 0 ? kKeyword : keyword;
        return;
    }
    if (state_ != kFileName) return;
    state_ = kKeyword;
    // A macro whose file cannot be read is still added and takes one of the 140 places, with name
    // hash 0.
    auto* macro = new BlendMacro();
    macro->Load(token);
    if (count_ >= kCapacity) {
        platform::DebugPrintf("BlendMacroList: more than %d macros, \"%s\" dropped\n", kCapacity, token);
        delete macro;
        return;
    }
    macros_[count_++] = macro;
}

const BlendMacro* BlendMacroList::Find(uint32_t hash) const {
    for (int i = 0; i < count_; ++i)
        if (macros_[i]->NameHash() == hash) return macros_[i];
    return nullptr;
}
