/*
 * Both methods append a line to the log their creator supplied, keeping calls in order.
 */
#include "session/kit/ReactionKit.h"

#include <cstdio>

bool KitReactingCharacter::TryReaction(int32_t reaction, float chance) {
    char line[48];
    std::snprintf(line, sizeof line, "try %d %.1f", reaction, chance);
    log->push_back(line);
    // Counted before comparing, so the first call is attempt 1 and 0 never matches.
    return ++attempts == succeedOnAttempt;
}

void KitReactionHandler::OnVehicleNear(VehicleEntityBase* vehicle, VehicleHolder* holder, int32_t side) {
    lastVehicle = vehicle;
    lastHolder = holder;
    log->push_back("near side " + std::to_string(side) + (holder ? " holder" : " none"));
}
