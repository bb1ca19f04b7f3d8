#pragma once
// Mesa unloads its driver when the last context goes; its leaks would then be reported from an
// unknown module that no suppression can name. Keeping the driver loaded keeps its name.
#include <string>

void KeepSoftwareDriverLoaded();
// The software driver's file, "" when the machine has none (a child process preloads it).
std::string SoftwareDriverPath();
