// Helpers shared by the files of the unit layer.  Not for use outside src/io/.
#pragma once

#include <cstdint>

#include "core/resident.h"
#include "io/io.h"

// The longest name or options string taken from a StringSpec (a NUL follows).
constexpr uint32_t IO_NAME_MAX = 1023;

inline bool io_unit_ok(int unit) { return unit >= 1 && unit <= IO_UNITS; }

// From start-up until the compiled program starts running.  Before the resident data exists
// (only possible in start-up code that runs first) nothing is being compiled yet.
inline bool io_compiling() { return g_cells != nullptr && R().compiling_flag.a != 0; }

// Opens the record for reading if it has no stream: true when it has one afterwards.
bool io_ensure_open(IoFile* file);

// Frees a record and closes its stream unless it is a standard stream.  The record must not
// be linked from any unit.
void io_free_record(IoFile* file);

// Copies a StringSpec into a NUL-terminated name; false (and an empty name) when the text
// holds a NUL or is longer than IO_NAME_MAX.
bool io_text_to_cstr(const StringSpec& text, char* out);

// The unit is left with nothing attached: every file closed, the chain freed.  Returns false
// if any close reported failure.
bool io_clear_unit(int index);

// Empties the list of INCLUDE names, so every file may be included again.
void io_forget_includes();
