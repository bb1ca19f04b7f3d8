/*
 * Reads an animation bank into one buffer and hands its records out as instances that point into
 * that buffer. Load checks the whole image before it changes or publishes anything, so the later
 * walks over records and tracks need no bounds tests of their own. CreateNextInstance then binds
 * the record at the cursor and, on success, moves past its tracks; Close ends the hand-out. The
 * buffer and the track handles must outlive the instances bound to them.
 */
#include "animation/AnimBank.h"

#include <cstring>
#include <new>

#include "animation/AnimInstance.h"
#include "animation/AnimRegistry.h"
#include "core/DiskFile.h"
#include "core/FileSystem.h"
#include "core/Offset.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(AnimBank, CreateOnHeap<AnimBank>);

namespace {
constexpr uint32_t kFirstRecord = sizeof(Ab3Header);
constexpr uint32_t kMinimumFileSize = 9;

bool HasRootMotion(const Ab3Record& record) { return (record.flags & AnimInstance::kNoRootMotionMask) == 0; }

// With root motion and no tracks this would wrap to 4294967295; Check refuses such a record before
// it calls this.
uint32_t BoneTracksOf(const Ab3Record& record) { return record.trackCount - (HasRootMotion(record) ? 1u : 0u); }

// A NUL-ended name at string area + offset, wholly inside the file.
bool NameFits(const BlockView& file, uint32_t stringArea, uint32_t offset) {
    // The sum is 64 bits wide: an area at 0xFFFFFFF0 with offset 0x20 would wrap to 0x10 in 32
    // bits and could pass the size test.
    const uint64_t at = uint64_t(stringArea) + offset;
    if (at >= file.Size()) return false;
    return std::memchr(file.Data() + at, 0, file.Size() - at) != nullptr;
}

// FindKey expects the first time 0 and no time below the one before it.
bool TimesUsable(const uint16_t* times, uint32_t count) {
    if (times[0] != 0) return false;
    for (uint32_t i = 1; i < count; ++i)
        if (times[i] < times[i - 1]) return false;
    return true;
}

bool Refuse(const char* source, const char* why, uint64_t at) {
    platform::DebugPrintf("AnimBank: %s: %s at byte %llu, bank refused\n", source, why,
                          static_cast<unsigned long long>(at));
    return false;
}

const Ab3Track* TrackAt(uint8_t* buffer, uint32_t at) { return reinterpret_cast<const Ab3Track*>(buffer + at); }
uint32_t TrackSize(const Ab3Track* track) {
    return uint32_t(Ab3TrackSize(track->rotationKeyCount, track->positionKeyCount));
}
}  // namespace

// Walks the image as it is stored, each record followed by its tracks, and stops at the first
// thing that does not fit. The data is not changed, and boneTracks is written only on success.
bool AnimBank::Check(const uint8_t* data, size_t size, uint32_t* boneTracks, const char* source) {
    const BlockView file(data, size);
    const Ab3Header* header = file.At<Ab3Header>(0);
    if (header == nullptr) return Refuse(source, "no header", 0);
    if (header->recordCount > kMaxRecords) return Refuse(source, "more than 410 records", 4);
    const uint32_t stringArea = header->stringAreaOffset;
    uint64_t at = kFirstRecord;
    uint32_t total = 0;
    for (uint32_t r = 0; r < header->recordCount; ++r) {
        const Ab3Record* record = file.At<Ab3Record>(at);
        if (record == nullptr) return Refuse(source, "record past the end", at);
        if (HasRootMotion(*record) && record->trackCount == 0) return Refuse(source, "root-motion record without tracks", at);
        // This also bounds the track loop below: at most 22 bone tracks, plus one for root motion.
        if (BoneTracksOf(*record) > kMaxBoneTracks) return Refuse(source, "more than 22 bone tracks", at);
        if (!NameFits(file, stringArea, record->nameOffset)) return Refuse(source, "animation name outside the file", at);
        at += sizeof(Ab3Record);
        for (uint32_t t = 0; t < record->trackCount; ++t) {
            const Ab3Track* track = file.At<Ab3Track>(at);
            if (track == nullptr) return Refuse(source, "track past the end", at);
            const uint32_t rotations = track->rotationKeyCount;
            const uint32_t positions = track->positionKeyCount;
            if (rotations == 0 || positions == 0) return Refuse(source, "track without keys", at);
            // Must come before the key times are read, since the counts are only what the file
            // claims.
            if (!file.Contains(at, Ab3TrackSize(rotations, positions))) return Refuse(source, "keys past the end", at);
            const auto* rotationTimes = reinterpret_cast<const uint16_t*>(data + at + sizeof(Ab3Track));
            // A rotation key takes 8 bytes, 2 for its time and 6 for its values, so with 3
            // rotation keys the position times start 24 bytes behind the track header.
            const auto* positionTimes = reinterpret_cast<const uint16_t*>(data + at + sizeof(Ab3Track) + 8 * rotations);
            if (!TimesUsable(rotationTimes, rotations) || !TimesUsable(positionTimes, positions))
                return Refuse(source, "key times not starting at 0 or falling", at);
            if (!NameFits(file, stringArea, track->name)) return Refuse(source, "track name outside the file", at);
            at += Ab3TrackSize(rotations, positions);
        }
        total += BoneTracksOf(*record);
    }
    *boneTracks = total;
    return true;
}

// The members are set only at the end, so after a failure the bank is empty.
uint8_t* AnimBank::Load(const char* path) {
    Forget();
    const int handle = FileSystem::Open(path, 0);
    if (handle < 0) {
        platform::DebugPrintf("AnimBank: cannot open %s\n", path);
        return nullptr;
    }
    FileSystem::Wait(handle);
    const DiskFile* file = FileSystem::Lookup(handle);
    const uint32_t fileSize = file != nullptr ? file->FileSize() : 0;
    const int32_t rounded = FileSystem::Size(handle);
    // Check later looks at fileSize bytes, so the buffer must hold at least that many; a negative
    // rounded size fails here too.
    if (fileSize < kMinimumFileSize || rounded < int32_t(fileSize)) {
        platform::DebugPrintf("AnimBank: %s is empty\n", path);
        FileSystem::Close(handle);
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(platform::AlignedAlloc(uint32_t(rounded) + kSlack, 16));
    if (buffer == nullptr) {
        platform::DebugPrintf("AnimBank: no memory for %s\n", path);
        FileSystem::Close(handle);
        return nullptr;
    }
    // The read ends at the end of the file; what lies behind it must not be garbage.
    std::memset(buffer, 0, uint32_t(rounded) + kSlack);
    const bool queued = FileSystem::Read(handle, buffer, uint32_t(rounded));
    FileSystem::Wait(handle);
    // The failure state is asked for before Close gives the handle up. The wait above lets the
    // read finish before the buffer can be freed.
    const bool failed = !queued || FileSystem::HasFailed(handle);
    FileSystem::Close(handle);
    uint32_t boneTracks = 0;
    if (failed || !Check(buffer, fileSize, &boneTracks, path)) {
        if (failed) platform::DebugPrintf("AnimBank: reading %s failed\n", path);
        platform::AlignedFree(buffer);
        return nullptr;
    }
    AnimTrack* handles = new (std::nothrow) AnimTrack[boneTracks > 0 ? boneTracks : 1];
    if (handles == nullptr) {
        platform::DebugPrintf("AnimBank: no memory for the track handles of %s\n", path);
        platform::AlignedFree(buffer);
        return nullptr;
    }

    // Names become hashes in place, so that no string is compared during play.
    Ab3Header header;
    std::memcpy(&header, buffer, sizeof header);
    const char* strings = reinterpret_cast<const char*>(buffer) + header.stringAreaOffset;
    uint32_t at = kFirstRecord;
    for (uint32_t r = 0; r < header.recordCount; ++r) {
        const auto* record = reinterpret_cast<const Ab3Record*>(buffer + at);
        at += sizeof(Ab3Record);
        for (uint32_t t = 0; t < record->trackCount; ++t) {
            auto* track = reinterpret_cast<Ab3Track*>(buffer + at);
            // The hash overwrites the offset, so a buffer can go through Check and this loop only
            // once. Record names stay offsets, which CreateNextInstance hashes itself.
            track->name = HashName(strings + track->name);
            at += TrackSize(track);
        }
    }

    buffer_ = buffer;
    size_ = fileSize;
    trackArray_ = handles;
    boneTrackCount_ = boneTracks;
    stringArea_ = header.stringAreaOffset;
    recordCount_ = header.recordCount;
    cursor_ = kFirstRecord;
    return buffer;
}

AnimInstance* AnimBank::CreateNextInstance() {
    if (buffer_ == nullptr || consumed_ >= recordCount_) return nullptr;
    const auto* record = reinterpret_cast<const Ab3Record*>(buffer_ + cursor_);
    const uint32_t hash = HashName(reinterpret_cast<const char*>(buffer_) + stringArea_ + record->nameOffset);
    const auto* registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    if (registry != nullptr && registry->Contains(&hash)) {
        platform::DebugPrintf("AnimBank: animation %08x is in the bank twice\n", hash);
        ++consumed_;
        return nullptr;
    }
    auto* instance = static_cast<AnimInstance*>(ObjectFactory::Create(ObjectId::AnimInstance));
    if (instance == nullptr) {
        platform::DebugPrintf("AnimBank: no animation instance left for %08x\n", hash);
        // Neither the cursor nor the count has moved, so a later call tries the same record again.
        return nullptr;
    }
    instance->nameHash = hash;
    instance->blendIn = record->blendIn;
    instance->blendOut = record->blendOut;
    instance->thirdValue = record->thirdValue;
    instance->flags = record->flags;
    const BlendMacroFace* macros = LevelFaces<BlendMacroFace>::Get(ServiceId::BlendMacroList);
    RootObject* list = ServiceTable::Get(ServiceId::BlendMacroList);
    instance->macro = macros != nullptr && macros->find != nullptr && list != nullptr ? macros->find(list, hash) : nullptr;
    instance->tracks.Clear();

    uint32_t at = cursor_ + sizeof(Ab3Record);
    const uint32_t boneTracks = BoneTracksOf(*record);
    for (uint32_t t = 0; t < boneTracks; ++t) {
        // Handles are used up in file order across the bank: if the first record has 5 bone tracks
        // it takes 0 to 4 and the next starts at 5. The array is as long as the total from Check.
        AnimTrack* handle = &trackArray_[nextHandle_++];
        // Set before Add, which reads the key times through the header to find the length.
        handle->header = TrackAt(buffer_, at);
        instance->tracks.Add(handle);
        at += TrackSize(handle->header);
    }
    // The root-motion track is stored last, so at points to it once the bone tracks are done. It
    // uses the instance's own handle and does not count towards the length of the track list.
    if (HasRootMotion(*record)) {
        instance->rootMotion.header = TrackAt(buffer_, at);
        at += TrackSize(instance->rootMotion.header);
    } else {
        instance->rootMotion.Reset();
    }
    cursor_ = at;
    ++consumed_;
    return instance;
}

// With a count of 0 CreateNextInstance returns null even if records are left; buffer_ and the
// handles stay set.
void AnimBank::Close() { recordCount_ = 0; }

// Only drops the pointers, since the memory belongs to the caller that took it; a second Load
// leaves the first bank's buffer alone.
void AnimBank::Forget() {
    buffer_ = nullptr;
    size_ = 0;
    trackArray_ = nullptr;
    boneTrackCount_ = 0;
    nextHandle_ = 0;
    stringArea_ = 0;
    cursor_ = 0;
    recordCount_ = 0;
    consumed_ = 0;
}
