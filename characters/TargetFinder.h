#pragma once
// Whom a character aims at. Each character owns one finder (ObjectFactory TargetFinder): it
// scans the characters of the categories its own category is hostile to (the relation table),
// ranks them by how well they lie on the aim line, keeps the best ten in sight, and writes the
// chosen one into the character's primary record each tick. A full scan runs once every 31
// calls. Forced records given by a caller (an AI behaviour, a gunner) are copied instead.
// Main thread only.
#include <cstdint>

#include "characters/CharacterRecords.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

class Character;

// Which category looks for targets among which (13 x 13, row = the looking category).
struct CategoryRelationTable {
    static constexpr int32_t kCategories = 13;
    static const uint8_t kTable[kCategories][kCategories];
    // 0 when a or b is above 12 (or negative).
    static uint8_t Get(int32_t a, int32_t b);
    // Column c + 1 for a shot's hit class c 0-11; 0 for any other c.
    static uint8_t GetByHitClass(int32_t a, int32_t c);
};

struct TargetCandidate {
    static constexpr int32_t kEmpty = 0, kFilled = 2;
    float score = 0.0f;
    int32_t state = kEmpty;
    Character* object = nullptr;
};

class TargetFinder : public RootObject {
public:
    static constexpr int32_t kCandidates = 10;
    static constexpr uint32_t kScanPeriod = 30;
    static constexpr float kDefaultMinimum = 0.8f;
    static constexpr float kPlayerNear = 3.0f, kPlayerFar = 20.0f;
    static constexpr float kScanWeight = 2.0f;
    static constexpr float kFalloffStart = 10.0f, kOutOfReach = 100.0f, kOutOfReachScore = -1000.0f;
    static constexpr uint16_t kSightMask = 130;
    // Reruns of an update whose candidate passes the scan but not the aim cone; then both records
    // are invalid (the rerun chain has no other end).
    static constexpr int32_t kMaxReruns = 10;

    TargetFinder() = default;
    ~TargetFinder() override = default;

    void SetCategory(int32_t category) { category_ = category; }
    // Every candidate empty, index 0, rescan flag set.
    void Reset();
    // The per-tick step: the origin and direction of the aim, the owner and its two records.
    void Update(const Vec4& origin, const Vec4& direction, Character* owner, TargetRecord* first,
                TargetRecord* second);
    void NextTarget(const Vec4& origin, const Vec4& direction, Character* owner);
    // 0 means the default 0.8.
    void SetMinScore(float value) { minimum_ = value; }
    // Caller-owned records copied instead of searching while first is given; (null, null) searches.
    void SetForcedTargets(const TargetRecord* first, const TargetRecord* second) {
        forcedFirst_ = first;
        forcedSecond_ = second;
    }

    // Parts of the step, public for the tests.
    bool AcceptsDistance(Character* owner, const Vec4& origin, const Vec4& point, float* minimum) const;
    static float Score(const Vec4& origin, const Vec4& direction, const Vec4& point, float weight, float minimum);
    static bool HasLineOfSight(const Vec4& origin, const Vec4& point);
    // Inserts after entries of an equal score; a listed object moves to its new place.
    static void InsertCandidate(const TargetCandidate& candidate, TargetCandidate list[kCandidates]);
    static void RemoveCandidate(int32_t index, TargetCandidate list[kCandidates]);
    static void Clear(TargetCandidate list[kCandidates]);
    void Scan(const Vec4& origin, const Vec4& direction, Character* owner, TargetCandidate list[kCandidates]);
    // The aim point of a character: its position raised by 0.3.
    static Vec4 AimPointOf(Character* character);

    const TargetCandidate& Candidate(int32_t i) const { return candidates_[i]; }
    uint32_t CurrentIndex() const { return current_; }
    uint8_t RescanFlag() const { return rescan_; }
    uint32_t TickCounter() const { return ticks_; }
    int32_t Category() const { return category_; }

private:
    void AddCandidate(const Vec4& origin, const Vec4& direction, const Vec4& point, Character* object, float weight,
                      TargetCandidate list[kCandidates], float minimum);
    // The step with the count of reruns this call has made.
    void UpdateStep(const Vec4& origin, const Vec4& direction, Character* owner, TargetRecord* first,
                    TargetRecord* second, int32_t reruns);
    bool CurrentFilled() const {
        return current_ < uint32_t(kCandidates) && candidates_[current_].state == TargetCandidate::kFilled;
    }

    TargetCandidate candidates_[kCandidates];
    uint32_t current_ = 0;
    uint8_t rescan_ = 1;
    uint32_t ticks_ = 0;
    float minimum_ = 0.0f;
    int32_t category_ = 0;
    const TargetRecord* forcedFirst_ = nullptr;
    const TargetRecord* forcedSecond_ = nullptr;
};
