#pragma once
// One streamed chunk the scheduler may load: a cell, a super-region, the whole city, an
// interior or its companion, or a keyed model package.
#include <cstdint>

enum class StreamGroup : uint8_t { A, B, C, D, E };

struct StreamRequest {
    static constexpr float kNotRequested = 1e30f;
    enum Kind : uint8_t { kOrdinary = 0, kWholeCity = 1, kCompanion = 2 };
    enum State : uint8_t { kNotLoaded = 0, kWaiting = 1, kLoading = 2, kLoaded = 3 };

    StreamRequest() = default;
    StreamRequest(const StreamRequest&) = delete;
    StreamRequest& operator=(const StreamRequest&) = delete;

    bool InQueue() const { return next != this; }
    void Detach() { next = this; }
    // Seconds to read it: nothing once it is on its way.
    float Estimate() const {
        return state != kNotLoaded ? 0.0f : static_cast<float>(size) * 2048.0f / 2100000.0f + 0.5f;
    }

    float deadline = kNotRequested;  // seconds from now; 0 = needed now
    int16_t size = 0;                // 2048-byte sectors
    int16_t index = -1;              // region number for the loader (keyed: the key)
    uint8_t kind = kOrdinary;
    uint8_t state = kNotLoaded;
    StreamGroup group = StreamGroup::A;  // the slot group that holds it
    StreamRequest* next = this;
};

// The container's interior record; only these fields are read or written.
struct InteriorRecord {
    float centreX, centreZ, radius;
    float companion;  // > 0: the companion chunk is requested
    float activationX, activationZ, activationRadius;
    uint8_t rest[36];
};
static_assert(sizeof(InteriorRecord) == 64);
