/*
 * Sorts a document path by its file extension and reads the document as a sequential stream when
 * that kind is ".x". SetPath has to come before DocumentStream::Open, which looks up the
 * DocumentPath service for the path and kind; a later SetPath does not affect a stream already
 * open.
 */
#include "core/DocumentPath.h"

#include "core/Factory.h"

#include <cctype>
#include <cstring>

VELKOR_REGISTER_SERVICE(DocumentPath, CreateOnHeap<DocumentPath>);
VELKOR_REGISTER_OBJECT(DocumentStream, CreateOnHeap<DocumentStream>);

DocumentPath::~DocumentPath() = default;

std::int32_t DocumentPath::KindOfExtension(const char* extension) {
    char lower[8];
    std::size_t length = std::strlen(extension);
    // The buffer holds seven characters and the terminator. Longer extensions can be refused at
    // once, as the longest in the table has four characters.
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
    // In "maps.x/readme" the last dot is at 4 but the name starts at 7, so the kind is kNone.
    m_kind = dot != std::string::npos && dot >= nameStart ? KindOfExtension(m_path.c_str() + dot) : kNone;
}

DocumentStream::~DocumentStream() { Close(); }

bool DocumentStream::Open() {
    const DocumentPath* document = ServiceTable::Get<DocumentPath>(ServiceId::DocumentPath);
    if (!document || document->GetKind() != DocumentPath::kX) return false;
    // Comes after the kind check, so a refused document leaves an earlier file open.
    Close();
    m_file = platform::OpenFile(document->GetPath().c_str(), platform::FileMode::Read);
    m_position = 0;
    m_good = m_file != platform::kInvalidFile;
    return m_good;
}

std::uint32_t DocumentStream::Read(void* buffer, std::uint32_t size) {
    if (!m_good) return 0;
    std::uint32_t got = 0;
    if (platform::ReadAt(m_file, m_position, buffer, size, &got) != platform::FileError::None) got = 0;
    m_position += got;
    // The bytes that did arrive are still returned; later reads answer 0 until Open succeeds
    // again.
    if (got < size) m_good = false;
    return got;
}

void DocumentStream::Close() {
    if (m_file != platform::kInvalidFile) platform::CloseFile(m_file);
    m_file = platform::kInvalidFile;
    m_good = false;
}
