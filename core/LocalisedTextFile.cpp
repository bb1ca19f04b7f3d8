/*
 * Loads a UTF-16 file of marked-up entries and hands out its texts by number, straight from the
 * read buffer. Load starts the read and queues a task that calls Run again until the read has
 * ended. Run then closes the handle and goes over the buffer twice with Parse, first to size the
 * pointer table and then to fill it. File and task point at each other, so whichever is done first
 * clears the other's pointer.
 */
#include "core/LocalisedTextFile.h"

#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

VELKOR_REGISTER_OBJECT(LocalisedTextFile, CreateOnHeap<LocalisedTextFile>);

// The task queued for a file's read. The TaskList owns it; a file released before the read
// completes detaches itself, and the task then finishes at its next run without touching it.
class TextReadTask : public DeferredTask {
public:
    explicit TextReadTask(LocalisedTextFile* file) : file_(file) {}
    bool Run() override {
        if (file_ == nullptr) return true;
        LocalisedTextFile* file = file_;
        // While the read is busy both links stay, so Release can still detach this task.
        // Afterwards both are cleared, because the file may outlive the task and must not detach
        // it later.
        if (!file->Run()) return false;
        file_ = nullptr;
        file->task_ = nullptr;
        return true;
    }
    void Detach() { file_ = nullptr; }

private:
    LocalisedTextFile* file_;
};

namespace {

const char16_t kEmptyText[1] = {0};

// The marked-up pieces of a text file.
constexpr char16_t kPlatformMarker[] = u"<PLATFORM>PC</PLATFORM>";
constexpr char16_t kIdOpen[] = u"<ID";
constexpr char16_t kIdClose[] = u"</ID";
constexpr char16_t kTextOpen[] = u"<TEXT";
constexpr char16_t kTextClose[] = u"</TEXT";

template <std::size_t N>
constexpr std::size_t Length(const char16_t (&)[N]) {
    return N - 1;
}

// First occurrence of marker at or after from, up to the text's terminating zero unit.
template <std::size_t N>
char16_t* Find(char16_t* from, const char16_t (&marker)[N]) {
    constexpr std::size_t n = N - 1;
    for (char16_t* p = from; *p != 0; ++p) {
        std::size_t k = 0;
        while (k < n && p[k] == marker[k]) ++k;
        if (k == n) return p;
    }
    return nullptr;
}

char16_t* FindUnit(char16_t* from, char16_t unit) {
    for (char16_t* p = from; *p != 0; ++p)
        if (*p == unit) return p;
    return nullptr;
}

}  // namespace

const char16_t* LocalisedTextFile::EmptyText() { return kEmptyText; }

LocalisedTextFile::~LocalisedTextFile() { Release(); }

// The order matters: closing ends the read that writes into raw_, and only then may the buffer go.
// Each member is reset, so a second call does nothing.
void LocalisedTextFile::Release() {
    if (task_ != nullptr) {
        task_->Detach();
        task_ = nullptr;
    }
    if (handle_ >= 0) {
        // Close waits for the read still writing into the raw text.
        FileSystem::Close(handle_);
        handle_ = -1;
    }
    if (table_ != nullptr) platform::AlignedFree(table_);
    if (raw_ != nullptr) platform::AlignedFree(raw_);
    table_ = nullptr;
    raw_ = nullptr;
    rawSize_ = 0;
    count_ = 0;
}

bool LocalisedTextFile::Load(const char* path) {
    Release();
    path_ = path;
    handle_ = FileSystem::Open(path, 0);
    if (handle_ < 0) {
        handle_ = -1;
        return false;
    }
    const int32_t size = FileSystem::Size(handle_);
    // An empty file or a negative size gives n = 0: no read is started, and Run later rejects the
    // two zero bytes as too short.
    const uint32_t n = size > 0 ? uint32_t(size) : 0;
    // The file's bytes and at least two zero bytes: the texts end there at the latest.
    raw_ = static_cast<uint8_t*>(platform::AlignedAlloc(std::size_t(n) + 2, 16));
    if (raw_ == nullptr) {
        FileSystem::Close(handle_);
        handle_ = -1;
        return false;
    }
    std::memset(raw_, 0, std::size_t(n) + 2);
    rawSize_ = n + 2;
    if (n > 0 && !FileSystem::Read(handle_, raw_, n)) {
        Release();
        return false;
    }
    TextReadTask* task = new TextReadTask(this);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (tasks != nullptr && tasks->AddOwnedTask(task)) {
        // Set only once the list has accepted the task; otherwise the task is deleted below and
        // Release must not see it.
        task_ = task;
        return true;
    }
    // No room to finish later: finish now.
    delete task;
    // Run answers false on a busy read and no task is left to call it again, so the wait has to
    // come first.
    FileSystem::Wait(handle_);
    Run();
    return true;
}

bool LocalisedTextFile::Run() {
    if (handle_ < 0) return true;
    if (FileSystem::IsBusy(handle_)) return false;
    const bool failed = FileSystem::HasFailed(handle_);
    FileSystem::Close(handle_);
    handle_ = -1;
    if (failed) {
        platform::DebugPrintf("LocalisedTextFile: %s: read failed, no texts\n", path_.c_str());
        return true;
    }
    char16_t* units = reinterpret_cast<char16_t*>(raw_);
    // rawSize_ counts the two added bytes, so below 4 the file held less than one unit. A file in
    // the opposite byte order reads 0xFFFE here and is turned down too.
    if (rawSize_ < 4 || units[0] != kByteOrderMark) {
        platform::DebugPrintf("LocalisedTextFile: %s: no byte-order mark, no texts\n", path_.c_str());
        return true;
    }
    // The count is at least 1, so the allocation never has size zero. With 00012 as the highest
    // number it is 13, for slots 0 to 12.
    const int count = Parse(units + 1, nullptr, 0);
    table_ = static_cast<const char16_t**>(platform::AlignedAlloc(sizeof(char16_t*) * count, alignof(char16_t*)));
    if (table_ == nullptr) {
        platform::DebugPrintf("LocalisedTextFile: %s: out of memory for the text table\n", path_.c_str());
        return true;
    }
    std::memset(table_, 0, sizeof(char16_t*) * count);
    Parse(units + 1, table_, count);
    count_ = count;
    return true;
}

int LocalisedTextFile::Parse(char16_t* text, const char16_t** table, int tableCount) {
    char16_t* cursor = Find(text, kPlatformMarker);
    if (cursor == nullptr) return 1;
    cursor += Length(kPlatformMarker);
    int highest = -1;
    for (;;) {
        char16_t* id = Find(cursor, kIdOpen);
        if (id == nullptr) break;
        char16_t* close = FindUnit(id + Length(kIdOpen), u'>');
        if (close == nullptr) break;
        char16_t* digits = close + 1;
        // Only five digits are taken, so the number stays at or below 99999; 000123 would give 12,
        // its last digit skipped on the way to the closing marker.
        int number = 0;
        int k = 0;
        // A zero unit ends the text and is no digit, so this stays inside it.
        while (k < 5 && digits[k] >= u'0' && digits[k] <= u'9') number = number * 10 + (digits[k++] - u'0');
        if (k < 5) {
            cursor = digits + k;
            continue;
        }
        char16_t* idEnd = Find(digits + 5, kIdClose);
        if (idEnd == nullptr) break;
        if (number > highest) highest = number;
        if (table == nullptr) {
            // Counting needs no text, so a number may get a slot that the second pass leaves null.
            cursor = idEnd;
            continue;
        }
        char16_t* textOpen = Find(idEnd, kTextOpen);
        if (textOpen == nullptr) break;
        char16_t* textStart = FindUnit(textOpen + Length(kTextOpen), u'>');
        if (textStart == nullptr) break;
        ++textStart;
        char16_t* textEnd = Find(textStart, kTextClose);
        if (textEnd == nullptr) break;
        char16_t* after = FindUnit(textEnd + Length(kTextClose), u'>');
        *textEnd = 0;
        // The counting pass may have seen the entries differently: never past its table.
        if (number < tableCount) {
            // The text is already zero-terminated here, as ReplaceEscapes needs. When a number
            // occurs twice, the later text wins.
            table[number] = textStart;
            ReplaceEscapes(textStart);
        }
        if (after == nullptr) break;
        cursor = after;
    }
    return highest < 0 ? 1 : highest + 1;
}

void LocalisedTextFile::ReplaceEscapes(char16_t* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    // For x$^Ay the length is 5 and the match is at i = 1: two units move, y and the terminator,
    // and the length becomes 3.
    for (std::size_t i = 0; i + 3 <= length; ++i) {
        if (text[i] != u'$' || text[i + 1] != u'^') continue;
        const char16_t letter = text[i + 2];
        if (!((letter >= u'A' && letter <= u'P') || (letter >= u'a' && letter <= u'j'))) continue;
        // One offset serves both ranges: A is 0x41 and gives 0x2460, a is 0x61 and gives 0x2480.
        text[i] = char16_t(letter + 0x241F);
        // The rest, terminator included, moves two units down.
        std::memmove(text + i + 1, text + i + 3, (length - i - 3 + 1) * sizeof(char16_t));
        length -= 2;
    }
}

// A text found here lies inside raw_, so its pointer lasts only until Release or the next Load.
const char16_t* LocalisedTextFile::GetText(int number) const {
    if (table_ == nullptr || number < 0 || number >= count_ || table_[number] == nullptr) return kEmptyText;
    return table_[number];
}

int LocalisedTextFile::GetCount() const { return count_; }
