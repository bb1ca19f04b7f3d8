/*
 * Plays character, player and vehicle event sounds described by records in the level sound data.
 * Load only keeps pointers into that data, so it must stay in memory until Shutdown or the next
 * Load. A play call copies out the record it needs, going from model key to voice id to voice
 * entry for characters, and then starts a channel. Update spreads the following of characters and
 * the vehicle event over the phases. AcquireLevelBanks takes bank references that Load and
 * Shutdown give back.
 */
#include "audio/CharacterVoiceManager.h"

#include <cstring>

#include "audio/CharacterSoundSources.h"
#include "audio/LevelSoundData.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundVoice.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager143, CreateOnHeap<CharacterVoiceManager>);

namespace {

using character_sound::GeneralRecord;
using character_sound::PlayerRecord;
using character_sound::VehicleEntry;
using character_sound::VoiceEntry;

CharacterSoundSources* g_sources = nullptr;

struct VoiceKey {
    std::uint32_t key;
    std::uint8_t id;
};

// Model keys and their voice ids; ids 30-45 are the special voices.
constexpr VoiceKey kVoiceKeys[] = {
    {0xBA125961, 0},  {0xE52A26EA, 1},  {0x759C10B3, 2},  {0xF52DB73B, 3},  {0xA8EAD1AE, 4},
    {0x6C72A42E, 5},  {0xDCE0D782, 6},  {0xBC02C0AD, 7},  {0x076EB88C, 8},  {0x613C6BD2, 9},
    {0x1517B105, 10}, {0x11C25CD5, 11}, {0x10B0D246, 12}, {0xAC1CD5A4, 13}, {0x09B548DB, 14},
    {0x1944FDE4, 15}, {0x804DAC5E, 16}, {0xF74A9CC8, 17}, {0x681351A6, 18}, {0xF11A001C, 19},
    {0x861D308A, 20}, {0xA99D8E66, 21}, {0x3094DFDC, 22}, {0x4793EF4A, 23}, {0x135E6F23, 24},
    {0x8A573E99, 25}, {0xFD500E0F, 26}, {0x9E892CAC, 27}, {0x07807D16, 28}, {0x70874D80, 29},
    {0x685E9F17, 30}, {0xF157CEAD, 31}, {0x8650FE3B, 32}, {0x18346B98, 33}, {0x6F335B0E, 34},
    {0xEC1491ED, 35}, {0x751DC057, 36}, {0x021AF0C1, 37}, {0x9C7E6562, 38}, {0xEB7955F4, 39},
    {0x629B960E, 40}, {0xFB92C7B4, 41}, {0x8C95F722, 42}, {0x12F16281, 43}, {0x65F65217, 44},
    {0x1D624AE8, 45}, {0x5D5CCAA2, 46}, {0xC4559B18, 47}, {0xB352AB8E, 48}, {0x2D363E2D, 49},
    {0x5A310EBB, 50}, {0xC3385F01, 51}, {0xB43F6F97, 52}, {0x24807206, 53}, {0x53874290, 54},
    {0x3340CB75, 55}, {0x4447FBE3, 56}, {0xDD4EAA59, 57}, {0xAA499ACF, 58}, {0x342D0F6C, 59},
    {0x432A3FFA, 60}, {0x54B76AD8, 61}, {0xCDBE3B62, 62}, {0xBAB90BF4, 63}, {0x24DD9E57, 64},
    {0x53DAAEC1, 65}, {0xCAD3FF7B, 66}, {0xBDD4CFED, 67}, {0x2D6BD27C, 68}, {0x5A6CE2EA, 69},
    {0x3AAB6B0F, 70}, {0x4DAC5B99, 71}, {0xD4A50A23, 72}, {0xA3A23AB5, 73}, {0x3DC6AF16, 74},
    {0xD3C8CE3A, 76}, {0xA4CFFEAC, 77}, {0xBF80D1DB, 78}, {0x26898061, 79}, {0x518EB0F7, 80},
    {0xCFEA2554, 81}, {0xB8ED15C2, 82}, {0x21E44478, 83}, {0x56E374EE, 84}, {0xC65C697F, 85},
    {0xB15B59E9, 86}, {0xD19CD00C, 87}, {0xA69BE09A, 88}, {0x3F92B120, 89}, {0x489581B6, 90},
    {0xD6F11415, 91}, {0x3470E33D, 93}, {0xDA236E40, 94},
};

// The key whose voice depends on the city: 75 in cities 1-2, else 92.
constexpr std::uint32_t kCityVoiceKey = 0x4AC19F80;
constexpr std::uint8_t kFirstSpecialVoice = 30;
constexpr std::uint8_t kLastSpecialVoice = 45;
constexpr std::uint32_t kClassifiedBit = 0x2;

// Stored volumes are whole percents: 80 becomes 0.8.
constexpr float kVolumeUnit = 0.01f;
constexpr float kPitch = 1.0f;

// Records lie at byte offsets with no promised alignment, so they are copied out instead of being
// read through a cast pointer.
template <class T>
T Copy(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// May be null; callers then go on with city 0 or game mode 0.
LevelSetupQueries* Setup() { return LevelSetupQueries::Live(); }

SoundBankArchive* CharacterVoiceManagerArchive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

// 0, 1 or 2; 3 means no sound.
int DrawVariant() { return GameRand() & 3; }

}  // namespace

void CharacterVoiceManager::SetSources(CharacterSoundSources* sources) { g_sources = sources; }
CharacterSoundSources* CharacterVoiceManager::Sources() { return g_sources; }

CharacterVoiceManager::~CharacterVoiceManager() {
    // Voices hold pointers into the channels.
    StopAll();
}

bool CharacterVoiceManager::SpecialVoicesAllowed(std::int32_t gameMode) {
    // Mode 0, also used when there is no level setup, passes here, as does 32; mode 5 falls
    // through to the list and is refused.
    if (gameMode < 1 || gameMode > 31) return true;
    return gameMode == 4 || gameMode == 8 || gameMode == 9 || gameMode == 24;
}

// Tries the city key, then the table, then the classification, so every key gets some id. Whether
// the level data has an entry for that id is left to FindVoice.
std::uint8_t CharacterVoiceManager::VoiceIdOf(std::uint32_t modelKey, bool specialAllowed) const {
    if (modelKey == kCityVoiceKey) {
        LevelSetupQueries* setup = Setup();
        const std::int32_t city = setup ? setup->CityId() : 0;
        return city == 1 || city == 2 ? 75 : 92;
    }
    for (const VoiceKey& v : kVoiceKeys) {
        if (v.key != modelKey) continue;
        // A special voice that is not allowed becomes the generic one at once, without asking for
        // a classification: id 30 gives 254, while id 29 is returned as it is.
        if (v.id >= kFirstSpecialVoice && v.id <= kLastSpecialVoice && !specialAllowed) return kGenericVoice;
        return v.id;
    }
    // Only bit 1 counts: classifications 2 and 3 give 255, while 0, 1 and 4 give 254.
    const std::uint32_t classification = g_sources ? g_sources->ClassifyModel(modelKey) : 0;
    return (classification & kClassifiedBit) ? kClassifiedVoice : kGenericVoice;
}

// On false, out is left untouched, so callers must not read their entry.
bool CharacterVoiceManager::FindVoice(std::uint32_t modelKey, bool specialAllowed, VoiceEntry* out) const {
    if (!voices_) return false;
    const std::uint8_t id = VoiceIdOf(modelKey, specialAllowed);
    for (std::uint32_t i = 0; i < voiceCount_; ++i) {
        // The index is widened to 64 bits first, so a large count cannot wrap the offset.
        const std::uint8_t* at = voices_ + std::uint64_t{i} * sizeof(VoiceEntry);
        // The id is the first byte of an entry, so it can be compared before the 20 bytes are
        // copied.
        if (at[0] == id) {
            *out = Copy<VoiceEntry>(at);
            return true;
        }
    }
    return false;
}

bool CharacterVoiceManager::General(GeneralRecord* out) const {
    if (!general_) return false;
    *out = Copy<GeneralRecord>(general_);
    return true;
}

bool CharacterVoiceManager::Player(PlayerRecord* out) const {
    if (!player_) return false;
    *out = Copy<PlayerRecord>(player_);
    return true;
}

SoundChannel* CharacterVoiceManager::IdleFreeChannel() {
    for (SoundChannel& channel : freeChannels_) {
        if (!channel.voice) return &channel;
    }
    return nullptr;
}

// With every free channel busy the sound is dropped; nothing playing is cut off for it.
void CharacterVoiceManager::PlayOnFree(int bank, int sample, std::int8_t volume, const Vec4& position) {
    if (SoundChannel* channel = IdleFreeChannel()) channel->StartAt(bank, sample, kPitch, volume * kVolumeUnit, position);
}

void CharacterVoiceManager::PlaySetAt(const Vec4& position, std::uint32_t modelKey, int set) {
    VoiceEntry entry;
    // Plays pass true and so may use the special voices in any game mode; the mode limits only
    // which banks AcquireLevelBanks takes.
    if (!FindVoice(modelKey, true, &entry)) return;
    SoundChannel* channel = IdleFreeChannel();
    if (!channel) return;
    // Drawn only once an entry and a channel are found, so a call that cannot play does not
    // advance the random sequence.
    const int r = DrawVariant();
    // A set has three samples, so a draw of 3 must leave before it is used as an index.
    if (r == 3) return;
    channel->StartAt(entry.bank, entry.sets[set].samples[r], kPitch, entry.sets[set].volume * kVolumeUnit, position);
}

void CharacterVoiceManager::PlaySingleAt(const Vec4& position, std::uint32_t modelKey) {
    VoiceEntry entry;
    if (FindVoice(modelKey, true, &entry)) PlayOnFree(entry.bank, entry.singleSample, entry.singleVolume, position);
}

void CharacterVoiceManager::PlaySetFor(SoundCharacter* character, std::uint32_t modelKey, int set) {
    VoiceEntry entry;
    if (!character || !FindVoice(modelKey, true, &entry)) return;
    CharacterChannel* chosen = nullptr;
    // Runs through all the channels even after finding a free one, because a later one may already
    // belong to this character. The free channel with the highest index is taken.
    for (int i = kCharacterChannels - 1; i >= 0; --i) {
        CharacterChannel& channel = characterChannels_[i];
        if (channel.character == character) return;
        if (!channel.character && !chosen) chosen = &channel;
    }
    if (!chosen) return;
    const int r = DrawVariant();
    if (r == 3) return;
    // Position and velocity are filled before Start, since the emitter is given pointers to the
    // channel's own copies.
    chosen->character = character;
    chosen->position = character->GetPosition();
    chosen->velocity = character->GetVelocity();
    // If no sample can be selected the channel stays tied to the character, and
    // RefreshCharacterChannel frees it once it finds no voice there.
    if (chosen->emitter.SelectSample(entry.bank, entry.sets[set].samples[r])) {
        chosen->emitter.Start(kPitch, entry.sets[set].volume * kVolumeUnit, &chosen->position, &chosen->velocity);
    }
}

void CharacterVoiceManager::PlayGeneralA(const Vec4& position, std::int32_t which) {
    GeneralRecord g;
    // Any value of which other than 0 selects the second sample.
    if (General(&g)) PlayOnFree(g.bank, which == 0 ? g.sampleA : g.sampleA2, g.volumeA, position);
}

void CharacterVoiceManager::PlayGeneralB(const Vec4& position) {
    GeneralRecord g;
    if (General(&g)) PlayOnFree(g.bank, g.sampleB, g.volumeB, position);
}

void CharacterVoiceManager::PlayGeneralC(const Vec4& position) {
    GeneralRecord g;
    if (General(&g)) PlayOnFree(g.bank, g.sampleC, g.volumeC, position);
}

void CharacterVoiceManager::PlayGeneralD(const Vec4& position) {
    GeneralRecord g;
    if (!General(&g)) return;
    SoundChannel* channel = IdleFreeChannel();
    if (!channel) return;
    const int r = DrawVariant();
    if (r == 3) return;
    channel->StartAt(g.bank, g.sampleD[r], kPitch, g.volumeD * kVolumeUnit, position);
}

// Shares its one channel with PlayPlayerQ, so whichever is called last replaces the other.
void CharacterVoiceManager::PlayPlayer2D() {
    PlayerRecord p;
    if (!Player(&p)) return;
    playerChannel_.Stop();
    playerChannel_.Start2D(p.bank, p.sample2d, kPitch, p.volume2d * kVolumeUnit);
}

// Uses the free channels, so unlike the other two player sounds it interrupts nothing but can be
// dropped when they are all busy.
void CharacterVoiceManager::PlayPlayerP(const Vec4& position) {
    PlayerRecord p;
    if (Player(&p)) PlayOnFree(p.bank, p.sampleP, p.volumeP, position);
}

void CharacterVoiceManager::PlayPlayerQ(const Vec4& position) {
    PlayerRecord p;
    if (!Player(&p)) return;
    playerChannel_.Stop();
    playerChannel_.StartAt(p.bank, p.sampleQ, kPitch, p.volumeQ * kVolumeUnit, position);
}

void CharacterVoiceManager::AcquireLevelBanks() {
    // The count doubles as the "already acquired" mark; a level where no bank was found is simply
    // searched again on the next call.
    if (levelBankCount_ > 0) return;
    LevelSetupQueries* setup = Setup();
    const bool special = SpecialVoicesAllowed(setup ? setup->GameMode() : 0);
    SoundBankArchive* archive = CharacterVoiceManagerArchive();
    const std::int32_t models = g_sources ? g_sources->CharacterModelCount() : 0;
    for (std::int32_t i = 0; i < models && levelBankCount_ < kMaxLevelBanks; ++i) {
        VoiceEntry entry;
        // Models without a voice entry, or whose entry has bit 7 of the bank set, take no place in
        // the list.
        if (!FindVoice(g_sources->CharacterModelKey(i), special, &entry) || (entry.bank & 0x80)) continue;
        if (archive) archive->AddRef(entry.bank);
        // Duplicates are kept on purpose: two models sharing a bank add two references and two
        // list entries, so the release stays balanced.
        levelBanks_[levelBankCount_++] = entry.bank;
    }
    if (archive) archive->Update();
}

void CharacterVoiceManager::ReleaseLevelBanks() {
    SoundBankArchive* archive = CharacterVoiceManagerArchive();
    for (std::int32_t i = 0; i < levelBankCount_; ++i) {
        if (archive) archive->Release(levelBanks_[i]);
    }
    // Reset even without an archive, so that AcquireLevelBanks can run for the next level.
    levelBankCount_ = 0;
}

// Must be called before the character is destroyed, because RefreshCharacterChannel calls through
// the stored pointer. The voice can go on because its emitter reads the channel's own position and
// velocity, which keep their last values.
void CharacterVoiceManager::ForgetCharacter(SoundCharacter* character) {
    for (CharacterChannel& channel : characterChannels_) {
        if (channel.character == character) channel.character = nullptr;
    }
}

void CharacterVoiceManager::ForgetRecords() {
    general_ = voices_ = player_ = vehicles_ = nullptr;
    voiceCount_ = vehicleCount_ = 0;
}

void CharacterVoiceManager::Load(const void* levelSoundData) {
    // The old level's references are given back before the new data is taken up.
    ReleaseLevelBanks();
    ForgetRecords();
    vehicleEventFlags_ = 0;
    const level_sound::Header* header = levelSoundData ? level_sound::HeaderOf(levelSoundData) : nullptr;
    // A zero offset means the level has no character section; the records then stay null and the
    // plays find nothing.
    if (header && header->characterOffset != 0) {
        const std::uint8_t* section = static_cast<const std::uint8_t*>(levelSoundData) + header->characterOffset;
        const auto h = Copy<character_sound::SectionHeader>(section);
        // Offsets count from the start of the section, not from the start of the whole data.
        general_ = section + h.generalOffset;
        player_ = section + h.playerOffset;
        vehicleCount_ = h.vehicleCount;
        vehicles_ = section + h.vehicleOffset;
        voiceCount_ = h.voiceCount;
        voices_ = section + h.voiceOffset;
    }
    // Set even without data, so it tells that Load has run, not that there are records.
    loaded_ = true;
}

void CharacterVoiceManager::RefreshCharacterChannel(CharacterChannel& channel) {
    if (!channel.character) return;
    // The voice is tested before the character is queried: once the sound has ended, the channel
    // lets go of the character and can be chosen again.
    if (!channel.emitter.voice) {
        channel.character = nullptr;
        return;
    }
    channel.position = channel.character->GetPosition();
    channel.velocity = channel.character->GetVelocity();
}

// Runs on the flags gathered since the last phase 4. Each missing piece, whether source, vehicle,
// entries or player record, ends it silently.
void CharacterVoiceManager::PlayVehicleEvent() {
    if (!(vehicleEventFlags_ & 1) || !g_sources) return;
    SoundVehicle* vehicle = g_sources->PlayerVehicle();
    PlayerRecord p;
    if (!vehicle || !vehicles_ || !Player(&p)) return;
    const std::int32_t state = vehicle->SoundState();
    if (state < 2 || state > 4) return;
    const std::int32_t bit = vehicle->ModelBit();
    // Keeps the shift below within the 64-bit mask; model bit 5, for example, tests mask value
    // 0x20.
    if (bit < 0 || bit > 63) return;
    for (std::uint32_t i = 0; i < vehicleCount_; ++i) {
        const auto entry = Copy<VehicleEntry>(vehicles_ + std::uint64_t{i} * sizeof(VehicleEntry));
        if (!(entry.modelMask & (std::uint64_t{1} << bit))) continue;
        for (SoundChannel& channel : vehicleChannels_) {
            if (channel.voice) continue;
            // All four draws are valid here, since a vehicle entry has four samples; there is no
            // silent draw.
            const int r = GameRand() & 3;
            channel.StartMoving(p.bank, entry.samples[r], kPitch, entry.volume * kVolumeUnit, vehicle->GetPosition(),
                                vehicle->GetVelocity());
            break;
        }
        // The first entry matching the model settles it, even when both vehicle channels were busy
        // and nothing started.
        return;
    }
}

void CharacterVoiceManager::Update(const Vec4& listener, std::int32_t phase) {
    (void)listener;
    // Phase 0 lets the emitters take up the positions that phases 1 to 3 have refreshed.
    if (phase == 0) {
        for (CharacterChannel& channel : characterChannels_) channel.emitter.Update();
    } else if (phase >= 1 && phase <= 3) {
        // Two channels a phase: phase 1 refreshes 0 and 1, phase 2 refreshes 2 and 3, phase 3
        // refreshes 4 and 5.
        RefreshCharacterChannel(characterChannels_[2 * (phase - 1)]);
        RefreshCharacterChannel(characterChannels_[2 * (phase - 1) + 1]);
    } else if (phase == 4) {
        PlayVehicleEvent();
        // Cleared whether or not a sound started, so an event that could not play is not retried.
        vehicleEventFlags_ = 0;
    }
    // Gathered on every call, so a flag raised only briefly still reaches phase 4. It comes after
    // the clearing, so flags seen during phase 4 count for the next round.
    if (g_sources && !g_sources->VehicleEventsHeld()) {
        if (SoundVehicle* vehicle = g_sources->PlayerVehicle()) vehicleEventFlags_ |= vehicle->SoundEventFlags();
    }
}

void CharacterVoiceManager::StopAll() {
    playerChannel_.Stop();
    for (SoundChannel& channel : vehicleChannels_) channel.Stop();
    for (SoundChannel& channel : freeChannels_) channel.Stop();
    for (CharacterChannel& channel : characterChannels_) {
        if (channel.emitter.voice) channel.emitter.voice->Release();
        channel.character = nullptr;
    }
    // Drops a pending event too, which would otherwise sound at the next phase 4.
    vehicleEventFlags_ = 0;
}

void CharacterVoiceManager::Shutdown() {
    StopAll();
    // The sounds are stopped before the references to their banks are given back.
    ReleaseLevelBanks();
    // The root frees the data next.
    ForgetRecords();
    loaded_ = false;
}
