#pragma once
// A fixed buffer of the stream scheduler with its loader and the request it holds.
#include <cstdint>

#include "world/StreamRequest.h"

class CityStreamSource;
class RegionLoader;

class StreamSlot {
public:
    void Init(CityStreamSource& source, int loadClass, int32_t size);
    // Polls a pending unload; idle = no request and nothing unloading.
    bool IsIdle();
    bool HoldsCompanionRequest() const { return m_request && m_request->kind == StreamRequest::kCompanion; }
    float Deadline() const { return m_request ? m_request->deadline : 0.0f; }
    // Switched on exactly while its loaded request is needed now.
    void UpdateActivation();
    void StartLoad(StreamRequest& request);
    void Release();
    void ReleaseIfBusy() {
        if (!IsIdle()) Release();
    }
    void Destroy(CityStreamSource& source);

    int32_t Size() const { return m_size; }
    const StreamRequest* Request() const { return m_request; }
    bool Active() const { return m_active; }
    bool LoadFailed() const { return m_loadFailed; }
    RegionLoader* Loader() const { return m_loader; }

private:
    RegionLoader* m_loader = nullptr;
    int32_t m_size = 0;
    StreamRequest* m_request = nullptr;
    bool m_unloading = false;
    bool m_loadFailed = false;
    bool m_active = false;
};
