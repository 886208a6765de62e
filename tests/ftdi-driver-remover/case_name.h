#pragma once

#include <string>

// Names each case of a parameterised test after the case's own name field.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};
