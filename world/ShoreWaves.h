#pragma once
// Breaking waves along the shore lines of the "GWTR" chunk: strips of three bands across each
// line's shore band, redrawn for the nearest visible lines (at most 8 slots), rebuilt more
// often the nearer they are, and a shore level for the ambience that follows the nearby lines.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/Offset.h"
#include "core/Vec4.h"
#include "render/RenderBuffer.h"
#include "world/WaterDrawing.h"

struct Mat44;
class RenderView;

struct ShoreLine {
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kPointSize = 24;

    const uint8_t* stored = nullptr;  // header, then the points
    uint32_t points = 0;
    float centreX = 0.0f, centreZ = 0.0f, extentX = 0.0f, extentZ = 0.0f;
    float radius = 0.0f;
    Vec4 start, end;  // at the water height
    Vec4 plane;       // unit direction start -> end, w = -(start . direction)
    float length = 0.0f;
    bool geometry = false;  // two points or more

    // From a stored line whose points all lie in the chunk.
    void Setup(const uint8_t* line, float waterHeight);
    // Point k: outer x, outer z, inner x, inner z, u offset, v offset.
    void Point(uint32_t k, float out[6]) const;
};

class ShoreWaves : public RenderBufferCallback {
public:
    static constexpr int kMaxLines = 30;
    static constexpr int kMaxSlots = 8;
    static constexpr float kSkipDistance = 300.0f;

    struct Slot {
        int line = -1;
        float distance = FLT_MAX;
        float time = -FLT_MAX;
    };

    // Zeroes the level; with m >= 1 walks m stored lines (only the first 30 are used, logged;
    // a line running past the region ends the walk, logged naming source).
    void Setup(BlockView region, uint32_t m, float waterHeight, const char* source);
    // Releases the strip buffer and forgets the lines.
    void Release();
    // Once there are lines: the strip buffer (2 x slots models of the longest strip) and the
    // slot table.
    void Prepare(uint32_t resource);
    void Draw(const Mat44& camera, RenderView* view);
    // Rebuilds the strips of the slots whose interval has passed, at the frame's time.
    void Rebuild();
    // Writes the line's 6 x points + 2 strip vertices; answers the count.
    int BuildStrip(const ShoreLine& line, WaterVertex* out, float phase, float time, float fade) const;
    // Moves the level towards target, at most 0.25 x dt per step; passes it to the ambience.
    void UpdateLevel(float target, float time);

    // RenderBufferCallback: the strips are refreshed before the buffer is drawn.
    void OnRenderBufferFrame(RenderBuffer*) override { Rebuild(); }

    int LineCount() const { return count_; }
    const ShoreLine& Line(int i) const { return lines_[i]; }
    int SlotCount() const { return slots_; }
    int SlotsInUse() const { return inUse_; }
    const Slot& SlotAt(int i) const { return slotTable_[size_t(i)]; }
    float Level() const { return level_; }
    float FrameTime() const { return now_; }
    WaterBuffer& Strips() { return strips_; }

private:
    ShoreLine lines_[kMaxLines];
    int count_ = 0;
    float waterHeight_ = 0.0f;
    WaterBuffer strips_;
    int maxVertices_ = 0;
    float thresholds_[3] = {};
    float intervals_[3] = {};
    float level_ = 0.0f;
    float levelTime_ = 0.0f;
    std::vector<Slot> slotTable_;
    struct Candidate {
        int line;
        float distance;
        bool used;
    };
    std::vector<Candidate> candidates_;
    int slots_ = 0;
    int inUse_ = 0;
    float now_ = 0.0f;
};
