#pragma once
// LocalisedTextFile (ObjectFactory 9): one UTF-16 text file of numbered entries, loaded
// asynchronously and parsed by a TaskList task once its read completes. Texts are used in
// place inside the file's buffer and fetched by their five-digit entry number. The
// TextManager owns these; the font layer draws the texts.
#include <cstdint>
#include <string>

#include "core/RootObject.h"
#include "core/TaskList.h"

class TextReadTask;

class LocalisedTextFile : public RootObject, public DeferredTask {
public:
    static constexpr char16_t kByteOrderMark = 0xFEFF;

    LocalisedTextFile() = default;
    // Cancels a pending read and its queued task, then frees the table and the raw text.
    ~LocalisedTextFile() override;

    // Completes loading once the read is done; true when finished.
    bool Run() override;
    // Queues the read of the whole file and a task that parses it; false when the file
    // cannot be opened or read. Earlier contents are released first.
    virtual bool Load(const char* path);
    // Frees the table and the raw text (cancelling a pending read) and sets the count to 0.
    virtual void Release();
    // The entry's text, or a shared empty text (never null) for an empty or unknown entry
    // and while the file is still loading.
    virtual const char16_t* GetText(int number) const;
    // Highest entry number seen + 1 (1 when the file has none, 0 before parsing or without
    // the byte-order mark).
    virtual int GetCount() const;

    // Replaces "$^" and a letter A-P or a-j by U+2460-U+246F or U+2480-U+2489, in place.
    static void ReplaceEscapes(char16_t* text);
    // The text shared by every empty entry.
    static const char16_t* EmptyText();

private:
    friend class TextReadTask;
    // Parses the text after the byte-order mark. Without a table only counts; with one,
    // fills the entries below tableCount, ending each text in place. Answers the count.
    static int Parse(char16_t* text, const char16_t** table, int tableCount);

    int handle_ = -1;
    std::string path_;  // the file its lines name
    uint8_t* raw_ = nullptr;
    uint32_t rawSize_ = 0;
    const char16_t** table_ = nullptr;
    int count_ = 0;
    // The queued task while the read is pending.
    TextReadTask* task_ = nullptr;
};
