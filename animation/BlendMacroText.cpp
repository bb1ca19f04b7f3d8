/*
 * Supplies the animation parsers with file text, path checks, tokens and keyword lookup. A parser
 * reads a file whole, draws tokens from it until Next answers false, and matches them against its
 * own table.
 */
#include "animation/BlendMacroText.h"

#include <cstring>
#include <new>

#include "core/DiskFile.h"
#include "core/FileSystem.h"

bool ReadAnimTextFile(const char* path, std::vector<char>& out) {
    out.clear();
    const int handle = FileSystem::Open(path, 0);
    if (handle < 0) return false;
    const DiskFile* disk = FileSystem::Lookup(handle);
    const int32_t rounded = FileSystem::Size(handle);
    const uint32_t size = disk != nullptr ? disk->FileSize() : 0;
    bool ok = disk != nullptr && rounded >= 0 && uint64_t(size) <= uint64_t(rounded);
    // The read fills whole sectors; only the file's own bytes are kept.
    std::vector<char> buffer;
    // An empty file skips the read and counts as success with no bytes.
    if (ok && size > 0) {
        buffer.resize(size_t(rounded));
        ok = FileSystem::Read(handle, buffer.data(), size);
        // The result is known only once the read has ended, so the wait comes before HasFailed.
        if (ok) FileSystem::Wait(handle);
        ok = ok && !FileSystem::HasFailed(handle);
    }
    FileSystem::Close(handle);
    if (!ok) return false;
    buffer.resize(size);
    out.swap(buffer);
    return true;
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
}  // namespace

bool IsDataName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (IsSeparator(*c)) return false;
    return true;
}

// Unlike IsDataName, this allows separators inside the path, so "ANIMS\A.TXT" passes but "\ANIMS"
// and "C:A.TXT" do not.
bool IsDataPath(const char* path) {
    if (path == nullptr || path[0] == '\0' || path[0] == '\\' || path[0] == '/') return false;
    return std::strchr(path, ':') == nullptr && std::strstr(path, "..") == nullptr;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0'; }
}  // namespace

bool TextTokens::Next(char* out) {
    while (at_ < size_ && IsBlank(text_[at_])) ++at_;
    if (at_ >= size_) return false;
    // A word of 130 characters comes out as 127 characters and then 3, which leaves room for the
    // terminator.
    std::size_t n = 0;
    while (at_ < size_ && !IsBlank(text_[at_]) && n < kMaxToken) out[n++] = text_[at_++];
    out[n] = '\0';
    return true;
}

// With the macro table, "BLEND" fits BLENDIN (2), BLENDOUT (3) and BLENDTYPE (19), so the answer
// is 19.
int MatchKeyword(const char* token, const char* const* keywords, int count) {
    const std::size_t length = std::strlen(token);
    int match = -1;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(keywords[i], token, length) == 0) match = i;
    return match;
}
