#pragma once
// The action sets that the game states bind their action maps to, by ObjectFactory id: the map
// and pause-screen menus (MapMenuActionSet), the root state's front-end navigation
// (FrontEndActionSet), the movie skip (MovieActionSet) and the pause of live play
// (PlayInputActionSet). Every binding carries flags 32; action 1 (controller removed) is a
// record that never reads down.
#include "input/ControlSchemes.h"

class MapMenuActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

class FrontEndActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

class MovieActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

class PlayInputActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};
