/*
 * Fills and searches a table of animation instances kept in ascending order of name hash. LoadBank
 * takes the buffer and track array from the bank service, then appends one instance per record and
 * moves it into place before the next, which is what lets Find halve its range. The registry owns
 * what it has accepted until its destructor runs; what it refuses stays with the caller.
 */
#include "animation/AnimRegistry.h"

#include "animation/AnimBank.h"
#include "animation/AnimInstance.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

VELKOR_REGISTER_SERVICE(AnimRegistry, CreateOnHeap<AnimRegistry>);

uint32_t HashName(const char* text) {
    uint8_t lanes[4] = {};
    // The index i & 3 picks the lane: for "abcde" the fifth letter joins the first, 0x61 + 0x65 =
    // 0xC6, giving 0x646362C6. Letters four places apart can therefore trade places without
    // changing the hash.
    for (uint32_t i = 0; text != nullptr && text[i] != '\0'; ++i) lanes[i & 3] = uint8_t(lanes[i & 3] + uint8_t(text[i]));
    return uint32_t(lanes[0]) | uint32_t(lanes[1]) << 8 | uint32_t(lanes[2]) << 16 | uint32_t(lanes[3]) << 24;
}

AnimRegistry::~AnimRegistry() {
    // Instances go before the buffer because they point into it.
    for (int i = 0; i < count_; ++i) DestroyPooled(static_cast<RootObject*>(instances_[i]));
    count_ = 0;
    if (bankBuffer_ != nullptr) platform::AlignedFree(bankBuffer_);
    bankBuffer_ = nullptr;
    bankBufferCount_ = 0;
    for (int i = 0; i < trackArrayCount_; ++i) delete[] trackArrays_[i];
    trackArrayCount_ = 0;
}

AnimInstance* AnimRegistry::Find(const uint32_t* hash) const {
    int low = 0;
    int high = count_ - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const uint32_t at = instances_[middle]->nameHash;
        if (at == *hash) return instances_[middle];
        if (at > *hash)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

bool AnimRegistry::AddInstance(AnimInstance* instance) {
    if (instance == nullptr) return false;
    if (count_ >= kCapacity) {
        platform::DebugPrintf("AnimRegistry: more than %d animations, %08x dropped\n", kCapacity, instance->nameHash);
        return false;
    }
    // This can break the order Find needs until SortByHash has run.
    instances_[count_++] = instance;
    return true;
}

bool AnimRegistry::AddBankBuffer(uint8_t* buffer) {
    if (bankBufferCount_ >= 1) {
        platform::DebugPrintf("AnimRegistry: a bank is already loaded\n");
        return false;
    }
    bankBuffer_ = buffer;
    bankBufferCount_ = 1;
    return true;
}

bool AnimRegistry::AddTrackArray(AnimTrack* array) {
    if (trackArrayCount_ >= kCapacity) {
        platform::DebugPrintf("AnimRegistry: track array list full\n");
        return false;
    }
    trackArrays_[trackArrayCount_++] = array;
    return true;
}

// One insertion step, correct only if everything before the last entry is sorted. With 10, 30, 40
// and a new 20, it swaps past 40 and 30 and stops at 10; an equal hash stays behind the earlier
// one.
void AnimRegistry::SortByHash() {
    // Only the last entry is new: it moves down to its place.
    for (int i = count_ - 1; i > 0 && instances_[i - 1]->nameHash > instances_[i]->nameHash; --i) {
        AnimInstance* swap = instances_[i];
        instances_[i] = instances_[i - 1];
        instances_[i - 1] = swap;
    }
}

bool AnimRegistry::LoadBank(const char* path) {
    auto* bank = ServiceTable::Get<AnimBank>(ServiceId::AnimBank);
    if (bank == nullptr) {
        platform::DebugPrintf("AnimRegistry: no animation bank service for %s\n", path);
        return false;
    }
    // The instances point into the one buffer the registry keeps.
    if (bankBufferCount_ >= 1) {
        platform::DebugPrintf("AnimRegistry: a bank is already loaded, %s not loaded\n", path);
        return false;
    }
    uint8_t* buffer = bank->Load(path);
    if (buffer == nullptr) return false;
    // Cannot be refused, since the count was tested above. From here the buffer stays even if the
    // load fails later, as instances already added point into it, and further loads are turned
    // away.
    AddBankBuffer(buffer);
    if (!AddTrackArray(bank->TrackArray())) {
        delete[] bank->TrackArray();
        bank->Close();
        return false;
    }
    for (uint32_t i = 0; i < bank->RecordCount(); ++i) {
        AnimInstance* instance = bank->CreateNextInstance();
        if (instance == nullptr) {
            bank->Close();
            return false;
        }
        if (!AddInstance(instance)) {
            DestroyPooled(static_cast<RootObject*>(instance));
            bank->Close();
            return false;
        }
        SortByHash();
    }
    bank->Close();
    return true;
}
