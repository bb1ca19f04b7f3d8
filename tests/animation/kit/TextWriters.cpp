#include "animation/kit/TextWriters.h"

namespace animkit {

namespace {
std::string Join(const std::vector<std::string>& lines, bool crlf) {
    std::string out;
    for (const std::string& line : lines) out += line + (crlf ? "\r\n" : "\n");
    return out;
}
}  // namespace

std::string KeywordText(const KeywordPairs& pairs, bool end, bool crlf) {
    std::vector<std::string> lines;
    for (const auto& [keyword, value] : pairs) lines.push_back(value.empty() ? keyword : keyword + " " + value);
    if (end) lines.push_back("END");
    return Join(lines, crlf);
}

std::string MacroListText(const std::vector<std::string>& paths, bool end, bool crlf) {
    KeywordPairs pairs;
    for (const std::string& path : paths) pairs.push_back({"MACROFILE", path});
    return KeywordText(pairs, end, crlf);
}

LookupWriter& LookupWriter::Skeleton(const std::string& gender) { return Line("SKELETON " + gender); }
LookupWriter& LookupWriter::Condition(const std::string& condition) { return Line("CONDITION " + condition); }
LookupWriter& LookupWriter::Drive(const std::string& drive, const std::string& carry) {
    return Line("DRIVE " + drive + " " + carry);
}
LookupWriter& LookupWriter::Carry(const std::string& carry) { return Line("CARRY " + carry); }

LookupWriter& LookupWriter::Entry(const std::string& action, const std::string& name,
                                  const std::vector<std::string>& flags) {
    std::string line = action + " " + name;
    for (const std::string& flag : flags) line += " " + flag;
    Line(line);
    return Line("");
}

LookupWriter& LookupWriter::Line(const std::string& line) {
    lines_.push_back(line);
    return *this;
}

LookupWriter& LookupWriter::EndFile() { return Line("ENDFILE"); }

std::string LookupWriter::Text(bool crlf) const {
    std::vector<std::string> lines;
    // CR LF files commit at every line end: the blank lines are left out.
    for (const std::string& line : lines_)
        if (!crlf || !line.empty()) lines.push_back(line);
    return Join(lines, crlf);
}

}  // namespace animkit
