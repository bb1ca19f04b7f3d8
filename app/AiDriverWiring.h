#pragma once
// The AI drivers' view of nearby vehicles: the traffic manager's within the asked radius and
// height band (nearest kept first by the drivers' obstacle lists). Installed by the game bootstrap.
class AiDriverWiring {
public:
    void Install();
    void Uninstall();

private:
    bool installed_ = false;
};
