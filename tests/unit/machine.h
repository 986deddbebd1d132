// Test support: brings the machine up once per test binary (resident data, regions, the
// start-up variables) without compiling or running a program.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/descriptor.h"

void ensure_machine();
// The variable with this text if it exists (no creation), else the null string.
Descriptor find_var(std::string_view text);
