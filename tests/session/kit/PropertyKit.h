#pragma once
// A property block as a table: each row a name and one 32-bit word, read as a float, an integer,
// a flags word or an actor index, as the real reader reads the record's word. Names match ASCII
// case-insensitively, the first equal row wins; every name asked for is noted.
#include <cstdint>
#include <string>
#include <vector>

#include "session/PropertySource.h"

namespace testkit {

struct KitProperty {
    std::string name;
    uint32_t word;
    bool actor = false;  // a type-7 record: the word is an actor index

    static KitProperty Float(const char* name, float value);
    static KitProperty Int(const char* name, int32_t value);
    static KitProperty Flags(const char* name, uint32_t value) { return {name, value}; }
    static KitProperty Actor(const char* name, int32_t index) { return {name, static_cast<uint32_t>(index), true}; }
};

class KitPropertySource : public PropertySource {
public:
    KitPropertySource() = default;
    KitPropertySource(std::vector<KitProperty> rows, std::vector<MissionEntityTemplate*> actors = {})
        : rows(std::move(rows)), actors(std::move(actors)) {}

    bool GetEnum(const char* name, uint32_t* out) override { return Word(name, out); }
    bool GetFlags(const char* name, uint32_t* out) override { return Word(name, out); }
    bool GetInt(const char* name, int32_t* out) override;
    bool GetVector(const char* name, float out[4]) override;
    bool GetFloat(const char* name, float* out) override;
    bool GetBool(const char* name, bool* out) override;
    bool GetString(const char* name, const char** out) override;
    bool GetIdPair(const char* name, IdPair* out) override;
    bool GetInlineData(const char* name, const uint8_t** out) override;
    bool GetActor(const char* name, MissionEntityTemplate** out) override;
    bool GetTextRef(const char* name, TextRef* out) override;
    bool GetActorOrNone(const char* name, MissionEntityTemplate** out) override;
    bool GetBytes8(const char* name, uint8_t out[8]) override;
    bool GetAlignedBlob(const char* name, const uint8_t** out) override;
    void BeginBlocks() override {}
    bool NextBlock() override { return false; }

    std::vector<KitProperty> rows;
    // The actor table the actor indices name.
    std::vector<MissionEntityTemplate*> actors;
    std::vector<std::string> asked;

private:
    const KitProperty* Find(const char* name);
    bool Word(const char* name, uint32_t* out);
};

}  // namespace testkit
