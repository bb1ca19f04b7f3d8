/*
 * Binds a factory-made action map to one player, answering null when creation fails.
 */
#include "cameras/CameraInput.h"

#include "core/Factory.h"

ActionTarget* MakeCameraInput(int player) {
    auto* input = static_cast<ActionTarget*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (input) input->Bind(player, ObjectId::FreeCameraControlScheme);
    return input;
}
