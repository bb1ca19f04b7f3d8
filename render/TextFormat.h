#pragma once
// printf-style expansion of the texts the game prints into 16-bit units. The formats come
// from data files, so the arguments are a typed, counted list: a conversion whose argument is
// missing or of another kind prints nothing, and nothing reads past the list.
//   %% "%"; %c %C one unit; %S a 16-bit text (nothing for null); %s an 8-bit text;
//   %d %i %u %x %X a 32-bit integer and %f a double, with "." and digits as width and
//   precision; %t the text of an id in the text bank. Other letters end the conversion
//   and are dropped.
#include <cstddef>
#include <cstdint>

class TextManager;

struct TextArg {
    enum class Kind : std::uint8_t { Integer, Real, WideText, NarrowText };
    Kind kind;
    std::uint32_t integer;
    double real;
    const char16_t* wide;
    const char* narrow;

    static TextArg Int(std::int32_t value) { return {Kind::Integer, static_cast<std::uint32_t>(value), 0.0, nullptr, nullptr}; }
    static TextArg Unsigned(std::uint32_t value) { return {Kind::Integer, value, 0.0, nullptr, nullptr}; }
    static TextArg Real(double value) { return {Kind::Real, 0, value, nullptr, nullptr}; }
    static TextArg Wide(const char16_t* text) { return {Kind::WideText, 0, 0.0, text, nullptr}; }
    static TextArg Narrow(const char* text) { return {Kind::NarrowText, 0, 0.0, nullptr, text}; }
};

struct TextArgs {
    const TextArg* items = nullptr;
    std::size_t count = 0;

    TextArgs() = default;
    TextArgs(const TextArg* first, std::size_t n) : items(first), count(n) {}
    template <std::size_t N>
    TextArgs(const TextArg (&list)[N]) : items(list), count(N) {}
};

// Where "%t" texts come from: a text bank of the TextManager (none: "%t" prints nothing).
struct TextSource {
    const TextManager* manager = nullptr;
    std::int32_t bank = 0;
};

// Expands into out (capacity units, at least 1), truncating to capacity - 1 units and always
// ending with a 0 unit. Answers the units written, terminator excluded.
std::size_t FormatWideText(char16_t* out, std::size_t capacity, const char16_t* format, const TextArgs& args,
                           const TextSource& texts);
std::size_t FormatNarrowText(char16_t* out, std::size_t capacity, const char* format, const TextArgs& args,
                             const TextSource& texts);
