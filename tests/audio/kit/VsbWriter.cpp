/*
 * Builds the bytes of vehicle sound fixtures. WriteVehicleSounds starts from 288 zero bytes and
 * copies each field to a fixed offset through Put and the helpers built on it, so a gap between
 * fields stays zero. WriteVsbFile lets WriteVsb lay out the file from the keys and banks alone,
 * then overwrites each description slot with the full record.
 */
#include "audio/kit/VsbWriter.h"

#include <cstring>

#include "audio/kit/LevelSoundWriter.h"

namespace soundkit {

namespace {

template <class T>
void Put(std::string& out, std::size_t at, T value) {
    // Copies the value in the host's byte order and checks no bounds, so at + sizeof(T) must stay
    // within out. Callers name T because it sets how many bytes are stored.
    std::memcpy(out.data() + at, &value, sizeof value);
}

void PutSound(std::string& out, std::size_t at, const SoundRecord& s) {
    Put<std::uint8_t>(out, at, s.bank);
    Put<std::uint8_t>(out, at + 1, s.sample);
    Put<std::int8_t>(out, at + 2, s.volume);
}

void PutEnvelope(std::string& out, std::size_t at, const EnvelopeRecord& e) {
    const float values[5] = {e.reference, e.a, e.b, e.c, e.d};
    for (int i = 0; i < 5; ++i) Put<float>(out, at + 4 * i, values[i]);
}

// A layer set takes 88 bytes: six of bank, samples and volume, two left untouched, then 20-byte
// envelopes at +8, +28, +48 and +68. With at = 4 the last one ends at 92, where layersB starts.
void PutLayers(std::string& out, std::size_t at, const LayerSetRecord& l) {
    Put<std::uint8_t>(out, at, l.bank);
    for (int i = 0; i < 4; ++i) Put<std::uint8_t>(out, at + 1 + i, l.samples[i]);
    Put<std::int8_t>(out, at + 5, l.volume);
    for (int i = 0; i < 4; ++i) PutEnvelope(out, at + 8 + 20 * i, l.envelopes[i]);
}

}  // namespace

std::string WriteVehicleSounds(const VehicleSoundsRecord& r) {
    std::string out(288, '\0');
    Put<std::int32_t>(out, 0, r.key);
    PutLayers(out, 4, r.layersA);
    PutLayers(out, 92, r.layersB);
    PutSound(out, 180, r.damageLoop);
    Put<std::uint8_t>(out, 183, r.damageMode);
    PutSound(out, 184, r.idle);
    Put<std::uint8_t>(out, 187, r.idleFixedPitch);
    Put<float>(out, 188, r.idlePitchFactor);
    PutEnvelope(out, 192, r.idleEnvelope);
    PutSound(out, 212, r.shift);
    PutSound(out, 215, r.engineStart);
    PutSound(out, 218, r.getIn);
    PutSound(out, 221, r.getOut);
    // A default record stores 0x80, 0x80 and 100 here, not zeros.
    PutSound(out, 224, SoundRecord{});  // not read
    PutSound(out, 227, r.trigger);
    PutSound(out, 230, r.strainLoop);
    PutSound(out, 233, SoundRecord{});  // not read
    PutSound(out, 236, r.wheelEvent);
    PutSound(out, 239, r.rainLoop);
    PutSound(out, 242, r.speedLoop);
    PutSound(out, 245, r.travel);
    PutSound(out, 248, r.event2);
    PutSound(out, 251, r.event1);
    const std::uint8_t swing[4] = {r.swingBank, r.swingOpening, r.swingClosing, static_cast<std::uint8_t>(r.swingVolume)};
    const std::uint8_t door[4] = {r.doorBank, r.doorFor1, r.doorFor0, static_cast<std::uint8_t>(r.doorVolume)};
    std::memcpy(out.data() + 254, swing, 4);
    std::memcpy(out.data() + 258, door, 4);
    const std::uint8_t bump[5] = {r.bumpBank, r.bumpLight, r.bumpMedium, r.bumpHeavy,
                                  static_cast<std::uint8_t>(r.bumpVolume)};
    std::memcpy(out.data() + 264, bump, 5);
    Put<float>(out, 272, r.bumpLightThreshold);
    Put<float>(out, 276, r.bumpMediumThreshold);
    Put<float>(out, 280, r.bumpHeavyThreshold);
    Put<std::uint32_t>(out, 284, r.vehicleKinds);
    return out;
}

std::string WriteVsbFile(const std::vector<VehicleSoundsRecord>& descriptions, const std::vector<std::uint8_t>& banks) {
    Vsb vsb;
    for (const VehicleSoundsRecord& d : descriptions) vsb.keys.push_back(d.key);
    vsb.banks = banks;
    std::string out = WriteVsb(vsb);
    // Slot i starts at 16 + 288 * i, so the second is at 304. Equal lengths are swapped, which
    // keeps everything behind a slot in place.
    for (std::size_t i = 0; i < descriptions.size(); ++i) out.replace(16 + 288 * i, 288, WriteVehicleSounds(descriptions[i]));
    return out;
}

}  // namespace soundkit
