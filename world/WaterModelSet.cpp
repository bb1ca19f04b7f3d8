/*
 * Draws the distant sea backdrop and then the water models near the camera. The records must be
 * set before Prepare, which creates the backdrop buffer only when there are some; Draw rewrites
 * the quad's four vertices in place on each call and turns it to face along the camera's heading.
 */
#include "world/WaterModelSet.h"

#include <cstring>

#include "core/Matrix.h"

void WaterModelSet::SetRecords(BlockView records, uint32_t count) {
    records_ = records;
    count_ = count;
}

void WaterModelSet::Release() {
    records_ = BlockView();
    count_ = 0;
    backdrop_.Release();
}

void WaterModelSet::Prepare(uint32_t resource) {
    // An existing buffer is kept, so a new resource id takes effect only after Release.
    if (count_ > 0 && !backdrop_.Exists()) backdrop_.Create(resource, 1, 4, nullptr);
}

void WaterModelSet::Draw(const Mat44& camera, RenderView* view, int paletteRow, float waterHeight) {
    WaterDrawTarget& target = WaterDrawTarget::Current();
    const Vec4 eye = camera.Row(3);
    if (backdrop_.Exists()) {
        Vec4 f;
        f.NormaliseXyz(Vec4(camera.m[2][0], 0.0f, camera.m[2][2], 0.0f));
        // The camera looks along minus its third row, so subtracting f moves ahead: with f = (0,
        // 0, 1) and the eye at z = 100 the quad stands at z = -3900. Dropping the row's y first
        // keeps the quad upright when the camera pitches.
        const Vec4 base(eye.x - 4000.0f * f.x, 0.0f, eye.z - 4000.0f * f.z, 1.0f);
        // 2,750 / 6,750 of the camera height above the water line.
        const float top = eye.y * 0.407407f + 2.0f;
        const float bottom = waterHeight - 2.0f;
        const float corners[4][4] = {{-4800.0f, top, 0.0f, 0.0f},
                                     {4800.0f, top, 1.0f, 0.0f},
                                     {-4800.0f, bottom, 0.0f, 1.0f},
                                     {4800.0f, bottom, 1.0f, 1.0f}};
        WaterVertex* v = backdrop_.Model(0);
        for (int k = 0; k < 4; ++k)
            v[k] = WaterVertex{{corners[k][0], corners[k][1], 0.0f},
                               {0.0f, 1.0f, 0.0f},
                               {corners[k][2], corners[k][3]},
                               {1.0f, 1.0f, 1.0f, 0.0f}};
        backdrop_.SetCount(0, 4);
        Mat44 transform = Mat44::Identity();
        transform.SetRow(0, Vec4(-f.z, 0.0f, f.x, 0.0f));  // f x up
        transform.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        transform.SetRow(2, f);
        transform.SetRow(3, base);
        target.DrawModel(view, backdrop_, 0, transform);
    }
    for (uint32_t i = 0; i < count_; ++i) {
        const uint8_t* record = records_.Data() + uint64_t(i) * kRecordSize;
        float p[4];
        std::memcpy(p, record, sizeof p);
        uint16_t handle;
        std::memcpy(&handle, record + 16, sizeof handle);
        const float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z, dw = p[3] - eye.w;
        // Squared distance against 6,000 squared avoids a root. The w difference adds nothing when
        // both w are equal, and the negated test also skips a record whose position is NaN.
        if (!(dx * dx + dy * dy + dz * dz + dw * dw < kReachSquared)) continue;
        InstanceParams instance{};
        instance.worldMatrix = Mat44::Translation(p[0], p[1], p[2]);
        instance.Init();
        instance.textureVariant = uint32_t(paletteRow);
        instance.modelHandle = handle;
        instance.flags = kInstanceFlags;
        instance.alpha = 1.0f;
        target.SubmitInstance(view, instance);
    }
}
