// Traffic recordings. The input is the recording block as a replay hands it to the traffic
// manager's start (its size given): two (count, offset) pairs, then 100-byte moving and 68-byte
// parked records. The manager replays it over 20 spawn passes on a level without vehicle
// services, so every record is read and checked and none is spawned. The block lies in a buffer
// of exactly its size, so a read past it is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "traffic/TrafficAccess.h"
#include "traffic/TrafficManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static constexpr int32_t kCounts[9] = {7, 1, 4, 2, 5, 4, 4, 4, 5};
    TrafficManager* manager = TrafficManagerCreate(53, kCounts, 130.0f, 135.0f, 60.0f, 68.0f);
    if (manager == nullptr) return 0;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(block.get(), data, size);
    TrafficStart(53, size > 0 ? block.get() : nullptr, static_cast<uint32_t>(size));
    for (int pass = 0; pass < 20; ++pass) TrafficSpawnNow(pass == 0);
    TrafficManagerDestroy(&manager);
    return 0;
}
