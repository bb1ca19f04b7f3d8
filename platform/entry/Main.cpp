// Linux process entry: hands the command line to the game's own entry.
#include "platform/Debug.h"

int GameMain(int argc, char** argv);

int main(int argc, char** argv) {
    platform::SetDebugEcho(true);
    return GameMain(argc, argv);
}
