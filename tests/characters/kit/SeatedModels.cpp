/*
 * Extends ready-made bike and boat records with seat and boarding nodes. Both builders copy a
 * dynamics kit record and pass it through the same helper.
 */
#include "characters/kit/SeatedModels.h"

#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/BoatKit.h"

namespace charkit {

void AddSeatNodes(KitRecordWriter& w, const std::vector<KitSeatNode>& nodes) {
    for (const KitSeatNode& n : nodes) {
        w.vectors.push_back(n.at);
        // The point was pushed just before, so its index is size minus one: with four vectors
        // already present, the new node refers to 4.
        w.AddNode({.kind = 3, .key = n.key, .parent = 0, .vector = int16_t(w.vectors.size() - 1)});
    }
}

KitRecordWriter BikeWithSeats() {
    KitRecordWriter w = KitBikeRecords::Bike();
    AddSeatNodes(w, {{10, kKitBikeSeat}, {11, kKitBikePillion}});
    return w;
}

KitRecordWriter BoatWithSeats(bool deck) {
    KitRecordWriter w = KitBoatRecord();
    AddSeatNodes(w, {{10, Vec4(0.4f, 0.6f, 0.0f, 0.0f)}, {11, Vec4(-0.4f, 0.6f, 0.0f, 0.0f)}, {42, kKitBoatWaterPoint}});
    if (deck) AddSeatNodes(w, {{43, kKitBoatDeckPoint}});
    return w;
}

}  // namespace charkit
