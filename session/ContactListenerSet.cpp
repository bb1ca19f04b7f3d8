/*
 * Passes each physics contact to the listeners whose watched object is one of its two sides.
 * Notify fills one event, copies the listener list, then calls OnContact with the opposite side
 * set as other.
 */
#include "session/ContactListenerSet.h"

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(ContactListenerSet, CreateOnHeap<ContactListenerSet>);

ContactListenerSet* ContactListenerSet::Instance() {
    return ServiceTable::Get<ContactListenerSet>(ServiceId::ContactListenerSet);
}

void ContactListenerSet::Notify(PhysBody* a, PhysBody* b, const Vec4* velocity, int32_t extra) {
    if ((a == nullptr && b == nullptr) || velocity == nullptr || list_.Count() == 0) return;
    const Vec4 v = *velocity;
    ContactEvent event{nullptr, v.x, v.y, v.z, 0, v.LengthXyz(), extra};
    // A listener may leave the set from its OnContact: walk a copy.
    PairContactListener* listeners[kCapacity];
    int count = 0;
    // A listener removed during this pass is still in the copy and can still be called, so it must
    // stay alive until Notify returns.
    for (int16_t node = list_.First(); node != list_.kEnd; node = list_.Next(node)) listeners[count++] = list_.At(node);
    for (int i = 0; i < count; ++i) {
        PhysBody* watched = listeners[i]->GetWatchedObject();
        // Side a is tested first and a listener is called at most once per copied entry, even if
        // both sides are the same body.
        if (watched == a) {
            event.other = b;
        } else if (watched == b) {
            event.other = a;
        } else {
            continue;
        }
        listeners[i]->OnContact(event);
    }
}

void ContactListenerSet::AddListener(PairContactListener* listener) {
    if (!list_.Append(listener)) platform::DebugOutput("ContactListenerSet: 5 listeners registered, listener ignored\n");
}

void ContactListenerSet::RemoveListener(PairContactListener* listener) {
    list_.RemoveIf([listener](PairContactListener* entry) { return entry == listener; });
}
