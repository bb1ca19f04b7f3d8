#pragma once
// Text helpers shared by the animation data parsers (".SKM" skeleton macros, the blend macro
// list and its macro files, the animation lookup): blocking whole-file reads,
// the check that keeps data-given names inside their folder, whitespace tokens and the
// prefix keyword match.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/AnimRegistry.h"  // HashName

// Reads the whole file through the FileSystem, waiting for the read. False (out empty) when it
// cannot be opened or the read fails; out holds exactly the file's bytes.
bool ReadAnimTextFile(const char* path, std::vector<char>& out);

// A name from data that becomes part of a path: not empty, no separator ('\', '/', ':') and
// no "..".
bool IsDataName(const char* name);
// A relative path from data: not empty, not absolute (no leading separator, no drive or
// prefix colon) and no ".." anywhere.
bool IsDataPath(const char* path);

// Whitespace-separated tokens of a text (a NUL byte also ends a token). Tokens longer than
// kMaxToken characters are split.
class TextTokens {
public:
    static constexpr std::size_t kMaxToken = 127;
    TextTokens(const char* text, std::size_t size) : text_(text), size_(size) {}
    // The next token into out (kMaxToken + 1 bytes); false at the end of the text.
    bool Next(char* out);

private:
    const char* text_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The keyword table rule: every keyword whose first strlen(token) characters equal the token
// (case-sensitive) matches, and the last match in table order wins; -1 when none matches.
int MatchKeyword(const char* token, const char* const* keywords, int count);
