#pragma once

#include <string>
#include <string_view>

#include "pattern/buffer_constraint_exception.h"
#include "pattern/channel_constraint_exception.h"

class NumberFormat;

// The title and text of the warning box that tells the operator why a run was refused.
struct OperatorMessage {
  std::string title;
  std::string text;  // "\r\n" and "\n" are line breaks
};

// The operator's message for a refused pattern; channelName is the configured channel name,
// the limit is written as a decimal number in the given format.
OperatorMessage ChannelConstraintMessage(const ChannelConstraintException& violation,
                                         std::string_view channelName, const NumberFormat& format);

// The operator's message for a signal buffer that cannot be built.
OperatorMessage BufferConstraintMessage(const BufferConstraintException& violation);
