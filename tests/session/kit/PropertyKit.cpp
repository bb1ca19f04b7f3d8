/*
 * Each getter goes through Find, which notes the name and returns the first matching row. Word
 * getters then refuse actor rows and actor getters refuse word rows, so a row read as the wrong
 * kind looks absent. Outputs stay untouched on failure, except in GetString.
 */
#include "PropertyKit.h"

#include <cstring>

namespace testkit {

namespace {

// Comparing lengths first keeps a prefix from matching; only A to Z are folded, other bytes must
// be equal.
bool SameName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Keeps the float's bits, not its rounded value: 1.0f is stored as 0x3F800000.
KitProperty KitProperty::Float(const char* name, float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return {name, word};
}

KitProperty KitProperty::Int(const char* name, int32_t value) { return {name, static_cast<uint32_t>(value)}; }

const KitProperty* KitPropertySource::Find(const char* name) {
    // Noted before the search, so names that have no row are listed too.
    asked.push_back(name);
    for (const KitProperty& row : rows) {
        if (SameName(row.name, name)) return &row;
    }
    return nullptr;
}

bool KitPropertySource::Word(const char* name, uint32_t* out) {
    const KitProperty* row = Find(name);
    // The search has stopped at the first match, so an actor row hides a later word row of the
    // same name.
    if (row == nullptr || row->actor) return false;
    *out = row->word;
    return true;
}

bool KitPropertySource::GetInt(const char* name, int32_t* out) {
    uint32_t word = 0;
    if (!Word(name, &word)) return false;
    *out = static_cast<int32_t>(word);
    return true;
}

bool KitPropertySource::GetFloat(const char* name, float* out) {
    uint32_t word = 0;
    if (!Word(name, &word)) return false;
    // Reinterprets the bits without converting, so a row made by Int with 1 does not read as 1.0f.
    std::memcpy(out, &word, 4);
    return true;
}

bool KitPropertySource::GetBool(const char* name, bool* out) {
    uint32_t word = 0;
    if (!Word(name, &word)) return false;
    *out = word != 0;
    return true;
}

bool KitPropertySource::GetActor(const char* name, MissionEntityTemplate** out) {
    const KitProperty* row = Find(name);
    if (row == nullptr || !row->actor) return false;
    const int32_t index = static_cast<int32_t>(row->word);
    // A negative index, one past the table or a null entry all count as failure here.
    if (index < 0 || static_cast<size_t>(index) >= actors.size() || actors[size_t(index)] == nullptr) return false;
    *out = actors[size_t(index)];
    return true;
}

// Differs from GetActor once an actor row is found: with two actors, index 2 or -1 still returns
// true and gives null.
bool KitPropertySource::GetActorOrNone(const char* name, MissionEntityTemplate** out) {
    const KitProperty* row = Find(name);
    if (row == nullptr || !row->actor) return false;
    const int32_t index = static_cast<int32_t>(row->word);
    *out = index >= 0 && static_cast<size_t>(index) < actors.size() ? actors[size_t(index)] : nullptr;
    return true;
}

// The kit's blocks carry only word and actor records.
bool KitPropertySource::GetVector(const char* name, float*) { return Find(name) && false; }
bool KitPropertySource::GetString(const char* name, const char** out) {
    Find(name);
    *out = nullptr;
    return false;
}
// Find is called for its note in asked; the result is false whether or not a row exists.
bool KitPropertySource::GetIdPair(const char* name, IdPair*) { return Find(name) && false; }
bool KitPropertySource::GetInlineData(const char* name, const uint8_t**) { return Find(name) && false; }
bool KitPropertySource::GetTextRef(const char* name, TextRef*) { return Find(name) && false; }
bool KitPropertySource::GetBytes8(const char* name, uint8_t*) { return Find(name) && false; }
bool KitPropertySource::GetAlignedBlob(const char* name, const uint8_t**) { return Find(name) && false; }

}  // namespace testkit
