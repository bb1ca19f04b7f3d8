/*
 * Writes the points into a chunk image, opens it and takes it through the provider's create, load
 * and activate steps; the destructor runs the opposite steps backwards. When opening or creating
 * the service fails, the pointers stay null and the destructor skips what was not made.
 */
#include "characters/kit/PointScene.h"

#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "world/AtrdProvider.h"

namespace charkit {

ScenePoint MakePoint(int group, float x, float y, float z, float dx, float dy, float dz) {
    ScenePoint p{group, {}};
    p.point.x = x;
    p.point.y = y;
    p.point.z = z;
    p.point.dx = dx;
    p.point.dy = dy;
    p.point.dz = dz;
    return p;
}

PointScene::PointScene(const std::vector<ScenePoint>& points) {
    std::vector<std::vector<citykit::AtrdStoredPoint>> groups(AtrdChunkHandler::kGroups);
    // The group is used directly as an index, so it must lie in 0 to kGroups - 1.
    for (const ScenePoint& p : points) groups[size_t(p.group)].push_back(p.point);
    testkit::ChunkWriter w;
    w.Add("ATRD", citykit::AtrdSectionV6(-100.0f, -100.0f, 200.0f, 200.0f, groups), 6);
    image_ = w.BuildImageV3();
    // The image is a member declared before the file, so its bytes outlive the file opened on
    // them.
    if (!file_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true)) return;
    provider = CreateService<AtrdProvider>(ServiceId::WorldChunkHandler74);
    if (provider == nullptr) return;
    handler = static_cast<AtrdChunkHandler*>(provider->CreateHandler());
    handler->Load(file_, 0);
    provider->Activate(handler, 1);
}

PointScene::~PointScene() {
    if (provider != nullptr && handler != nullptr) {
        provider->Deactivate(handler);
        handler->Unload();
        provider->DestroyHandler(handler);
    }
    if (provider != nullptr) ServiceTable::Destroy(ServiceId::WorldChunkHandler74);
}

}  // namespace charkit
