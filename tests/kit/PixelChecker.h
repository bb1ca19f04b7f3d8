#pragma once
// Judges a frame of the presented picture: a frame in, a pass or fail per criterion out, and the
// frame kept as a PNG beside the test's log when any criterion failed. No test framework: a
// run of the real program reuses it as the suites do.
//
//   testkit::PixelChecker check(frame, "front-end page");
//   check.NotOneColour("the page is drawn");
//   check.ShowsColours("panel", {40, 60, 200, 40}, {kPanelColour}, 0.5);
//   if (!check.Passed()) ADD_FAILURE() << check.Report() << check.KeepIfFailed();
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Pixels as 0xRRGGBB, rows from the top.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct PixelRect {
    int x, y, width, height;
};

struct CriterionResult {
    std::string name;
    bool passed;
    std::string detail;  // what was seen
};

// Whether two colours lie within tolerance of each other in every channel.
bool NearColour(std::uint32_t a, std::uint32_t b, int tolerance);

class PixelChecker {
public:
    PixelChecker(const Frame& frame, std::string frameName);

    // The frame holds more than one colour (a frame of one colour, the clear colour alone, fails).
    bool NotOneColour(const std::string& name);
    // At least minShare of the rectangle's pixels lie within tolerance of one of the colours.
    bool ShowsColours(const std::string& name, PixelRect rect, const std::vector<std::uint32_t>& colours, double minShare,
                      int tolerance = 12);
    // At least minShare of the rectangle's pixels are not within tolerance of the colour (glyphs
    // drawn over a panel, a picture over the clear colour).
    bool DiffersFrom(const std::string& name, PixelRect rect, std::uint32_t colour, double minShare, int tolerance = 12);
    // A criterion judged by the caller.
    bool Expect(const std::string& name, bool passed, const std::string& detail = "");

    bool Passed() const;
    const std::vector<CriterionResult>& Results() const { return m_results; }
    // One line per criterion: "pass" or "FAIL", its name and what was seen.
    std::string Report() const;
    // When a criterion failed: writes the frame as "<frame name>.png" into folder (the test's
    // working folder, where its log lies, when empty; VELKOR_FRAME_DIR overrides) and answers
    // the path; otherwise, or when it cannot be written, an empty string.
    std::string KeepIfFailed(const std::string& folder = "") const;

private:
    // The rectangle cut to the frame; its pixel count (0 when nothing is left).
    long Clip(PixelRect& rect) const;

    const Frame& m_frame;
    std::string m_name;
    std::vector<CriterionResult> m_results;
};

// The frame as an 8-bit RGB PNG (stored deflate blocks); false when the file cannot be written.
bool WritePng(const Frame& frame, const std::string& path);

// The most common colour of a rectangle of the frame (0 for an empty one).
std::uint32_t DominantColour(const Frame& frame, PixelRect rect);

}  // namespace testkit
