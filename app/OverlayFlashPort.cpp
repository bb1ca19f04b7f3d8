/*
 * Looks up the overlay task list again for each flash, so no pointer to it is kept between calls.
 */
#include "app/OverlayFlashPort.h"

#include "core/Factory.h"
#include "frontend/FlashTask.h"
#include "frontend/OverlayTaskList.h"

void OverlayFlashPort::Flash(float red, float green, float blue, float seconds) {
    OverlayTaskList* list = ServiceTable::Get<OverlayTaskList>(ServiceId::OverlayTaskList);
    if (list == nullptr) return;
    list->AddTask(FlashTask(red, green, blue, kFlashAlpha, seconds), true, true);
}
