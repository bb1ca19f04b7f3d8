#pragma once
// Ray casts the character AI asks for without paying at once: a client submits up to three
// rays and gets a request number, the population casts one request per world tick (oldest
// first), and the client collects the hits by number or cancels. At most 60 requests wait; all
// storage is fixed. Main thread only.
#include <cstdint>

#include "physics/PhysQuery.h"

class RayQueue {
public:
    static constexpr int32_t kCapacity = 60;
    static constexpr int32_t kRaysPerRequest = 3;
    static constexpr int32_t kRefused = -1;

    RayQueue();

    // The request number, or -1 (nothing changes) when n is not 1-3 or the rays would not fit.
    int32_t SubmitRays(const PhysRay* rays, int32_t n);
    // Casts the oldest request not yet cast; at most one per call.
    void Process();
    // The hits of a cast request (n records), which then leaves the queue; false when the
    // number is unknown or not yet cast.
    bool CollectRays(int32_t number, PhysRayHit* out);
    void CancelRays(int32_t number);

    uint32_t LiveCount() const { return liveCount_; }
    uint32_t NextId() const { return nextId_; }

private:
    struct Request {
        Request* prev = nullptr;
        Request* next = nullptr;
        uint8_t processed = 0;
        uint32_t number = 0;
        uint32_t n = 0;
        PhysRay rays[kRaysPerRequest] = {};
        PhysRayHit hits[kRaysPerRequest] = {};
    };

    Request* Find(int32_t number);
    void Unlink(Request* request);

    uint32_t nextId_ = 0;
    Request nodes_[kCapacity];
    Request* free_ = nullptr;
    int32_t used_ = 0;  // nodes ever taken from the block
    uint32_t liveCount_ = 0;
    Request* head_ = nullptr;
    Request* tail_ = nullptr;
};
