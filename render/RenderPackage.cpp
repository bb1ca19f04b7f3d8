#include "render/RenderPackage.h"

#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(RenderPackage, CreateOnHeap<RenderPackage>);

RenderPackage::~RenderPackage() {
    if (m_type != kTypeNone) Teardown();
}

void RenderPackage::Init(std::int32_t type, const std::uint32_t*) {
    m_loadingEnabled = type == kTypeChunk ? 1 : 0;
    m_type = type;
}

void RenderPackage::Teardown() {
    m_loadingEnabled = 0;
    m_type = kTypeNone;
}

void RenderPackage::OnFrame() {
    if (m_frameListener) m_frameListener->OnPackageFrame(this);
}

void RenderPackage::AssignContainer(std::int32_t containerId) {
    if (m_dataResident) return;
    if (containerId == kCurrentContainer) containerId = m_containerId;
    // Without loaded data the change is only remembered for the next load.
    m_pendingContainerId = containerId;
    m_rawContainer = containerId;
    m_reassigning = true;
}
