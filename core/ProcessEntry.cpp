// Game entry: replaced by the full process entry once the main loop exists.
#include "platform/Debug.h"

int GameMain(int, char**) {
    platform::DebugOutput("Velkor\n");
    return 0;
}
