#pragma once
// The physics world's contact callback (the level load sequencer installs it with
// PhysWorld::SetContactCallback). For each contact it lets both bodies' listeners react, each
// seeing its own side as side A, tells pursuit about vehicle contacts, forwards the pair to the
// mission's contact listeners, starts an impact sound, rumbles the controller when the player's
// body is involved and raises a dust puff for hard contacts on dusty surfaces.
#include <cstdint>

#include "core/Vec4.h"

struct PhysBody;
struct PhysBodyHead;
struct PhysContactFrame;

// Matches PhysContactCallback. A second side that is not a dynamic body (static instances, the
// world body) counts as no body. Every body listener must be an OwnerLink.
void HandlePhysicsContact(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame, const Vec4* impact);

namespace contact_dispatch {
// |c2| / sqrt(c0^2 + 1 + c1^2) of the relative velocity.
float Steepness(const PhysContactFrame& frame);
// Side A's point in the world (side B's when a is null): the frame's rotation of the side's lever
// plus its body's position; w = 0.
Vec4 ContactPoint(const PhysContactFrame& frame, const PhysBody* a, const PhysBody* b);
// Exchanges the two side blocks; velocities and angular velocities get w = 0.
void SwapSides(PhysContactFrame* frame);
// True when the surfaces allow a dust puff: one of them dusty, neither hard.
bool DustySurfaces(int32_t a, int32_t b);
}  // namespace contact_dispatch
