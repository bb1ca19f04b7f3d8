#pragma once
// The path of one document file and its kind, taken from the extension. The Application
// creates it (slot 13) when it is constructed and destroys it at shut-down; nothing sets a path
// during a run, so the document stays empty and of kind 0. ServiceFactory DocumentPath.
#include "core/RootObject.h"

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
