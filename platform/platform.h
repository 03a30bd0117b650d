// platform: the small layer that stands in for the operating-system calls the
// engine and the programs need (tick count, local time, random bytes,
// temporary folder, executable folder, priorities, opening a file with the
// desktop's handler).  Clock, tick and random sources can be replaced by
// tests so that outputs are reproducible byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PlatTime {
    int year, month, day;       // month 1..12
    int hour, minute, second;
    int millisecond;
    int weekday;                // 0 = Sunday
    int utc_offset_minutes;     // local time minus UTC, e.g. +60 for CET
};

// Milliseconds since an arbitrary start (wraps at 2^32).
uint32_t plat_tick_count();
// Current local time with its real UTC offset.
void plat_local_time(PlatTime* t);
// Fills buf with n unpredictable bytes.
void plat_random_bytes(void* buf, size_t n);

// Test hooks: a null function restores the real source.
using PlatTickFn = uint32_t (*)();
using PlatTimeFn = void (*)(PlatTime*);
using PlatRandomFn = void (*)(void*, size_t);
void plat_set_tick_source(PlatTickFn fn);
void plat_set_time_source(PlatTimeFn fn);
void plat_set_random_source(PlatRandomFn fn);

// Temporary folder with a trailing "/" ($TMPDIR or /tmp/).
std::string plat_temp_dir();
// Folder of the running executable with a trailing "/" (empty when unknown).
std::string plat_exe_dir();
// Folder for log files with a trailing "/": the executable's folder when it
// is writable, else $XDG_STATE_HOME/folio/ ($HOME/.local/state/folio/ when
// that is unset), made when missing.  plat_log_dir_for takes the executable
// folder to judge (for tests).
std::string plat_log_dir();
std::string plat_log_dir_for(const std::string& exe_dir);

// Lowest scheduling priority for the process and the calling thread
// (nice 19 and SCHED_IDLE); returns true when both took effect.
bool plat_set_idle_priority();
// Sleeps the calling thread.
void plat_sleep_ms(unsigned ms);

// Opens a file or URL with the desktop's handler (xdg-open, one argument, no
// shell).  Returns true when the handler was started and exited with 0.
bool plat_open_with_shell(const std::string& path_or_url);

// Longest path accepted anywhere (bytes, without the terminator); longer
// paths are refused with a clear error rather than cut.
constexpr size_t PLAT_PATH_MAX = 4095;
