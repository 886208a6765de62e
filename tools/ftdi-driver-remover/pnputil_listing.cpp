/*
 * Turns the text of a driver listing into packages of one provider. parsePnpUtilListing checks the
 * header, splits the text into lines and lets parsePackageRecord walk them, each call returning
 * the index where the next one starts. A record counts only if its five labels appear in order;
 * ValueOf then extracts the needed values through splitLabelValue.
 */
#include "pnputil_listing.h"

#include <array>
#include <cctype>
#include <utility>

namespace {

// The labels of a record's five lines, in order.
constexpr std::array<std::string_view, 5> RECORD_LABELS = {
    "Published name", "Driver package provider", "Class", "Driver date and version", "Signer name"};
constexpr std::size_t PUBLISHED_NAME_LINE = 0;
constexpr std::size_t PROVIDER_LINE = 1;
constexpr std::size_t DATE_AND_VERSION_LINE = 3;

// A final line end adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three. A
// '\r' before the '\n' stays on the line until Trim removes it.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(begin));
      break;
    }
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

bool IsSpace(char c) {
  // isspace is undefined for negative values other than EOF, which a plain char above 127 can be;
  // hence the cast.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) {
    ++begin;
  }
  while (end > begin && IsSpace(text[end - 1])) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

// The trimmed value of a line, or nothing when the line does not split or its value is empty.
std::optional<std::string> ValueOf(const std::string& line) {
  std::string label;
  std::string value;
  // A line such as "a: " splits successfully but leaves an empty value, so emptiness needs its own
  // check.
  if (!splitLabelValue(line, label, value) || value.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool splitLabelValue(std::string_view line, std::string& label, std::string& value) {
  if (line.size() < 3) {
    return false;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon == line.size() - 1) {
    return false;
  }
  label = Trim(line.substr(0, colon));
  // Only the first colon separates, so later ones stay in the value.
  value = Trim(line.substr(colon + 1));
  return true;
}

std::size_t parsePackageRecord(const std::vector<std::string>& lines, std::size_t start,
                               std::string_view provider, std::optional<DriverPackage>& package) {
  package.reset();
  const std::size_t count = lines.size();
  if (start >= count) {
    return start;
  }
  // Each line must carry its label; the first one that does not ends the record just after it.
  for (std::size_t offset = 0; offset < RECORD_LABELS.size(); ++offset) {
    // The listing ends inside a record. Returning count ends the caller's loop: with 10 lines and
    // start 8, offset 2 gives 10.
    if (start + offset >= count) {
      return count;
    }
    if (lines[start + offset].find(RECORD_LABELS[offset]) == std::string::npos) {
      // Always at least start + 1, so the caller's loop advances even over the header or a blank
      // line. A mismatch at offset 2 from start 4 resumes at 7.
      return start + offset + 1;
    }
  }
  const std::size_t next = start + RECORD_LABELS.size();
  auto publishedName = ValueOf(lines[start + PUBLISHED_NAME_LINE]);
  auto packageProvider = ValueOf(lines[start + PROVIDER_LINE]);
  auto dateAndVersion = ValueOf(lines[start + DATE_AND_VERSION_LINE]);
  // A whole record that is unusable or from another provider is still skipped in full.
  if (!publishedName || !packageProvider || !dateAndVersion || *packageProvider != provider) {
    return next;
  }
  package = DriverPackage{std::move(*publishedName), std::move(*packageProvider),
                          std::move(*dateAndVersion)};
  return next;
}

std::vector<DriverPackage> parsePnpUtilListing(std::string_view text, std::string_view provider) {
  std::vector<DriverPackage> packages;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || !lines.front().starts_with(LISTING_HEADER)) {
    return packages;
  }
  std::optional<DriverPackage> package;
  // No increment here: the returned index is the step.
  for (std::size_t i = 0; i < lines.size();) {
    i = parsePackageRecord(lines, i, provider, package);
    if (package) {
      packages.push_back(std::move(*package));
    }
  }
  return packages;
}
