#pragma once

#include <string>

// One driver package of the listing; every text is trimmed and non-empty.
struct DriverPackage {
  std::string publishedName;
  std::string provider;
  std::string dateAndVersion;

  bool operator==(const DriverPackage&) const = default;
};
