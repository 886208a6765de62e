#pragma once

#include <string_view>

// Names the calling thread for debuggers and process listings. Linux keeps at most 15
// characters, so longer names are cut there; callers keep the full name themselves.
void SetCurrentThreadName(std::string_view name);
