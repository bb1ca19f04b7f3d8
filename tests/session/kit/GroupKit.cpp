/*
 * Logs a member's Start before the member may found its own group, and lists member names, which
 * needs a group of KitMembers.
 */
#include "session/kit/GroupKit.h"

void KitMember::Start() {
    log->Add(name + " Start");
    if (foundOnStart && link.Empty()) link.Found(this, data, place);
}

std::vector<std::string> MemberNames(EntityGroup* group) {
    std::vector<std::string> names;
    if (!group) return names;
    for (EntityGroup::Node* n = group->First(); n != group->End(); n = n->next)
        names.push_back(static_cast<KitMember*>(n->member)->name);
    return names;
}
