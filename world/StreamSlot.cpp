/*
 * Takes a request through its loader: StartLoad marks it loading, UpdateActivation follows its
 * deadline and state, and Release sets it back to not loaded and begins the unload. The slot
 * borrows the request but keeps the loader until Destroy hands it back. After Release, IsIdle has
 * to be polled before reuse, since that poll clears m_unloading.
 */
#include "world/StreamSlot.h"

#include "world/CityStreamSource.h"
#include "world/RegionLoader.h"

void StreamSlot::Init(CityStreamSource& source, int loadClass, int32_t size) {
    m_size = size;
    m_loader = source.RequestLoad(loadClass, size);
    m_request = nullptr;
    m_unloading = m_loadFailed = m_active = false;
}

bool StreamSlot::IsIdle() {
    if (m_unloading) {
        if (!m_loader || m_loader->IsUnloadDone()) m_unloading = false;
        return !m_unloading;
    }
    return m_request == nullptr;
}

void StreamSlot::UpdateActivation() {
    bool want = m_request && m_request->deadline == 0.0f && m_request->state == StreamRequest::kLoaded;
    if (want == m_active) return;
    m_active = want;
    if (!m_loader) return;
    if (want)
        m_loader->Activate();
    else
        m_loader->Deactivate();
}

void StreamSlot::StartLoad(StreamRequest& request) {
    m_request = &request;
    request.state = StreamRequest::kLoading;
    m_loadFailed = !(m_loader && m_loader->Load(request.index));
}

void StreamSlot::Release() {
    if (m_request) m_request->state = StreamRequest::kNotLoaded;
    if (m_active) {
        m_active = false;
        if (m_loader) m_loader->Deactivate();
    }
    m_request = nullptr;
    // A load that never started has nothing to unload; m_unloading is set all the same, so IsIdle
    // settles both cases.
    if (!m_loadFailed && m_loader) m_loader->Unload();
    m_unloading = true;
}

void StreamSlot::Destroy(CityStreamSource& source) {
    if (m_request) Release();
    if (m_unloading) {
        if (!m_loader || m_loader->IsUnloadDone()) m_unloading = false;
    }
    if (m_loader) source.ReleaseLoad(m_loader);
    m_loader = nullptr;
}
