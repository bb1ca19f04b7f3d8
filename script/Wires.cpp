/*
 * Starts and stops script nodes by reading packed wire blocks. A public call picks a column,
 * Effect turns each wire's kind into an action for that column, and Apply finds the target in the
 * NodeTable and calls it. A started node may fire its own wires before the call returns, so
 * firings nest; the shared depth and wire counters bound the whole chain and end wired cycles.
 */
#include "script/Wires.h"

#include "platform/Debug.h"

namespace {

enum class Act { None, Start, Stop };
enum class Column { On, Off, True, False, RandomOn, RandomOff };

// The same kind can act differently by column: kind 5 starts its target on both On and Off, while
// kind 11 starts it on True and stops it on False.
Act Effect(uint8_t kind, Column column) {
    switch (column) {
    case Column::On:
        return kind == 1 || kind == 5 ? Act::Start : kind == 2 || kind == 6 ? Act::Stop : Act::None;
    case Column::Off:
        return kind == 3 || kind == 5 ? Act::Start : kind == 4 || kind == 6 ? Act::Stop : Act::None;
    case Column::True:
        return kind == 11 ? Act::Start : kind == 12 ? Act::Stop : Act::None;
    case Column::False:
        return kind == 12 ? Act::Start : kind == 11 ? Act::Stop : Act::None;
    // The random columns leave out kinds 5 and 6, which act in the On and Off columns.
    case Column::RandomOn:
        return kind == 1 || kind == 3 || kind == 11 ? Act::Start : kind == 12 ? Act::Stop : Act::None;
    case Column::RandomOff:
        return kind == 2 || kind == 4 || kind == 11 ? Act::Stop : kind == 12 ? Act::Start : Act::None;
    }
    return Act::None;
}

int g_depth = 0;
uint32_t g_wiresFired = 0;
bool g_limitReported = false;

// Bounds one outer firing: depth and wire count.
class FiringScope {
public:
    FiringScope() {
        // Only the outermost firing resets the counters; nested ones draw on the same budget.
        if (g_depth == 0) {
            g_wiresFired = 0;
            g_limitReported = false;
        }
        ++g_depth;
        // The depth is counted even past the limit, since the destructor takes it off again;
        // callers must ask Allowed() before firing.
        if (g_depth > kMaxFiringDepth) Report("nested over %d deep", kMaxFiringDepth);
    }
    ~FiringScope() { --g_depth; }
    bool Allowed() const { return g_depth <= kMaxFiringDepth; }
    // Counts one wire; false past the outer firing's budget.
    bool TakeWire() {
        if (++g_wiresFired <= kMaxWiresPerFiring) return true;
        Report("past %d wires", int(kMaxWiresPerFiring));
        return false;
    }

private:
    static void Report(const char* what, int limit) {
        // One message per outer firing, or a cycle would flood the log.
        if (g_limitReported) return;
        g_limitReported = true;
        platform::DebugOutput("Wires: firing ");
        platform::DebugPrintf(what, limit);
        platform::DebugOutput(", dropped (a wired cycle?)\n");
    }
};

uint32_t WireCount(const WireCollection& wires) { return LoadU32(wires.block); }
// A block is a 4-byte count followed by 4-byte wires, with the kind in byte 0 and the target index
// in bytes 2 and 3. Wire 2 has its kind at byte 12 and its target at 14.
uint8_t WireKind(const WireCollection& wires, uint32_t i) { return wires.block[4 + i * 4]; }

void Apply(const WireCollection& wires, uint32_t i, Act act) {
    const uint16_t target = LoadU16(wires.block + 4 + i * 4 + 2);
    const auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    ScriptNode* node = table ? table->GetAt(target) : nullptr;
    // A target naming no node is skipped.
    if (!node) return;
    // Anything but Start stops the node, so callers must filter out None first.
    if (act == Act::Start) node->Start();
    else node->Stop();
}

void FireColumn(const WireCollection& wires, Column column) {
    if (!wires.block) return;
    FiringScope scope;
    if (!scope.Allowed()) return;
    for (uint32_t i = 0; i < WireCount(wires); ++i) {
        const Act act = Effect(WireKind(wires, i), column);
        if (act == Act::None) continue;
        // Once the budget is spent, the remaining wires of this block are dropped too.
        if (!scope.TakeWire()) return;
        Apply(wires, i, act);
    }
}

void FireRandom(const WireCollection& wires, uint32_t n, Column column) {
    if (!wires.block) return;
    FiringScope scope;
    if (!scope.Allowed()) return;
    uint32_t candidates = 0;
    for (uint32_t i = 0; i < WireCount(wires); ++i)
        if (Effect(WireKind(wires, i), column) != Act::None) ++candidates;
    if (candidates == 0) return;
    // Picks among the wires that act, not all wires. With kinds 1, 2, 3 on RandomOn there are two
    // candidates, so n = 5 gives pick 1, the wire of kind 3.
    uint32_t pick = n % candidates;
    for (uint32_t i = 0; i < WireCount(wires); ++i) {
        const Act act = Effect(WireKind(wires, i), column);
        if (act == Act::None) continue;
        if (pick-- == 0) {
            if (scope.TakeWire()) Apply(wires, i, act);
            return;
        }
    }
}

}  // namespace

void FireOn(const WireCollection& wires) { FireColumn(wires, Column::On); }
void FireOff(const WireCollection& wires) { FireColumn(wires, Column::Off); }
void FireTrue(const WireCollection& wires) { FireColumn(wires, Column::True); }
void FireFalse(const WireCollection& wires) { FireColumn(wires, Column::False); }
void FireRandomOn(const WireCollection& wires, uint32_t n) { FireRandom(wires, n, Column::RandomOn); }
void FireRandomOff(const WireCollection& wires, uint32_t n) { FireRandom(wires, n, Column::RandomOff); }
