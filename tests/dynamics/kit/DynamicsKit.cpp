#include "dynamics/kit/DynamicsKit.h"

#include "core/Factory.h"

const uint8_t* KitSoundList::FindDescription(int32_t modelCode) {
    asked.push_back(modelCode);
    if (silent || missing.count(modelCode)) return nullptr;
    // Entries are filled on first request and reused, and map nodes do not move, so returned
    // pointers stay valid. Code 250 gives byte 10 the value 4.
    std::vector<uint8_t>& entry = entries_[modelCode];
    if (entry.empty()) {
        entry.resize(kEntrySize);
        for (uint32_t i = 0; i < kEntrySize; ++i) entry[i] = static_cast<uint8_t>(modelCode + i);
    }
    return entry.data();
}

KitSoundListLoan::KitSoundListLoan() {
    services_.Borrow(ServiceId::SoundBankLoader, CreateOnHeap<KitSoundList>);
    list = CreateService<KitSoundList>(ServiceId::SoundBankLoader);
}

KitSoundListLoan::~KitSoundListLoan() { ServiceTable::Destroy(ServiceId::SoundBankLoader); }

std::vector<uint8_t> KitDvo3(uint32_t n, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> r = {'D', 'V', 'O', '3', 0, 0, 0, 0};
    auto put = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    put(n);
    for (uint32_t w : words) put(w);
    return r;
}
