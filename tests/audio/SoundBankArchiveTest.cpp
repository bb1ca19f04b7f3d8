/*
 * Runs a SoundBankArchive against archive files written into a temporary folder and checks which
 * banks reach the sound engine. Holding a bank only changes a use count; Update compares the
 * counts with what is loaded and queues loads in the task list, whose runs read the file and pass
 * the bytes to the engine. Tests therefore go through Start, Open, AddRef or Release, Update and
 * Drain in that order, and tell banks apart by their sample rates. Later tests cover damaged
 * archives, the log lines about them, a full task list and hand-written bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"

namespace {
using soundkit::Archive;
using soundkit::Bank;
using soundkit::Sample;
using soundkit::SoundBed;
using soundkit::WriteArchive;
using soundkit::WriteBank;

// Names no language: the file comes from the folder of the audio language in effect, so one path
// serves both ENGLISH and FRENCH.
constexpr const char* kSoundBankPath = "AUDIO:SOUNDS\\SOUND.GSD";

Sample WithRate(std::uint16_t rate) {
    Sample s;
    s.rate = rate;
    return s;
}

// Banks 0..n-1, each one sample whose rate tells them apart (1000 + id).
std::string Banks(int n, std::uint16_t base = 1000) {
    Archive a;
    for (int i = 0; i < n; ++i) a.banks.push_back(WriteBank(Bank{{WithRate(static_cast<std::uint16_t>(base + i))}}));
    return WriteArchive(a);
}

// The bed owns the engine and only lends it to the service table, while the task list is created
// and destroyed there. The archive uses both, so it has to go first.
class SoundArchiveTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("GAME.INI", "[EUROPE]\r\n");
    }
    // Languages are numbered in the order they are added: 0 is ENG, 1 is FRE. An empty string
    // writes no file, which lets a test plant its own beforehand.
    void Start(const std::string& english, const std::string& french = "") {
        if (!english.empty()) folder.Write(soundkit::ArchivePath("ENGLISH"), english);
        if (!french.empty()) folder.Write(soundkit::ArchivePath("FRENCH"), french);
        StartServices();
        info->ApplyGameConfig("AUDIO=ENG", 9);
        info->ApplyGameConfig("AUDIO=FRE", 9);
        ASSERT_TRUE(info->SetAudioLanguage(0));
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        ServiceTable::Set(ServiceId::SoundEngine, bed.engine.get());
        archive = std::make_unique<SoundBankArchive>();
    }
    // Some tests call this in mid-run, even before their first Start, so the archive may be null.
    void TearDown() override {
        if (archive) archive->Close();
        archive.reset();
        ServiceTable::Clear(ServiceId::SoundEngine);
        ServiceTable::Destroy(ServiceId::TaskList);
        platform::headless::SetTransferDelay(0);
        FileServicesTest::TearDown();
    }
    // Failed transfers are retried on the platform clock, so the clock moves with each run.
    void Drain() {
        // The limit ends the loop if a load never finishes, so that the checks fail instead of the
        // test hanging.
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) {
            tasks->Run();
            platform::headless::AdvanceClockMs(8);
        }
    }
    std::uint32_t LoadedRate(int bank) {
        const SoundBank& b = bed.engine->Bank(bank);
        return b.sampleCount ? b.samples[0].rate : 0;
    }

    SoundBed bed;
    TaskList* tasks = nullptr;
    std::unique_ptr<SoundBankArchive> archive;
};

TEST_F(SoundArchiveTest, AcquiredAndReleasedBetweenUpdatesReadsNothing) {
    Start(Banks(8));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    const int reads = platform::headless::TransfersStarted();
    EXPECT_TRUE(archive->AddRef(5));
    archive->Release(5);
    archive->Update();
    Drain();
    EXPECT_EQ(platform::headless::TransfersStarted(), reads);
    EXPECT_EQ(archive->State(5), SoundBankArchive::kUnloaded);
}

// The load is queued but has not run when the count goes 1, 0, 1. The second Update finds the bank
// still wanted and must neither cancel the load nor queue another, hence one read.
TEST_F(SoundArchiveTest, ReleasedAndAcquiredAgainStaysLoadedAfterOneRead) {
    Start(Banks(8));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    const int reads = platform::headless::TransfersStarted();
    archive->AddRef(5);
    archive->Update();
    archive->Release(5);
    archive->AddRef(5);
    archive->Update();
    Drain();
    EXPECT_EQ(platform::headless::TransfersStarted(), reads + 1);
    EXPECT_EQ(archive->State(5), SoundBankArchive::kLoaded);
    EXPECT_EQ(LoadedRate(5), 1005u);
    EXPECT_NE(bed.engine->PlaySample(5, 0), nullptr);
}

// Two holds need two releases. The unload happens inside Update, with no Drain, and drops the
// bank's bytes while its record stays.
TEST_F(SoundArchiveTest, UseCountsDecideTheUnload) {
    Start(Banks(8));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    archive->AddRef(5);
    archive->AddRef(5);
    archive->Update();
    Drain();
    archive->Release(5);
    archive->Update();
    EXPECT_EQ(LoadedRate(5), 1005u);
    archive->Release(5);
    archive->Update();
    EXPECT_EQ(LoadedRate(5), 0u);
    EXPECT_EQ(archive->State(5), SoundBankArchive::kUnloaded);
    ASSERT_NE(archive->Record(5), nullptr);
    EXPECT_EQ(archive->Record(5)->bytes, nullptr);
    // Counts neither wrap nor go below zero; ids past 127 are refused.
    archive->Release(5);
    EXPECT_EQ(archive->UseCount(5), 0);
    // The count tops out at 255: the 256th AddRef is refused, as a wrap to 0 would make a bank in
    // use look unwanted.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(archive->AddRef(6));
    EXPECT_FALSE(archive->AddRef(6));
    EXPECT_EQ(archive->UseCount(6), 255);
    EXPECT_FALSE(archive->AddRef(128));
    EXPECT_FALSE(archive->AddRef(-1));
    archive->Release(128);
}

// AddRef checks an id against the fixed range 0 to 127, not against the open archive, so 100 is
// accepted though only 0 to 39 exist. Id 39 is the last bank the header lists.
TEST_F(SoundArchiveTest, BanksPastTheHeaderCountNeverLoad) {
    Start(Banks(40));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    EXPECT_TRUE(archive->AddRef(100));
    EXPECT_TRUE(archive->AddRef(39));
    archive->Update();
    Drain();
    EXPECT_EQ(LoadedRate(100), 0u);
    EXPECT_EQ(LoadedRate(39), 1039u);
}

TEST_F(SoundArchiveTest, OneReadInFlight) {
    Start(Banks(8));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    platform::headless::SetTransferDelay(3);
    const int reads = platform::headless::TransfersStarted();
    for (int id : {1, 2, 3}) archive->AddRef(id);
    archive->Update();
    int maxInFlight = 0;
    for (int i = 0; i < 200 && !tasks->IsEmpty(); ++i) {
        tasks->Run();
        int inFlight = 0;
        // A record must fall back below kReading once its bank is done. If it stayed there, the
        // sum would pass 1 as soon as the next bank started.
        for (int id : {1, 2, 3}) inFlight += archive->Record(id)->step >= SoundBankReader::kReading;
        maxInFlight = std::max(maxInFlight, inFlight);
    }
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_EQ(platform::headless::TransfersStarted(), reads + 3);
    for (int id : {1, 2, 3}) EXPECT_EQ(LoadedRate(id), 1000u + id);
}

// A language change alone reloads nothing; the archive acts on it at the next SelectDevice. The
// rate shows the source: 1002 is bank 2 from ENGLISH, 2002 from FRENCH. The bank comes back
// without a new AddRef.
TEST_F(SoundArchiveTest, LanguageChangeReloadsLoadedBanksFromTheNewFolder) {
    Start(Banks(4, 1000), Banks(4, 2000));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    archive->AddRef(2);
    archive->Update();
    Drain();
    ASSERT_EQ(LoadedRate(2), 1002u);
    const int opens = platform::headless::CountSoundCalls(platform::headless::SoundCall::CreateDevice);
    // Same values, same language: nothing happens.
    EXPECT_TRUE(archive->SelectDevice(0, 44100, true));
    EXPECT_EQ(LoadedRate(2), 1002u);
    ASSERT_TRUE(info->SetAudioLanguage(1));
    EXPECT_TRUE(archive->SelectDevice(0, 44100, true));
    Drain();
    EXPECT_EQ(LoadedRate(2), 2002u);
    EXPECT_EQ(archive->State(2), SoundBankArchive::kLoaded);
    // The engine kept its device (same values there).
    EXPECT_EQ(platform::headless::CountSoundCalls(platform::headless::SoundCall::CreateDevice), opens);
    // A new rate reopens the device and reloads too.
    EXPECT_TRUE(archive->SelectDevice(0, 22050, true));
    Drain();
    EXPECT_EQ(LoadedRate(2), 2002u);
    EXPECT_EQ(platform::headless::CountSoundCalls(platform::headless::SoundCall::CreateDevice), opens + 1);
}

TEST_F(SoundArchiveTest, WrongMagicOrOversizedCountRefusesEverything) {
    Archive wrong;
    wrong.banks = {WriteBank(Bank{{WithRate(1000)}})};
    wrong.magic = "01KC";
    Archive huge = wrong;
    huge.magic = "01KB";
    // The header is 8 bytes plus one offset more than there are banks. For 510 banks that is 8 + 4
    // * 511 = 2052 bytes, beyond 2048 where bank 0 starts; 509 banks just fit.
    huge.count = 510;
    // The offsets of a file cut inside its header would read as zeros.
    const std::string cutHeader = Banks(3).substr(0, 12 + 4 * 3 - 1);
    for (const std::string& bytes : {WriteArchive(wrong), WriteArchive(huge), cutHeader}) {
        SoundArchiveTest::TearDown();
        SoundArchiveTest::SetUp();
        Start(bytes);
        EXPECT_FALSE(archive->Open(kSoundBankPath));
        EXPECT_EQ(archive->BankCount(), 0u);
        EXPECT_TRUE(archive->AddRef(0));
        archive->Update();
        Drain();
        EXPECT_EQ(LoadedRate(0), 0u);
        EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    }
    EXPECT_FALSE(archive->Open("AUDIO:SOUNDS\\MISSING.GSD"));
}

// A bank ends where the next one starts, and the offsets begin at byte 8. Bytes 12 to 15 are
// therefore both the end of bank 0 and the start of bank 1, and bytes 20 to 23 are the end of bank
// 2.
TEST_F(SoundArchiveTest, BadBankExtentsAndFailedReadsLeaveTheBankUnloaded) {
    std::string bytes = Banks(3);
    // Bank 0 ends where it starts; bank 2 ends past the file.
    const std::uint32_t start = 2048;
    std::memcpy(&bytes[12], &start, 4);
    const std::uint32_t past = 1u << 20;
    std::memcpy(&bytes[20], &past, 4);
    Start(bytes);
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    for (int id : {0, 1, 2}) archive->AddRef(id);
    archive->Update();
    Drain();
    EXPECT_EQ(LoadedRate(0), 0u);
    EXPECT_EQ(LoadedRate(1), 1000u);  // now starts where bank 0 did
    EXPECT_EQ(LoadedRate(2), 0u);
    // Bank 1 is unloaded first; while it is loaded, a new AddRef would not cause the read that is
    // meant to fail.
    archive->Release(1);
    archive->Update();
    platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 10);
    archive->AddRef(1);
    archive->Update();
    Drain();
    EXPECT_EQ(LoadedRate(1), 0u);
    EXPECT_EQ(archive->Record(1)->bytes, nullptr);
}

// Banks are read in whole sectors, so the missing tail of a file cut short would arrive as
// zeros: a bank the file does not wholly hold is not read, nor one off a sector (the read
// would start at the sector holding it).
TEST_F(SoundArchiveTest, BanksTheFileDoesNotHoldAreNotRead) {
    std::string bytes = Banks(4);
    std::uint32_t offSector;  // bank 2's start moved 16 bytes on
    std::memcpy(&offSector, &bytes[8 + 4 * 2], 4);
    // The new start is still inside the file, so only its alignment is at fault. The same entry is
    // bank 1's end, and an end need not lie on a sector: bank 1 still loads.
    offSector += 16;
    std::memcpy(&bytes[8 + 4 * 2], &offSector, 4);
    bytes.resize(bytes.size() - 1500);
    Start(bytes);
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    for (int id : {0, 1, 2, 3}) archive->AddRef(id);
    archive->Update();
    Drain();
    EXPECT_EQ(LoadedRate(0), 1000u);
    EXPECT_EQ(LoadedRate(1), 1001u);  // now 16 bytes longer
    EXPECT_EQ(LoadedRate(2), 0u);
    EXPECT_EQ(LoadedRate(3), 0u);
    EXPECT_EQ(archive->Record(3)->bytes, nullptr);
}

// Each archive the start-up refuses, and each bank it leaves unloaded, says so in one line that
// names the file, the bank and why.
TEST_F(SoundArchiveTest, EveryRefusalAndEveryBankLeftOutSaysWhy) {
    struct Case {
        const char* what;
        void (*plant)(const TempFolder& f, const std::string& path);  // beside an archive of one bank
        const char* line;
    };
    const Case cases[] = {
        {"missing", [](const TempFolder& f, const std::string& p) { std::filesystem::remove(f.At(p)); },
         "SOUND.GSD refused: it does not open"},
        {"a folder in its place",
         [](const TempFolder& f, const std::string& p) {
             std::filesystem::remove(f.At(p));
             f.MakeFolder(p);
         },
         "SOUND.GSD refused: it does not open"},
        {"a FIFO in its place",
         [](const TempFolder& f, const std::string& p) {
             std::filesystem::remove(f.At(p));
             ASSERT_EQ(mkfifo(f.At(p).c_str(), 0644), 0);
         },
         "SOUND.GSD refused: it does not open"},
        {"no magic", [](const TempFolder& f, const std::string& p) { f.Write(p, "01KC" + f.Read(p).substr(4)); },
         "SOUND.GSD refused: no \"01KB\" magic"},
        // Bytes 2048 on are bank 0: {sample count, data offset, unused}, then its two sample
        // entries of 20 bytes {offset, length, ...}: 2080 is the second sample's offset.
        {"word 2080 0x7FFFFFFF",
         [](const TempFolder& f, const std::string& p) {
             std::string bytes = f.Read(p);
             const std::uint32_t word = 0x7FFFFFFF;
             std::memcpy(&bytes[2080], &word, 4);
             f.Write(p, bytes);
         },
         "SOUND.GSD: bank 0 not loaded: the sound engine refused its samples"},
        {"bank ending where it starts",
         [](const TempFolder& f, const std::string& p) {
             std::string bytes = f.Read(p);
             const std::uint32_t start = 2048;
             std::memcpy(&bytes[12], &start, 4);
             f.Write(p, bytes);
         },
         "SOUND.GSD: bank 0 not loaded: it lies outside the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundArchiveTest::TearDown();
        SoundArchiveTest::SetUp();
        const std::string path = soundkit::ArchivePath("ENGLISH");
        std::filesystem::remove_all(folder.At(path));  // a FIFO of the case before would block the write
        Archive oneBank;
        oneBank.banks = {WriteBank(Bank{{WithRate(1000), WithRate(1001)}})};
        folder.Write(path, WriteArchive(oneBank));
        c.plant(folder, path);
        Start("");
        platform::headless::ClearDebugLog();
        archive->Open(kSoundBankPath);
        archive->AddRef(0);
        archive->Update();
        Drain();
        EXPECT_EQ(LoadedRate(0), 0u);
        const std::string said = platform::headless::DebugLog();
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// With the sound off (the engine opened no device, and said so) no bank loads and none is named.
TEST_F(SoundArchiveTest, WithTheSoundOffBanksStayUnloadedWithoutALineEach) {
    Start(Banks(3));
    // Device -1 turns the sound off: the call succeeds but leaves no device open. The log is
    // cleared afterwards, so the engine's own message is not counted.
    ASSERT_TRUE(bed.engine->SelectDevice(-1, 44100, false));
    ASSERT_FALSE(bed.engine->IsDeviceOpen());
    platform::headless::ClearDebugLog();
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    for (int id = 0; id < 3; ++id) archive->AddRef(id);
    archive->Update();
    Drain();
    EXPECT_EQ(LoadedRate(0), 0u);
    EXPECT_EQ(archive->Record(2)->loadCount, 0u);
    EXPECT_EQ(platform::headless::DebugLog(), "");
}

// The task list holds 100 entries: loads that do not fit wait for the next update.
TEST_F(SoundArchiveTest, LoadsTheTaskListCannotTakeAreQueuedOnTheNextUpdate) {
    // Both folders use the same rates, so the values expected after the language change are the
    // same as before it.
    Start(Banks(509), Banks(509));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    for (int id = 0; id < kArchiveBankIds; ++id) archive->AddRef(id);
    archive->Update();
    EXPECT_EQ(tasks->Count(), TaskList::kCapacity);
    Drain();
    EXPECT_EQ(LoadedRate(99), 1099u);
    // Ids 0 to 99 filled the list. The other 28, 100 to 127, stay pending until the second Update
    // queues them.
    EXPECT_EQ(archive->State(100), SoundBankArchive::kPendingLoad);
    EXPECT_EQ(archive->State(127), SoundBankArchive::kPendingLoad);
    archive->Update();
    Drain();
    for (int id = 0; id < kArchiveBankIds; ++id) {
        EXPECT_EQ(archive->State(id), SoundBankArchive::kLoaded) << id;
        EXPECT_EQ(LoadedRate(id), 1000u + id) << id;
        EXPECT_EQ(archive->Record(id)->loadCount, 1u) << id;
    }
    EXPECT_NE(bed.engine->PlaySample(127, 0), nullptr);
    // A device change requeues every loaded bank the same way.
    ASSERT_TRUE(info->SetAudioLanguage(1));
    archive->SelectDevice(0, 44100, true);
    EXPECT_EQ(archive->State(127), SoundBankArchive::kPendingLoad);
    Drain();
    archive->Update();
    Drain();
    for (int id = 0; id < kArchiveBankIds; ++id) EXPECT_EQ(LoadedRate(id), 1000u + id) << id;
}

// kLoaded means the load was carried out, not that the bank can play. One bad sample costs the
// bank its good one as well: the engine ends up with no samples, and the archive's record keeps no
// bytes.
TEST_F(SoundArchiveTest, ABankTheEngineTakesOnlyInPartPlaysNothing) {
    Sample bad = WithRate(1000);
    bad.length = 1u << 20;  // runs past the bank
    Archive a;
    a.banks = {WriteBank(Bank{{WithRate(1000), bad}})};
    Start(WriteArchive(a));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    archive->AddRef(0);
    archive->Update();
    Drain();
    EXPECT_EQ(archive->State(0), SoundBankArchive::kLoaded);
    EXPECT_EQ(archive->Record(0)->bytes, nullptr);
    EXPECT_EQ(bed.engine->PlaySample(0, 0), nullptr);
    EXPECT_EQ(bed.engine->Bank(0).sampleCount, 0u);
}

// An archive written from its stored layout byte by byte: one bank of one 4-byte sample.
TEST_F(SoundArchiveTest, RawArchiveLoads) {
    // Lengths are given because the words hold zero bytes. After the magic come the count 1, bank
    // 0's start 0x800 = 2048 and its end 0x1000 = 4096.
    std::string raw = std::string("01KB") + std::string("\x01\x00\x00\x00", 4) + std::string("\x00\x08\x00\x00", 4) +
                      std::string("\x00\x10\x00\x00", 4);
    raw.resize(2048, '\0');
    // The data starts at 32, after the 12-byte bank header and one 20-byte entry. The rate bytes
    // 0x40, 0x1F are 0x1F40 = 8000.
    const unsigned char bank[] = {
        0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // count 1, data at 32
        0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x1F, 0x01, 0x09,  // 4 bytes, 8000 Hz, flags 1, prio 9
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // loops; not read
        0x10, 0x00, 0xF0, 0xFF};
    raw.append(reinterpret_cast<const char*>(bank), sizeof bank);
    // Padded to the end the header gives, as a bank the file does not wholly hold is not read.
    raw.resize(4096, '\0');
    Start(raw);
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    EXPECT_EQ(archive->BankCount(), 1u);
    archive->AddRef(0);
    archive->Update();
    Drain();
    const SoundBank& b = bed.engine->Bank(0);
    ASSERT_EQ(b.sampleCount, 1u);
    EXPECT_EQ(b.samples[0].rate, 8000u);
    EXPECT_EQ(b.samples[0].priority, 9u);
    EXPECT_EQ(b.samples[0].loop, 1u);
    EXPECT_EQ(b.samples[0].length, 4u);
    EXPECT_EQ(b.samples[0].bytes[2], 0xF0);
    EXPECT_EQ(archive->Record(0)->size, 2048u);
}

}  // namespace

// The load is queued but has not run when the archive goes, so its destructor has to take the task
// out of the list. TearDown accepts the null archive left behind.
TEST_F(SoundArchiveTest, AnArchiveDestroyedWithALoadQueuedLeavesNothingInTheTaskList) {
    Start(Banks(3));
    ASSERT_TRUE(archive->Open(kSoundBankPath));
    archive->AddRef(1);
    archive->Update();
    ASSERT_FALSE(tasks->IsEmpty());
    archive.reset();
    EXPECT_TRUE(tasks->IsEmpty());
    tasks->Run();  // would reach the destroyed archive under ASan
}
