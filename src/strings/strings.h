// The string built-ins (SIZE, DUPL, REPLACE, TRIM, SUBSTR, REVERSE, LPAD, RPAD, CHAR, the
// lexical comparisons, IDENT, DIFFER, VDIFFER) are machine procedures declared through
// core/proctab.h; this header holds the support routines they share with the rest of the
// system.  None of the routines below allocates: they read and write the characters of
// StringSpecs, so a spec based in the dynamic region must be derived after the caller's last
// allocation and used before the next one.
// Tested by tests/unit/lexcmp_test.cpp and tests/programs/strings/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/descriptor.h"

// Byte-by-byte comparison with the bytes taken as signed chars (128..255 sort before 0..127);
// at the first difference, x's byte minus y's byte; when one is a prefix of the other,
// length(x) - length(y).  Zero means equal.
int lexcmp(const StringSpec& x, const StringSpec& y);

// Translates every byte of s in place: a byte equal to a[i] becomes b[i], the last pairing of
// a repeated character winning.  a and b have the same length.
void rplace(const StringSpec& s, const StringSpec& a, const StringSpec& b);

// out = in without its trailing blanks, tabs, newlines, vertical tabs, form feeds and carriage
// returns.
void trimsp(StringSpec* out, const StringSpec& in);

enum PadMode : int { PAD_LEFT = 0, PAD_RIGHT = 1 };
// Fills out (whose len is the padded width, at least length(in)) with in and copies of the
// first character of padchar (a blank when padchar is empty): the padding before in for
// PAD_LEFT, after it for PAD_RIGHT.
void pad(PadMode mode, const StringSpec& out, const StringSpec& in, const StringSpec& padchar);

// Appends src's characters at dst's fill position (dst->len), which grows by length(src).
// The caller has reserved room for them.
void apdsp(StringSpec* dst, const StringSpec& src);

// Copies at most size - 1 characters of spec and a terminating zero byte into buffer (size
// must be at least 1): the form in which names are handed to the platform.
void spec2str(const StringSpec& spec, char* buffer, size_t size);

// Folds the letters a-z of spec to upper case in place; other bytes are unchanged.
void raise1(const StringSpec& spec);
// Copies in to out (of the same length) folding a-z to upper case; true when at least one
// character changed.
bool raise2(const StringSpec& in, const StringSpec& out);
