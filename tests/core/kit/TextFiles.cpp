/*
 * Turns test text into UTF-16 files and drives the task list that tests queue work on. Text built
 * by TextEntries can go through WriteText into the temporary folder, and RunTasks then steps the
 * queue and the headless clock together. The list is created after the file services and destroyed
 * before them.
 */
#include "core/kit/TextFiles.h"

#include "core/Factory.h"
#include "platform/Clock.h"

std::string Utf16File(const std::u16string& text, bool byteOrderMark) {
    std::string bytes;
    auto put = [&](char16_t unit) {
        // Low byte first whatever the host's byte order: the mark 0xFEFF is stored as FF FE.
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    };
    if (byteOrderMark) put(0xFEFF);
    for (char16_t unit : text) put(unit);
    return bytes;
}

std::u16string TextEntries(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
    std::u16string text = u"<LANGUAGE>English</LANGUAGE>\r\n<PLATFORM>PC</PLATFORM>\r\n";
    for (const auto& [number, body] : entries) {
        text += u"<ID name=\"entry\">";
        text += number;
        text += u"</ID>\r\n<TEXT lang=\"en\">";
        text += body;
        text += u"</TEXT>\r\n";
    }
    return text;
}

void TextFilesTest::SetUp() {
    FileServicesTest::SetUp();
    StartServices();
    tasks = CreateService<TaskList>(ServiceId::TaskList);
    ASSERT_NE(tasks, nullptr);
}

void TextFilesTest::TearDown() {
    // Queued tasks belong to files the test still holds; finish them before the list goes.
    RunTasks();
    ServiceTable::Destroy(ServiceId::TaskList);
    tasks = nullptr;
    FileServicesTest::TearDown();
}

void TextFilesTest::WriteText(const std::string& name, const std::u16string& text, bool byteOrderMark) {
    folder.Write(name, Utf16File(text, byteOrderMark));
}

bool TextFilesTest::RunTasks(int runs) {
    // A null list counts as finished, so TearDown can still call this when SetUp stopped early.
    // The default 100 runs advance the clock by at most 800 ms.
    for (int i = 0; i < runs && tasks != nullptr; ++i) {
        tasks->Run();
        if (tasks->IsEmpty()) return true;
        // One game tick passes between runs (failed reads retry on the platform clock).
        platform::headless::AdvanceClockMs(8);
    }
    return tasks == nullptr || tasks->IsEmpty();
}
