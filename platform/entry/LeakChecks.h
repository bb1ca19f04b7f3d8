#pragma once
// The leak checker's suppressions of the sanitizer build, one "leak:<module or function>" a
// line: the text of tests/desktop/lsan.supp, written into the build at build time.
namespace platform {
extern const char kLeakSuppressions[];
}
