#pragma once
// Fixture for localised text files: the file services plus a TaskList, and a writer of
// UTF-16 little-endian text files.
#include <string>

#include "core/TaskList.h"
#include "core/kit/FileServices.h"

// The bytes of a UTF-16 little-endian file holding text, behind a byte-order mark if asked.
std::string Utf16File(const std::u16string& text, bool byteOrderMark = true);

// A text file in the usual form: the platform marker, then one entry per (number, text).
std::u16string TextEntries(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries);

class TextFilesTest : public FileServicesTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void WriteText(const std::string& name, const std::u16string& text, bool byteOrderMark = true);
    // Runs the task list until it is empty (bounded); false when it never empties.
    bool RunTasks(int runs = 100);

    TaskList* tasks = nullptr;
};
