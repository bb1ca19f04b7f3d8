#pragma once
// Writers of the animation text files for fixtures: ".SKM" skeleton macros, the blend macro
// list and macro files (keyword / value pairs), and the animation lookup. Line ends are LF or
// CR LF.
#include <string>
#include <utility>
#include <vector>

namespace animkit {

using KeywordPairs = std::vector<std::pair<std::string, std::string>>;

// One "KEYWORD value" line per pair (a pair with an empty value writes the keyword alone),
// then "END" when end is set.
std::string KeywordText(const KeywordPairs& pairs, bool end = true, bool crlf = false);
// "MACROFILE path" per path, then "END".
std::string MacroListText(const std::vector<std::string>& paths, bool end = true, bool crlf = false);

// The animation lookup, line by line.
//   LookupWriter w;
//   w.Skeleton("male").Carry("eACarry_Default").Entry("eAct_Walk", "WALK", {"eAnimFlag_Repeat"});
//   std::string text = w.Text();
// In LF files an entry is followed by a blank line (which commits it); in CR LF files every
// line end commits.
class LookupWriter {
public:
    LookupWriter& Skeleton(const std::string& gender);
    LookupWriter& Condition(const std::string& condition);
    LookupWriter& Drive(const std::string& drive, const std::string& carry);
    LookupWriter& Carry(const std::string& carry);
    LookupWriter& Entry(const std::string& action, const std::string& name, const std::vector<std::string>& flags = {});
    // A line as it stands (no blank line after it).
    LookupWriter& Line(const std::string& line);
    LookupWriter& EndFile();
    std::string Text(bool crlf = false) const;

private:
    std::vector<std::string> lines_;
};

}  // namespace animkit
