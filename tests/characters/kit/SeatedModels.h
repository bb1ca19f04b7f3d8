#pragma once
// Vehicle records with the nodes that getting in and out reads (group 3 under the root): the
// seats (keys 10 and 11), the rear seats (41) and a boat's boarding points (42 at the water,
// 43 on the deck), added to the car, bike and boat records of the dynamics kit.
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "vehicles/kit/VehicleKit.h"

namespace charkit {

struct KitSeatNode {
    uint16_t key;
    Vec4 at;  // model space
};

// Appends the nodes (kind 3) under the record's root, their points as vectors.
void AddSeatNodes(KitRecordWriter& w, const std::vector<KitSeatNode>& nodes);

// KitBikeRecords::Bike with the rider's seat (10) and the pillion (11).
inline const Vec4 kKitBikeSeat{0.0f, 0.8f, -0.1f, 0.0f};
inline const Vec4 kKitBikePillion{0.0f, 0.85f, -0.5f, 0.0f};
KitRecordWriter BikeWithSeats();

// KitBoatRecord with seats 10 and 11, the water boarding point (42) and, when deck is set, the
// deck boarding point (43).
inline const Vec4 kKitBoatWaterPoint{1.3f, -0.2f, -1.8f, 0.0f};
inline const Vec4 kKitBoatDeckPoint{0.0f, 0.6f, -2.0f, 0.0f};
KitRecordWriter BoatWithSeats(bool deck);

}  // namespace charkit
