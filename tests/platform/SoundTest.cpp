/*
 * Checks the headless sound backend, where the tests move playback themselves with
 * AdvanceSoundClock and can therefore predict every position exactly. The fixture resets the
 * backend and creates a device, Make builds small buffers on it, and the tests work them through
 * the buffer interface before reading the backend's own state. Those states are numbered from 1 in
 * order of creation, duplicates included, so the order in which a test creates its buffers
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Sound.h"

namespace {
using namespace platform;
using headless::GetSoundBufferState;
using headless::SoundCall;

class HeadlessSound : public ::testing::Test {
protected:
    void SetUp() override {
        headless::ResetSound({headless::StandardSoundDevice()});
        ASSERT_EQ(CurrentSoundSystem().CreateDevice(nullptr, SoundDeviceKind::Standard, &device), kSoundOk);
    }
    void TearDown() override { headless::ResetSound({headless::StandardSoundDevice()}); }
    // 100 ms of mono 16-bit sound at 1000 Hz: 200 bytes.
    SoundBuffer* Make(std::uint32_t flags = sound_buffer::kCtrlVolume) {
        // 1000 samples a second of 2 bytes each make 2 bytes per millisecond, the rate behind the
        // positions in the tests below.
        SoundBufferDesc desc{flags, 200, {1000, 1, 16}, Sound3DAlgorithm::Default};
        SoundBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(desc, &buffer), kSoundOk);
        return buffer;
    }
    SoundDevice* device = nullptr;
};

TEST_F(HeadlessSound, TheAudioClockEndsOneShotsAndWrapsLoops) {
    SoundBuffer* once = Make();
    SoundBuffer* loop = Make();
    once->Play(0, 0);
    loop->Play(0, sound_play::kLooping);
    headless::AdvanceSoundClock(60);
    EXPECT_EQ(GetSoundBufferState(1).position, 120u);
    std::uint32_t status = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, sound_status::kPlaying);
    // 60 + 40 ms reach byte 200, the end of the buffer: the one-shot stops with status 0, and the
    // loop goes on from position 0.
    headless::AdvanceSoundClock(40);
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    loop->GetStatus(&status);
    EXPECT_EQ(status, sound_status::kPlaying | sound_status::kLooping);
    EXPECT_EQ(GetSoundBufferState(2).position, 0u);
    // A frequency change speeds it up.
    loop->SetFrequency(2000);
    // At 2000 Hz a millisecond is 4 bytes, so 25 ms move the loop from 0 to 100.
    headless::AdvanceSoundClock(25);
    EXPECT_EQ(GetSoundBufferState(2).position, 100u);
}

TEST_F(HeadlessSound, DuplicatesShareTheMastersDataAndNotificationsReportPassing) {
    SoundBuffer* master = Make(sound_buffer::kCtrlNotify);
    std::uint8_t bytes[200];
    std::memset(bytes, 7, sizeof bytes);
    EXPECT_EQ(master->Write(0, bytes, sizeof bytes), kSoundOk);
    SoundBuffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateBuffer(master, &copy), kSoundOk);
    EXPECT_EQ(GetSoundBufferState(2).master, 1);
    // Each mark reports through the bit of its index: passing 50 gives 1, passing 150 gives 2.
    const std::uint32_t marks[] = {50, 150};
    ASSERT_EQ(copy->SetNotificationPositions(marks, 2), kSoundOk);
    copy->Play(0, sound_play::kLooping);
    headless::AdvanceSoundClock(30);  // 60 bytes
    EXPECT_EQ(copy->TakeNotifications(), 1u);
    headless::AdvanceSoundClock(50);  // 160 bytes
    EXPECT_EQ(copy->TakeNotifications(), 2u);
    // 160 + 100 = 260, which wraps to 60 and passes the mark at 50 a second time.
    headless::AdvanceSoundClock(50);  // round to 60
    EXPECT_EQ(copy->TakeNotifications(), 1u);
    // Taking the notifications clears them, so a second call without movement answers 0.
    EXPECT_EQ(copy->TakeNotifications(), 0u);
    // Lost buffers refuse to duplicate until restored.
    headless::LoseSoundBuffers();
    SoundBuffer* another = nullptr;
    EXPECT_EQ(device->DuplicateBuffer(master, &another), kSoundBufferLost);
    EXPECT_EQ(another, nullptr);
    // Restoring the master is enough; the lost copy plays no part in the next duplicate.
    EXPECT_EQ(master->Restore(), kSoundOk);
    EXPECT_EQ(device->DuplicateBuffer(master, &another), kSoundOk);
}

TEST_F(HeadlessSound, InjectedFailuresTracingAndHardwareLimits) {
    // Lets one call through and fails the next two, so -100 and -400 succeed while -200 and -300
    // fail.
    headless::FailSoundCall(SoundCall::SetVolume, kSoundFail, 1, 2);
    SoundBuffer* b = Make();
    EXPECT_EQ(b->SetVolume(-100), kSoundOk);
    EXPECT_EQ(b->SetVolume(-200), kSoundFail);
    EXPECT_EQ(b->SetVolume(-300), kSoundFail);
    EXPECT_EQ(b->SetVolume(-400), kSoundOk);
    // Refused for its value and not by the script. The volume stays at -400, but the trace records
    // refused calls too, which makes this the fifth.
    EXPECT_EQ(b->SetVolume(-10001), kSoundInvalidCall);
    EXPECT_EQ(GetSoundBufferState(1).volume, -400);
    const auto& last = headless::SoundTrace().back();
    EXPECT_EQ(last.call, SoundCall::SetVolume);
    EXPECT_EQ(last.object, 1);
    EXPECT_EQ(static_cast<std::int32_t>(last.args[0]), -10001);
    EXPECT_EQ(headless::CountSoundCalls(SoundCall::SetVolume), 5);

    headless::ScriptedSoundDevice small = headless::StandardSoundDevice();
    // With two hardware voices, the third hardware buffer cannot be created. A buffer made without
    // a fixed location needs a voice only when it asks for one, so it succeeds once the first
    // buffer is released.
    small.hardwareVoices = 2;
    headless::ResetSound({small});
    ASSERT_EQ(CurrentSoundSystem().CreateDevice(nullptr, SoundDeviceKind::Standard, &device), kSoundOk);
    SoundBuffer* one = Make(sound_buffer::kCtrl3D | sound_buffer::kLocHardware);
    SoundBuffer* two = Make(sound_buffer::kCtrl3D | sound_buffer::kLocHardware);
    SoundBufferDesc desc{
        sound_buffer::kCtrl3D | sound_buffer::kLocHardware, 200, {1000, 1, 16}, Sound3DAlgorithm::Default};
    SoundBuffer* three = nullptr;
    EXPECT_EQ(device->CreateBuffer(desc, &three), kSoundOutOfMemory);
    SoundBuffer* soft = Make(sound_buffer::kCtrl3D);
    EXPECT_EQ(soft->AcquireResources(sound_play::kLocHardware), kSoundOutOfMemory);
    EXPECT_EQ(soft->AcquireResources(sound_play::kLocSoftware), kSoundOk);
    one->Release();
    EXPECT_EQ(soft->AcquireResources(sound_play::kLocHardware), kSoundOk);
    (void)two;
    // Releasing the device drops its buffers.
    device->Release();
    EXPECT_EQ(headless::LiveSoundBuffers(), 0);
    EXPECT_EQ(headless::LiveSoundDevices(), 0);
}

TEST_F(HeadlessSound, ThreeDValuesWaitForTheCommit) {
    SoundBuffer* b = Make(sound_buffer::kCtrl3D);
    ASSERT_EQ(b->Query3D(), kSoundOk);
    b->SetPosition(1, 2, 3);
    device->SetListenerPosition(4, 5, 6);
    EXPECT_EQ(GetSoundBufferState(1).position3D[0], 0.0f);
    EXPECT_EQ(headless::GetSoundListener().position[0], 0.0f);
    // One commit publishes the waiting values of the buffer and of the listener together; until
    // then both still read 0.
    device->CommitDeferred();
    EXPECT_EQ(GetSoundBufferState(1).position3D[2], 3.0f);
    EXPECT_EQ(headless::GetSoundListener().position[1], 5.0f);
    // Made without the 3D flag, so the query and the position call are both refused, each with its
    // own code.
    SoundBuffer* flat = Make();
    EXPECT_EQ(flat->Query3D(), kSoundUnsupported);
    EXPECT_EQ(flat->SetPosition(0, 0, 0), kSoundInvalidCall);
    EXPECT_EQ(FindSoundSystem("headless"), &CurrentSoundSystem());
    EXPECT_EQ(FindSoundSystem("none"), nullptr);
}

}  // namespace
