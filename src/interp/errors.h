// Run-time errors: one way to raise a numbered error (FTERST, through raise_error), one way
// to end the run (fatal_error, which never returns).
#pragma once

#include <cstdint>

#include "core/descriptor.h"

enum ErrorNo : int {
  ERR_ILLEGAL_TYPE = 1, ERR_ARITH = 2, ERR_ARRAY_REF = 3, ERR_NULL_STRING = 4, ERR_UNDEFINED = 5,
  ERR_PROTOTYPE = 6, ERR_UNKNOWN_KEYWORD = 7, ERR_NOT_VARIABLE = 8, ERR_ENTRY_NOT_LABEL = 9,
  ERR_ILLEGAL_ARG = 10, ERR_READING = 11, ERR_IO_UNIT = 12, ERR_DATA_LIMIT = 13, ERR_NEGATIVE = 14,
  ERR_STRING_OVERFLOW = 15, ERR_PATTERN_OVERFLOW = 16, ERR_SYSTEM = 17, ERR_RETURN_LEVEL0 = 18,
  ERR_GOTO_FAILURE = 19, ERR_STORAGE = 20, ERR_STACK_OVERFLOW = 21, ERR_STLIMIT = 22,
  ERR_SIZE_LIMIT = 23, ERR_GOTO_UNDEFINED = 24, ERR_ARG_COUNT = 25, ERR_COMPILE_LIMIT = 26,
  ERR_END_STATEMENT = 27, ERR_COMPILE_ERROR_STMT = 28, ERR_INCLUDE = 29, ERR_INCLUDE_OPEN = 30,
  ERR_LINE = 31, ERR_MISSING_END = 32, ERR_OUTPUT = 33,
};
constexpr int ERROR_COUNT = 33;

// The compiler's diagnostics, kept after the run-time messages.
enum CompilerMsg : int {
  CM_LABEL = 1, CM_PREVIOUS_LABEL, CM_SUBJECT, CM_GOTO, CM_ILLEGAL_CHAR, CM_BINARY_OP,
  CM_BREAK_CHAR, CM_REAL, CM_TERMINATION, CM_INTEGER, CM_UNCLOSED, COMPILER_MSG_COUNT = CM_UNCLOSED
};

// The text of run-time error n (1..33).
const char* error_text(int n);
// The text of compiler diagnostic m (1..11).
const char* compiler_msg_text(int m);
// The StringSpec of an error or diagnostic text in the resident message table.
StringSpec error_spec(int n);
StringSpec compiler_msg_spec(int m);

// FTERST: the recoverable-error procedure (expects &ERRTYPE and error_action set).  Exit 1
// (the raiser fails) or the error action chosen; ends the run when &ERRLIMIT is exhausted.
[[nodiscard]] int FTERST(Descriptor* result);
// Raises recoverable error n with error action 2 and returns FTERST's exit: the usual way for a
// procedure to fail with an error is `return raise_error(ERR_...);`.
[[nodiscard]] int raise_error(int n);
// Same with an explicit error action (the pattern scanner uses 3 for error 16).
[[nodiscard]] int raise_error_action(int n, int action);
// Reports error n as fatal and terminates.
[[noreturn]] void fatal_error(int n);
// The fatal report for the error already in &ERRTYPE, then termination.
[[noreturn]] void fatal_report();
// Error 17: an impossible state of the system.
[[noreturn]] int COMP3();
// Error 25.
[[noreturn]] int ARGNER();
