/*
 * Keeps requests in a doubly linked list in order of submission, with nodes from a fixed block. A
 * request stays linked after its cast until it is collected or cancelled, so clients must do one
 * or the other to give the slot back.
 */
#include "characters/RayQueue.h"

#include "physics/PhysWorld.h"

RayQueue::RayQueue() = default;

int32_t RayQueue::SubmitRays(const PhysRay* rays, int32_t n) {
    // More than three would overrun a request's slots.
    if (n < 1 || n > kRaysPerRequest) return kRefused;
    // liveCount_ counts requests and n counts rays: with 58 waiting, two rays are accepted and
    // three refused. Passing this test also guarantees a node, since used_ grows only when every
    // node taken so far is live.
    if (liveCount_ + uint32_t(n) > uint32_t(kCapacity)) return kRefused;
    Request* node = free_;
    if (node != nullptr)
        free_ = node->next;
    else
        node = &nodes_[used_++];
    *node = Request();
    node->number = nextId_;
    node->n = uint32_t(n);
    for (int32_t i = 0; i < n; ++i) {
        node->rays[i] = rays[i];
        node->rays[i].origin.w = 0.0f;
        node->rays[i].direction.w = 0.0f;
    }
    node->prev = tail_;
    if (tail_ != nullptr)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    ++liveCount_;
    return int32_t(nextId_++);
}

void RayQueue::Process() {
    for (Request* r = head_; r != nullptr; r = r->next) {
        if (r->processed != 0) continue;
        if (g_phys.world != nullptr) {
            PhysWorld::RayCastBatch(g_phys.world, r->rays, r->hits, int32_t(r->n), 1);
        } else {
            // Without a world the request still completes, with reset hits, so its client is not
            // left waiting.
            for (uint32_t i = 0; i < r->n; ++i) PhysRayHit::Reset(&r->hits[i], r->rays[i].length);
        }
        r->processed = 1;
        return;
    }
}

RayQueue::Request* RayQueue::Find(int32_t number) {
    for (Request* r = head_; r != nullptr; r = r->next)
        if (int32_t(r->number) == number) return r;
    return nullptr;
}

void RayQueue::Unlink(Request* r) {
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        head_ = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        tail_ = r->prev;
    r->prev = nullptr;
    r->next = free_;
    free_ = r;
    --liveCount_;
}

bool RayQueue::CollectRays(int32_t number, PhysRayHit* out) {
    Request* r = Find(number);
    if (r == nullptr || r->processed == 0) return false;
    // Copied before Unlink, which puts the node up for reuse.
    for (uint32_t i = 0; i < r->n; ++i) out[i] = r->hits[i];
    Unlink(r);
    return true;
}

void RayQueue::CancelRays(int32_t number) {
    if (Request* r = Find(number)) Unlink(r);
}
