/*
 * Keeps recent surface marks in compact form and turns them into textured quads, row by row.
 * AddMark packs a mark into the current row and restarts that row's countdown; Tick runs the
 * countdowns and lowers the fade level. Both then have RebuildRow unpack the whole row through
 * BuildQuad and commit it, so Draw only submits rows whose countdown is running. Init must come
 * before marks are accepted, and the source must outlive this object because the destructor
 * releases the buffer set through it.
 */
#include "vehicles/SurfaceMarks.h"

#include <new>

#include "core/WholeNumber.h"
#include "platform/Debug.h"

namespace {

// Truncated toward zero; out-of-range and NaN components are held inside the byte.
int8_t NormalByte(float c) {
    const float scaled = c * 127.0f;
    // The negated test is also true for NaN, which the self-comparison then picks out: NaN gives
    // 0, while -2 scales to -254 and gives -127.
    if (!(scaled > -127.0f)) return scaled == scaled ? int8_t{-127} : int8_t{0};
    if (scaled > 127.0f) return 127;
    return WholePartOr<int8_t>(scaled, int8_t{0});
}

}  // namespace

SurfaceMarks::SurfaceMarks(MarkBufferSource* source) : source_(source), world_(Mat44::Identity()) {}

SurfaceMarks::~SurfaceMarks() { Destroy(); }

void SurfaceMarks::Init(int32_t markCount, float maxSize, uint32_t renderWord) {
    Destroy();
    maxSize_ = maxSize;
    renderWord_ = renderWord;
    // 100 marks give 20 per row and 80 vertices. Fewer than five give capacity 0, and AddMark then
    // ignores its calls.
    int32_t capacity = markCount > 0 ? markCount / kRows : 0;
    if (capacity > 255) capacity = 255;  // the row's count is a byte
    if (source_ && capacity > 0)
        bufferSet_ = source_->CreateBufferSet(kBufferKind, kRows, static_cast<uint32_t>(capacity) * 4u, renderWord);
    for (int32_t r = 0; r < kRows; ++r) {
        MarkRow& row = rows_[r];
        row = MarkRow{};
        row.rowIndex = static_cast<uint8_t>(r);
        row.items = capacity > 0 ? new (std::nothrow) MarkItem[capacity] : nullptr;
        row.capacity = row.items ? static_cast<uint8_t>(capacity) : 0;
    }
    currentRow_ = 0;
}

void SurfaceMarks::Destroy() {
    if (bufferSet_ && source_) source_->ReleaseBufferSet(bufferSet_);
    bufferSet_ = nullptr;
    for (MarkRow& row : rows_) {
        delete[] row.items;
        row.items = nullptr;
        row.capacity = 0;
        row.itemCount = 0;
        row.countdown = 0;
    }
}

void SurfaceMarks::AddMark(const Vec4& position, const Vec4& normal, float size) {
    MarkRow* row = &rows_[currentRow_];
    if (row->capacity == 0) return;
    // A row that has begun to fade takes no more marks, since a row has one fade level for all of
    // them. Moving on discards what the next row still held. Rows start at fade level 0, so the
    // first mark after Init goes to row 1.
    if (row->itemCount >= row->capacity || row->fadeLevel < kOpaque) {
        currentRow_ = static_cast<uint8_t>((currentRow_ + 1) % kRows);
        row = &rows_[currentRow_];
        row->itemCount = 0;
    }
    // Written as a negated test so that a NaN size becomes 0 as well.
    if (!(size > 0.0f)) size = 0.0f;
    if (size > maxSize_) size = maxSize_;
    MarkItem& item = row->items[row->itemCount];
    item.position[0] = position.x;
    item.position[1] = position.y;
    item.position[2] = position.z;
    item.normal[0] = NormalByte(normal.x);
    item.normal[1] = NormalByte(normal.y);
    item.normal[2] = NormalByte(normal.z);
    // A size beyond the largest (or not a number) is drawn at the largest.
    item.size = maxSize_ > 0.0f ? WholePartOr<uint8_t>(size / maxSize_ * 255.0f, uint8_t{255}) : 0;
    row->countdown = kShowTicks;
    row->fadeLevel = kOpaque;
    ++row->itemCount;
    RebuildRow(*row);
}

void SurfaceMarks::Tick() {
    for (MarkRow& row : rows_) {
        if (row.countdown == 0) continue;
        // The first expiry comes after 1000 ticks and lowers the level to 9, then each 100 ticks
        // take one more. Level 0 is reached at 1900, and at 2000 the row is emptied with its
        // countdown left at 0.
        if (--row.countdown != 0) continue;
        if (row.fadeLevel > 0) {
            --row.fadeLevel;
            row.countdown = kFadeStepTicks;
            RebuildRow(row);
        } else {
            row.itemCount = 0;
        }
    }
}

void SurfaceMarks::Draw(RenderView* view) {
    if (!bufferSet_) return;
    for (const MarkRow& row : rows_)
        if (row.countdown != 0) bufferSet_->DrawRow(row.rowIndex, world_, view);
}

void SurfaceMarks::RebuildRow(MarkRow& row) {
    if (!bufferSet_) return;
    // The rows share this write area, so a row has to be filled and committed in one go. Alpha is
    // stored in the vertices, which is why each fade step rebuilds the row.
    RingQuad* quads = bufferSet_->WriteArea();
    if (!quads) return;
    const float colour[4] = {1.0f, 1.0f, 1.0f, row.fadeLevel * 0.1f};
    constexpr float kByteToUnit = 1.0f / 127.0f;
    for (uint32_t i = 0; i < row.itemCount; ++i) {
        const MarkItem& item = row.items[i];
        const Vec4 position(item.position[0], item.position[1], item.position[2], 1.0f);
        const Vec4 n(item.normal[0] * kByteToUnit, item.normal[1] * kByteToUnit, item.normal[2] * kByteToUnit, 0.0f);
        BuildQuad(&quads[i], position, n, item.size * maxSize_ / 255.0f, colour);
    }
    bufferSet_->Commit(row.rowIndex, row.itemCount * 4u);
}

void SurfaceMarks::BuildQuad(RingQuad* out, const Vec4& position, const Vec4& n, float size, const float colour[4]) {
    Vec4 e1, e2;
    // Crossing with an axis that n cannot be parallel to keeps the edges from vanishing. For n =
    // (0, 1, 0) the x axis is used, and the edges lie along x and z.
    if (FabsF(n.x) < FabsF(n.y)) {
        e2.Cross(n, Vec4(1.0f, 0.0f, 0.0f, 0.0f));
        e1.Cross(e2, n);
    } else {
        e1.Cross(Vec4(0.0f, 1.0f, 0.0f, 0.0f), n);
        e2.Cross(n, e1);
    }
    const float half = size * 0.5f;
    e1.ScaleXyzInPlace(half);
    e2.ScaleXyzInPlace(half);
    Vec4 c;
    c.AddXyz(position, n.ScaleXyz(lift_));
    // Successive quads get slightly different heights, so overlapping neighbours do not share a
    // plane and flicker.
    lift_ += kLiftStep;
    if (lift_ > kLiftEnd) lift_ = kLiftStart;

    const float signs[4][3] = {{1, 1, 1}, {-1, 1, 0}, {1, -1, 1}, {-1, -1, 0}};
    // (sign of e1, sign of e2, u); v is 0 for the +e2 pair, 1 for the -e2 pair.
    for (int k = 0; k < 4; ++k) {
        RingVertex& v = out->vertices[k];
        v.position[0] = c.x + signs[k][0] * e1.x + signs[k][1] * e2.x;
        v.position[1] = c.y + signs[k][0] * e1.y + signs[k][1] * e2.y;
        v.position[2] = c.z + signs[k][0] * e1.z + signs[k][1] * e2.z;
        v.normal[0] = n.x;
        v.normal[1] = n.y;
        v.normal[2] = n.z;
        v.u = signs[k][2];
        v.v = signs[k][1] > 0 ? 0.0f : 1.0f;
        for (int i = 0; i < 4; ++i) v.colour[i] = colour[i];
    }
}
