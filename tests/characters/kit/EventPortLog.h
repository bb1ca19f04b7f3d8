#pragma once
// Every character event port on one log, in order: "jump", "pain", "landing", "splash",
// "swim-splash <side>", "hit-cry", "door-locked", "burst", "emitter-on <n>", "emitter-off <n>",
// "struck <vehicle or null>", "stood", "exit <kind> <value>". Installed for its lifetime; splash emitters
// are numbered handles (1, 2, ...) while free ones remain.
#include <cstdint>
#include <string>
#include <vector>

#include "characters/CharacterEventPorts.h"

namespace charkit {

class EventPortLog : public CharacterEventPorts {
public:
    EventPortLog() { SetCharacterEventPorts(this); }
    ~EventPortLog() override { SetCharacterEventPorts(nullptr); }

    void PlayJump(const Vec4&, uint32_t) override { Note("jump"); }
    void PlayPain(const Vec4&, uint32_t) override { Note("pain"); }
    void PlayLanding(const Vec4&) override { Note("landing"); }
    void PlaySplash(const Vec4&) override { Note("splash"); }
    void PlaySwimSplash(const Vec4&, int32_t side) override { Note("swim-splash " + std::to_string(side)); }
    void PlayHitCry(const Vec4&) override { Note("hit-cry"); }
    void PlayDoorLocked(const Vec4&) override { Note("door-locked"); }
    void StartGroundBurst(const Vec4&) override { Note("burst"); }
    void* AcquireSplashEmitter(Character*) override;
    void SwitchSplashEmitter(void* emitter, bool on, const Mat44& frame, const Vec4& localPoint) override;
    void ReleaseSplashEmitter(void* emitter) override;
    void OnCharacterStruck(VehicleEntityBase* vehicle, Character*) override;
    void OnStruckByUnitCar(VehicleEntityBase* vehicle, Character*) override {
        stoodOn.push_back(vehicle);
        Note("stood");
    }
    void RequestOccupantExit(void*, int32_t kind, int32_t value) override {
        Note("exit " + std::to_string(kind) + " " + std::to_string(value));
    }

    // The entries that begin with the prefix.
    std::vector<std::string> With(const std::string& prefix) const;
    void Note(const std::string& entry) { entries.push_back(entry); }

    std::vector<std::string> entries;
    std::vector<VehicleEntityBase*> struck;
    std::vector<VehicleEntityBase*> stoodOn;
    // Where each emitter was last switched on, in world space.
    Vec4 emitterAt[3];
    int freeEmitters = 2;
    int heldEmitters = 0;

private:
    intptr_t next_ = 0;
};

}  // namespace charkit
