// FtdiDriverRemover's reader of the pnputil listing. Every package it reports is a whole record
// of the wanted provider with trimmed, non-empty values taken from the text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pnputil_listing.h"

namespace {

// The emptiness test must come first, as front() and back() are undefined on an empty string. The
// cast keeps bytes from 0x80 up from reaching isspace as negative values, which is undefined too.
bool Trimmed(const std::string& text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  return !text.empty() && !space(text.front()) && !space(text.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view provider : {std::string_view("FTDI"), std::string_view("")}) {
    const std::vector<DriverPackage> packages = parsePnpUtilListing(text, provider);
    if (!text.starts_with(LISTING_HEADER)) {
      FUZZ_CHECK(packages.empty(), "a text without the header lists nothing");
    }
    for (const DriverPackage& package : packages) {
      FUZZ_CHECK(package.provider == provider, "a package of another provider");
      FUZZ_CHECK(Trimmed(package.publishedName) && Trimmed(package.dateAndVersion) &&
                     Trimmed(package.provider),
                 "a value is empty or not trimmed");
      // Both values must occur in the input as they stand, so a parser that joined or altered
      // pieces of text would be caught.
      FUZZ_CHECK(text.find(package.publishedName) != std::string_view::npos &&
                     text.find(package.dateAndVersion) != std::string_view::npos,
                 "a value that is not in the text");
      FUZZ_CHECK(package.publishedName.find('\n') == std::string::npos, "a value spans lines");
    }
  }

  // Record by record over the lines: each step moves on, so the scan ends.
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // The <= keeps the empty piece after a final LF, and makes an empty text one empty line. For
  // "A\nB" begin goes 0, 2, 4 and the loop stops.
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  std::optional<DriverPackage> package;
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t next = parsePackageRecord(lines, i, "FTDI", package);
    // next > i is what makes this loop end; next may equal lines.size(), which is one past the
    // last line.
    FUZZ_CHECK(next > i && next <= lines.size(), "the record scan does not move on");
    i = next;
  }

  std::string label;
  std::string value;
  // Gets the whole text rather than one line, so line breaks and several colons can occur. For
  // "a:b:c" a label of "a:b" would fail the second check.
  if (splitLabelValue(text, label, value)) {
    FUZZ_CHECK(text.find(':') != std::string_view::npos, "split without a colon");
    FUZZ_CHECK(label.find(':') == std::string::npos, "the label holds a colon");
  }
  return 0;
}
