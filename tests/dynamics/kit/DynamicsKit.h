#pragma once
// Dynamics test kit: a stand-in vehicle sound list and "DVO3" override records, lent to a test
// through BorrowedServices in the ServiceTable slots the body reads.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "core/kit/BorrowedServices.h"
#include "dynamics/VehicleSoundList.h"

// Answers a 288-byte entry for every model code except those in missing (none at all when
// silent, as a list whose file was missing); byte i of an entry holds (code + i) & 0xFF, so an
// address read through it shows which entry and place it is.
class KitSoundList : public VehicleSoundList {
public:
    const uint8_t* FindDescription(int32_t modelCode) override;
    bool Silent() const override { return silent; }
    bool silent = false;
    std::set<int32_t> missing;
    std::vector<int32_t> asked;

private:
    std::map<int32_t, std::vector<uint8_t>> entries_;
};

// Lends the stand-in sound list in the SoundBankLoader slot until destroyed.
class KitSoundListLoan {
public:
    KitSoundListLoan();
    ~KitSoundListLoan();
    KitSoundList* list = nullptr;

private:
    BorrowedServices services_;
};

// A "DVO3" record: the tag, a word not read, the entry count n, then the words.
std::vector<uint8_t> KitDvo3(uint32_t n, std::initializer_list<uint32_t> words);
