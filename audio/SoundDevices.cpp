/*
 * Builds the list of usable sound devices and decides how each one mixes. EnumerateSoundDevices
 * clears the list and passes each reported device to EnumerateSoundDevice, which creates it, reads
 * its capabilities, counts its hardware voices and releases it again before judging the results. A
 * device takes up a list entry only when count is raised, so a rejected one leaves its slot to the
 * next.
 */
#include "audio/SoundDevices.h"

#include <cstring>

#include "audio/SoundLog.h"

namespace {
using namespace platform;

constexpr std::uint32_t kRequiredCaps =
    sound_caps::kPrimary16Bit | sound_caps::kSecondaryMono | sound_caps::kSecondary16Bit;
constexpr std::uint32_t kHardwareMinRate = 4000;
constexpr std::uint32_t kHardwareMaxRate = 80000;
constexpr int kHardwareVoicesNeeded = 15;
constexpr std::uint32_t kSoftwareMinRate = 100;
constexpr std::uint32_t kSoftwareMaxRate = 200000;

// Device descriptions are 8-bit text in the system code page; each byte becomes one unit.
void WidenName(const std::string& text, char16_t* out) {
    int i = 0;
    // Stops at 63 units to leave room for the terminator. The cast through unsigned char keeps
    // byte 0xE9 as 0x00E9; a signed char would extend to 0xFFE9.
    for (; i < kSoundDeviceNameLength - 1 && i < static_cast<int>(text.size()); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}
}  // namespace

// Counts by creating small buffers until one fails. All of them are held until the end, since a
// buffer released early would free its hardware voice for the next attempt. A card with room for
// 20 fails on the 21st and gives 20.
int ProbeHardwareVoices(SoundDevice* device) {
    SoundBufferDesc desc{};
    desc.flags = sound_buffer::kCtrl3D | sound_buffer::kLocHardware;
    desc.bytes = 64;
    desc.format = {44100, 1, 16};
    SoundBuffer* made[kMaxProbedVoices] = {};
    int count = 0;
    while (count < kMaxProbedVoices) {
        SoundBuffer* buffer = nullptr;
        if (device->CreateBuffer(desc, &buffer) != kSoundOk || !buffer) break;
        // A buffer that lacks either interface is not counted and ends the probe, so it is
        // released here; the loop below frees only those in made.
        if (buffer->Query3D() != kSoundOk || buffer->QueryReverbSend() != kSoundOk) {
            buffer->Release();
            break;
        }
        made[count++] = buffer;
    }
    for (int i = 0; i < count; ++i) {
        made[i]->ReleaseReverbSend();
        made[i]->Release();
    }
    return count;
}

bool EnumerateSoundDevice(SoundSystem& system, const SoundDeviceInfo& info, SoundDeviceList* list) {
    WriteSoundLog("Found device: ");
    WriteSoundLog(info.name.c_str());
    WriteSoundLog(", TESTING...\n");
    SoundDevice* device = nullptr;
    if (system.CreateDevice(info.hasId ? &info.id : nullptr, SoundDeviceKind::Standard, &device) != kSoundOk ||
        !device) {
        WriteSoundLog(" Failed to create device - device ignored.\n");
        WriteSoundLog("\n");
        return true;
    }
    WriteSoundLog(" Successfully created DS object.\n");
    // Needs count below kMaxSoundDevices on entry. The false returned when the list fills up keeps
    // this true.
    SoundDeviceRecord& record = list->records[list->count];
    std::memset(&record, 0, sizeof record);
    const bool capsOk = device->GetCaps(&record.caps) == kSoundOk;
    const int hardwareVoices = ProbeHardwareVoices(device);
    // Released before the results are examined, so none of the paths below has to do it.
    device->Release();
    if (!capsOk) {
        WriteSoundLog(" Soundcard failure - device ignored.\n");
    } else {
        WriteSoundLog(" GetCaps Successful.\n");
        if ((record.caps.flags & kRequiredCaps) == kRequiredCaps) {
            WriteSoundLog(" 16bit capable soundcard detected.\n");
            // All four conditions must hold for hardware mixing. A card with continuous rates from
            // 4000 to 80000 but only 14 voices falls to software mixing.
            if (record.caps.minSecondaryRate <= kHardwareMinRate && record.caps.maxSecondaryRate >= kHardwareMaxRate &&
                (record.caps.flags & sound_caps::kContinuousRate) && hardwareVoices >= kHardwareVoicesNeeded) {
                WriteSoundLog(" Hardware capabilities ok - Hardware mixing selected.\n");
                record.mixing = SoundMixing::Hardware;
            } else {
                WriteSoundLog(" Limited hardware capabilities - Software mixing selected.\n");
                record.mixing = SoundMixing::Software;
                // With software mixing the card's own rate limits no longer apply, so the record
                // carries the wider range of 100 to 200000 instead.
                record.caps.minSecondaryRate = kSoftwareMinRate;
                record.caps.maxSecondaryRate = kSoftwareMaxRate;
            }
            WriteSoundLog(" Card enumeration success.\n");
            WriteSoundLog("\n");
            WidenName(info.name, record.name);
            record.id = info.id;
            // Without an id the record stands for the default device, which is created with a null
            // id as above.
            record.hasId = info.hasId;
            // The eighth usable device ends the enumeration, because a ninth would be written past
            // the records.
            if (++list->count == kMaxSoundDevices) {
                WriteSoundLog("\nGot max soundcards - stopping enumeration.\n");
                return false;
            }
        } else {
            WriteSoundLog(" Soundcard not fully 16bit capable - device ignored.\n");
        }
    }
    WriteSoundLog("\n");
    return true;
}

void EnumerateSoundDevices(SoundSystem& system, SoundDeviceList* list) {
    std::memset(list, 0, sizeof *list);
    std::vector<SoundDeviceInfo> devices;
    // A failed enumeration leaves the cleared list, with count 0.
    if (system.EnumerateDevices(&devices) != kSoundOk) return;
    for (const SoundDeviceInfo& device : devices)
        if (!EnumerateSoundDevice(system, device, list)) break;
}

const char16_t* SoundDeviceName(const SoundDeviceList& list, int index) {
    static const char16_t kNone[] = u"-";
    return index < 0 || index >= list.count ? kNone : list.records[index].name;
}
