#include "core/DocumentPath.h"

#include "core/Factory.h"

#include <cctype>
#include <cstring>

VELKOR_REGISTER_SERVICE(DocumentPath, CreateOnHeap<DocumentPath>);

DocumentPath::~DocumentPath() = default;

std::int32_t DocumentPath::KindOfExtension(const char* extension) {
    char lower[8];
    std::size_t length = std::strlen(extension);
    if (length >= sizeof lower) return kNone;
    for (std::size_t i = 0; i <= length; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i])));
    struct Row {
        const char* extension;
        std::int32_t kind;
    };
    static const Row kRows[] = {{".x", kX},         {".vkc", kVkc},       {".vkm", kVkm},
                                {".mps", kMission}, {".mpc", kMission}, {".mxb", kMission}};
    for (const Row& row : kRows)
        if (std::strcmp(lower, row.extension) == 0) return row.kind;
    return kNone;
}

void DocumentPath::SetPath(const char* path) {
    m_path = path ? path : "";
    // The extension belongs to the file name: a dot in a folder name is none.
    std::size_t nameStart = m_path.find_last_of("\\/:");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = m_path.find_last_of('.');
    m_kind = dot != std::string::npos && dot >= nameStart ? KindOfExtension(m_path.c_str() + dot) : kNone;
}
