/*
 * Checks path resolution, the start and stop of FileSystem, and its queue of asynchronous
 * requests. A logical path becomes an upper-case path below the root, or an empty string when
 * refused. Read and Write queue a request for an open handle, and the queue then moves when it is
 * pumped, either directly or through IsBusy and Wait. Requests share one queue in arrival order,
 * so waiting for one handle also finishes the requests ahead of it. A buffer must stay valid until
 * its request is done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "platform/Thread.h"

namespace {

// PlatformInfo for region EUROPE, text FRENCH and audio GERMAN, and a FileSystem rooted at
// C:\GAME\ (resolution only looks at text, so the root need not exist).
class ResolvePathTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("GAME.INI", "[EUROPE]\r\n");
        StartServices();
        // 22 is the length of the text without its terminator: 12 for the language part, one space
        // and 9 for the audio part.
        info->ApplyGameConfig("LANGUAGE=FRE AUDIO=GER", 22);
        ASSERT_TRUE(info->SetTextLanguage(1));
        ASSERT_TRUE(info->SetAudioLanguage(2));
        // The root is given in lower case on purpose: the expected paths start with C:\GAME\, so
        // the root must be converted too.
        ASSERT_TRUE(files->Init(2, "C:\\game\\"));
    }

    std::string Resolve(const char* path, bool* ok = nullptr) {
        char out[FileSystem::kPathCapacity];
        // The filler makes sure that an empty result was written by ResolvePath and is not just a
        // buffer that happened to start with zero.
        std::memset(out, 'x', sizeof out);
        bool result = files->ResolvePath(path, out);
        if (ok) *ok = result;
        return out;
    }
};

TEST_F(ResolvePathTest, PrefixesMapToTheRegionAndLanguageFolders) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"TERR:GAMECONFIG.TXT", "C:\\GAME\\TERRITORY\\EUROPE\\GAMECONFIG.TXT"},
        {"LANG:Text\\Generic.txt", "C:\\GAME\\TERRITORY\\EUROPE\\LOCALE\\FRENCH\\TEXT\\GENERIC.TXT"},
        {"LIVE:abc", "LIVE:abc"},
        // Prefixes match in any case; the result keeps no lower case, root included.
        {"terr:gameconfig.txt", "C:\\GAME\\TERRITORY\\EUROPE\\GAMECONFIG.TXT"},
        {"Lang:Missions\\Mission01.txt", "C:\\GAME\\TERRITORY\\EUROPE\\LOCALE\\FRENCH\\MISSIONS\\MISSION01.TXT"},
        // AUDIO: takes the audio language, not the text language.
        {"AUDIO:SOUNDS\\SOUND.GSD", "C:\\GAME\\TERRITORY\\EUROPE\\LOCALE\\GERMAN\\SOUNDS\\SOUND.GSD"},
        {"audio:Music\\Igcs01.xa", "C:\\GAME\\TERRITORY\\EUROPE\\LOCALE\\GERMAN\\MUSIC\\IGCS01.XA"},
        // LIVE: keeps its prefix and its case, whatever case the prefix has.
        {"live:MixedCase\\File", "live:MixedCase\\File"},
        {"Saves\\x", "C:\\GAME\\SAVES\\X"},
        // A prefix that is not one of the four is part of a plain path.
        {"Dev:AIExportMiami", "C:\\GAME\\DEV:AIEXPORTMIAMI"},
        {"a..b\\c", "C:\\GAME\\A..B\\C"},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected result, so the check depends on what ResolvePath
        // returned.
        bool ok = false;
        EXPECT_EQ(Resolve(c.path, &ok), c.expected) << c.path;
        EXPECT_TRUE(ok) << c.path;
    }
}

TEST_F(ResolvePathTest, PathsThatLeaveTheDataFolderAreRefused) {
    // A ".." component is refused even where the path would stay inside the root: TERR:..\..\x
    // climbs from TERRITORY\EUROPE just to the root, and Saves\.. ends there. Dots inside a name,
    // as in a..b above, are accepted.
    const char* refused[] = {"..\\x",          "TERR:..\\..\\x", "LANG:Text\\..\\..\\..\\x", "\\etc\\passwd",
                             "/etc/passwd",    "C:\\x",          "LIVE:..\\x",               "LIVE:\\abs",
                             "AUDIO:a/../../b", "Saves\\..",     "audio:\\x"};
    for (const char* path : refused) {
        // Cleared for each path, so that one refusal's message cannot stand in for the next.
        platform::headless::ClearDebugLog();
        bool ok = true;
        EXPECT_EQ(Resolve(path, &ok), "") << path;
        EXPECT_FALSE(ok) << path;
        EXPECT_NE(platform::headless::DebugLog().find("refused"), std::string::npos) << path;
    }
}

TEST_F(ResolvePathTest, ResultLongerThanThePathLimitIsRefused) {
    // "C:\GAME\" is 8 characters: 251 more make 259, the most that fits with the terminator.
    std::string fits(251, 'a');
    bool ok = false;
    std::string resolved = Resolve(fits.c_str(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(resolved.size(), 259u);
    std::string tooLong(252, 'a');
    EXPECT_EQ(Resolve(tooLong.c_str(), &ok), "");
    EXPECT_FALSE(ok);
    // The prefix expansion counts: a short logical path can still resolve too long.
    // 8 (root) + 17 ("TERRITORY\EUROPE\") + 235 = 260 characters.
    std::string terr = "TERR:" + std::string(235, 'b');
    // The logical path has 240 characters, 5 for the prefix and 235 for the name. Added to the
    // root as it stands it would make 248 and fit; the expanded folders push it over the limit.
    EXPECT_EQ(Resolve(terr.c_str(), &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(ResolvePathTest, WithoutPlatformInfoTheDefaultsApply) {
    // With the service gone, resolution falls back to AMERICAS and ENGLISH instead of failing.
    ServiceTable::Destroy(ServiceId::PlatformInfo);
    EXPECT_EQ(Resolve("LANG:a"), "C:\\GAME\\TERRITORY\\AMERICAS\\LOCALE\\ENGLISH\\A");
}

class FileSystemInitTest : public FileServicesTest {};

TEST_F(FileSystemInitTest, InitChecksModeRootAndLock) {
    FileSystem system;
    EXPECT_EQ(system.SectorSize(), 2048u);
    EXPECT_FALSE(system.Init(3, "C:\\GAME\\"));
    EXPECT_FALSE(system.Init(-1, "C:\\GAME\\"));
    EXPECT_FALSE(system.IsInitialised());
    // The longest root accepted is 261 characters.
    EXPECT_FALSE(system.Init(2, std::string(262, 'r').c_str()));
    EXPECT_TRUE(system.Init(0, std::string(261, 'r').c_str()));
    system.Shutdown();
    // The failure applies to the next lock alone: the Init below fails, and those in the loop
    // succeed on the same object.
    platform::headless::FailLockInit();
    EXPECT_FALSE(system.Init(2, "C:\\GAME\\"));
    for (int mode : {0, 1, 2}) {
        EXPECT_TRUE(system.Init(mode, "C:\\GAME\\")) << mode;
        EXPECT_TRUE(system.IsInitialised());
        EXPECT_STREQ(system.Root(), "C:\\GAME\\");
        system.Shutdown();
        EXPECT_FALSE(system.IsInitialised());
    }
}

// Files in the temporary program folder, opened through the handle interface.
class FileQueueTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        // Each file is two sectors of 2048 bytes filled with its own letter, so a byte in a buffer
        // tells which file it came from.
        for (int i = 0; i < 3; ++i) folder.Write("DATA/F" + std::to_string(i) + ".BIN", std::string(4096, char('a' + i)));
    }
    // The mixed-case name finds DATA/F0.BIN and its siblings because resolution converts it to
    // upper case.
    int OpenData(int i) { return FileSystem::Open(("Data\\f" + std::to_string(i) + ".bin").c_str(), 0); }
};

TEST_F(FileQueueTest, PumpingAnEmptyQueueDoesNothing) {
    files->PumpRequests();
    EXPECT_EQ(files->PendingCount(), 0);
    EXPECT_FALSE(files->IsBusyFlag());
    EXPECT_EQ(platform::headless::TransfersStarted(), 0);
}

TEST_F(FileQueueTest, OnlyTheHeadIsInFlightAndRequestsCompleteInArrivalOrder) {
    int handles[3];
    char buffers[3][2048];
    for (int i = 0; i < 3; ++i) {
        handles[i] = OpenData(i);
        ASSERT_GE(handles[i], 0);
        // Zeroed so that a request which has started but not delivered can be told from a finished
        // one: buffers[1][0] is still 0 after the second transfer starts.
        std::memset(buffers[i], 0, sizeof buffers[i]);
    }
    // With a delay of 2, the first two IsBusy calls below leave the head pending and the third
    // completes it. They ask about handles[2], yet it is the transfer of handles[0] that advances,
    // because polling pumps the shared queue.
    platform::headless::SetTransferDelay(2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(FileSystem::Read(handles[i], buffers[i], 2048));
    EXPECT_EQ(files->PendingCount(), 3);

    // The head stays pending: the queue is left as it is and nothing behind it starts.
    EXPECT_TRUE(FileSystem::IsBusy(handles[2]));
    EXPECT_EQ(files->PendingCount(), 3);
    EXPECT_TRUE(files->IsBusyFlag());
    EXPECT_EQ(platform::headless::TransfersStarted(), 1);
    EXPECT_TRUE(FileSystem::IsBusy(handles[2]));
    EXPECT_EQ(platform::headless::TransfersStarted(), 1);

    // The head completes; the next is issued at once in the same pump and waits.
    EXPECT_TRUE(FileSystem::IsBusy(handles[2]));
    EXPECT_EQ(files->PendingCount(), 2);
    EXPECT_EQ(buffers[0][0], 'a');
    EXPECT_EQ(buffers[1][0], 0);
    EXPECT_EQ(platform::headless::TransfersStarted(), 2);

    // handles[2] is last in the queue, so waiting for it also completes handles[1].
    FileSystem::Wait(handles[2]);
    EXPECT_EQ(files->PendingCount(), 0);
    EXPECT_FALSE(files->IsBusyFlag());
    EXPECT_EQ(buffers[1][2047], 'b');
    EXPECT_EQ(buffers[2][100], 'c');
    for (int h : handles) EXPECT_TRUE(FileSystem::Close(h));
}

TEST_F(FileQueueTest, SeveralFinishedRequestsLeaveInOnePump) {
    int a = OpenData(0);
    int b = OpenData(1);
    char buffer[2][2048];
    ASSERT_TRUE(FileSystem::Read(a, buffer[0], 2048));
    ASSERT_TRUE(FileSystem::Read(b, buffer[1], 2048));
    // No delay is set, so the first transfer is finished when the pump looks at it and the pump
    // goes on to the second.
    files->PumpRequests();
    EXPECT_EQ(files->PendingCount(), 0);
    EXPECT_FALSE(FileSystem::IsBusy(a));
    FileSystem::Close(a);
    FileSystem::Close(b);
}

TEST_F(FileQueueTest, ThirtyThirdPendingRequestIsRefused) {
    std::vector<int> handles;
    // Sized once, before the reads: queued requests hold pointers into it, and growing the vector
    // would move the memory they write to.
    std::vector<char> buffer(2048 * 33);
    for (int i = 0; i < 33; ++i) {
        handles.push_back(OpenData(i % 3));
        ASSERT_GE(handles.back(), 0);
    }
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(FileSystem::Read(handles[i], &buffer[2048 * i], 2048)) << i;
    EXPECT_FALSE(FileSystem::Read(handles[32], &buffer[2048 * 32], 2048));
    EXPECT_NE(platform::headless::DebugLog().find("request queue full"), std::string::npos);
    // Read before the IsBusy call, which can pump the queue and lower the count. 32 shows that the
    // refused request left nothing behind.
    EXPECT_EQ(files->PendingCount(), 32);
    EXPECT_FALSE(FileSystem::IsBusy(handles[32]));
    for (int h : handles) FileSystem::Close(h);
    EXPECT_EQ(files->PendingCount(), 0);
}

TEST_F(FileQueueTest, UnknownHandlesFailWithoutCreatingEntries) {
    char buffer[2048];
    for (int handle : {-1, 7, 12345}) {
        EXPECT_EQ(FileSystem::Lookup(handle), nullptr);
        EXPECT_EQ(FileSystem::Size(handle), -1);
        EXPECT_EQ(FileSystem::Seek(handle, 0), -1);
        EXPECT_FALSE(FileSystem::Read(handle, buffer, 2048));
        // An unknown handle is neither busy nor failed, so these two answers alone do not tell it
        // from a finished read; Lookup does.
        EXPECT_FALSE(FileSystem::IsBusy(handle));
        EXPECT_FALSE(FileSystem::HasFailed(handle));
        FileSystem::Wait(handle);
        EXPECT_FALSE(FileSystem::Close(handle));
        // Asked again because none of the calls above may add an entry for the handle as a side
        // effect.
        EXPECT_EQ(FileSystem::Lookup(handle), nullptr);
    }
    int h = OpenData(0);
    EXPECT_TRUE(FileSystem::Close(h));
    // Closing removes the handle, so from here it behaves like one that was never opened.
    EXPECT_FALSE(FileSystem::Close(h));
    EXPECT_EQ(FileSystem::Size(h), -1);
}

TEST_F(FileQueueTest, WaitOnAnIdleHandleDoesNotSleep) {
    int h = OpenData(0);
    FileSystem::Wait(h);
    EXPECT_EQ(platform::headless::SleepCount(), 0);
    char buffer[2048];
    // The delay keeps the read pending over several polls, which makes Wait sleep between them.
    platform::headless::SetTransferDelay(3);
    ASSERT_TRUE(FileSystem::Read(h, buffer, 2048));
    FileSystem::Wait(h);
    EXPECT_GT(platform::headless::SleepCount(), 0);
    EXPECT_FALSE(FileSystem::IsBusy(h));
    EXPECT_EQ(buffer[0], 'a');
    FileSystem::Close(h);
}

TEST_F(FileQueueTest, HandleInterfaceWritesThroughModeOne) {
    int h = FileSystem::Open("Data\\out.bin", 1);
    ASSERT_GE(h, 0);
    const std::string text = "written through a handle";
    EXPECT_FALSE(FileSystem::Read(h, nullptr, 0));
    ASSERT_TRUE(FileSystem::Write(h, text.data(), static_cast<std::uint32_t>(text.size())));
    FileSystem::Wait(h);
    // While the file is open, its size is counted in whole sectors: 24 bytes of text give 2048.
    // Close cuts it back to the 24 bytes written, so the content is compared after Close.
    EXPECT_EQ(FileSystem::Size(h), 2048);
    EXPECT_TRUE(FileSystem::Close(h));
    EXPECT_EQ(folder.Read("DATA/OUT.BIN"), text);
}

TEST_F(FileQueueTest, DestroyingTheFileSystemDropsQueuedRequests) {
    int h = OpenData(0);
    char buffer[2048];
    // Long enough that the request is still in flight when the service is destroyed.
    platform::headless::SetTransferDelay(100);
    ASSERT_TRUE(FileSystem::Read(h, buffer, 2048));
    EXPECT_TRUE(FileSystem::IsBusy(h));
    ServiceTable::Destroy(ServiceId::FileSystem);
    // The fixture's pointer would otherwise still refer to the destroyed object.
    files = nullptr;
    EXPECT_FALSE(FileSystem::IsBusy(h));
    // The dropped request is reported as a failure, not as a finished read. The handle itself
    // outlives the service and still has to be closed.
    EXPECT_TRUE(FileSystem::HasFailed(h));
    EXPECT_FALSE(FileSystem::Read(h, buffer, 2048));
    EXPECT_TRUE(FileSystem::Close(h));
}

// Runs without the fixture, so it creates the service itself and has to leave the slot empty for
// other tests.
TEST(FileSystemService, RegisteredInItsSlot) {
    FileSystem* system = CreateService<FileSystem>(ServiceId::FileSystem);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::FileSystem), system);
    ServiceTable::Destroy(ServiceId::FileSystem);
    EXPECT_EQ(ServiceTable::Get(ServiceId::FileSystem), nullptr);
}

}  // namespace
