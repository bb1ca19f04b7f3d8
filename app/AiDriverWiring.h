#pragma once
// The AI drivers' view of nearby vehicles: until the traffic manager answers it, the vehicles
// among the collision registry's colliders within the asked radius (nearest kept first by the
// drivers' obstacle lists). Installed by the game bootstrap.
class AiDriverWiring {
public:
    void Install();
    void Uninstall();

private:
    bool installed_ = false;
};
