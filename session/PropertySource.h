#pragma once
// How a mission actor or node reads its property block. The script runtime above the session
// implements it over the "LEPR" section (PropertyReader); templates and their tests see only this.
// Every getter looks the name up in the current block (ASCII case-insensitive, the first equal
// record wins) and returns true when it produced a value; an absent name leaves the output unchanged.
#include <cstdint>

class MissionEntityTemplate;

// A 32-bit id of an entry of the mission's text file; -1 is none.
struct TextRef {
    int32_t id = -1;
    bool IsValid() const { return id != -1; }
    bool Equals(int32_t other) const { return id == other; }
};

// Two 16-bit values; empty is (-1, -1), valid when second is not -1.
struct IdPair {
    int16_t first = -1;
    int16_t second = -1;
    bool IsValid() const { return second != -1; }
};

class PropertySource {
public:
    virtual ~PropertySource() = default;
    // The copy getters take min(record size, N) bytes into the start of the output.
    virtual bool GetEnum(const char* name, uint32_t* out) = 0;
    virtual bool GetFlags(const char* name, uint32_t* out) = 0;
    virtual bool GetInt(const char* name, int32_t* out) = 0;
    virtual bool GetVector(const char* name, float out[4]) = 0;
    virtual bool GetFloat(const char* name, float* out) = 0;
    virtual bool GetBool(const char* name, bool* out) = 0;
    // The string table's string of the stored id (null when out of range); absent: null, false.
    virtual bool GetString(const char* name, const char** out) = 0;
    virtual bool GetIdPair(const char* name, IdPair* out) = 0;
    // Type 21 only: the record's data in place.
    virtual bool GetInlineData(const char* name, const uint8_t** out) = 0;
    // Type 7 only: a negative index fails; true only when the actor of that index exists.
    virtual bool GetActor(const char* name, MissionEntityTemplate** out) = 0;
    virtual bool GetTextRef(const char* name, TextRef* out) = 0;
    // Type 7 only: a negative index gives null and true; otherwise true whether or not it exists.
    virtual bool GetActorOrNone(const char* name, MissionEntityTemplate** out) = 0;
    virtual bool GetBytes8(const char* name, uint8_t out[8]) = 0;
    // Type 22 only: the payload's aligned start (moved into place once).
    virtual bool GetAlignedBlob(const char* name, const uint8_t** out) = 0;
    virtual void BeginBlocks() = 0;
    virtual bool NextBlock() = 0;
};
