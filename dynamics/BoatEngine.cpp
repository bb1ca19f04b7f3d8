/*
 * Turns throttle and forward speed into engine revolutions. Init loads the ramp rates and limits
 * and starts ahead at idle; each Update smooths the load, picks a target for the current
 * direction, moves revs one ramp step towards it and flips the direction last, so a flip shapes
 * the next call.
 */
#include "dynamics/BoatEngine.h"

#include "core/ScalarMath.h"

void BoatEngine::Init(float rStep, float rFactor, float fStep, float fFactor, float idle, float top,
                      float fullThrottle, float reverse, float topSpeedIn, float lowSpeedIn) {
    riseStep = rStep;
    riseFactor = rFactor;
    fallStep = fStep;
    fallFactor = fFactor;
    idleSource = idle;
    topRevs = top;
    fullThrottleRevs = fullThrottle;
    reverseRevs = reverse;
    topSpeed = topSpeedIn;
    lowSpeed = lowSpeedIn;
    minRevs = idle;
    maxRevs = top;
    unused = 1;
    revs = minRevs;
    ahead = 1;
    targetRevs = minRevs;
    load = 0.0f;
}

void BoatEngine::Update(float speed, float input) {
    const float given = ClampF(input, -1.0f, 1.0f);
    float drive = given;
    // Astern power only once the engine has switched astern.
    if (drive < 0.0f && ahead == 1) drive = 0.0f;
    const float magnitude = FabsF(drive);
    load += (magnitude - load) * 0.8f;

    float target;
    if (ahead == 1) {
        // At lowSpeed and full throttle both branches give fullThrottleRevs; at half throttle the
        // lower one is higher by half of minRevs.
        if (speed < lowSpeed) {
            target = minRevs + drive * (fullThrottleRevs - minRevs);
        } else {
            target = drive * (fullThrottleRevs + (topRevs - fullThrottleRevs) / (topSpeed - lowSpeed) * (speed - lowSpeed));
        }
    } else {
        target = magnitude * reverseRevs;
    }
    targetRevs = ClampF(target, minRevs, maxRevs);

    if (targetRevs > revs) {
        revs = revs * (1.0f + riseFactor) + riseStep;
        if (revs > targetRevs) revs = targetRevs;
    } else {
        revs = revs - revs * fallFactor - fallStep;
        if (revs < targetRevs) revs = targetRevs;
    }

    // Needs sternway as well as astern throttle; until then astern throttle counts as zero drive.
    if (ahead == 1 && speed < 0.0f && given < 0.0f) {
        ahead = 0;
        targetRevs = minRevs;
    } else if (ahead == 0 && speed > 0.0f && given >= 0.0f) {
        ahead = 1;
        targetRevs = minRevs;
    }
}
