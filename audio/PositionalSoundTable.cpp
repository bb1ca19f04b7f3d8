/*
 * Starts short world sounds from the level's stored entries: a request finds its entry by key or
 * kind, takes a variant from a cycling order and starts it on the first free channel, or is
 * dropped when none is free. Update then moves the sounds that follow an object and plays the
 * echoes that come due. Load only keeps pointers into the level data, so that memory must stay in
 * place until Shutdown. Live tables are linked in one global list, through which a destroyed
 * object is removed from their emitters.
 */
#include "audio/PositionalSoundTable.h"

#include <cstring>

#include "audio/LevelSoundData.h"
#include "audio/PositionalSoundObject.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager146, CreateOnHeap<PositionalSoundTable>);

namespace {

PositionalSoundTable* g_liveTables = nullptr;

float Percent(std::int8_t volume) { return static_cast<float>(volume) * 0.01f; }

bool PositionalSoundTableIsSound(std::uint8_t byte) { return (byte & 0x80) == 0; }

void PositionalSoundTableRelease(SoundVoice* voice) {
    if (voice) voice->Release();
}

}  // namespace

// The tables only compare the address, so this works although the derived part of the object is
// already gone.
PositionalSoundObject::~PositionalSoundObject() { PositionalSoundTable::ForgetEverywhere(this); }

int VariantCycle::Next(const std::uint8_t samples[4]) {
    // The cursor moves on even when the variant falls back: at cursor 3 the order gives 3, the
    // cursor becomes 4, and a 255 in samples[3] makes the result 0. Cursor 19 wraps to 0.
    int v = kOrder[cursor_];
    cursor_ = cursor_ + 1 >= kLength ? 0 : cursor_ + 1;
    if (samples[v] == 255) v = 0;
    return v;
}

PositionalSoundTable::PositionalSoundTable() {
    nextLive_ = g_liveTables;
    if (nextLive_) nextLive_->prevLive_ = this;
    g_liveTables = this;
}

PositionalSoundTable::~PositionalSoundTable() {
    StopAll();
    if (prevLive_) {
        prevLive_->nextLive_ = nextLive_;
    } else {
        g_liveTables = nextLive_;
    }
    if (nextLive_) nextLive_->prevLive_ = prevLive_;
}

void PositionalSoundTable::ForgetEverywhere(const PositionalSoundObject* object) {
    for (PositionalSoundTable* table = g_liveTables; table; table = table->nextLive_) table->Forget(object);
}

void PositionalSoundTable::Forget(const PositionalSoundObject* object) {
    for (Emitter& e : emitters_) {
        if (e.object == object) e.object = nullptr;
    }
}

void PositionalSoundTable::Load(const void* levelSoundData) {
    // Drops the old pointers first, so null data leaves the counts at zero and later requests find
    // no entry.
    Shutdown();
    positionalCursor_.Reset();
    kindCursor_.Reset();
    for (EchoRecord& echo : echoes_) echo = EchoRecord{};
    if (levelSoundData) {
        const auto* bytes = static_cast<const std::uint8_t*>(levelSoundData);
        const level_sound::Header* header = level_sound::HeaderOf(levelSoundData);
        section_ = bytes + header->positionalOffset;
        entryCount_ = header->positionalCount;
        kindEntries_ = bytes + header->objectKindOffset;
        kindCount_ = header->objectKindCount;
    }
    loaded_ = true;
}

void PositionalSoundTable::Shutdown() {
    entryCount_ = 0;
    kindCount_ = 0;
    section_ = nullptr;
    kindEntries_ = nullptr;
    loaded_ = false;
}

bool PositionalSoundTable::FindEntry(std::int32_t key, level_sound::PositionalEntry* out) const {
    for (std::uint32_t i = 0; i < entryCount_; ++i) {
        const std::uint8_t* at = section_ + level_sound::kPositional2dSize + std::uint64_t{i} * level_sound::kPositionalSize;
        // The stored key is signed, so bytes 0x80 to 0xFF match -128 to -1 and a caller's key of
        // 200 finds nothing.
        if (static_cast<std::int8_t>(at[0]) != key) continue;
        std::memcpy(out, at, sizeof *out);
        return true;
    }
    return false;
}

void PositionalSoundTable::PlayAt(const Vec4& position, std::int32_t key, PositionalSoundObject* object) {
    level_sound::PositionalEntry entry;
    if (!FindEntry(key, &entry)) return;
    Emitter* emitter = nullptr;
    for (Emitter& e : emitters_) {
        // An emitter whose voice has gone still counts as taken until Update clears its object.
        if (!e.object && !e.channel.voice) {
            emitter = &e;
            break;
        }
    }
    if (!emitter) return;
    // Taken only once an emitter is free, so a dropped sound leaves the order where it was.
    const int v = positionalCursor_.Next(entry.samples);
    const Vec4 at = object ? object->SoundPosition() : position;
    const Vec4 moving = object ? object->SoundVelocity() : still_;
    if (emitter->channel.StartMoving(entry.bank, entry.samples[v], entry.pitches[v], Percent(entry.volumes[v]), at,
                                     moving)) {
        emitter->object = object;
    }
    for (EchoRecord& echo : echoes_) {
        // Only a free record takes the echo; with all three counting down, this sound has none.
        if (echo.countdown != 0) continue;
        echo.position = position;
        echo.key = key;
        echo.countdown = kEchoDelay;
        break;
    }
}

void PositionalSoundTable::PlaySecondaryAt(const Vec4& position, std::int32_t key) {
    level_sound::PositionalEntry entry;
    if (!FindEntry(key, &entry) || !PositionalSoundTableIsSound(entry.secondarySample)) return;
    for (SoundChannel& channel : secondary_) {
        if (channel.voice) continue;
        channel.StartMoving(entry.bank, entry.secondarySample, entry.secondaryPitch, Percent(entry.secondaryVolume),
                            position, still_);
        return;
    }
}

void PositionalSoundTable::PlayForKind(const Vec4& position, std::int32_t kind) {
    if (kind < 0 || kind >= kObjectKinds) return;
    // The range check above keeps the shift within 64 bits; kind 5 gives 0x20.
    const std::uint64_t bit = std::uint64_t{1} << kind;
    for (std::uint32_t i = 0; i < kindCount_; ++i) {
        level_sound::ObjectKindEntry entry;
        std::memcpy(&entry, kindEntries_ + std::uint64_t{i} * level_sound::kObjectKindSize, sizeof entry);
        if (!(entry.kindMask & bit)) continue;
        for (SoundChannel& channel : kinds_) {
            if (channel.voice) continue;
            const int v = kindCursor_.Next(entry.samples);
            channel.StartMoving(entry.bank, entry.samples[v], entry.pitches[v], Percent(entry.volumes[v]), position,
                                still_);
            return;
        }
        // Only the first entry that lists the kind is tried, even when all four channels are busy.
        return;
    }
}

void PositionalSoundTable::Play2D() {
    if (voice2d_ || !section_) return;
    level_sound::Positional2D record;
    std::memcpy(&record, section_, sizeof record);
    SoundEngine* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    if (!engine) return;
    voice2d_ = engine->PlaySample(record.bank, record.sample);
    if (!voice2d_) return;
    voice2d_->SetCompletionCallback(&ClearVoiceOnRelease, &voice2d_);
    voice2d_->Play(1.0f, Percent(record.volume));
}

void PositionalSoundTable::Update(const Vec4& listener, std::int32_t phase) {
    (void)listener;
    (void)phase;
    for (Emitter& e : emitters_) {
        if (!e.object) continue;
        // Without a voice the object is let go, which makes the emitter free for PlayAt again.
        if (!e.channel.voice) {
            e.object = nullptr;
        } else {
            e.channel.position = e.object->SoundPosition();
        }
    }
    for (EchoRecord& echo : echoes_) {
        if (echo.countdown <= 0) continue;
        // The countdown reaches 0 before the echo plays, so its record is free again whether or
        // not a channel is found. Set to 90, it fires on the 90th update.
        if (--echo.countdown == 0) PlayEcho(echo);
    }
}

void PositionalSoundTable::PlayEcho(const EchoRecord& echo) {
    level_sound::PositionalEntry entry;
    // The entry is looked up again by key, so an echo still waiting after Shutdown finds nothing.
    if (!FindEntry(echo.key, &entry) || !PositionalSoundTableIsSound(entry.echoSample)) return;
    for (SoundChannel& channel : echoChannels_) {
        if (channel.voice) continue;
        channel.StartMoving(entry.bank, entry.echoSample, entry.echoPitch, Percent(entry.echoVolume), echo.position,
                            still_);
        return;
    }
}

void PositionalSoundTable::StopAll() {
    for (Emitter& e : emitters_) {
        e.channel.Stop();
        e.object = nullptr;
    }
    for (SoundChannel& c : secondary_) c.Stop();
    for (SoundChannel& c : kinds_) c.Stop();
    for (SoundChannel& c : echoChannels_) c.Stop();
    PositionalSoundTableRelease(voice2d_);
}
