// A music file streamed through the OpenAL stream buffer on the loopback device.
#if VELKOR_HAVE_OPENAL
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "audio/kit/MusicKit.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "platform/desktop/OpenAlSound.h"

namespace {

constexpr std::uint32_t kRate = 11025;
constexpr std::uint32_t kOpenAlQ = kRate * 4;

// n quarter reads of PCM, read i a steady level of (i + 1) x 2000 on both channels.
std::string LevelReads(int n, int first) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        // The parameter first is the level number of the first read: LevelReads(2, 8) gives one
        // second at 16000 and one at 18000. Level 16 is the highest that fits 16 bits.
        const auto level = static_cast<std::int16_t>((first + i) * 2000);
        for (std::uint32_t f = 0; f < kRate; ++f) {
            out.append(reinterpret_cast<const char*>(&level), 2);
            out.append(reinterpret_cast<const char*>(&level), 2);
        }
    }
    return out;
}

// Runs the real engine on a loopback device, so sound advances only as far as Levels renders it
// and no audio hardware is needed.
class OpenAlMusic : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        // The final 0 keeps a driver choice already present in the environment.
        setenv("ALSOFT_DRIVERS", "null", 0);
        platform::SoundSystem* system = platform::FindSoundSystem("openal");
        ASSERT_NE(system, nullptr);
        // Loopback has to be chosen before the engine is made and initialised, because Init opens
        // the device.
        platform::openal::SetLoopback(true);
        platform::UseSoundSystem(system);
        SetSoundLogPath((folder.GamePath() + "dslog.txt").c_str());
        engine = std::make_unique<SoundEngine>();
        ServiceTable::Set(ServiceId::SoundEngine, engine.get());
        ASSERT_TRUE(engine->Init());
        ASSERT_TRUE(engine->IsDeviceOpen());
    }
    void TearDown() override {
        music.reset();
        // The table entry is cleared before the engine is destroyed, so it is not left pointing at
        // a dead object.
        ServiceTable::Clear(ServiceId::SoundEngine);
        engine.reset();
        platform::UseSoundSystem(nullptr);
        platform::openal::SetLoopback(false);
        SetSoundLogPath(nullptr);
        FileServicesTest::TearDown();
    }
    // Renders 10 ms blocks; each block's left-channel median as a level number (0 = silence).
    std::vector<int> Levels(int blocks) {
        std::vector<int> out;
        std::vector<std::int16_t> frames(441 * 2);
        for (int b = 0; b < blocks; ++b) {
            platform::openal::PollStreams(engine->GetDirectSound());
            // No worker runs, so this loop has to refill passed quarters itself before it renders
            // on, or old reads would be heard again.
            music->RefillPending();
            platform::openal::PollStreams(engine->GetDirectSound());
            EXPECT_TRUE(platform::openal::RenderLoopback(engine->GetDirectSound(), frames.data(), 441));
            std::vector<int> left;
            for (int i = 0; i < 441; ++i) left.push_back(frames[2 * i]);
            // Element 220 of 441 is the median. A mean would invent levels: a block half at 6000
            // and half at 2000 averages 4000, which would read as level 2 between 3 and 1.
            std::nth_element(left.begin(), left.begin() + 220, left.end());
            // Rounds to the nearest level: 3900 gives 4900 / 2000 = 2, and small noise around zero
            // gives 0.
            out.push_back((left[220] + 1000) / 2000);
        }
        return out;
    }
    // The levels in the order they were heard, repeats folded.
    static std::vector<int> Runs(const std::vector<int>& levels) {
        // Folds neighbours only, so 1 1 2 2 1 becomes 1 2 1 and a loop back to an earlier read
        // stays visible.
        std::vector<int> runs;
        for (int level : levels)
            if (runs.empty() || runs.back() != level) runs.push_back(level);
        return runs;
    }

    std::unique_ptr<SoundEngine> engine;
    std::unique_ptr<MusicStream> music;
};

TEST_F(OpenAlMusic, PcmFilePlaysItsReadsInOrderAndSwitchesSections) {
    musickit::MusicFile f;
    f.rate = kRate;
    f.section[0] = LevelReads(3, 1);
    f.section[1] = LevelReads(2, 8);
    folder.Write("MUSIC/MUSIC.XA", musickit::WriteMusicFile(f));
    StartServices();
    music = std::make_unique<MusicStream>();
    musickit::InitWithoutWorker(*music);
    ASSERT_TRUE(music->Open("MUSIC\\MUSIC.XA"));
    music->RefillPending();
    music->Play();
    // 7 s: reads 1, 2, 3, then the section loops.
    const std::vector<int> heard = Runs(Levels(700));
    ASSERT_GE(heard.size(), 7u);
    // Only the first seven runs are compared, because the last block may already touch the next
    // read.
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 7), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));

    music->SelectSection(1);
    // The first tick stops and rewinds, the refill loads section 1 and the second tick restarts.
    // Without the refill in between, old reads would be heard first.
    music->Tick();
    music->RefillPending();
    music->Tick();
    const std::vector<int> after = Runs(Levels(300));
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 3), (std::vector<int>{8, 9, 8}));

    music->Pause();
    // A single run of 0 means that silence begins with the very first block after the pause.
    EXPECT_EQ(Runs(Levels(20)), std::vector<int>{0});
    music->Resume();
    const std::vector<int> resumed = Runs(Levels(20));
    // Only the last level counts, so some silence right after the resume is allowed.
    EXPECT_NE(resumed.back(), 0);
    music->Shutdown();
}

}  // namespace
#endif
