/*
 * Cross-checks the table of registered types against what the object and service factories really
 * hold. First the table itself is compared with hand-written ranges of ids that stay unused, so
 * that each id is either listed once or known to be empty. Then the factories are compared with
 * the table: an entry outside it fails, while a listed type without a create function is only
 * counted and printed. Services installed by implementation switches are left out of that step and
 * checked through their handlers instead, since their entries depend on which implementation has
 * been selected.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/RegistrationTable.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both ends belong to the range, so {2, 2} is a single id.
struct IdRange {
    int first;
    int last;
};

// Ids that no type ever registers.
const IdRange kObjectIdsNeverRegistered[] = {
    {2, 2},     {12, 12},   {15, 15},   {32, 33},   {39, 41},   {43, 44},   {49, 49},
    {80, 80},   {83, 83},   {124, 126}, {128, 128}, {134, 134}, {147, 148}, {157, 162},
    {166, 182}, {191, 192}, {195, 198}, {212, 212}, {217, 217}, {219, 221}, {256, 257},
    {259, 262}, {269, 273}, {279, 279}, {284, 284}, {317, 317}, {319, 319}, {356, 357},
    {359, 360}};
// These ranges hold 26 ids. With the 204 listed services they make 230, ids 0 to 229, so a type
// added to the table needs its id taken out here and the expected count raised.
const IdRange kServiceIdsNeverRegistered[] = {
    {11, 11},   {22, 26},   {28, 28},   {36, 36},   {54, 54},   {83, 83},   {100, 100},
    {109, 110}, {115, 115}, {124, 124}, {131, 131}, {163, 163}, {175, 175}, {181, 181},
    {196, 197}, {208, 208}, {212, 212}, {221, 221}, {228, 229}};

// Which switch implementation installs each switch-installed service.
struct SwitchRow {
    // Kept as a function and called inside the tests, so building this table does not read a
    // switch id during static initialisation.
    int (*switchGetter)();
    std::uint32_t implementation;
    ServiceId service;
};
// A service may have several rows, one for each implementation that installs it: PlaySession has
// three. Handlers are therefore matched on service and key together, not on the service alone.
const SwitchRow kSwitchRows[] = {
    {&GetMissionSwitchSlot, ImplementationSwitch::kDefault, ServiceId::MissionChunkHandler},
    {&GetMissionSwitchSlot, ImplementationSwitch::kDefault, ServiceId::WorldSession},
    {&GetViewportSwitchSlot, 1, ServiceId::PlayerViewportService},
    {&GetViewportSwitchSlot, 1, ServiceId::InputRecorder},
    {&GetViewportSwitchSlot, 2, ServiceId::InputRecorder},
    {&GetGlobalSwitchId, 0, ServiceId::PlaySession},
    {&GetGlobalSwitchId, 1, ServiceId::PlaySession},
    {&GetGlobalSwitchId, 2, ServiceId::PlaySession},
};

// Marks the services that the static registration check has to skip.
bool IsSwitchInstalled(int serviceId) {
    for (ServiceId id : kSwitchInstalledServices)
        if (static_cast<int>(id) == serviceId) return true;
    return false;
}

// Used only for messages, so an id the table does not know gives a question mark instead of a
// failure.
const char* NameOf(Registry registry, int id) {
    for (const RegistrationRow& row : kRegistrationTable)
        if (row.registry == registry && row.id == id) return row.typeName;
    return "?";
}

// Per id of one registry: 1 when the table lists it, 0 when not; -1 for ids listed twice.
std::vector<int> Listed(Registry registry, int count) {
    std::vector<int> listed(count, 0);
    for (const RegistrationRow& row : kRegistrationTable) {
        if (row.registry != registry) continue;
        // Keeps the index inside the vector. Such a row is dropped silently here, which is why the
        // table test checks the upper bound of each id on its own.
        if (row.id >= count) continue;
        // The first listing turns 0 into 1, and a second or later one gives -1, so a duplicate
        // stays visible however often it repeats.
        listed[row.id] = listed[row.id] ? -1 : 1;
    }
    return listed;
}

// Requires the table and the unused ranges to split the ids 0 to count - 1 between them. An id in
// both or in neither fails, and the expected total catches the case where the table and the ranges
// were changed together.
void CheckTableAgainstNeverLists(Registry registry, int count, const IdRange* never, int neverCount,
                                 int expectedListed) {
    std::vector<int> listed = Listed(registry, count);
    std::vector<bool> isNever(count, false);
    for (int r = 0; r < neverCount; ++r)
        for (int id = never[r].first; id <= never[r].last; ++id) isNever[id] = true;
    int total = 0;
    for (int id = 0; id < count; ++id) {
        EXPECT_NE(listed[id], -1) << "id " << id << " listed twice";
        // Two truth values that must differ: listed and unused is a clash, unlisted and not in a
        // range is a gap.
        EXPECT_NE(listed[id] != 0, static_cast<bool>(isNever[id])) << "id " << id;
        total += listed[id] != 0;
    }
    EXPECT_EQ(total, expectedListed);
}

TEST(Registration, TableListsEveryRegisteredIdOnce) {
    for (const RegistrationRow& row : kRegistrationTable)
        EXPECT_LT(row.id, row.registry == Registry::Object ? ObjectFactory::kCount : ServiceFactory::kCount)
            << row.typeName;
    CheckTableAgainstNeverLists(Registry::Object, ObjectFactory::kCount, kObjectIdsNeverRegistered,
                                std::size(kObjectIdsNeverRegistered), 288);
    CheckTableAgainstNeverLists(Registry::Service, ServiceFactory::kCount, kServiceIdsNeverRegistered,
                                std::size(kServiceIdsNeverRegistered), 204);
    EXPECT_EQ(std::size(kSwitchInstalledServices), 5u);
}

// After static initialisation the registered ids are exactly those of the table. Types that
// are not built yet are listed as missing; an id registered outside the table fails.
TEST(Registration, StaticRegistrationsMatchTheTable) {
    std::string missing;
    int missingCount = 0;
    struct RegistryView {
        Registry registry;
        int count;
        const RegistryEntry& (*entry)(int);
        const char* label;
    };
    const RegistryView views[] = {{Registry::Object, ObjectFactory::kCount, &ObjectFactory::Entry, "OF"},
                                  {Registry::Service, ServiceFactory::kCount, &ServiceFactory::Entry, "SF"}};
    for (const RegistryView& view : views) {
        std::vector<int> listed = Listed(view.registry, view.count);
        for (int id = 0; id < view.count; ++id) {
            // Whether these entries are filled depends on the switches, so an empty one says
            // nothing about a missing type.
            if (view.registry == Registry::Service && IsSwitchInstalled(id)) continue;
            bool registered = view.entry(id).create != nullptr;
            // Only this direction is an error. The opposite case below goes into the printed list,
            // so the test passes while types are still to be built.
            if (registered && !listed[id])
                ADD_FAILURE() << view.label << " " << id << " is registered but never should be";
            if (!registered && listed[id]) {
                missing += std::string(" ") + view.label + " " + std::to_string(id) + " " +
                           NameOf(view.registry, id) + ";";
                ++missingCount;
            }
        }
    }
    std::printf("Registration: %d registered types not built yet:%s\n", missingCount, missing.c_str());
    // Puts the count into the test report as well, where it can be followed without reading the
    // output.
    RecordProperty("missing", missingCount);
}

// The switch-installed services come only from their switch handlers, as the switch table says.
TEST(Registration, SwitchInstalledServicesComeFromTheirSwitches) {
    const ImplementationSwitchTable& table = ImplementationSwitch::Table();
    std::vector<bool> rowPresent(std::size(kSwitchRows), false);
    for (int i = 0; i < table.HandlerCount(); ++i) {
        const ImplementationSwitchTable::Handler& h = table.HandlerAt(i);
        // Handlers that install no service have no row to match.
        if (!h.installsService) continue;
        bool matched = false;
        for (std::size_t r = 0; r < std::size(kSwitchRows); ++r) {
            const SwitchRow& row = kSwitchRows[r];
            if (h.service == row.service &&
                h.key == ImplementationSwitchTable::Key(row.switchGetter(), row.implementation)) {
                // Marks the handler as accounted for and the row as present. Rows still unmarked
                // after the loop are printed, not failed.
                matched = rowPresent[r] = true;
            }
        }
        EXPECT_TRUE(matched) << "switch handler key " << h.key << " installs SF "
                             << static_cast<int>(h.service) << ", which its switch does not own";
    }

    std::string missing;
    for (std::size_t r = 0; r < std::size(kSwitchRows); ++r) {
        if (rowPresent[r]) continue;
        missing += " SF " + std::to_string(static_cast<int>(kSwitchRows[r].service)) + " " +
                   NameOf(Registry::Service, static_cast<int>(kSwitchRows[r].service)) + " (implementation " +
                   std::to_string(kSwitchRows[r].implementation) + ");";
    }
    std::printf("Registration: switch handlers not built yet:%s\n", missing.c_str());

    // Each switch-installed entry holds a create function only if one of its handlers put it
    // there: the defaults at registration, the others once their switch selects them.
    for (ServiceId service : kSwitchInstalledServices) {
        // Whatever create function the entry holds at this moment, null if nothing has been
        // installed.
        CreateFunction create = ServiceFactory::Entry(static_cast<int>(service)).create;
        bool fromHandler = false, defaultHandler = false;
        for (int i = 0; i < table.HandlerCount(); ++i) {
            const ImplementationSwitchTable::Handler& h = table.HandlerAt(i);
            if (!h.installsService || h.service != service) continue;
            // The low 16 bits of a key carry the implementation number, so this recognises a
            // default handler whatever its switch.
            if ((h.key & 0xffffu) == ImplementationSwitch::kDefault) defaultHandler = true;
            if (h.create == create) fromHandler = true;
        }
        // An empty entry is fine here, because a switch without a default fills it only when an
        // implementation is selected.
        if (create) {
            EXPECT_TRUE(fromHandler) << "SF " << static_cast<int>(service) << " registered outside its switch";
        }
        // A default is installed at registration, so for such a service an empty entry is an error
        // even if no switch has been touched.
        if (defaultHandler) {
            EXPECT_NE(create, nullptr) << "SF " << static_cast<int>(service);
        }
    }
    // Without a default, nothing is installed before the first selection.
    for (const SwitchRow& row : kSwitchRows) {
        if (row.implementation == ImplementationSwitch::kDefault) continue;
        // An earlier selection in the same process may rightly have filled the entry, so the check
        // applies only while the switch has no current implementation.
        if (ImplementationSwitch::Current(row.switchGetter()) != ImplementationSwitch::kNone) continue;
        EXPECT_EQ(ServiceFactory::Entry(static_cast<int>(row.service)).create, nullptr)
            << "SF " << static_cast<int>(row.service) << " installed before its switch selected";
    }
}

}  // namespace
