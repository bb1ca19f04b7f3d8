#pragma once
// Fixture for the file services: the program "lives" in a temporary folder, PlatformInfo and
// FileSystem sit in their ServiceTable slots, and every file fault hook starts cleared.
// Tests write their data files into folder before calling StartServices (GAME.INI is read
// by PlatformInfo::Init).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MessageBus.h"
#include "kit/TempFolder.h"

class FileSystem;
class PlatformInfo;

// Counts the messages posted on the bus, by command.
class MessageRecorder : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override;
    int Count(const std::string& command) const;
    std::vector<std::string> commands;
};

class FileServicesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates PlatformInfo (Init) and FileSystem (Init mode 2 with the program folder).
    void StartServices();
    // Adds a MessageBus with the recorder subscribed.
    void StartMessageBus();
    void StopServices();

    TempFolder folder;
    PlatformInfo* info = nullptr;
    FileSystem* files = nullptr;
    MessageBus* bus = nullptr;
    MessageRecorder recorder;
};
