// The sanitizer build's leak checker, carried by the programs themselves (compiled only in that
// build): a run by hand is judged as a test's run is. The system's display, GL, sound and D-Bus
// libraries keep allocations to the end of the process that are theirs, not the game's; those
// are passed over, and any other leak still fails the run.
#include "platform/entry/LeakChecks.h"

extern "C" {

// Read by LeakSanitizer before LSAN_OPTIONS, which can still add a file of its own.
__attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return platform::kLeakSuppressions;
}

// A library closed before the check (Mesa's driver goes with the last GL context) would leave its
// blocks' frames in no module, which no suppression can name: in this build nothing is unloaded.
__attribute__((visibility("default"))) int dlclose(void*) { return 0; }

// Mesa's dynamic thread-local blocks, in a module opened at run time: the checker's record of
// them can guess a block's bounds from whatever lies before it and scan wild memory, which now
// and then kills the check at exit. Without that record they are still scanned as the heap
// chunks they are, reached from the thread's own vector.
__attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0:intercept_tls_get_addr=0";
}
}
