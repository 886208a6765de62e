#pragma once

#include <string>
#include <vector>

#include "command_registry.h"
#include "pattern/signal_buffer.h"

class Clock;
class D2xx;

// What `korventctl unit` runs on, for tests: a clock and a simulated backend to use instead of
// the real clock and a new simulated unit. Null members mean the defaults.
struct UnitCommandContext {
  Clock* clock = nullptr;
  D2xx* simulated = nullptr;
};

// Runs `korventctl unit args...` on the given context; returns the exit code.
int RunUnitCommand(const std::vector<std::string>& args, CommandIo& io,
                   const UnitCommandContext& context);

// The stored signal buffer as hex lines followed by its decoded fields.
std::string DescribeSignalBuffer(const SignalBuffer& buffer);
