// Compiled into every Windows program (an interface source of braxel_common), so that it
// runs before any pattern is matched.
//
// Qt keeps a per-thread stack for compiled (JIT) pattern matching in a thread_local whose
// destructor runs, under MinGW's emulated TLS, after the thread's TLS memory has been
// freed: a std::thread that had matched a pattern could crash as it ended (a worker that
// opened the record, a station's port). Interpreted matching never makes that stack, and
// our patterns are short, so the compiler is turned off before Qt reads the setting.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool noPatternJit = [] { return _putenv_s("QT_ENABLE_REGEXP_JIT", "0") == 0; }();
} // namespace
