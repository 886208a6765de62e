/*
 * Checks the listing parser at three levels: splitting one line at its colon, reading one
 * five-line record, and scanning a whole text for the packages of one provider. Each level has a
 * table of cases and one parameterised test body that feeds a case to the function and compares
 * the outcome. The tables also fix where scanning goes on after a broken record, because that
 * position decides whether the record after it is found or lost. Whole texts are put together from
 * HEADER, Record and Ftdi, single records by changing or shortening GOOD_RECORD.
 */
#include "pnputil_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A record as the utility writes it, with Windows line ends.
std::string Record(const std::string& name, const std::string& provider,
                   const std::string& dateAndVersion = "08/16/2017 2.12.28") {
  // The order of the five lines matters, since the parser expects each label at its own place in
  // the record. No blank line follows the last one, so a case decides itself whether its records
  // are separated.
  return "Published name :            " + name + "\r\n" +
         "Driver package provider :   " + provider + "\r\n" +
         "Class :                     Universal Serial Bus controllers\r\n" +
         "Driver date and version :   " + dateAndVersion + "\r\n" +
         "Signer name :               Microsoft Windows Hardware Compatibility Publisher\r\n";
}

// Ends with a blank line so that records can be appended directly. The cases that spell out the
// title without a blank line show that the parser does not depend on it.
const std::string HEADER = "Microsoft PnP Utility\r\n\r\n";

// Shares its default date with Record, so a default record and a default expectation match. The
// strings are the bare values, without the padding blanks and the carriage return that Record puts
// around them.
DriverPackage Ftdi(const std::string& name,
                   const std::string& dateAndVersion = "08/16/2017 2.12.28") {
  return DriverPackage{name, "FTDI", dateAndVersion};
}

// The expected packages are compared as a vector, so their order and number count as well as their
// contents.
struct ListingCase {
  const char* name;
  std::string text;
  std::vector<DriverPackage> expected;

  // Shows the case by its name in test listings.
  friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, FindsTheFtdiPackages) {
  EXPECT_EQ(parsePnpUtilListing(GetParam().text, "FTDI"), GetParam().expected);
}

// An empty name is tried in two ways. Record("") leaves blanks after the colon, so there is a
// value that trims to nothing, while "Published name :" directly before the line feed has no
// character after its colon at all. Both drop the record. "Class :" and "Signer name :" may end in
// the colon, because those lines only have to carry their label. In the case that loses a record,
// the name line of oem2.inf stands where a Class line is due and is used up there, so the scan
// goes on at its provider line and next finds oem3.inf.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingTest,
    ::testing::Values(
        ListingCase{"EmptyText", "", {}}, ListingCase{"HeaderOnly", "Microsoft PnP Utility", {}},
        ListingCase{"HeaderMissing", "Some other tool\r\n\r\n" + Record("oem1.inf", "FTDI"), {}},
        ListingCase{"HeaderNotAtTheVeryStart",
                    " Microsoft PnP Utility\r\n" + Record("oem1.inf", "FTDI"),
                    {}},
        ListingCase{"OnlyExactProviderIsTaken",
                    HEADER + Record("oem1.inf", "FTDI Ltd") + "\r\n" + Record("oem2.inf", "ftdi") +
                        "\r\n" + Record("oem3.inf", "FTDI") + "\r\n" +
                        Record("oem4.inf", "Microsoft"),
                    {Ftdi("oem3.inf")}},
        ListingCase{"RecordsKeepListingOrderWithOrWithoutBlankLines",
                    HEADER + Record("oem9.inf", "FTDI") + Record("oem2.inf", "FTDI") + "\r\n\r\n" +
                        Record("oem5.inf", "FTDI", "01/01/2020 1.0"),
                    {Ftdi("oem9.inf"), Ftdi("oem2.inf"), Ftdi("oem5.inf", "01/01/2020 1.0")}},
        // The broken record is skipped up to its third line; the next line starts a record.
        ListingCase{"RecordWithoutClassLineIsSkipped",
                    HEADER + "Published name : oem1.inf\r\nDriver package provider : FTDI\r\n" +
                        "Category : Ports\r\n" + Record("oem2.inf", "FTDI"),
                    {Ftdi("oem2.inf")}},
        // The breaking line is consumed even when it starts the next record.
        ListingCase{"RecordBrokenByNextPublishedNameLosesThatRecord",
                    HEADER + "Published name : oem1.inf\r\nDriver package provider : FTDI\r\n" +
                        Record("oem2.inf", "FTDI") + "\r\n" + Record("oem3.inf", "FTDI"),
                    {Ftdi("oem3.inf")}},
        ListingCase{"NothingAfterPublishedNameColon",
                    HEADER + Record("", "FTDI") + Record("oem2.inf", "FTDI"),
                    {Ftdi("oem2.inf")}},
        ListingCase{"PublishedNameLineEndingInColon",
                    HEADER + "Published name :\nDriver package provider : FTDI\nClass : x\n" +
                        "Driver date and version : 1.0\nSigner name : y\n",
                    {}},
        ListingCase{
            "EmptyDateAndVersionSkipsTheRecord", HEADER + Record("oem1.inf", "FTDI", " "), {}},
        ListingCase{"ClassAndSignerValuesAreNotUsed",
                    "Microsoft PnP Utility\nPublished name : oem1.inf\n"
                    "Driver package provider : FTDI\nClass :\n"
                    "Driver date and version : 1.0\nSigner name :\n",
                    {DriverPackage{"oem1.inf", "FTDI", "1.0"}}},
        ListingCase{"ColonInsideValueIsKept",
                    HEADER + Record("C:\\drivers\\oem1.inf", "FTDI", "08/16/2017 2.12.28:beta"),
                    {Ftdi("C:\\drivers\\oem1.inf", "08/16/2017 2.12.28:beta")}},
        ListingCase{"NoBlanksAroundColonAndUnixLineEnds",
                    "Microsoft PnP Utility\nPublished name:oem1.inf\n"
                    "Driver package provider:FTDI\nClass:Ports\n"
                    "Driver date and version:1.0\nSigner name:x",
                    {DriverPackage{"oem1.inf", "FTDI", "1.0"}}},
        ListingCase{"TruncatedLastRecord",
                    HEADER + Record("oem1.inf", "FTDI") +
                        "Published name : oem2.inf\r\nDriver package provider : FTDI\r\n",
                    {Ftdi("oem1.inf")}}),
    CaseName());

// Where the search goes on after a record starting at index 1 of a six-line listing, and whether
// a package came back.
struct RecordCase {
  const char* name;
  std::vector<std::string> lines;
  // May lie beyond the last line; the index then comes back unchanged and no package is found.
  std::size_t start;
  // Index of the first line not yet consumed. The line that broke the record counts as consumed:
  // with a start of 1 and a wrong line at index 2, this is 3.
  std::size_t next;
  // False also for a complete record of another provider, which is still consumed to its end.
  bool found;

  // Shows the case by its name in test listings.
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

// Index 0 is the title and indexes 1 to 5 are the record, so a full read from 1 ends at 6. The
// table below relies on these positions.
const std::vector<std::string> GOOD_RECORD = {
    "Microsoft PnP Utility", "Published name : oem1.inf",     "Driver package provider : FTDI",
    "Class : Ports",         "Driver date and version : 1.0", "Signer name : x"};

// Works on a copy, so the shared record stays intact for the other cases. The index has to be 0 to
// 5, as the access is not range-checked.
std::vector<std::string> With(std::size_t index, const std::string& line) {
  std::vector<std::string> lines = GOOD_RECORD;
  lines[index] = line;
  return lines;
}

// The count must not exceed the six lines of GOOD_RECORD. The cast gives the iterator arithmetic
// the signed type it works with.
std::vector<std::string> FirstLines(std::size_t count) {
  return {GOOD_RECORD.begin(), GOOD_RECORD.begin() + static_cast<std::ptrdiff_t>(count)};
}

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, ReturnsWhereScanningResumes) {
  const RecordCase& c = GetParam();
  // Filled beforehand, so that a failing parse which merely left its output argument alone would
  // show up as a package found.
  std::optional<DriverPackage> package = DriverPackage{"stale", "stale", "stale"};
  EXPECT_EQ(parsePackageRecord(c.lines, c.start, "FTDI", package), c.next);
  EXPECT_EQ(package.has_value(), c.found);
  // The package may be read only when one is expected; dereferencing an empty optional is
  // undefined.
  if (c.found) {
    EXPECT_EQ(*package, (DriverPackage{"oem1.inf", "FTDI", "1.0"}));
  }
}

// Each of the five lines is spoiled in turn, and the resume index moves along with it: 2, 3, 4, 5
// and 6. A listing cut short resumes at its own length, for example 4 when only the first four
// lines are there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTest,
    ::testing::Values(
        RecordCase{"WholeRecord", GOOD_RECORD, 1, 6, true},
        RecordCase{"StartPastTheEnd", GOOD_RECORD, 7, 7, false},
        RecordCase{"NoPublishedName", GOOD_RECORD, 0, 1, false},
        RecordCase{"NoProvider", With(2, "Provider : FTDI"), 1, 3, false},
        RecordCase{"NoClass", With(3, "Published name : oem2.inf"), 1, 4, false},
        RecordCase{"NoDate", With(4, "Date : 1.0"), 1, 5, false},
        RecordCase{"NoSigner", With(5, ""), 1, 6, false},
        RecordCase{"EndsAfterPublishedName", FirstLines(2), 1, 2, false},
        RecordCase{"EndsAfterClass", FirstLines(4), 1, 4, false},
        RecordCase{"EndsBeforeSigner", FirstLines(5), 1, 5, false},
        RecordCase{"LabelAnywhereInLine", With(3, "Device Class: Ports"), 1, 6, true},
        RecordCase{"LabelIsCaseSensitive", With(1, "published name : oem1.inf"), 1, 2, false},
        RecordCase{"OtherProvider", With(2, "Driver package provider : FTDI Ltd"), 1, 6, false}),
    CaseName());

struct SplitCase {
  const char* line;
  // When false, both output strings must keep what they held before the call, hence "untouched" as
  // label and value in those cases.
  bool ok;
  const char* label;
  const char* value;

  // Shows the case by its name in test listings.
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsAtTheFirstColon) {
  const SplitCase& c = GetParam();
  // A marker no case line contains, so that a failed split which cleared or half filled the
  // outputs is noticed.
  std::string label = "untouched";
  std::string value = "untouched";
  EXPECT_EQ(splitLabelValue(c.line, label, value), c.ok) << c.line;
  EXPECT_EQ(label, c.label);
  EXPECT_EQ(value, c.value);
}

// The colon needs at least one character on either side, counted before blanks are trimmed. So "x:
// \r" succeeds with an empty value, while "ab:" fails. Later colons belong to the value, as in
// "2.12:28".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(SplitCase{"a:b", true, "a", "b"},
                      SplitCase{" Published name :   oem1.inf \r", true, "Published name",
                                "oem1.inf"},
                      SplitCase{"Date : 08/16/2017 2.12:28", true, "Date", "08/16/2017 2.12:28"},
                      SplitCase{"x:  \r", true, "x", ""}, SplitCase{" \t:x", true, "", "x"},
                      SplitCase{"ab", false, "untouched", "untouched"},
                      SplitCase{":", false, "untouched", "untouched"},
                      SplitCase{":ab", false, "untouched", "untouched"},
                      SplitCase{"ab:", false, "untouched", "untouched"},
                      SplitCase{"abc", false, "untouched", "untouched"}));

}  // namespace
