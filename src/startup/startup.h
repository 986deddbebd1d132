// Start-up and termination: the driver BEGIN, the regions, the termination procedure FTLEN2
// and the process exit endex.
#pragma once

#include <string>

// Parses options and source files; on an option error prints the version (and usage) and
// exits with status 1.  Calls io_init.
void init_args(int argc, char** argv);
// The product banner (two lines on unit 7) when banner_flag is set.
void version();
// Compiles and runs the program; never returns in normal operation.
void BEGIN();
// Allocates the regions and installs the signal handlers.
void init();
// Terminates: times, the dump, the statistics, endex(&ABEND).  Never returns.
[[noreturn]] void FTLEN2();
// Finishes all I/O and ends the process (aborting when abend is non-zero).
[[noreturn]] void endex(int abend);

// Build constants of the banner and the version text.
extern const char* const kProductName;
extern const char* const kReleaseDate;

// argv[first] .. argv[argc - 1] joined by single blanks (the parameter string of HOST(0) and,
// from 0, &PARM).
std::string getargs(int first);
