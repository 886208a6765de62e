#pragma once

#include <cstdint>

#include "pattern/buffer_constraint_exception.h"
#include "pattern/channel_constraint_exception.h"

// The reply a remote client gets when setting up a run is refused for this violation.
std::uint8_t RemoteCodeForConstraint(ChannelConstraintException::ErrorCode code);
std::uint8_t RemoteCodeForConstraint(BufferConstraintException::ErrorCode code);
