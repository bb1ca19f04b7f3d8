#include "render/RenderPackage.h"

#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(RenderPackage, CreateOnHeap<RenderPackage>);

RenderPackage::~RenderPackage() {
    if (type_ != kTypeNone) Teardown();
}

void RenderPackage::Init(std::int32_t type, const std::uint32_t*) {
    loadingEnabled_ = type == kTypeChunk ? 1 : 0;
    type_ = type;
}

void RenderPackage::Teardown() {
    loadingEnabled_ = 0;
    type_ = kTypeNone;
}

void RenderPackage::OnFrame() {
    if (frameListener_) frameListener_->OnPackageFrame(this);
}

void RenderPackage::AssignContainer(std::int32_t containerId) {
    if (dataResident_) return;
    if (containerId == kCurrentContainer) containerId = containerId_;
    // Without loaded data the change is only remembered for the next load.
    pendingContainerId_ = containerId;
    rawContainer_ = containerId;
    reassigning_ = true;
}
