#pragma once
// What the game session reaches of the services above it, as the application installs it for
// the run: the contact dispatch's pair listeners lead to the game mode's ContactListenerSet
// (slot 123), and the session's faces over the audio root (141: Update, SetListener) and the
// character voices (143: AcquireLevelBanks). Each call reads the service slot, so a missing
// service does nothing. The overlay task list's face is the view ports' (SessionViewPorts).
#include <cstdint>

#include "world/GameplayPorts.h"

class ContactListenerPort : public PairContactSink {
public:
    // ContactListenerSet::Notify (a, b, impact, reserved).
    void OnPairContact(PhysBody* a, PhysBody* b, const Vec4& impact, int32_t reserved) override;
};

struct SessionFaces {
    // Registers the two faces with LevelFaces (replacing what was there).
    static void Install();
    // Removes them where they are still this installation's.
    static void Uninstall();
};
