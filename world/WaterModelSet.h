#pragma once
// The water models of the "GWTR" chunk (instances within 6,000 units of the camera) and the sea
// backdrop: one vertical quad 4,000 units ahead of the camera reaching from below the water to
// a height that follows the camera's.
#include <cstdint>

#include "core/Offset.h"
#include "world/WaterDrawing.h"

struct Mat44;
class RenderView;

class WaterModelSet {
public:
    static constexpr uint32_t kRecordSize = 32;
    static constexpr float kReachSquared = 36000000.0f;
    static constexpr uint32_t kInstanceFlags = 95;

    void SetRecords(BlockView records, uint32_t count);
    // Forgets the records and releases the backdrop buffer.
    void Release();
    // The backdrop buffer (1 model of 4 vertices), once there are records.
    void Prepare(uint32_t resource);
    void Draw(const Mat44& camera, RenderView* view, int paletteRow, float waterHeight);

    uint32_t Count() const { return count_; }
    WaterBuffer& Backdrop() { return backdrop_; }

private:
    BlockView records_;
    uint32_t count_ = 0;
    WaterBuffer backdrop_;
};
