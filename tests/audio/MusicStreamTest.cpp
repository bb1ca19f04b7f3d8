/*
 * Tests the music stream and the IMA ADPCM decoder on a headless sound system whose play cursor
 * the tests move by hand. Most stream tests write a small music file, open it, then do the
 * worker's job with RefillPending and the game loop's with Tick, and compare the stream buffer
 * with the reads the file holds. One test runs the real worker thread instead. The helpers look at
 * stream number 1, so a test that uses them must have its stream under that number. Decoding is
 * checked against a separate reference decoder and against values worked out by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/ImaAdpcm.h"
#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "audio/kit/MusicKit.h"
#include "audio/kit/SoundKit.h"
#include "core/FileSystem.h"
#include "core/kit/FileServices.h"
#include "platform/Sound.h"

namespace {
using musickit::MusicFile;
using musickit::TaggedReads;
using musickit::WriteMusicFile;
namespace hl = platform::headless;

// Backslashes here, forward slashes where the tests write the file: both spellings must reach the
// same file through the file services.
constexpr const char* kMusicStreamPath = "MUSIC\\MUSIC.XA";
// 100 frames x 2 channels x 2 bytes = 400 bytes, the size of one quarter and of one tagged PCM
// read.
constexpr std::uint32_t kStreamQ = 400;  // 1 s at 100 Hz

// The index counts samples, not frames: frame f has its left sample at 2f and its right one at 2f
// + 1. Copying with memcpy avoids reading a misaligned 16-bit value, and there is no bounds check.
std::int16_t StreamSample(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    std::int16_t value;
    std::memcpy(&value, bytes.data() + index * 2, 2);
    return value;
}

// Holds a sound bed and one stream on top of the file services. The stream depends on both, so it
// is built last and taken down first.
class MusicStreamTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        bed = std::make_unique<soundkit::SoundBed>();
    }
    void TearDown() override {
        // The stream goes while the sound bed and the file services are still up, since it may
        // still hold a buffer and an open file.
        music.reset();
        bed.reset();
        FileServicesTest::TearDown();
    }
    // Section 0: three reads tagged 0x10.., section 1: two reads tagged 0x40...
    static MusicFile Tagged() {
        MusicFile f;
        f.section[0] = TaggedReads(3, kStreamQ, 0x10);
        f.section[1] = TaggedReads(2, kStreamQ, 0x40);
        return f;
    }
    bool OpenFile(const MusicFile& file, bool startServices = true) {
        folder.Write("MUSIC/MUSIC.XA", WriteMusicFile(file));
        if (startServices) StartServices();
        music = std::make_unique<MusicStream>();
        // With no worker thread, quarters are refilled only inside RefillPending, so a test can
        // look at the buffer before and after each refill.
        musickit::InitWithoutWorker(*music);
        return music->Open(kMusicStreamPath);
    }
    // The byte each quarter starts with.
    std::vector<int> QuarterTags() {
        // Tagged files fill a whole read with one value, so the first byte tells which read landed
        // in a quarter. The stride is kStreamQ, so this fits only files with 400-byte quarters.
        std::vector<std::uint8_t> bytes = hl::SoundStreamBytes(1);
        std::vector<int> tags;
        for (int i = 0; i < 4; ++i) tags.push_back(bytes[i * kStreamQ]);
        return tags;
    }
    hl::SoundStreamState Stream() { return hl::GetSoundStreamState(1); }

    std::unique_ptr<soundkit::SoundBed> bed;
    std::unique_ptr<MusicStream> music;
};

TEST_F(MusicStreamTest, OpenMakesFourQuartersWithNotificationsAtTheirLastBytes) {
    MusicFile f;
    f.rate = 44100;
    ASSERT_TRUE(OpenFile(f));
    // 44100 frames x 4 bytes x 1 s = 176400 bytes, and four quarters make 705600.
    EXPECT_EQ(music->QuarterBytes(), 176400u);
    EXPECT_EQ(Stream().bytes, 705600u);
    EXPECT_EQ(Stream().rate, 44100u);
    for (const hl::SoundCallRecord& r : hl::SoundTrace())
        if (r.call == hl::SoundCall::StreamSetNotifications) {
            // Quarter i is notified at (i + 1) x 176400 - 1, so the first position is 176399 and
            // the last 705599.
            EXPECT_EQ(r.args[0], 4u);
            EXPECT_EQ(r.args[1], 176399u);
            EXPECT_EQ(r.args[2], 705599u);
        }
    // Open signals every quarter; each passing of a quarter's last byte signals its event alone.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(music->IsQuarterSignalled(i));
    music->RefillPending();
    music->Play();
    // The first step stops the cursor on the notification byte, which signals nothing yet; one
    // more byte passes it. The last step passes byte 705599 and wraps the cursor to the start.
    const std::uint32_t steps[] = {176399, 1, 176400, 176400, 176400};
    const int expected[] = {-1, 0, 1, 2, 3};
    for (int k = 0; k < 5; ++k) {
        hl::AdvanceSoundStreams(steps[k]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(music->IsQuarterSignalled(i), i == expected[k]) << k << " " << i;
        music->RefillPending();
    }
    EXPECT_TRUE(music->Open(kMusicStreamPath) == false);  // a second Open fails while one is open
}

TEST_F(MusicStreamTest, OpenRefusesBadFilesAndMissingDevice) {
    struct Case {
        const char* name;
        void (*change)(MusicFile&);
    };
    // Each case spoils one property of a good file. 3100 s x 44100 x 4 bytes x 4 quarters =
    // 2187360000, above 2147483647 though it still fits 32 unsigned bits. A 37-byte block leaves
    // 29 code bytes after its 8-byte header, which two channels cannot share. Two 58-byte blocks
    // decode to 102 frames, but a quarter holds 100.
    const Case cases[] = {
        {"wrong magic", [](MusicFile& f) { f.magic = 0x92783466u; }},
        {"2047-byte header", [](MusicFile& f) {
             f.section[0].clear();
             f.section[1].clear();
             f.headerBytes = 2047;
         }},
        {"quarter 0 s", [](MusicFile& f) { f.quarterSeconds = 0; }},
        {"rate 0", [](MusicFile& f) { f.rate = 0; }},
        {"four quarters past 31 bits", [](MusicFile& f) { f.quarterSeconds = 3100, f.rate = 44100; }},
        {"PCM read under a quarter", [](MusicFile& f) { f.readSize = kStreamQ - 4; }},
        {"ADPCM block under 8", [](MusicFile& f) { f.encoding = 1, f.blockSize = 7, f.readSize = 7; }},
        {"ADPCM odd code area", [](MusicFile& f) { f.encoding = 1, f.blockSize = 37, f.readSize = 37; }},
        {"ADPCM read past a quarter", [](MusicFile& f) { f.encoding = 1, f.blockSize = 58, f.readSize = 58 * 2; }},
    };
    folder.Write("GAME.INI", "[EUROPE]\r\n");
    StartServices();
    for (const Case& c : cases) {
        MusicFile f = Tagged();
        c.change(f);
        folder.Write("MUSIC/MUSIC.XA", WriteMusicFile(f));
        MusicStream m;
        ASSERT_TRUE(m.Init());
        EXPECT_FALSE(m.Open(kMusicStreamPath)) << c.name;
        EXPECT_FALSE(m.IsOpen()) << c.name;
        EXPECT_FALSE(m.HasBuffer()) << c.name;
    }
    // Every refused Open must have closed the file it was reading and left no stream buffer
    // behind.
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    EXPECT_EQ(hl::SoundStreamCount(), 0);
    // A read of whole blocks that decodes to exactly one quarter is taken.
    MusicFile ok = Tagged();
    ok.encoding = 1, ok.blockSize = 58, ok.readSize = 58 + 20;
    folder.Write("MUSIC/MUSIC.XA", WriteMusicFile(ok));
    MusicStream m;
    ASSERT_TRUE(m.Init());
    EXPECT_TRUE(m.Open(kMusicStreamPath));
    EXPECT_FALSE(m.Open(kMusicStreamPath));
    m.Shutdown();
    EXPECT_FALSE(m.Open(kMusicStreamPath));  // not initialised
    EXPECT_FALSE(m.Open("MUSIC\\NONE.XA"));
}

TEST_F(MusicStreamTest, OpenFailsWithoutSoundDevice) {
    // The old bed is destroyed before the new one is built; a plain assignment would construct the
    // new bed first and then run the old one's destructor over it.
    bed.reset();
    bed = std::make_unique<soundkit::SoundBed>(std::vector<hl::ScriptedSoundDevice>{}, true);
    EXPECT_FALSE(OpenFile(Tagged()));
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}

TEST_F(MusicStreamTest, RefillsFollowTheCursorAndWrapAtTheSectionEnd) {
    ASSERT_TRUE(OpenFile(Tagged()));
    music->RefillPending();
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x10, 0x11, 0x12, 0x10}));
    // Four refills from a three-read section: the fourth wrapped to the section start at 2048 and
    // moved on one read, to 2448.
    EXPECT_EQ(music->ReadPosition(), 2048u + kStreamQ);
    music->Play();
    // One byte short of the quarter's end, so the refill finds no signal and quarter 0 keeps its
    // old read.
    hl::AdvanceSoundStreams(kStreamQ - 1);
    music->RefillPending();
    EXPECT_EQ(QuarterTags()[0], 0x10);
    hl::AdvanceSoundStreams(1);
    music->RefillPending();
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x11, 0x11, 0x12, 0x10}));
    // Three quarters pass in one step. They are refilled in index order, so reads 0x12, 0x10 and
    // 0x11 land in quarters 1, 2 and 3.
    hl::AdvanceSoundStreams(3 * kStreamQ);
    music->RefillPending();
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x11, 0x12, 0x10, 0x11}));
    // A refused lock leaves the quarter as it was, and the read is used up.
    hl::FailStreamLock();
    hl::AdvanceSoundStreams(kStreamQ);
    music->RefillPending();
    EXPECT_EQ(QuarterTags()[0], 0x11);
    EXPECT_EQ(Stream().failedLocks, 1u);
    hl::AdvanceSoundStreams(kStreamQ);
    music->RefillPending();
    // The refused lock consumed read 0x12, so the next one is 0x10. Had the read been kept for a
    // retry, quarter 1 would show 0x12 again.
    EXPECT_EQ(QuarterTags()[1], 0x10);
}

TEST_F(MusicStreamTest, SectionSwitchRewindsRefillsAndRestartsOnLaterTicks) {
    ASSERT_TRUE(OpenFile(Tagged()));
    music->RefillPending();
    music->Play();
    // Neither a second Play nor a Resume may start a buffer that is already playing, so the play
    // count stays at 1.
    music->Play();
    EXPECT_EQ(Stream().plays, 1u);
    music->Resume();
    EXPECT_EQ(Stream().plays, 1u);
    hl::AdvanceSoundStreams(kStreamQ + 8);
    music->RefillPending();

    music->SelectSection(0);  // already selected
    EXPECT_FALSE(music->IsSwitchPending());
    music->SelectSection(1);
    // While the worker holds the lock the tick leaves everything as it is.
    std::atomic<int> stage{0};
    // The stage counter orders the two threads: 1 means the lock is held, 2 lets the holder
    // release it. Stage 2 is set only after Tick returns, so a Tick that waited for the lock would
    // hang here.
    std::thread holder([&] {
        platform::ScopedLock hold(music->Lock());
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    music->Tick();
    EXPECT_TRUE(music->IsSwitchPending());
    EXPECT_TRUE(Stream().playing);
    stage = 2;
    holder.join();

    // With the lock free, this tick stops the buffer, rewinds it and signals all four quarters. It
    // does not start playback, because the buffer still holds the old section until the refill.
    music->Tick();
    EXPECT_FALSE(music->IsSwitchPending());
    EXPECT_TRUE(music->IsRestartPending());
    EXPECT_FALSE(Stream().playing);
    EXPECT_EQ(Stream().position, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(music->IsQuarterSignalled(i));
    music->RefillPending();
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x40, 0x41, 0x40, 0x41}));
    music->Tick();
    EXPECT_TRUE(Stream().playing);
    EXPECT_EQ(Stream().plays, 2u);
    EXPECT_FALSE(music->IsRestartPending());

    // Two switches before a tick: the last one counts; paused music is not restarted.
    music->SelectSection(0);
    music->SelectSection(1);
    music->SelectSection(0);
    music->Pause();
    music->Tick();
    music->RefillPending();
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x10, 0x11, 0x12, 0x10}));
    music->Tick();
    EXPECT_FALSE(Stream().playing);
    EXPECT_EQ(Stream().plays, 2u);
    // The switch is finished but the pause held playback back, so Resume makes the third start.
    music->Resume();
    EXPECT_EQ(Stream().plays, 3u);
}

TEST_F(MusicStreamTest, VolumeFollowsMasterLevel) {
    ASSERT_TRUE(OpenFile(Tagged()));
    music->SetVolume(0.5f);
    // Volume is in hundredths of a decibel: 2000 x log10(0.5) = -602.06, cut to -602.
    EXPECT_EQ(Stream().volume, -602);
    bed->engine->OnMessage("sound", "off");
    music->SetVolume(0.5f);
    EXPECT_EQ(Stream().volume, -10000);
    bed->engine->OnMessage("sound", "on");
    // Play applies the stored 0.5 again, so turning the sound back on needs no new SetVolume.
    music->Play();
    EXPECT_EQ(Stream().volume, -602);
    music->Stop();
    EXPECT_FALSE(music->HasBuffer());
    EXPECT_FALSE(music->IsOpen());
    music->SetVolume(1.0f);  // no buffer: stored only
    EXPECT_EQ(music->Volume(), 1.0f);
}

TEST_F(MusicStreamTest, AdpcmQuartersDecodeLikeTheReferenceDecoder) {
    MusicFile f;
    f.encoding = 1;
    // 102 frames a second makes a one-second quarter exactly two 51-frame blocks, so no block
    // straddles two quarters.
    f.rate = 102;
    f.blockSize = 58;  // 51 frames: one quarter is two blocks
    std::vector<std::int16_t> frames;
    // 204 frames fill four blocks, or two quarters. The left channel is a sawtooth; the right
    // jumps between 30000 and -30000 every 25 frames, which drives the step size up.
    for (int i = 0; i < 204; ++i) {
        frames.push_back(static_cast<std::int16_t>((i * 977) % 20000 - 10000));
        frames.push_back(static_cast<std::int16_t>(i % 50 < 25 ? 30000 : -30000));
    }
    f.section[0] = musickit::EncodeAdpcm(frames, 58);
    f.section[1] = f.section[0].substr(0, 58 * 2);
    ASSERT_EQ(f.section[0].size(), 58u * 4);
    ASSERT_TRUE(OpenFile(f));
    music->RefillPending();
    const std::vector<std::int16_t> expected = musickit::ReferenceDecode(f.section[0], 58);
    const std::vector<std::uint8_t> bytes = hl::SoundStreamBytes(1);
    ASSERT_EQ(expected.size(), 408u);
    for (std::size_t i = 0; i < 408; ++i) {
        ASSERT_EQ(StreamSample(bytes, i), expected[i]) << i;
        ASSERT_EQ(StreamSample(bytes, i + 408), expected[i]) << i;  // quarters 2, 3 wrap to the start
    }
}

TEST_F(MusicStreamTest, WorkerRefillsOnItsOwnAndShutdownEndsIt) {
    folder.Write("MUSIC/MUSIC.XA", WriteMusicFile(Tagged()));
    StartServices();
    music = std::make_unique<MusicStream>();
    ASSERT_TRUE(music->Init());
    ASSERT_TRUE(music->Open(kMusicStreamPath));
    // Waits until no quarter is signalled, giving up after 10 s so that a stuck worker fails the
    // test instead of hanging it.
    auto waitIdle = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            bool any = false;
            for (int i = 0; i < 4; ++i) any = any || music->IsQuarterSignalled(i);
            if (!any || std::chrono::steady_clock::now() > until) return !any;
            std::this_thread::yield();
        }
    };
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x10, 0x11, 0x12, 0x10}));
    music->Play();
    // Both events are set at once, and the worker must still serve quarter 0 before quarter 1 to
    // get 0x11 and 0x12 in this order.
    hl::AdvanceSoundStreams(2 * kStreamQ);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(QuarterTags(), (std::vector<int>{0x11, 0x12, 0x12, 0x10}));
    music->Shutdown();
    EXPECT_FALSE(music->IsInitialised());
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    EXPECT_FALSE(hl::GetSoundStreamState(1).live);
}

TEST_F(MusicStreamTest, InitFailsOnlyWithoutLock) {
    MusicStream m;
    platform::headless::FailLockInit();
    EXPECT_FALSE(m.Init());
    // A thread that cannot start is no error for Init, unlike a lock that cannot be made.
    platform::headless::FailThreadStart();
    EXPECT_TRUE(m.Init());
    m.Shutdown();
}

// Block arithmetic and the decoder's clamps.
TEST(ImaAdpcm, BlockSizesAndClamps) {
    // Frames are the code bytes after the 8-byte header plus the one frame in the header itself:
    // 36 - 8 + 1 = 29. A block of 7 has no full header and one of 9 an odd code area, so both give
    // 0.
    EXPECT_EQ(AdpcmBlockFrames(36), 29u);
    EXPECT_EQ(AdpcmBlockFrames(2048), 2041u);
    EXPECT_EQ(AdpcmBlockFrames(7), 0u);
    EXPECT_EQ(AdpcmBlockFrames(9), 0u);
    // Starting at the sample limit, the largest positive code has to saturate; wrapping would turn
    // it into a large negative sample.
    AdpcmChannel top{32767, 40};
    EXPECT_EQ(DecodeAdpcmCode(top, 7), 32767);
    AdpcmChannel bottom{-32768, 40};
    EXPECT_EQ(DecodeAdpcmCode(bottom, 15), -32768);
    AdpcmChannel high{0, 88};
    DecodeAdpcmCode(high, 4);  // +2 would make 90
    EXPECT_EQ(high.index, 88);
    AdpcmChannel at87{0, 87};
    DecodeAdpcmCode(at87, 4);
    EXPECT_EQ(at87.index, 88);  // 89 stays 88
    AdpcmChannel low{0, 0};
    DecodeAdpcmCode(low, 3);
    EXPECT_EQ(low.index, 0);  // -1 stays 0
}

TEST(ImaAdpcm, BitExactWithReferenceOnArbitraryBlocks) {
    std::uint32_t seed = 12345;
    // 8 is a bare header with one frame, 10 the smallest block with codes. The random headers can
    // also carry step indexes above 88.
    for (std::uint32_t block : {8u, 10u, 36u, 2048u}) {
        std::string bytes(block * 3, '\0');
        for (char& c : bytes) {
            // The fixed seed and wrapping unsigned arithmetic give the same bytes on each run; the
            // top byte is used because the low bits of such a generator repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        const std::vector<std::int16_t> expected = musickit::ReferenceDecode(bytes, block);
        // The two extra samples keep 0x5555 unless the decoder writes past the end of the last
        // block.
        std::vector<std::int16_t> out(expected.size() + 2, 0x5555);
        std::uint32_t frames = 0;
        for (std::uint32_t b = 0; b < 3; ++b)
            frames += DecodeAdpcmBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()) + b * block, block,
                                       out.data() + frames * 2);
        ASSERT_EQ(frames * 2, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << block << " " << i;
        EXPECT_EQ(out[expected.size()], 0x5555);
    }
}

// One ".XA" written byte by byte from the format's tables: ADPCM, 1 s quarters at 100 Hz,
// blocks of 12 bytes (5 frames), 20 blocks a read.
TEST_F(MusicStreamTest, RawAdpcmFixture) {
    std::string file(2048, '\0');
    auto put = [&](std::size_t at, std::uint32_t v) {
        // Header fields are stored low byte first, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0, 0x92783465u);  // magic
    put(4, 1);            // quarter seconds
    put(8, 100);          // rate
    put(12, 1);           // ADPCM
    put(16, 2048);        // section 0 start
    put(20, 2048);        // section 1 start
    put(24, 240);         // section 0 length
    put(28, 240);         // section 1 length
    put(32, 240);         // read size: 20 blocks
    put(36, 12);          // block size
    std::string block(12, '\0');
    // Left: predictor 1000, index 0, codes 7, 7, 0, 8. Right: predictor -2 (0xFFFE), index 200, codes 0, 0, 0, 0.
    block[0] = static_cast<char>(0xE8), block[1] = 0x03, block[2] = 0;
    block[4] = static_cast<char>(0xFE), block[5] = static_cast<char>(0xFF), block[6] = static_cast<char>(200);
    // The low half of a byte is decoded first, so 0x80 gives code 0 and then 8. Bytes 8 and 9
    // belong to the left channel; 10 and 11 stay zero for the right.
    block[8] = 0x77, block[9] = static_cast<char>(0x80);
    for (int i = 0; i < 20; ++i) file += block;
    folder.Write("MUSIC/MUSIC.XA", file);
    StartServices();
    music = std::make_unique<MusicStream>();
    musickit::InitWithoutWorker(*music);
    ASSERT_TRUE(music->Open(kMusicStreamPath));
    EXPECT_EQ(music->QuarterBytes(), 400u);
    music->RefillPending();
    const std::vector<std::uint8_t> bytes = hl::SoundStreamBytes(1);
    // Left by hand: 1000; code 7 with step 7: +11, index 8; code 7 with step 16: +30, index 16;
    // code 0 with step 34: +4, index 15; code 8 with step 31: -3.
    // Right: index 200 reads as 88; code 0 adds step / 8 and lowers the index: 32767, 29794, 27086, 24623.
    const std::int16_t left[] = {1000, 1011, 1041, 1045, 1042};
    const std::int16_t right[] = {-2, 4093, 7817, 11202, 14279};
    // Looks at the first and last blocks, 0 and 19. Each block restarts from its own header, so
    // both must give the same five frames, and the last sample read is number 199, the end of the
    // quarter.
    for (int block = 0; block < 20; block += 19)
        for (int f = 0; f < 5; ++f) {
            EXPECT_EQ(StreamSample(bytes, (block * 5 + f) * 2), left[f]) << f;
            EXPECT_EQ(StreamSample(bytes, (block * 5 + f) * 2 + 1), right[f]) << f;
        }
}

}  // namespace
