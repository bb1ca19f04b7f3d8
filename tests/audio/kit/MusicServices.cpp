/*
 * Registers the two members once they are built and clears both slots before they are destroyed.
 */
#include "audio/kit/MusicServices.h"

#include "core/Factory.h"

namespace musickit {

MusicServices::MusicServices() {
    ServiceTable::Set(ServiceId::GameOptions, &options);
    ServiceTable::Set(ServiceId::LevelSetup, &level);
}

MusicServices::~MusicServices() {
    ServiceTable::Clear(ServiceId::GameOptions);
    ServiceTable::Clear(ServiceId::LevelSetup);
}

}  // namespace musickit
