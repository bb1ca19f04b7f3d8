/*
 * Keeps a fixed, ordered array of mission objects and passes over it for drawing and for the
 * radar. The objects are borrowed: removing one does not delete it, so it must be removed before
 * it dies. Adding does not look for duplicates, so an object added twice is drawn twice and needs
 * two removals.
 */
#include "session/MissionDisplayList.h"

#include "platform/Debug.h"
#include "vehicles/VehicleInterfaces.h"

VELKOR_REGISTER_SERVICE(MissionDisplayList, CreateOnHeap<MissionDisplayList>);

MissionDisplayList* MissionDisplayList::Instance() {
    return ServiceTable::Get<MissionDisplayList>(ServiceId::MissionDisplayList);
}

void MissionDisplayList::Add(MissionDisplayObject* object, uint32_t blipKind, uint32_t flag) {
    if (count_ >= kCapacity) {
        platform::DebugOutput("MissionDisplayList: all 32 entries in use, object not added\n");
        return;
    }
    entries_[count_++] = Entry{object, flag, blipKind};
}

void MissionDisplayList::Remove(MissionDisplayObject* object) {
    for (uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].object != object) continue;
        // Closes the gap and keeps the order: removing entry 1 of 4 copies 2 to 1 and 3 to 2, then
        // clears 3.
        for (uint32_t k = i + 1; k < count_; ++k) entries_[k - 1] = entries_[k];
        --count_;
        entries_[count_] = Entry{};
        return;
    }
}

void MissionDisplayList::DrawAll(ViewFrameContext* context) {
    for (uint32_t i = 0; i < count_; ++i) entries_[i].object->Draw(context);
}

void MissionDisplayList::AddRadarBlips(RadarBlipTarget* radar) {
    if (radar == nullptr) return;
    for (uint32_t i = 0; i < count_; ++i) {
        const Entry& entry = entries_[i];
        RadarBlip blip{entry.blipKind, Vec4(), 0.0f, entry.flag};
        entry.object->GetPosition(&blip.position);
        if (entry.blipKind == kHeadingKindA || entry.blipKind == kHeadingKindB) {
            // Other kinds, and objects without an owner, keep heading 0.
            if (AiPositionedObject* owner = entry.object->GetOwnerPositioned()) blip.heading = owner->GetHeading();
        }
        radar->AddBlip(blip);
    }
}
