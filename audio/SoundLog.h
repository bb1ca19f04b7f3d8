#pragma once
// "DSlog.txt": the plain-text log of the sound device tests, made afresh on every start in
// the working folder. The first write of a run truncates it and writes the header; later
// writes append. A write that cannot open the file is lost (the header is tried again).

// Appends text to the log.
void WriteSoundLog(const char* text);

// Points the log somewhere else (tests) and starts a new run: the next write truncates it.
// null goes back to "DSlog.txt".
void SetSoundLogPath(const char* path);
