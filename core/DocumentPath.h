#pragma once
// The path of one document file and its kind, taken from the extension. The Application
// creates it (slot 13) when it is constructed and destroys it at shut-down; nothing sets a path
// during a run, so the document stays empty and of kind 0. ServiceFactory DocumentPath.
// DocumentStream (ObjectFactory 153) reads the document when it is a ".x" file; it is
// registered, but nothing in the game creates one.
#include "core/RootObject.h"
#include "platform/File.h"

#include <cstdint>
#include <string>

class DocumentPath : public RootObject {
public:
    // Kinds by extension (compared lower-cased).
    enum Kind : std::int32_t {
        kNone = 0,   // anything else, or no extension
        kX = 1,      // ".x"
        kVkc = 2,    // ".vkc"
        kVkm = 3,    // ".vkm"
        kMission = 4 // ".mps", ".mpc", ".mxb"
    };

    ~DocumentPath() override;
    virtual std::int32_t GetKind() const { return m_kind; }
    virtual std::string GetPath() const { return m_path; }
    // Stores the path and sets the kind from the extension of its file name.
    virtual void SetPath(const char* path);

    // The kind of an extension (with its dot, any case).
    static std::int32_t KindOfExtension(const char* extension);

private:
    std::int32_t m_kind = kNone;
    std::string m_path;
};

// An input stream over the document of the DocumentPath in its slot.
class DocumentStream : public RootObject {
public:
    // Closes the file.
    ~DocumentStream() override;
    // Opens the document for reading only when it is of kind 1; true when the stream is then
    // good. Any other kind opens nothing and answers false.
    virtual bool Open();
    // Reads up to size bytes from the current position; answers the bytes read. A failed or
    // short read at the end leaves the stream no longer good.
    virtual std::uint32_t Read(void* buffer, std::uint32_t size);
    virtual void Close();
    bool IsGood() const { return m_good; }
    bool IsOpen() const { return m_file != platform::kInvalidFile; }

private:
    platform::FileHandle m_file = platform::kInvalidFile;
    std::uint64_t m_position = 0;
    bool m_good = false;
};
