#pragma once
// The ".AB3" animation bank (ServiceFactory AnimBank): reads a city's bank file whole, checks
// every record and track against the file once, replaces the track names by their hashes in
// place and hands out one AnimInstance per record to the AnimRegistry. The buffer and the
// track-handle array it allocates go to the registry. Main thread; the read is waited for.
#include <cstddef>
#include <cstdint>

#include "core/Factory.h"

class AnimInstance;
class BlendMacro;
struct AnimTrack;

// The stored file header, 16 bytes; records follow.
struct Ab3Header {
    uint32_t word0;             // not read
    uint32_t recordCount;
    uint32_t word8;             // not read
    uint32_t stringAreaOffset;  // where the names are, from the start of the file
};
static_assert(sizeof(Ab3Header) == 16 && offsetof(Ab3Header, recordCount) == 4 &&
              offsetof(Ab3Header, stringAreaOffset) == 12);

// A stored record header, 40 bytes; its tracks (Ab3Track) follow, bone tracks first.
struct Ab3Record {
    uint32_t words[3];     // not read
    uint32_t flags;        // bits 0 and 3 both clear: the last track is the root-motion track
    uint32_t trackCount;   // the root-motion track included
    float blendIn;         // default blend-in time
    float blendOut;        // default blend-out time
    uint32_t thirdValue;
    uint32_t word32;       // not read
    uint32_t nameOffset;   // of a NUL-ended string, from the string area
};
static_assert(sizeof(Ab3Record) == 40 && offsetof(Ab3Record, flags) == 12 && offsetof(Ab3Record, trackCount) == 16 &&
              offsetof(Ab3Record, blendIn) == 20 && offsetof(Ab3Record, blendOut) == 24 &&
              offsetof(Ab3Record, thirdValue) == 28 && offsetof(Ab3Record, nameOffset) == 36);

// What the bank asks of the blend macro list (ServiceFactory BlendMacroList) when it binds an
// instance: the macro whose animation has that name hash, or null. The list's owner registers
// it with LevelFaces<BlendMacroFace>::Set(ServiceId::BlendMacroList, ...); without one no
// instance gets a macro.
struct BlendMacroFace {
    const BlendMacro* (*find)(RootObject* list, uint32_t nameHash);
};

class AnimBank : public RootObject {
public:
    static constexpr uint32_t kMaxRecords = 410;
    static constexpr uint32_t kMaxBoneTracks = 22;
    // Extra bytes allocated behind the file.
    static constexpr uint32_t kSlack = 64;

    AnimBank() = default;
    // Frees nothing: the buffer and the track array belong to whoever took them from Load.
    ~AnimBank() override = default;
    AnimBank(const AnimBank&) = delete;
    AnimBank& operator=(const AnimBank&) = delete;

    // Reads and checks the whole file; the buffer (platform::AlignedFree) or null when the file
    // is missing, 8 bytes or shorter, unreadable or not a sound bank (refused whole, debug
    // message). The caller takes the buffer and TrackArray (delete[]).
    virtual uint8_t* Load(const char* path);
    // Records of the loaded bank; 0 when none is loaded or after Close.
    virtual uint32_t RecordCount() const { return buffer_ != nullptr ? recordCount_ : 0; }
    // The next record as a bound instance; null when its name is already registered (the cursor
    // stays), when every record has been handed out or no instance can be made.
    virtual AnimInstance* CreateNextInstance();
    // Ends the hand-out: the record count becomes 0; the buffer stays with its taker.
    virtual void Close();
    // One handle per bone track of the whole bank.
    virtual AnimTrack* TrackArray() const { return trackArray_; }
    uint32_t BoneTrackCount() const { return boneTrackCount_; }
    uint32_t Consumed() const { return consumed_; }

    // Checks a bank image of size bytes: header, records <= 410, bone tracks <= 22 per record,
    // tracks inside the file with at least one key of each kind, key times starting at 0 and
    // never falling, names NUL-ended inside the file. On success fills the bone track total; a
    // refusal's line names the file as source says.
    static bool Check(const uint8_t* data, size_t size, uint32_t* boneTracks, const char* source = "an unnamed file");

private:
    void Forget();

    uint8_t* buffer_ = nullptr;
    size_t size_ = 0;
    AnimTrack* trackArray_ = nullptr;
    uint32_t boneTrackCount_ = 0;
    uint32_t nextHandle_ = 0;
    uint32_t stringArea_ = 0;
    uint32_t cursor_ = 0;  // byte offset of the next record
    uint32_t recordCount_ = 0;
    uint32_t consumed_ = 0;
};
