// Occluder sets. The input is a version byte, a camera position and yaw, then one "OCGD" chunk
// payload. The chunk is loaded into two sets (the input's version and version 2) through the
// manager's provider slots; an accepted set's quads must lie inside the chunk. Then the view is
// updated as before drawing (quads turned into volumes), boxes are culled, the first quads
// become area portals and the view is ended (one view serves every input); the context's tables must stay within their sizes.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ChunkFile.h"
#include "kit/FuzzKit.h"
#include "platform/Memory.h"
#include "render/CullVolumes.h"
#include "render/OccluderManager.h"
#include "render/OccluderSet.h"
#include "render/RenderView.h"

namespace {

void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

// A version-3 image of one chunk, the payload at byte 32.
std::vector<std::uint8_t> OneChunkImage(const std::string& payload, std::uint8_t version) {
    std::vector<std::uint8_t> image(32 + payload.size());
    Put32(&image[0], ChunkFile::kMagic);
    Put32(&image[8], 1);
    Put32(&image[12], 3);
    Put32(&image[16], MakeTag("OCGD"));
    Put32(&image[20], 32);
    image[24] = version;
    image[26] = 4;  // 16-byte alignment
    Put32(&image[28], static_cast<std::uint32_t>(payload.size()));
    if (!payload.empty()) std::memcpy(&image[32], payload.data(), payload.size());
    return image;
}

void CheckContext(const CullVolumes& c) {
    FUZZ_CHECK(c.VolumeCount() >= 0 && c.VolumeCount() <= CullVolumes::kMaxVolumes);
    FUZZ_CHECK(c.FreeCount() >= 0 && c.FreeCount() <= c.VolumeCount());
    FUZZ_CHECK(c.EnabledOccluders() + c.FreeCount() <= c.VolumeCount());
    FUZZ_CHECK(c.AreaVolumeCount() >= 0 && c.AreaVolumeCount() <= CullVolumes::kMaxAreaVolumes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::uint8_t version = input.Byte();
    const float x = input.FloatIn(-500.0f, 500.0f);
    const float y = input.FloatIn(-50.0f, 50.0f);
    const float z = input.FloatIn(-500.0f, 500.0f);
    const float yaw = input.FloatIn(-3.2f, 3.2f);
    const std::vector<std::uint8_t> image = OneChunkImage(input.Rest(), version);
    // An exact-size copy, so the sanitizer catches any byte past the end.
    auto* bytes = static_cast<std::uint8_t*>(platform::AlignedAlloc(image.size(), 16));
    FUZZ_CHECK(bytes != nullptr);
    std::memcpy(bytes, image.data(), image.size());
    ChunkFile file;
    if (!file.OpenFromMemory(bytes, static_cast<std::uint32_t>(image.size()), true)) {
        platform::AlignedFree(bytes);
        return 0;
    }
    OccluderManager manager;
    ChunkHandler* first = manager.CreateHandler();
    ChunkHandler* second = manager.CreateHandler();
    FUZZ_CHECK(first && second);
    first->Load(file, 0);
    std::vector<std::uint8_t> v2 = image;
    v2[24] = 2;
    std::memcpy(bytes, v2.data(), v2.size());
    ChunkFile fileV2;
    FUZZ_CHECK(fileV2.OpenFromMemory(bytes, static_cast<std::uint32_t>(v2.size()), true));
    second->Load(fileV2, 0);
    for (int i = 0; i < 2; ++i) {
        std::uint32_t count = 0;
        const std::uint8_t* quads = nullptr;
        manager.Slot(i).set->GetQuads(&count, &quads);
        if (count == 0) continue;
        FUZZ_CHECK(quads == bytes + 64);
        FUZZ_CHECK(std::uint64_t{count} * OccluderSet::kQuadBytes <= image.size() - 64);
    }

    // One view for every input: a view's draw lists take most of a run to make and free, and the
    // target sets its camera and ends it each time.
    static RenderView* const shared = new RenderView();
    RenderView& view = *shared;
    const float c = std::cos(yaw), s = std::sin(yaw);
    Mat44 camera = Mat44::Translation(x, y, z);
    camera.m[0][0] = c;
    camera.m[0][2] = -s;
    camera.m[2][0] = s;
    camera.m[2][2] = c;
    view.SetCamera(camera);
    manager.Update(&view);
    FUZZ_CHECK(view.GetCullVolumes() == &manager.Context());
    CullVolumes& context = manager.Context();
    CheckContext(context);
    Vec4 box[8];
    for (int b = 0; b < 16; ++b) {
        const float bx = x + 40.0f * static_cast<float>((b % 4) - 2), bz = z - 30.0f * static_cast<float>(b / 4 + 1);
        for (int i = 0; i < 8; ++i) box[i] = Vec4(bx + ((i & 1) ? 3.0f : -3.0f), y + ((i & 2) ? 3.0f : -3.0f), bz + ((i & 4) ? 3.0f : -3.0f), 1.0f);
        (void)context.FrustumTest(box);
        (void)context.OccluderHidden(box);
        (void)context.AreaHidden(box, 1u << (b % 32));
    }
    std::uint32_t count = 0;
    const std::uint8_t* quads = nullptr;
    manager.Slot(0).set->GetQuads(&count, &quads);
    Vec4 corners[4];
    for (std::uint32_t q = 0; q < count && q < 40; ++q) {
        OccluderSet::ReadQuad(quads, q, corners);
        manager.AddAreaPortal(corners, 1u << (q % 32));
    }
    context.SetVisibleAreaMask(0);
    (void)context.AreaHidden(box, 3);
    CheckContext(context);
    manager.EndView(&view);
    FUZZ_CHECK(view.GetCullVolumes() == nullptr);
    manager.DestroyHandler(first);
    manager.ReleaseSet(static_cast<OccluderSet*>(second));
    FUZZ_CHECK(manager.Slot(0).set == nullptr && manager.Slot(1).set == nullptr);
    platform::AlignedFree(bytes);
    return 0;
}
