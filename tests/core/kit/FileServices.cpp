/*
 * Sets up the file services around a temporary game folder and takes them down again after a test.
 * SetUp points the program path into that folder, then StartServices initialises PlatformInfo and
 * hands the program folder it reports to FileSystem, so the order matters. The message bus joins
 * only when a test asks for it.
 */
#include "core/kit/FileServices.h"

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "platform/Thread.h"

void MessageRecorder::OnMessage(const char* command, const char*) { commands.emplace_back(command); }

int MessageRecorder::Count(const std::string& command) const {
    int n = 0;
    for (const std::string& c : commands) n += c == command ? 1 : 0;
    return n;
}

void FileServicesTest::SetUp() {
    ASSERT_FALSE(folder.Path().empty());
    platform::headless::ResetFileFaults();
    platform::headless::ResetSleepCount();
    platform::headless::ClearDebugLog();
    platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
}

void FileServicesTest::StartServices() {
    info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
    ASSERT_NE(info, nullptr);
    info->Init(0, nullptr);
    files = CreateService<FileSystem>(ServiceId::FileSystem);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->Init(2, info->GetProgramFolder()));
}

void FileServicesTest::StartMessageBus() {
    bus = CreateService<MessageBus>(ServiceId::MessageBus);
    ASSERT_NE(bus, nullptr);
    bus->Subscribe(&recorder);
}

void FileServicesTest::StopServices() {
    // The recorder leaves while the bus still exists. A null bus was never started or is already
    // stopped, so a second call skips this.
    if (bus) bus->Unsubscribe(&recorder);
    ServiceTable::Destroy(ServiceId::MessageBus);
    ServiceTable::Destroy(ServiceId::FileSystem);
    ServiceTable::Destroy(ServiceId::PlatformInfo);
    bus = nullptr;
    files = nullptr;
    info = nullptr;
}

void FileServicesTest::TearDown() {
    StopServices();
    platform::headless::ResetFileFaults();
    platform::headless::SetProgramPath(nullptr);
    // Read after the services are destroyed, so a handle they release on the way out does not
    // count.
    EXPECT_EQ(platform::headless::OpenFileCount(), 0) << "a test left a file open";
}
