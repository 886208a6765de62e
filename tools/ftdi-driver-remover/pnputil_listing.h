#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver_package.h"

// The first line of a listing the parser recognises begins with this text.
inline constexpr std::string_view LISTING_HEADER = "Microsoft PnP Utility";

// Returns the packages of the listing whose provider equals the given one exactly, in listing
// order; empty when the text does not begin with the listing header.
std::vector<DriverPackage> parsePnpUtilListing(std::string_view text, std::string_view provider);

// Reads the five-line record that should start at lines[start]. Sets package when the record is
// whole, its published name, provider and date/version values are non-empty and the provider
// matches; resets it otherwise. Returns where the search for the next record goes on: after the
// record, or after the first line that broke it.
std::size_t parsePackageRecord(const std::vector<std::string>& lines, std::size_t start,
                               std::string_view provider, std::optional<DriverPackage>& package);

// Splits "label : value" at the first colon, trimming white space off both parts. Returns false
// for a line shorter than 3 characters or without a colon strictly inside it.
bool splitLabelValue(std::string_view line, std::string& label, std::string& value);
