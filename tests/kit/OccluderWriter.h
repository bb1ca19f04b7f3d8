#pragma once
// Writer of "OCGD" occluder chunks: a 32-byte header (centre, quad count) and 64-byte quads of
// corners A, B, C, D. The game hands a quad on in the loop order A, B, D, C, so a rectangle
// given as a loop (p0, p1, p2, p3) is stored as A = p0, B = p1, C = p3, D = p2.
//
//   testkit::OccluderWriter w;
//   w.SetCentre(0, 0, -100).AddLoop({-10, -10, -50}, {10, -10, -50}, {10, 10, -50}, {-10, 10, -50});
//   inner.Add("OCGD", w.Build(), /*version*/ 3);
#include <array>
#include <cstdint>
#include <vector>

namespace testkit {

class OccluderWriter {
public:
    using Point = std::array<float, 3>;

    OccluderWriter& SetCentre(float x, float y, float z);
    // A quad given in loop order; each corner gets w = 1.
    OccluderWriter& AddLoop(const Point& p0, const Point& p1, const Point& p2, const Point& p3);
    // An upright rectangle facing +z or -z at depth z: x from x0 to x1, y from y0 to y1.
    OccluderWriter& AddWall(float x0, float x1, float y0, float y1, float z);
    // The chunk payload. A quad count above the quads written makes a short chunk.
    std::vector<std::uint8_t> Build(std::int64_t quadCountOverride = -1) const;
    std::size_t QuadCount() const { return quads_.size(); }

private:
    float centre_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::array<Point, 4>> quads_;
};

}  // namespace testkit
