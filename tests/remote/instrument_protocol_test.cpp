// The instrument port's text protocol, without sockets: lines, commands, parameters, answers.
#include "remote/instrument_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using Fault = InstrumentLine::Fault;
using Id = InstrumentCommandId;
constexpr std::size_t MAX_LINE = InstrumentLineReader::MAX_LINE;

// Views the text as unsigned bytes without copying, so the result must not outlive what text
// points to.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lines a fresh reader makes of stream fed in pieces of at most piece bytes.
std::vector<InstrumentLine> ReadLines(std::string_view stream, std::size_t piece) {
  InstrumentLineReader reader;
  std::vector<InstrumentLine> lines;
  // piece must be at least 1, or at would never advance. substr shortens the last piece by itself.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::vector<InstrumentLine> got = reader.Feed(Bytes(stream.substr(at, piece)));
    lines.insert(lines.end(), got.begin(), got.end());
  }
  // A line still waiting for its LF stays in the reader and is lost with it, which is why "STAT?"
  // without an LF yields no lines.
  return lines;
}

InstrumentLine Good(std::string text) {
  return {std::move(text), Fault::None};
}
// A faulty line is expected without text: the reader reports the fault in place of the bytes it
// dropped.
InstrumentLine Faulty(Fault fault) {
  return {"", fault};
}

// The lines must not depend on where the stream was cut.
void ExpectLines(std::string_view stream, const std::vector<InstrumentLine>& expected) {
  // One piece holds the whole stream; single bytes put a cut between CR and LF; three bytes cut at
  // uneven places; MAX_LINE cuts just where the longest allowed line is full.
  for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{3}, MAX_LINE}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(ReadLines(stream, std::max<std::size_t>(piece, 1)), expected);
  }
}

TEST(InstrumentLineReader, CutsLinesAtLfAndDropsOneCrBeforeIt) {
  struct Case {
    const char* what;
    std::string_view stream;
    std::vector<InstrumentLine> lines;
  };
  // The NUL case gives its length explicitly, since a view made from the bare literal would end at
  // the NUL.
  const Case cases[] = {
      {"LF", "*IDN?\n", {Good("*IDN?")}},
      {"CR LF", "*IDN?\r\n", {Good("*IDN?")}},
      {"two lines", "*CLS\r\nSTAT?\n", {Good("*CLS"), Good("STAT?")}},
      {"only the last CR goes", "a\r\r\n", {Good("a\r")}},
      {"a CR inside stays", "a\rb\n", {Good("a\rb")}},
      {"empty and blank lines", "\n\r\n \t\n", {Good(""), Good(""), Good(" \t")}},
      {"control characters stay", "x\x01\x7F\n", {Good("x\x01\x7F")}},
      {"NUL stays", std::string_view("a\0b\n", 4), {Good(std::string("a\0b", 3))}},
      {"no LF yet", "STAT?", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectLines(c.stream, c.lines);
  }
}

TEST(InstrumentLineReader, LongAndNonAsciiLinesFaultAndTheNextLineIsRead) {
  const std::string longest(MAX_LINE, 'a');
  struct Case {
    const char* what;
    std::string stream;
    std::vector<InstrumentLine> lines;
  };
  // The limit counts the bytes before the line end, so MAX_LINE bytes followed by CR LF still
  // pass. In the last case 0xFF comes first and the line is MAX_LINE + 1 bytes long, so the reader
  // has to go on counting after it has seen the non-ASCII byte, or it would report the wrong
  // fault.
  const Case cases[] = {
      {"MAX_LINE bytes", longest + "\n", {Good(longest)}},
      {"MAX_LINE bytes and CR LF", longest + "\r\nSTOP\n", {Good(longest), Good("STOP")}},
      {"one byte more", longest + "b\nSTOP\n", {Faulty(Fault::TooLong), Good("STOP")}},
      {"one byte more and CR LF",
       longest + "b\r\nSTOP\r\n",
       {Faulty(Fault::TooLong), Good("STOP")}},
      {"far too long",
       std::string(3 * MAX_LINE, 'x') + "\nSTOP\n",
       {Faulty(Fault::TooLong), Good("STOP")}},
      {"not ASCII",
       "LOAD \"M\xC3\xBCller.ksf\"\r\nSTOP\n",
       {Faulty(Fault::NotAscii), Good("STOP")}},
      {"0x80 at the end", "STOP\x80\nSTOP\n", {Faulty(Fault::NotAscii), Good("STOP")}},
      {"too long wins over not ASCII",
       "\xFF" + longest + "\nSTOP\n",
       {Faulty(Fault::TooLong), Good("STOP")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectLines(c.stream, c.lines);
  }
}

TEST(InstrumentLineReader, KeepsAtMostOneLinesWorthOfBytes) {
  InstrumentLineReader reader;
  const std::string chunk(4096, 'x');
  std::size_t most = 0;
  // 256 * 4096 bytes are 16 times MAX_LINE. The first 16 chunks fill the line exactly, and the
  // 17th makes it too long.
  for (int i = 0; i < 256; ++i) {  // 1 MiB without an LF
    EXPECT_TRUE(reader.Feed(Bytes(chunk)).empty());
    most = std::max(most, reader.BufferedBytes());
  }
  // The extra byte leaves room for a CR, which does not count if an LF follows. The size is
  // sampled after each Feed, not during it.
  EXPECT_LE(most, MAX_LINE + 1);
  EXPECT_EQ(reader.BufferedBytes(), 0u);  // dropped once the line was too long
  // The fault is held back until the LF arrives and is then reported once, however many chunks the
  // line took. The same Feed goes on to read the next line normally.
  EXPECT_EQ(reader.Feed(Bytes("\nSTOP\n")),
            (std::vector<InstrumentLine>{Faulty(Fault::TooLong), Good("STOP")}));

  // A line with a fault is not kept either, however short.
  EXPECT_TRUE(reader.Feed(Bytes("ab\xC3")).empty());
  EXPECT_EQ(reader.BufferedBytes(), 0u);
  // These bytes are plain ASCII, but they belong to a line that already has a fault, so they are
  // not stored.
  EXPECT_TRUE(reader.Feed(Bytes("cd")).empty());
  EXPECT_EQ(reader.BufferedBytes(), 0u);
}

TEST(InstrumentLineReader, ResetForgetsTheLineBegun) {
  InstrumentLineReader reader;
  EXPECT_TRUE(reader.Feed(Bytes("*CL\xFF")).empty());
  // Reset has to clear the fault as well as the bytes. Were it still set, the next "*CL" would not
  // be stored and the count of 3 below would be 0.
  reader.Reset();
  EXPECT_TRUE(reader.Feed(Bytes("*CL")).empty());
  EXPECT_EQ(reader.BufferedBytes(), 3u);
  reader.Reset();
  EXPECT_EQ(reader.BufferedBytes(), 0u);
  // Had the second Reset kept the bytes, this line would read "*CLSTOP".
  EXPECT_EQ(reader.Feed(Bytes("STOP\n")), std::vector<InstrumentLine>{Good("STOP")});
}

TEST(InstrumentLineReader, FaultsAreCommandErrors) {
  // Fault::None has no error, so a caller can tell a good line from a faulty one by the empty
  // optional.
  EXPECT_EQ(InstrumentLineFaultError(Fault::None), std::nullopt);
  EXPECT_EQ(InstrumentLineFaultError(Fault::TooLong),
            (InstrumentError{-100, "Command error; line longer than 65536 bytes"}));
  EXPECT_EQ(InstrumentLineFaultError(Fault::NotAscii),
            (InstrumentError{-100, "Command error; the line is not ASCII"}));
  // Blank means empty or made of spaces and tabs only; one other character is enough to make it a
  // line to parse.
  EXPECT_TRUE(IsBlankInstrumentLine(""));
  EXPECT_TRUE(IsBlankInstrumentLine(" \t "));
  EXPECT_FALSE(IsBlankInstrumentLine(" *CLS"));
}

// ---- Commands -----------------------------------------------------------------------------------

InstrumentCommand Parsed(std::string_view line) {
  auto result = ParseInstrumentLine(line);
  if (auto* error = std::get_if<InstrumentError>(&result)) {
    ADD_FAILURE() << line << " -> " << error->code << " " << error->text;
    return {};
  }
  return std::get<InstrumentCommand>(result);
}

// The counterpart of Parsed: here a line that parses is the failure, and the empty error returned
// then lets the caller go on.
InstrumentError Refused(std::string_view line) {
  auto result = ParseInstrumentLine(line);
  if (auto* command = std::get_if<InstrumentCommand>(&result)) {
    ADD_FAILURE() << line << " parsed as command " << static_cast<int>(command->id);
    return {};
  }
  return std::get<InstrumentError>(result);
}

TEST(InstrumentParser, AcceptsLongShortAnyCaseOptionalNodesAndSuffixes) {
  struct Case {
    std::string_view line;
    Id id;
    bool query;
    // Empty for commands without a numbered node. CHAN without digits means 1, and 0 is let
    // through by the parser. Leading zeros are plain decimal, so CHAN012 gives 12.
    std::optional<int> suffix;
  };
  const Case cases[] = {
      {"*IDN?", Id::Idn, true, {}},
      {"*idn?", Id::Idn, true, {}},
      {"*CLS", Id::Cls, false, {}},
      {"*Opc?", Id::Opc, true, {}},
      {"SYST:ERR?", Id::SystemError, true, {}},
      {"SYSTEM:ERROR?", Id::SystemError, true, {}},
      {"system:error:next?", Id::SystemError, true, {}},
      {"Syst:Err:Next?", Id::SystemError, true, {}},
      {"syst:error?", Id::SystemError, true, {}},
      {":SYST:ERR?", Id::SystemError, true, {}},
      {"STAT?", Id::State, true, {}},
      {"state?", Id::State, true, {}},
      {"COOL?", Id::Cooling, true, {}},
      {"cooling?", Id::Cooling, true, {}},
      {"STAR", Id::Start, false, {}},
      {"start", Id::Start, false, {}},
      {":stop", Id::Stop, false, {}},
      {"SETT?", Id::Settings, true, {}},
      {"settings:rev?", Id::SettingsRevision, true, {}},
      {"SETT:REVISION?", Id::SettingsRevision, true, {}},
      {"sett:hash?", Id::SettingsHash, true, {}},
      {"CHAN3:LIM?", Id::ChannelLimits, true, 3},
      {"channel3:limits?", Id::ChannelLimits, true, 3},
      {"CHAN:LIM?", Id::ChannelLimits, true, 1},
      {"chan0:lim?", Id::ChannelLimits, true, 0},
      {"CHAN012:LIM?", Id::ChannelLimits, true, 12},
      {" \t*IDN? \t", Id::Idn, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const InstrumentCommand command = Parsed(c.line);
    EXPECT_EQ(command.id, c.id);
    EXPECT_EQ(command.query, c.query);
    EXPECT_EQ(command.suffix, c.suffix);
    EXPECT_TRUE(command.parameters.empty());
  }
}

// Catches a row whose header another row shadows, or one that cannot be written at all.
TEST(InstrumentParser, EveryRowIsReachableInItsLongAndShortForm) {
  // Writes each row's header in both forms and expects the parser to come back to the same row. A
  // header CHANnel<n>:LIMits would give CHANnel:LIMits and CHAN:LIM.
  for (const InstrumentCommandRow& row : INSTRUMENT_COMMANDS) {
    std::string longForm;
    std::string shortForm;
    for (std::string_view rest = row.header; !rest.empty();) {
      // The suffix is left out, so numbered nodes are tried with their default.
      if (rest.starts_with("<n>")) {
        rest.remove_prefix(3);
        continue;
      }
      const char c = rest.front();
      rest.remove_prefix(1);
      // Only the brackets are dropped, not what they enclose, so optional nodes are written out in
      // both forms.
      if (c == '[' || c == ']') {
        continue;
      }
      longForm += c;
      // Lower-case letters mark the part that the short form omits. Colons, asterisks and the like
      // stay in both. The long form keeps its mixed case and relies on the parser ignoring case.
      if (!(c >= 'a' && c <= 'z')) {
        shortForm += c;
      }
    }
    // Adds just enough parameters to be accepted: two plain ones give " 1,1". The values need no
    // meaning, because parsing a line checks their number and quoting, while state names and
    // seconds are read by functions of their own.
    std::string parameters;
    for (int i = 0; i < row.minParameters; ++i) {
      parameters += (i == 0 ? " " : ",");
      parameters += row.kind == InstrumentParameterKind::String ? "'p'" : "1";
    }
    const std::string mark = row.query ? "?" : "";
    for (const std::string& header : {longForm, shortForm}) {
      SCOPED_TRACE(header);
      EXPECT_EQ(Parsed(header + mark + parameters).id, row.id);
    }
    // The lookup by id must lead back to the same row, so two rows with different headers cannot
    // share an id.
    EXPECT_EQ(InstrumentCommandRowOf(row.id).header, row.header);
  }
}

TEST(InstrumentParser, RefusesUnknownHeadersAndTheWrongForm) {
  struct Case {
    std::string_view line;
    int code;
    std::string_view text;  // empty: only the code is checked
  };
  // An unknown node, a suffix on a node that takes none, and a missing or extra question mark all
  // give -113. A character that no header may hold, such as the minus in CHAN-1 or a quote
  // straight after LOAD, gives -102. In "EVEN?5" the 5 counts as part of the header for want of a
  // space, so this is -113 as well.
  const Case cases[] = {
      {"SYSTE:ERR?", -113, "Undefined header; SYSTE:ERR?"},
      {"SYST:ERRO?", -113, ""},
      {"STA?", -113, ""},
      {"STATES?", -113, ""},
      {"SYST:ERR:NEX?", -113, ""},
      {"SYST::ERR?", -113, ""},
      {"SYST:ERR:?", -113, ""},
      {"SYST:?", -113, ""},
      {":", -113, ""},
      {"?", -113, ""},
      {":*IDN?", -113, ""},
      {"*IDN:NEXT?", -113, ""},
      {"STAT??", -113, ""},
      {"STAT3?", -113, ""},
      {"CHAN3X:LIM?", -113, ""},
      {"CHAN:LIM3?", -113, ""},
      {"CHAN-1:LIM?", -102, ""},
      {"CHAN99999999999:LIM?", -114, "Header suffix out of range; 99999999999"},
      {"*IDN", -113, "Undefined header; *IDN? is a query only"},
      {"SETT:REV", -113, ""},
      {"EVEN 5", -113, ""},
      {"*CLS?", -113, "Undefined header; *CLS has no query form"},
      {"START?", -113, ""},
      {"LOAD? \"a.ksf\"", -113, ""},
      {"LOAD\"a.ksf\"", -102, "Syntax error; invalid character in the header"},
      {"EVEN?5", -113, ""},
      {"*IDN?;*CLS", -102, "Syntax error; one command per line, no ';'"},
      {"STAT?;", -102, ""},
      {"", -102, "Syntax error; empty line"},
      {" \t ", -102, ""},
      {"*IDN?\r", -102, "Syntax error; control character in the line"},
      {"STAT?\x7F", -102, ""},
      {"*IDN?\xC3\xA9", -100, "Command error; the line is not ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const InstrumentError error = Refused(c.line);
    EXPECT_EQ(error.code, c.code);
    // An empty text means that the wording is left open, not that it must be empty.
    if (!c.text.empty()) {
      EXPECT_EQ(error.text, c.text);
    }
  }
}

TEST(InstrumentParser, ParametersQuotedAndPlain) {
  struct Case {
    std::string_view line;
    std::vector<std::string> parameters;
  };
  // Inside quotes, a doubled quote of the same kind stands for one, and the other kind is an
  // ordinary character, as are commas and semicolons. So four double quotes give a single one, and
  // two give one empty parameter, which is not the same as none. Blanks around plain parameters
  // are removed, and their case is kept.
  const Case cases[] = {
      {R"(LOAD "C:\data\a b.ksf")", {R"(C:\data\a b.ksf)"}},
      {"LOAD 'x.ksf'", {"x.ksf"}},
      {R"(LOAD "say ""hi"".ksf")", {R"(say "hi".ksf)"}},
      {"LOAD 'it''s'", {"it's"}},
      {R"(LOAD 'a"b')", {R"(a"b)"}},
      {R"(LOAD "a;b,c.ksf")", {"a;b,c.ksf"}},
      {R"(LOAD """")", {R"(")"}},
      {R"(LOAD "")", {""}},
      {"load \t \"x\"  \t", {"x"}},
      {"WAIT? RUN,5", {"RUN", "5"}},
      {"wait?  run , 2.5 ", {"run", "2.5"}},
      {"EVEN?\t5", {"5"}},
      {"*CLS\t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Parsed(c.line).parameters, c.parameters);
  }
}

TEST(InstrumentParser, RefusesBadParameters) {
  struct Case {
    std::string_view line;
    int code;
    std::string_view text;  // empty: only the code is checked
  };
  // The number of parameters is judged before their kind: LOAD "a.ksf",b is refused with -108 for
  // the second parameter, not for its missing quotes. An empty quoted string counts as a parameter
  // too, so SYST:ERR? '' is one too many. Quotes where plain words belong give -104, and the
  // reverse, an unquoted path, gives -102.
  const Case cases[] = {
      {R"(LOAD C:\a.ksf)", -102, "Syntax error; LOAD needs a quoted path"},
      {R"(LOAD C:\my file.ksf)", -102, "Syntax error; LOAD needs a quoted path"},
      {R"(LOAD "a.ksf",b)", -108, ""},
      {"LOAD", -109, "Missing parameter; LOAD needs path"},
      {R"(LOAD "a","b")", -108, "Parameter not allowed; LOAD takes path"},
      {R"(LOAD "abc)", -102, "Syntax error; a string is not closed"},
      {R"(LOAD 'abc")", -102, ""},
      {R"(LOAD "a"b)", -102, ""},
      {R"(LOAD "a" "b")", -102, "Syntax error; parameters are separated by commas"},
      {R"(LOAD "a";STOP)", -102, "Syntax error; one command per line, no ';'"},
      {"WAIT? RUN", -109, "Missing parameter; WAIT? needs state,seconds"},
      {"WAIT? RUN,5,6", -108, "Parameter not allowed; WAIT? takes state,seconds"},
      {"WAIT? RUN,,5", -102, "Syntax error; empty parameter"},
      {"WAIT? RUN,", -102, ""},
      {"WAIT? ,5", -102, ""},
      {"WAIT? RUN 5", -102, ""},
      {"WAIT? RU\"N,5", -102, ""},
      {R"(WAIT? "RUN",5)", -104, "Data type error; WAIT? takes state,seconds unquoted"},
      {"EVEN?", -109, ""},
      {"EVEN? 5;*CLS", -102, ""},
      {"*IDN? 1", -108, "Parameter not allowed; *IDN? takes none"},
      {"STOP now", -108, ""},
      {"SYST:ERR? ''", -108, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const InstrumentError error = Refused(c.line);
    EXPECT_EQ(error.code, c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(error.text, c.text);
    }
  }
}

// QuotedString and the parser must be inverses for any path here, including an empty one, one made
// of quotes, and one whose outer blanks matter.
TEST(InstrumentParser, AQuotedStringReadsBackAsWritten) {
  for (const std::string_view path :
       {"", "a", "\"", "''", R"(C:\a "b" 'c'.ksf)", "x;y,z", " lead and trail "}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Parsed("LOAD " + QuotedString(path)).parameters,
              std::vector<std::string>{std::string(path)});
  }
  EXPECT_EQ(QuotedString(R"(a"b)"), R"("a""b")");
}

// ---- Parameter values -------------------------------------------------------------------------

TEST(InstrumentParameters, Seconds) {
  struct Case {
    std::string_view text;
    double seconds;  // when code is 0
    int code;
  };
  // Both bounds are allowed. Text that is not a number gives -104, while a number outside the
  // range gives -222, even 1e999, which is too large for a double. The opposite extreme, 1e-999,
  // is accepted as 0. The leading blank in " 5" is refused, since blanks are already removed when
  // the line is parsed.
  const Case cases[] = {
      {"5", 5.0, 0},         {"2.5", 2.5, 0},   {"+0.5", 0.5, 0},    {".5", 0.5, 0},
      {"5.", 5.0, 0},        {"1e1", 10.0, 0},  {"1E+1", 10.0, 0},   {"25e-1", 2.5, 0},
      {"0", 0.0, 0},         {"-0", 0.0, 0},    {"3600", 3600, 0},   {"1e-999", 0.0, 0},
      {"3600.001", 0, -222}, {"-1", 0, -222},   {"-0.001", 0, -222}, {"1e999", 0, -222},
      {"", 0, -104},         {"abc", 0, -104},  {"5s", 0, -104},     {"1e", 0, -104},
      {".", 0, -104},        {"+-1", 0, -104},  {"--1", 0, -104},    {"inf", 0, -104},
      {"nan", 0, -104},      {"0x10", 0, -104}, {"1,5", 0, -104},    {"1.2.3", 0, -104},
      {"e5", 0, -104},       {" 5", 0, -104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ParseSeconds(c.text, 3600.0);
    if (c.code == 0) {
      ASSERT_TRUE(std::holds_alternative<double>(result));
      EXPECT_DOUBLE_EQ(std::get<double>(result), c.seconds);
      // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign is checked separately: "-0" must
      // come back as plain zero.
      EXPECT_FALSE(std::signbit(std::get<double>(result)));
    } else {
      ASSERT_TRUE(std::holds_alternative<InstrumentError>(result));
      EXPECT_EQ(std::get<InstrumentError>(result).code, c.code);
    }
  }
  EXPECT_EQ(std::get<InstrumentError>(ParseSeconds("4000", 3600.0)).text,
            "Data out of range; seconds from 0 to 3600");
  // The upper bound in the text comes from the argument and is written without needless decimals.
  EXPECT_EQ(std::get<InstrumentError>(ParseSeconds("1", 0.5)).text,
            "Data out of range; seconds from 0 to 0.5");
}

TEST(InstrumentParameters, StateNames) {
  EXPECT_EQ(std::get<RunState>(ParseStateName("RUN")), RunState::Run);
  EXPECT_EQ(std::get<RunState>(ParseStateName("run")), RunState::Run);
  EXPECT_EQ(std::get<RunState>(ParseStateName("Cooling")), RunState::Cooling);
  EXPECT_EQ(std::get<RunState>(ParseStateName("stopping")), RunState::Stopping);
  EXPECT_EQ(std::get<RunState>(ParseStateName("UNKNOWN")), RunState::Unknown);
  // Names match in any case but only as a whole; unlike headers they have no short form, and a
  // state's number is not accepted either.
  for (const std::string_view word : {"RUNNING", "RU", "", "2"}) {
    SCOPED_TRACE(word);
    const auto result = ParseStateName(word);
    ASSERT_TRUE(std::holds_alternative<InstrumentError>(result));
    EXPECT_EQ(std::get<InstrumentError>(result),
              (InstrumentError{-224,
                               "Illegal parameter value; a state is one of CHANGE, SET, "
                               "RUN, COOLING, STOPPING, UNKNOWN"}));
  }
}

// ---- Answers ----------------------------------------------------------------------------------

TEST(InstrumentErrorQueue, OldestFirstThenNoError) {
  InstrumentErrorQueue queue;
  EXPECT_TRUE(queue.Empty());
  // Reading an empty queue is not a failure: it gives the "No error" answer and can be repeated.
  EXPECT_EQ(queue.PopAnswer(), R"(0,"No error")");
  queue.Push(MakeInstrumentError(-113, "FOO?"));
  queue.Push(-256, R"(File name not found; "a.ksf")");
  // Code 0 means no error, so this entry is not queued; the third answer below would otherwise
  // carry its text.
  queue.Push(0, "not an error");
  EXPECT_FALSE(queue.Empty());
  EXPECT_EQ(queue.PopAnswer(), R"(-113,"Undefined header; FOO?")");
  EXPECT_EQ(queue.PopAnswer(), R"(-256,"File name not found; ""a.ksf""")");
  EXPECT_EQ(queue.PopAnswer(), R"(0,"No error")");
  EXPECT_TRUE(queue.Empty());
}

TEST(InstrumentErrorQueue, OverflowReplacesTheNewestEntry) {
  InstrumentErrorQueue queue;
  // Each error gets its own number and text, -201 with "error 1" and so on, so the answers show
  // which entries survived and in what order. The loop must push more than CAPACITY errors for the
  // overflow to happen.
  for (int i = 1; i <= 20; ++i) {
    queue.Push(-200 - i, "error " + std::to_string(i));
  }
  // One less than CAPACITY, because the last place has been taken over by the overflow entry. The
  // oldest errors are kept and the later ones are lost.
  for (std::size_t i = 1; i < InstrumentErrorQueue::CAPACITY; ++i) {
    EXPECT_EQ(queue.PopAnswer(),
              std::to_string(-200 - static_cast<int>(i)) + ",\"error " + std::to_string(i) + "\"");
  }
  // With room again, the next error queues behind the overflow.
  queue.Push(-240, "Hardware error");
  EXPECT_EQ(queue.PopAnswer(), R"(-350,"Queue overflow")");
  EXPECT_EQ(queue.PopAnswer(), R"(-240,"Hardware error")");
  EXPECT_EQ(queue.PopAnswer(), R"(0,"No error")");

  for (int i = 0; i < 30; ++i) {
    queue.Push(-102, "Syntax error");
  }
  // The queue is over its limit at this point, so Clear must remove the overflow entry along with
  // the errors.
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.PopAnswer(), R"(0,"No error")");
}

TEST(InstrumentErrorQueue, AnAnswerIsOneLineOfAtMost255Characters) {
  InstrumentErrorQueue queue;
  // Each control character becomes one space, so CR LF leaves two. A raw line break would split
  // the answer in two for the client.
  queue.Push(-102, "Syntax error; a\r\nb\tc");
  EXPECT_EQ(queue.PopAnswer(), R"(-102,"Syntax error; a  b c")");

  queue.Push(-256, "File name not found; " + std::string(300, 'x'));
  const std::string answer = queue.PopAnswer();
  // The limit applies to the text between the quotes. The 7 characters of the number, the comma
  // and the quotes come on top, which makes 262.
  EXPECT_EQ(answer.size(), std::string(R"(-256,"")").size() + 255);

  // A cut never splits a UTF-8 character: "ü" straddles the limit here.
  queue.Push(-256, std::string(254, 'x') + "\xC3\xBC");
  EXPECT_EQ(queue.PopAnswer(), "-256,\"" + std::string(254, 'x') + "\"");
}

TEST(InstrumentAnswers, DefiniteLengthBlocks) {
  // After the # comes the number of digits in the length, then the length, then the data. Empty
  // data has length 0, one digit, hence "#10"; ten bytes need two digits, hence "#210" before the
  // data.
  EXPECT_EQ(DefiniteLengthBlock(""), "#10");
  EXPECT_EQ(DefiniteLengthBlock("123456789"), "#19123456789");
  EXPECT_EQ(DefiniteLengthBlock("0123456789"), "#2100123456789");
  const std::string thousand(1000, '\n');
  EXPECT_EQ(DefiniteLengthBlock(thousand), "#41000" + thousand);
  // The length is given because the data holds a NUL. Neither it nor the quote is escaped: the
  // count alone tells a client where the block ends.
  const std::string binary("a\0\"b", 4);
  EXPECT_EQ(DefiniteLengthBlock(binary), "#14" + binary);
}

TEST(InstrumentErrors, StandardTexts) {
  EXPECT_EQ(InstrumentErrorText(-350), "Queue overflow");
  EXPECT_EQ(InstrumentErrorText(-1), "");
  EXPECT_EQ(MakeInstrumentError(-221), (InstrumentError{-221, "Settings conflict"}));
  EXPECT_EQ(MakeInstrumentError(-221, "running"),
            (InstrumentError{-221, "Settings conflict; running"}));
  // A number without a standard text yields just the detail, with no "; " in front.
  EXPECT_EQ(MakeInstrumentError(42, "own"), (InstrumentError{42, "own"}));
  // Every number has one text.
  for (const InstrumentErrorCode& entry : INSTRUMENT_ERROR_CODES) {
    // Each entry finds itself, so a count of 1 means that no other entry has the same number.
    EXPECT_EQ(std::count_if(INSTRUMENT_ERROR_CODES.begin(), INSTRUMENT_ERROR_CODES.end(),
                            [&entry](const auto& e) { return e.code == entry.code; }),
              1);
  }
}

}  // namespace
