#pragma once
// TrafficAreaService (ServiceFactory 62): traffic's view of the road network around the viewer.
// Each time the proximity registry refreshes its clients it gathers, for two radius bands, the
// road crossings and stretches within reach of the streaming focus, and the signal lamps of the
// focus cell; it holds the traffic drivers' reference-counted lane reservations, steps every
// junction signal of the current network and draws the lamps in their signal's colour. The
// traffic manager creates it, registers it as a proximity client and destroys it. Beside it: the
// road-network accessors over the current network (the one the traffic manager made current
// from the road-network chunk handler), neutral without one.
#include <cstdint>

#include "core/Factory.h"
#include "core/InstanceParams.h"
#include "core/Vec4.h"
#include "traffic/RoadGrid.h"
#include "world/ProximityRegistry.h"

class LaggedFibRng;
class RenderView;
class SectorRenderSink;

class TrafficAreaService : public RootObject, public ProximityClient {
public:
    static constexpr int kBands = 2;
    static constexpr uint32_t kHits = 64;
    static constexpr uint32_t kMaxLamps = 64;
    static constexpr int kMaxReservations = 12;
    static constexpr float kDefaultRadius = 130.0f;
    static constexpr float kLampReach = 150.0f;
    static constexpr uint32_t kLampFlags = 62;

    TrafficAreaService();
    ~TrafficAreaService() override = default;

    // Signals reset (every phase stop, phase 0, timer 0), band radii set, hits cleared, Update.
    void Restart(float r0, float r1);
    // The gathering: crossings and spans of both bands, then the focus cell's lamps.
    void Update();
    void OnRegionsChanged() override { Update(); }
    // Radius i; its reciprocal is 0 for a zero radius. An index outside 0-1 is ignored.
    void SetBandRadius(int band, float radius);

    // A lane's reservation count goes up (a new entry unless 12 exist, then ignored).
    void ReserveLane(const RoadLane* lane);
    // Its count goes down; the entry goes at 0.
    void ReleaseLane(const RoadLane* lane);
    bool IsLaneReserved(const RoadLane* lane) const;
    uint32_t ReservationCount() const { return reservationCount_; }

    // JunctionSignal::Step (dt) on every signal of the current network.
    static void StepSignals(float dt);
    // Submits the gathered lamps through the sink (the view's scene submission).
    void DrawLamps(RenderView* view, SectorRenderSink& sink) const;
    // The lamp record as drawn: its matrix with the reference words zeroed, the model handle by
    // the state of its phase (0 first, 1 third, 2 second), flags 62.
    static InstanceParams LampInstance(const RoadNet& net, const SignalLamp& lamp);

    // A lane at a crossing of the band, weighted along the focus region's motion.
    bool PickLanePoint(int band, int kind, RoadLanePick* out, LaggedFibRng& rng, const RoadPickExclusions& excluded) const;
    // A lane on a stretch of the band, uniformly.
    bool PickLanePointForced(int band, int kind, RoadLanePick* out, LaggedFibRng& rng,
                             const RoadPickExclusions& excluded) const;

    float BandRadius(int band) const { return bandRadius_[band]; }
    float BandReciprocal(int band) const { return bandReciprocal_[band]; }
    uint32_t CrossingCount(int band) const { return crossingHitCount_[band]; }
    uint32_t SpanCount(int band) const { return spanHitCount_[band]; }
    const RoadCrossing& Crossing(int band, uint32_t i) const { return crossingHits_[band][i]; }
    const RoadSpan& Span(int band, uint32_t i) const { return spanHits_[band][i]; }
    uint32_t LampCount() const { return lampCount_; }
    const SignalLamp* Lamp(uint32_t i) const { return lamps_[i]; }

private:
    struct Reservation {
        const RoadLane* lane;
        int32_t count;
    };

    float bandRadius_[kBands];
    float bandReciprocal_[kBands];
    RoadCrossing crossingHits_[kBands][kHits];
    uint32_t crossingHitCount_[kBands] = {};
    RoadSpan spanHits_[kBands][kHits];
    uint32_t spanHitCount_[kBands] = {};
    const SignalLamp* lamps_[kMaxLamps] = {};
    uint32_t lampCount_ = 0;
    // In insertion order; a released entry closes the gap.
    Reservation reservations_[kMaxReservations] = {};
    uint32_t reservationCount_ = 0;
};

// One signal step: go for 16 s, changing for 4 s, then stop while the next phase goes.
void StepJunctionSignal(const RoadNet& net, JunctionSignal& signal, float dt);

// Creates service 62 into its slot and restarts it; null when it cannot be made.
TrafficAreaService* TrafficAreaServiceCreate(float r0, float r1);
// Zeroes *holder and destroys the service in the slot.
void TrafficAreaServiceDestroy(TrafficAreaService** holder);

// ---- Road-network accessors (the current network; neutral values without one) ----
const RoadLane* RoadNetLane(uint32_t index);
RoadGridCell RoadGridCellOf(float x, float z);
bool RoadGridContains(int32_t cx, int32_t cz);
uint32_t RoadGridCellIndex(int32_t cx, int32_t cz);
uint32_t RoadGridCellSectionCount(uint32_t cell);
const RoadSection* RoadGridCellSection(uint32_t cell, uint32_t i);
bool RoadNetFindNearestSection(const Vec4& point, RoadSectionHit* out);
bool RoadNetFindNearestLane(const Vec4& point, RoadLaneLists lists, RoadLaneHit* out);
const RoadSection* RoadNetRailData();
// k = 1-7.
const uint8_t* RoadNetTrackData(int k);
// k = 1-3.
const uint8_t* RoadNetChaseData(int k);
float RoadNetKerbBase();
float RoadNetKerbRange();
