// 64 inventories in turn each take nine weapon kinds (0-8, every inventory in its own order),
// choose the best usable weapon, step ten times to the next usable one and drop everything:
// WeaponInventory (its fixed block of 12 entries, upper-bound insertion by order) beside a
// std::vector kept sorted by std::upper_bound doing the same, in one run. Both make and destroy
// the same pooled weapons through the WeaponManager, so what differs is the list. Each benchmark
// reports "ns/inventory" and the kinds it selected, which must agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "BenchRatio.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "characters/WeaponManager.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/Random.h"

namespace {

// Count multiplies the iterations by this number, so both benchmark loops must handle exactly this
// many orders per iteration.
constexpr int kInventories = 64;
constexpr int kKinds = 9;
constexpr int kSteps = 10;

using Order = std::array<int32_t, kKinds>;

// The live manager in its slot for the run.
struct Weapons {
    Weapons() {
        ServiceTable::Set(ServiceId::WeaponManager, &manager);
        manager.Init();
    }
    // The slot is emptied in the destructor body, while the manager still exists; the member is
    // destroyed only after the body ends.
    ~Weapons() { ServiceTable::Clear(ServiceId::WeaponManager); }
    WeaponManager manager;
};

// The seed is fixed, so both benchmarks get identical orders. The checksum comparison in main
// depends on that.
std::vector<Order> Orders() {
    LaggedFibRng random;
    random.Seed(2024);
    std::vector<Order> orders(kInventories);
    for (Order& order : orders) {
        for (int i = 0; i < kKinds; ++i) order[i] = i;
        // Fisher-Yates shuffle from the back. With i = 9, slot 8 swaps with one of slots 0-8; with
        // i = 2, slot 1 swaps with slot 0 or itself. Each order therefore stays a permutation with
        // no kind repeated.
        for (int i = kKinds; i > 1; --i) std::swap(order[i - 1], order[random.Next() % uint32_t(i)]);
    }
    return orders;
}

// Clips by kind, so that some weapons (kind 8 once fired) are not usable.
int32_t ClipsOf(int32_t kind) { return kind % 2; }

void Count(benchmark::State& state, int64_t checksum) {
    // The rate flag divides the count by the measured time and the invert flag turns that over,
    // leaving time per inventory. For example, 1000 iterations are 64000 inventories; in 0.064 s
    // that is 1 microsecond each.
    state.counters["ns/inventory"] = benchmark::Counter(double(state.iterations()) * kInventories,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = double(checksum);
}

void BM_WeaponInventory(benchmark::State& state) {
    Weapons weapons;
    const std::vector<Order> orders = Orders();
    WeaponInventory inventory;
    int64_t checksum = 0;
    for (auto _ : state) {
        // Restarted each iteration, so the reported value covers one pass over the orders however
        // many iterations the library runs.
        checksum = 0;
        for (const Order& order : orders) {
            for (int32_t kind : order) inventory.AddWeapon(kind, ClipsOf(kind), false);
            // The result is used without a null test, which relies on the launcher being among the
            // kinds just added.
            inventory.FindKind(WeaponKind::kGrenadeLauncher)->Fire();
            inventory.SelectBestUsable();
            checksum += inventory.GetCurrentKind();
            for (int step = 0; step < kSteps; ++step) checksum = checksum * 3 + inventory.SelectNextUsable();
            // Emptying inside the loop lets one object stand for all the inventories, each
            // starting with nothing carried or selected.
            inventory.RemoveAll();
        }
        benchmark::DoNotOptimize(checksum);
    }
    // Checked after the last removal, when no weapon should still hold a pool block; a leak turns
    // the result into an error.
    if (MemoryPools::Table().BlocksInUse(Weapon::kPool) != 0) state.SkipWithError("weapons left behind");
    Count(state, checksum);
}
BENCHMARK(BM_WeaponInventory);

// The same rules (2 and 4) over a sorted vector.
struct SortedVectorInventory {
    // Kept in ascending GetOrder at all times. The list owns its weapons and Clear destroys them.
    std::vector<Weapon*> weapons;
    // Points at an entry of the list without owning it. Null only while the list is empty.
    Weapon* selected = nullptr;

    static bool Usable(const Weapon* w) { return w->CanFire() || w->CanReload(); }
    // std::upper_bound passes the searched value first and the element second, hence the mixed
    // parameter types.
    static bool ByOrder(uint8_t order, const Weapon* w) { return order < w->GetOrder(); }

    // A kind already carried only gains clips, so the list holds at most one weapon per kind.
    void Add(WeaponManager& manager, int32_t kind, int32_t clips) {
        for (Weapon* w : weapons)
            if (w->GetKind() == kind) {
                w->AddClips(clips);
                return;
            }
        Weapon* w = manager.CreateWeapon(kind);
        if (w == nullptr) return;
        w->AddClips(clips);
        w->SetUnlimited(false);
        // Tested before the insertion below, since afterwards the list is no longer empty.
        if (weapons.empty()) selected = w;
        // Equal orders keep their order of arrival: adding 3 to 1, 3, 3, 5 inserts it just before
        // the 5.
        weapons.insert(std::upper_bound(weapons.begin(), weapons.end(), w->GetOrder(), ByOrder), w);
    }
    Weapon* Find(int32_t kind) const {
        for (Weapon* w : weapons)
            if (w->GetKind() == kind) return w;
        return nullptr;
    }
    // Walks from the highest order down and stops at the first match. When nothing but the
    // launcher is usable, the selection stays as it was.
    void SelectBest() {
        for (auto it = weapons.rbegin(); it != weapons.rend(); ++it)
            if ((*it)->GetKind() != WeaponKind::kGrenadeLauncher && Usable(*it)) {
                selected = *it;
                return;
            }
    }
    int32_t SelectNext() {
        if (weapons.empty()) return -1;
        if (selected == nullptr) {
            selected = weapons.front();
            return selected->GetKind();
        }
        const size_t start = size_t(std::find(weapons.begin(), weapons.end(), selected) - weapons.begin());
        // Runs up to the full size, so the weapon already selected is tried last. With nine
        // weapons and start = 7 it tries 8, 0, 1 and so on up to 7. If none is usable the
        // selection does not change.
        for (size_t i = 1; i <= weapons.size(); ++i) {
            Weapon* w = weapons[(start + i) % weapons.size()];
            if (Usable(w)) {
                selected = w;
                break;
            }
        }
        return selected->GetKind();
    }
    void Clear() {
        selected = nullptr;
        for (Weapon* w : weapons) DestroyPooled(w);
        // Keeps the vector's capacity, so the space reserved by the benchmark serves every later
        // inventory.
        weapons.clear();
    }
};

void BM_SortedVector(benchmark::State& state) {
    Weapons weapons;
    const std::vector<Order> orders = Orders();
    SortedVectorInventory inventory;
    // Reserved outside the timed loop, so growing the vector does not count against it.
    inventory.weapons.reserve(WeaponInventory::kEntryCapacity);
    int64_t checksum = 0;
    for (auto _ : state) {
        checksum = 0;
        for (const Order& order : orders) {
            for (int32_t kind : order) inventory.Add(weapons.manager, kind, ClipsOf(kind));
            inventory.Find(WeaponKind::kGrenadeLauncher)->Fire();
            inventory.SelectBest();
            checksum += inventory.selected->GetKind();
            for (int step = 0; step < kSteps; ++step) checksum = checksum * 3 + inventory.SelectNext();
            inventory.Clear();
        }
        benchmark::DoNotOptimize(checksum);
    }
    if (MemoryPools::Table().BlocksInUse(Weapon::kPool) != 0) state.SkipWithError("weapons left behind");
    Count(state, checksum);
}
BENCHMARK(BM_SortedVector);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        // A mismatch only prints a line; the ratio below is still reported.
        if (r.Counter("BM_WeaponInventory", "checksum") != r.Counter("BM_SortedVector", "checksum"))
            std::printf("weapon inventory: the two selections differ\n");
        r.Ratio("weapon inventory against a sorted vector", "BM_WeaponInventory", "BM_SortedVector",
                benchratio::AtMost(2.0),
                "the inventory's selection asks each weapon whether it is usable through its interface and keeps "
                "its fixed block's entries by order");
    });
}
