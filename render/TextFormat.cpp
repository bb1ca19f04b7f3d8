/*
 * Expands a printf-like format into a bounded buffer of 16-bit units. Both public entry points run
 * one template, which copies ordinary units through and, at a '%', gathers digits and dots, reads
 * one conversion letter and pulls the next entry from the typed argument list. Numbers go to
 * snprintf with a pattern rebuilt from checked modifiers, so the caller's format string itself
 * never reaches the C library. Output passes through a single writer that stops at its limit and
 * adds the terminator at the end.
 */
#include "render/TextFormat.h"

#include <cstdio>
#include <type_traits>

#include "core/TextManager.h"

namespace {

// Widths and precisions above this are refused: the output could never fit.
constexpr int kMaxFieldNumber = 511;
// Longest run of digits and dots kept for one conversion. A longer run is still consumed, but its
// number prints nothing.
constexpr std::size_t kMaxModifierLength = 16;

class Output {
public:
    // One unit is held back for the terminator: capacity 8 gives a limit of 7. Capacity 0 gives 0
    // instead of wrapping round to a huge limit.
    Output(char16_t* out, std::size_t capacity) : m_out(out), m_limit(capacity ? capacity - 1 : 0) {}
    void Put(char16_t unit) {
        if (m_used < m_limit) m_out[m_used++] = unit;
    }
    void PutWide(const char16_t* text) {
        if (!text) return;
        while (*text && m_used < m_limit) m_out[m_used++] = *text++;
    }
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. One
    // byte gives one unit; multi-byte sequences are not decoded.
    void PutNarrow(const char* text) {
        if (!text) return;
        while (*text && m_used < m_limit) m_out[m_used++] = static_cast<unsigned char>(*text++);
    }
    std::size_t Finish() {
        if (m_out) m_out[m_used] = 0;
        return m_used;
    }
    bool Full() const { return m_used >= m_limit; }

private:
    char16_t* m_out;
    std::size_t m_limit;
    std::size_t m_used = 0;
};

// Collected modifiers form one width and at most one precision, each printable. A second "."
// would hand the C library a conversion whose meaning it leaves undefined.
bool ModifiersUsable(const char* modifiers) {
    int number = 0;
    bool precision = false;
    for (const char* c = modifiers; *c; ++c) {
        if (*c == '.') {
            if (precision) return false;
            precision = true;
            number = 0;
            continue;
        }
        number = number * 10 + (*c - '0');
        // Testing after each digit keeps number at 5119 or less (511 * 10 + 9), so a long digit
        // run cannot overflow the int.
        if (number > kMaxFieldNumber) return false;
    }
    return true;
}

template <class Unit>
std::size_t Format(char16_t* out, std::size_t capacity, const Unit* format, const TextArgs& args,
                   const TextSource& texts) {
    Output output(out, capacity);
    if (!out || capacity == 0) return 0;
    std::size_t next = 0;
    // An argument is used up even when its kind does not match, which keeps later conversions
    // aligned: for "%d %s" given a Real and a NarrowText, %d prints nothing and %s still gets its
    // text.
    auto take = [&](TextArg::Kind kind) -> const TextArg* {
        if (next >= args.count || !args.items) return nullptr;
        const TextArg* arg = &args.items[next++];
        return arg->kind == kind ? arg : nullptr;
    };
    const Unit* p = format;
    while (p && *p && !output.Full()) {
        const unsigned unit = static_cast<std::make_unsigned_t<Unit>>(*p++);
        if (unit != '%') {
            output.Put(static_cast<char16_t>(unit));
            continue;
        }
        char modifiers[kMaxModifierLength + 1];
        std::size_t modifierLength = 0;
        bool modifiersTooLong = false;
        while (*p && (*p == '.' || (*p >= '0' && *p <= '9'))) {
            if (modifierLength < kMaxModifierLength) {
                modifiers[modifierLength++] = static_cast<char>(*p);
            } else {
                // Surplus modifiers are skipped, not left in place, so the letter after them is
                // still read as the conversion and not printed as text.
                modifiersTooLong = true;
            }
            ++p;
        }
        modifiers[modifierLength] = 0;
        // A format that ends inside a conversion drops it; reading a letter here would step past
        // the terminator.
        if (!*p) break;
        const unsigned conversion = static_cast<std::make_unsigned_t<Unit>>(*p++);
        char printed[kMaxFieldNumber + 64];
        // Room for '%', 16 modifiers, the letter and the terminator: 19 in all.
        char pattern[kMaxModifierLength + 3];
        const bool printable = !modifiersTooLong && ModifiersUsable(modifiers);
        switch (conversion) {
        case '%':
            output.Put(u'%');
            break;
        case 'C':
        case 'c':
            if (const TextArg* arg = take(TextArg::Kind::Integer)) output.Put(static_cast<char16_t>(arg->integer & 0xFFFF));
            break;
        case 'S':
            if (const TextArg* arg = take(TextArg::Kind::WideText)) output.PutWide(arg->wide);
            break;
        case 's':
            if (const TextArg* arg = take(TextArg::Kind::NarrowText)) output.PutNarrow(arg->narrow);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            const TextArg* arg = take(TextArg::Kind::Integer);
            if (!arg || !printable) break;
            std::snprintf(pattern, sizeof pattern, "%%%s%c", modifiers, static_cast<char>(conversion));
            if (conversion == 'd' || conversion == 'i') {
                std::snprintf(printed, sizeof printed, pattern, static_cast<int>(static_cast<std::int32_t>(arg->integer)));
            } else {
                std::snprintf(printed, sizeof printed, pattern, static_cast<unsigned>(arg->integer));
            }
            output.PutNarrow(printed);
            break;
        }
        case 'f': {
            const TextArg* arg = take(TextArg::Kind::Real);
            if (!arg || !printable) break;
            std::snprintf(pattern, sizeof pattern, "%%%sf", modifiers);
            std::snprintf(printed, sizeof printed, pattern, arg->real);
            output.PutNarrow(printed);
            break;
        }
        case 't': {
            const TextArg* arg = take(TextArg::Kind::Integer);
            // The fetched text is copied as it stands, so a '%' inside it is not expanded again.
            if (arg && texts.manager) output.PutWide(texts.manager->GetText(texts.bank, static_cast<int>(arg->integer)));
            break;
        }
        default:
            break;
        }
    }
    return output.Finish();
}

}  // namespace

std::size_t FormatWideText(char16_t* out, std::size_t capacity, const char16_t* format, const TextArgs& args,
                           const TextSource& texts) {
    return Format(out, capacity, format, args, texts);
}

std::size_t FormatNarrowText(char16_t* out, std::size_t capacity, const char* format, const TextArgs& args,
                             const TextSource& texts) {
    return Format(out, capacity, format, args, texts);
}
