/*
 * Runs sound device enumeration and the hardware voice probe against scripted headless devices,
 * then checks the records, the exact log text and the objects left alive. A test installs its
 * devices either through SoundBed, which enumerates them into an engine, or through ResetSound
 * followed by a direct call. The scripted device set, injected failures and log path are
 * process-wide state. Failures are therefore queued after the devices are installed and before the
 * call that should meet them.
 */
#include <gtest/gtest.h>

#include "audio/SoundDevices.h"
#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "audio/kit/SoundKit.h"

namespace {
using platform::headless::ScriptedSoundDevice;
using platform::headless::SoundCall;
using soundkit::HardwareDevice;
using soundkit::SoundBed;

// Hardware mixing needs four things at once: a minimum rate of 4000 or lower, a maximum of 80000
// or higher, continuous rates and at least 15 probed voices. One miss gives Software.
TEST(SoundDevices, MixingFollowsRatesContinuityAndProbedVoices) {
    struct Case {
        std::uint32_t minRate;
        std::uint32_t maxRate;
        bool continuous;
        int voices;
        SoundMixing mixing;
    };
    // The rows sit on the limits: 15 voices pass and 14 do not, 80000 passes and 79999 does not,
    // 4000 passes and 4001 does not even with 150 voices.
    const Case cases[] = {
        {4000, 80000, true, 15, SoundMixing::Hardware},   {4000, 80000, true, 14, SoundMixing::Software},
        {4000, 79999, true, 15, SoundMixing::Software},   {4001, 80000, true, 150, SoundMixing::Software},
        {4000, 80000, false, 150, SoundMixing::Software}, {100, 200000, true, 200, SoundMixing::Hardware},
    };
    for (const Case& c : cases) {
        ScriptedSoundDevice d = HardwareDevice("Card", 1);
        d.caps.minSecondaryRate = c.minRate;
        d.caps.maxSecondaryRate = c.maxRate;
        // Clearing one flag leaves the other capabilities as they were, so the row with false
        // depends on continuity alone.
        if (!c.continuous) d.caps.flags &= ~platform::sound_caps::kContinuousRate;
        d.hardwareVoices = c.voices;
        SoundBed bed({d}, false);
        ASSERT_EQ(bed.engine->GetDeviceCount(), 1);
        SoundDeviceList list;
        // The bed has already enumerated the device once. Installing it again lets the direct call
        // fill a list whose record can be read in full.
        platform::headless::ResetSound({d});
        EnumerateSoundDevices(platform::CurrentSoundSystem(), &list);
        const SoundDeviceRecord& r = list.records[0];
        EXPECT_EQ(r.mixing, c.mixing) << c.minRate << " " << c.maxRate << " " << c.voices;
        // A software record reports 100 to 200000 whatever the card said: the 4000 to 79999 row
        // reads back as 100 and 200000. A hardware record keeps the card's own minimum.
        if (c.mixing == SoundMixing::Software) {
            EXPECT_EQ(r.caps.minSecondaryRate, 100u);
            EXPECT_EQ(r.caps.maxSecondaryRate, 200000u);
        } else {
            EXPECT_EQ(r.caps.minSecondaryRate, c.minRate);
        }
        // The probe gives back every buffer it made.
        EXPECT_EQ(platform::headless::LiveSoundBuffers(), 0);
        // Enumeration creates each device only to test it, so none may stay alive once the list is
        // filled.
        EXPECT_EQ(platform::headless::LiveSoundDevices(), 0);
    }
}

TEST(SoundDevices, ProbeStopsAtTheFirstMissingReverbSendAndCountsAtMost150) {
    platform::headless::ResetSound({HardwareDevice("Card", 1)});
    platform::SoundDevice* device = nullptr;
    ASSERT_EQ(platform::CurrentSoundSystem().CreateDevice(nullptr, platform::SoundDeviceKind::Standard, &device),
              platform::kSoundOk);
    // The last argument is the number of calls let through first. Nine queries succeed, the tenth
    // fails, and the probe returns 9 although the device has more voices to offer.
    platform::headless::FailSoundCall(SoundCall::QueryReverbSend, platform::kSoundUnsupported, 9);
    EXPECT_EQ(ProbeHardwareVoices(device), 9);
    EXPECT_EQ(platform::headless::LiveSoundBuffers(), 0);
    // The probe does not take ownership of the device; whoever created it releases it.
    device->Release();

    ScriptedSoundDevice big = HardwareDevice("Big", 2);
    // With 1000 voices on offer the result is still 150, so 150 means "at least that many".
    big.hardwareVoices = 1000;
    platform::headless::ResetSound({big});
    ASSERT_EQ(platform::CurrentSoundSystem().CreateDevice(nullptr, platform::SoundDeviceKind::Standard, &device),
              platform::kSoundOk);
    EXPECT_EQ(ProbeHardwareVoices(device), 150);
    device->Release();
}

// The list holds eight records, so the valid indices are 0 to 7. Names outside that range read as
// "-" instead of failing.
TEST(SoundDevices, TenUsableDevicesKeepEight) {
    std::vector<ScriptedSoundDevice> devices;
    for (int i = 0; i < 10; ++i) devices.push_back(HardwareDevice("Card " + std::to_string(i), i + 1));
    SoundBed bed(devices, false);
    EXPECT_EQ(bed.engine->GetDeviceCount(), 8);
    EXPECT_EQ(soundkit::Narrow(bed.engine->GetDeviceName(7)), "Card 7");
    EXPECT_EQ(soundkit::Narrow(bed.engine->GetDeviceName(8)), "-");
    EXPECT_EQ(soundkit::Narrow(bed.engine->GetDeviceName(-1)), "-");
    const std::string log = bed.Log();
    // The stop message follows the eighth card's success entry. The ninth card is never tested,
    // which is why "Card 8" must not appear in the log.
    const std::string tail = " Card enumeration success.\n\n\nGot max soundcards - stopping enumeration.\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(log.find("Card 8"), std::string::npos);
}

// The text is compared byte for byte, blank lines included. An accepted device ends with two blank
// lines, a skipped one with a single blank line.
TEST(SoundDevices, OneDeviceLogIsExact) {
    SoundBed bed({platform::headless::StandardSoundDevice("Speakers (Test)")}, false);
    EXPECT_EQ(bed.Log(),
              "--<< DSound log file >>--\n\n"
              "Found device: Speakers (Test), TESTING...\n"
              " Successfully created DS object.\n"
              " GetCaps Successful.\n"
              " 16bit capable soundcard detected.\n"
              " Hardware capabilities ok - Hardware mixing selected.\n"
              " Card enumeration success.\n"
              "\n"
              "\n");
}

// Three devices drop out at successive stages: creation, capability query and the 16-bit check.
// Each leaves its own reason in the log, and enumeration goes on to the next.
TEST(SoundDevices, UnusableDevicesAreSkippedWithTheirReason) {
    ScriptedSoundDevice broken = HardwareDevice("Broken", 1);
    ScriptedSoundDevice noCaps = HardwareDevice("NoCaps", 2);
    ScriptedSoundDevice eightBit = HardwareDevice("EightBit", 3);
    eightBit.caps.flags &= ~platform::sound_caps::kSecondary16Bit;
    ScriptedSoundDevice good = soundkit::SoftwareDevice("Good", 4);
    platform::headless::ResetSound({broken, noCaps, eightBit, good});
    // Each failure fires once. The creation failure hits Broken, which then never reaches GetCaps,
    // so the capability failure falls to NoCaps.
    platform::headless::FailSoundCall(SoundCall::CreateDevice, platform::kSoundNoDriver);
    platform::headless::FailSoundCall(SoundCall::GetCaps, platform::kSoundFail);
    TempFolder folder;
    SetSoundLogPath((folder.GamePath() + "dslog.txt").c_str());
    SoundDeviceList list;
    EnumerateSoundDevices(platform::CurrentSoundSystem(), &list);
    // The path is global, so it is cleared before other tests enumerate devices.
    SetSoundLogPath(nullptr);
    // Skipped devices leave no gap: Good was fourth in the system but becomes record 0.
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(soundkit::Narrow(list.records[0].name), "Good");
    EXPECT_EQ(list.records[0].mixing, SoundMixing::Software);
    EXPECT_EQ(folder.Read("dslog.txt"),
              "--<< DSound log file >>--\n\n"
              "Found device: Broken, TESTING...\n Failed to create device - device ignored.\n\n"
              "Found device: NoCaps, TESTING...\n Successfully created DS object.\n"
              " Soundcard failure - device ignored.\n\n"
              "Found device: EightBit, TESTING...\n Successfully created DS object.\n GetCaps Successful.\n"
              " Soundcard not fully 16bit capable - device ignored.\n\n"
              "Found device: Good, TESTING...\n Successfully created DS object.\n GetCaps Successful.\n"
              " 16bit capable soundcard detected.\n"
              " Limited hardware capabilities - Software mixing selected.\n Card enumeration success.\n\n\n");
    // Puts one ordinary device back in place of the four scripted ones.
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
}

// Init returns false only in this file's empty case; the engine must still answer calls
// afterwards, with a null voice and a level of 0.
TEST(SoundDevices, NoDeviceMeansInitFailsAndEverythingIsQuiet) {
    SoundBed bed({}, false);
    EXPECT_EQ(bed.engine->GetDeviceCount(), 0);
    EXPECT_FALSE(bed.engine->Init());
    EXPECT_EQ(bed.engine->PlaySample(0, 0), nullptr);
    EXPECT_EQ(bed.engine->GetCategoryVolume(3), 0.0f);
}

}  // namespace
