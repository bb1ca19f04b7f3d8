/*
 * Packs level sound records field by field and runs a test bed around them. The order of the Put
 * calls is the record layout, so reordering them changes the format. PositionalBed::Data turns a
 * whole LevelSound into one checked, aligned buffer, and the bed's constructor fills the service
 * slots that its destructor empties.
 */
#include "audio/kit/PositionalSoundFakes.h"

#include <cstring>

#include "audio/LevelSoundData.h"
#include "core/Factory.h"
#include "core/Offset.h"

namespace soundkit {
namespace {

void PutAmbience(std::string& out, const AmbienceRecordSpec& r) {
    Put(out, r.bank);
    PutAll(out, r.mainSamples);
    Put(out, r.mainVolume);
    Put(out, r.secondSample);
    Put(out, r.secondVolume);
}

void PutRadio(std::string& out, const RadioCity& c) {
    Put(out, c.firstBank);
    Put(out, c.firstVolume);
    PutAll(out, c.firstSamples);
    PutAll(out, c.candidateBanks);
    Put(out, c.secondVolume);
    PutAll(out, c.secondSamples);
}

// A loop value of -1 gives eight one-shots, 0 gives eight loops.
Bank Shots(std::int32_t loop) {
    Bank bank;
    for (int i = 0; i < 8; ++i) {
        Sample s;
        s.loop = loop;
        bank.samples.push_back(s);
    }
    return bank;
}

}  // namespace

std::string WritePositional(const PositionalRecord& r) {
    std::string out;
    Put(out, r.key);
    Put(out, r.bank);
    PutAll(out, r.samples);
    PutAll(out, r.volumes);
    Put(out, r.secondarySample);
    Put(out, r.secondaryVolume);
    Put(out, r.echoSample);
    Put(out, r.echoVolume);
    // Two zero bytes after the 14 single-byte fields put the pitches at offset 16, a multiple of
    // the float size.
    Put<std::uint16_t>(out, 0);
    PutAll(out, r.pitches);
    Put(out, r.secondaryPitch);
    Put(out, r.echoPitch);
    return out;
}

std::string WriteObjectKind(const ObjectKindRecord& r) {
    std::string out;
    Put(out, r.kinds);
    PutAll(out, r.pitches);
    PutAll(out, r.samples);
    PutAll(out, r.volumes);
    Put(out, r.bank);
    // Pads 33 bytes to 40, so that records laid end to end keep the 64-bit kinds field on an
    // 8-byte step.
    out.append(7, '\0');
    return out;
}

std::string WritePositional2D(std::uint8_t bank, std::uint8_t sample, std::int8_t volume) {
    std::string out;
    Put(out, bank);
    Put(out, sample);
    Put(out, volume);
    out.append(5, '\0');
    return out;
}

std::string WriteAmbience(const AmbienceRecordSpec& dry, const AmbienceRecordSpec& rain, std::uint8_t thunderSample,
                          std::int8_t thunderVolume) {
    std::string out;
    PutAmbience(out, dry);
    PutAmbience(out, rain);
    Put(out, thunderSample);
    Put(out, thunderVolume);
    return out;
}

std::string WriteRadio(const RadioCity& miami, const RadioCity& nice, const RadioCity& istanbul) {
    std::string out;
    PutRadio(out, miami);
    PutRadio(out, nice);
    PutRadio(out, istanbul);
    return out;
}

void PositionalCountingArchive::Reset() {
    std::memset(added, 0, sizeof added);
    std::memset(released, 0, sizeof released);
}

// Releases do not lower this sum; they are counted apart, so a test can compare the two totals.
// Ids outside 0 to 255 are not counted.
int PositionalCountingArchive::TotalAdded() const {
    int n = 0;
    for (int v : added) n += v;
    return n;
}

int PositionalCountingArchive::TotalReleased() const {
    int n = 0;
    for (int v : released) n += v;
    return n;
}

PositionalBed::PositionalBed() {
    sound.Load(5, Shots(-1));
    sound.Load(6, Shots(0));
    for (int bank = 8; bank <= 11; ++bank) sound.Load(bank, Shots(-1));
    // The engine needs no Set here, because SoundBed's constructor has already put it in its slot.
    ServiceTable::Set(ServiceId::SoundBankArchive, &archive);
    ServiceTable::Set(ServiceId::LevelSetup, &level);
    ServiceTable::Set(ServiceId::TaskList, &tasks);
}

// Empties the slots while the objects in them still exist, as members are destroyed only after
// this body.
PositionalBed::~PositionalBed() {
    ServiceTable::Clear(ServiceId::TaskList);
    ServiceTable::Clear(ServiceId::LevelSetup);
    ServiceTable::Clear(ServiceId::SoundBankArchive);
}

const void* PositionalBed::Data(const LevelSound& file) {
    const std::string bytes = WriteLevelSound(file);
    // Whole 64-bit words give the alignment, and the extra one covers the remainder: 43 bytes take
    // 43 / 8 + 1 = 6 words, or 48 bytes. Replacing the buffer frees the previous one, so a pointer
    // from an earlier call is no longer valid.
    data = std::make_unique<std::uint64_t[]>(bytes.size() / 8 + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    if (!level_sound::Check(BlockView(reinterpret_cast<const std::uint8_t*>(data.get()),
                                      static_cast<std::uint32_t>(bytes.size())))) {
        return nullptr;
    }
    return data.get();
}

void PositionalBed::RunTasks() {
    // The cap of 100 passes ends the loop even if a task never finishes, so the list may still
    // hold tasks on return.
    for (int i = 0; i < 100 && !tasks.IsEmpty(); ++i) tasks.Run();
}

}  // namespace soundkit
