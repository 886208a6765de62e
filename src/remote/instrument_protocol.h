#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workflow/run_state.h"

// The text protocol of the instrument port, without sockets or sessions: SCPI-style ASCII lines
// as lab tools send them to an instrument's raw socket. The line reader cuts the byte stream
// into lines, the parser turns a line into a command or the error to queue, and the helpers
// write the answers. The server and what each command does are built on top.

// ---------------------------------------------------------------------------------------------
// Errors: SCPI's standard numbers and texts, so that the whole port queues the same ones.

struct InstrumentErrorCode {
  int code;
  std::string_view text;
};

inline constexpr int INSTRUMENT_NO_ERROR = 0;
inline constexpr int INSTRUMENT_COMMAND_ERROR = -100;
inline constexpr int INSTRUMENT_SYNTAX_ERROR = -102;
inline constexpr int INSTRUMENT_DATA_TYPE_ERROR = -104;
inline constexpr int INSTRUMENT_PARAMETER_NOT_ALLOWED = -108;
inline constexpr int INSTRUMENT_MISSING_PARAMETER = -109;
inline constexpr int INSTRUMENT_UNDEFINED_HEADER = -113;
inline constexpr int INSTRUMENT_HEADER_SUFFIX_OUT_OF_RANGE = -114;
inline constexpr int INSTRUMENT_SETTINGS_CONFLICT = -221;
inline constexpr int INSTRUMENT_DATA_OUT_OF_RANGE = -222;
inline constexpr int INSTRUMENT_ILLEGAL_PARAMETER_VALUE = -224;
inline constexpr int INSTRUMENT_HARDWARE_ERROR = -240;
inline constexpr int INSTRUMENT_FILE_NAME_NOT_FOUND = -256;
inline constexpr int INSTRUMENT_QUEUE_OVERFLOW = -350;
inline constexpr int INSTRUMENT_QUERY_INTERRUPTED = -410;
inline constexpr int INSTRUMENT_QUERY_UNTERMINATED = -420;

inline constexpr std::array<InstrumentErrorCode, 16> INSTRUMENT_ERROR_CODES = {{
    {INSTRUMENT_NO_ERROR, "No error"},
    {INSTRUMENT_COMMAND_ERROR, "Command error"},
    {INSTRUMENT_SYNTAX_ERROR, "Syntax error"},
    {INSTRUMENT_DATA_TYPE_ERROR, "Data type error"},
    {INSTRUMENT_PARAMETER_NOT_ALLOWED, "Parameter not allowed"},
    {INSTRUMENT_MISSING_PARAMETER, "Missing parameter"},
    {INSTRUMENT_UNDEFINED_HEADER, "Undefined header"},
    {INSTRUMENT_HEADER_SUFFIX_OUT_OF_RANGE, "Header suffix out of range"},
    {INSTRUMENT_SETTINGS_CONFLICT, "Settings conflict"},
    {INSTRUMENT_DATA_OUT_OF_RANGE, "Data out of range"},
    {INSTRUMENT_ILLEGAL_PARAMETER_VALUE, "Illegal parameter value"},
    {INSTRUMENT_HARDWARE_ERROR, "Hardware error"},
    {INSTRUMENT_FILE_NAME_NOT_FOUND, "File name not found"},
    {INSTRUMENT_QUEUE_OVERFLOW, "Queue overflow"},
    {INSTRUMENT_QUERY_INTERRUPTED, "Query INTERRUPTED"},
    {INSTRUMENT_QUERY_UNTERMINATED, "Query UNTERMINATED"},
}};

// One entry of the error queue; text is without the code ("Syntax error; LOAD needs a quoted
// path").
struct InstrumentError {
  int code;
  std::string text;

  friend bool operator==(const InstrumentError&, const InstrumentError&) = default;
};

// The standard text of code ("Syntax error"); empty for a number not in INSTRUMENT_ERROR_CODES.
std::string_view InstrumentErrorText(int code);

// The error with its standard text and, when given, the detail after "; " as SCPI writes it:
// MakeInstrumentError(-102, "LOAD needs a quoted path") is -102 "Syntax error; LOAD needs a
// quoted path". A number without a standard text gets the detail alone.
InstrumentError MakeInstrumentError(int code, std::string_view detail = {});

// ---------------------------------------------------------------------------------------------
// Lines.

struct InstrumentLine {
  enum class Fault { None, TooLong, NotAscii };
  std::string text;  // without the LF and without one CR before it; empty with a fault
  Fault fault = Fault::None;

  friend bool operator==(const InstrumentLine&, const InstrumentLine&) = default;
};

// The error a line with a fault is answered with (-100 "Command error; ..."); none for None.
std::optional<InstrumentError> InstrumentLineFaultError(InstrumentLine::Fault fault);

// Cuts a byte stream that arrives in pieces of any size into lines. LF ends a line; one CR
// just before it is dropped. Every other byte is kept as it is, control characters included:
// the parser judges them. A line that grows beyond MAX_LINE or holds a byte >= 0x80 is not kept;
// it still ends at its LF, as one line with its fault, and the line after it is read normally.
class InstrumentLineReader {
 public:
  static constexpr std::size_t MAX_LINE = 64 * 1024;  // bytes, without the LF

  // Takes bytes; returns the lines completed by them, in order.
  std::vector<InstrumentLine> Feed(std::span<const std::uint8_t> bytes);

  // Forgets the line begun (a new connection).
  void Reset();

  // The bytes of the unfinished line held: never more than MAX_LINE + 1 (a line of MAX_LINE
  // bytes and the CR that may come before its LF).
  std::size_t BufferedBytes() const { return buffer_.size(); }

 private:
  void Append(std::span<const std::uint8_t> piece);  // bytes of the line, without its LF
  InstrumentLine TakeLine();

  std::string buffer_;       // the unfinished line while it has no fault
  std::size_t length_ = 0;   // bytes of the unfinished line seen, kept or not
  bool endsWithCr_ = false;  // its last byte so far is a CR
  bool notAscii_ = false;    // it holds a byte >= 0x80
};

// A line that holds nothing but white space (space, TAB): the executor ignores it.
bool IsBlankInstrumentLine(std::string_view line);

// ---------------------------------------------------------------------------------------------
// Commands.

// The commands of the instrument port.
enum class InstrumentCommandId {
  Idn,
  Cls,
  Opc,
  SystemError,
  State,
  Cooling,
  Load,
  Start,
  Stop,
  Wait,
  Event,
  SettingsRevision,
  SettingsHash,
  Settings,
  ChannelLimits,
};

// How a command's parameters are written.
enum class InstrumentParameterKind {
  Plain,   // words and numbers, unquoted: a quoted string is a data type error
  String,  // quoted strings ("..." or '...', the quote doubled inside): unquoted is a syntax error
};

// One command: its header as SCPI writes it, where it may be used and what it takes.
// The header: a mnemonic's capital letters are its short form, the whole word its long form,
// either is accepted in any letter case; "[:NODE]" may be left out; "<n>" is a numeric suffix
// written right after the mnemonic (1 when left out); a '*' starts a common command.
struct InstrumentCommandRow {
  std::string_view header;
  InstrumentCommandId id;
  bool query;    // "HEADER?" is allowed
  bool command;  // "HEADER" is allowed
  int minParameters;
  int maxParameters;
  InstrumentParameterKind kind;
  std::string_view parameterNames;  // for the error texts: "state,seconds"
};

// Every command the port knows; a new command is one row here and its case in the executor.
inline constexpr std::array<InstrumentCommandRow, 15> INSTRUMENT_COMMANDS = {{
    {"*IDN", InstrumentCommandId::Idn, true, false, 0, 0, InstrumentParameterKind::Plain, ""},
    {"*CLS", InstrumentCommandId::Cls, false, true, 0, 0, InstrumentParameterKind::Plain, ""},
    {"*OPC", InstrumentCommandId::Opc, true, false, 0, 0, InstrumentParameterKind::Plain, ""},
    {"SYSTem:ERRor[:NEXT]", InstrumentCommandId::SystemError, true, false, 0, 0,
     InstrumentParameterKind::Plain, ""},
    {"STATe", InstrumentCommandId::State, true, false, 0, 0, InstrumentParameterKind::Plain, ""},
    {"COOLing", InstrumentCommandId::Cooling, true, false, 0, 0, InstrumentParameterKind::Plain,
     ""},
    {"LOAD", InstrumentCommandId::Load, false, true, 1, 1, InstrumentParameterKind::String, "path"},
    {"STARt", InstrumentCommandId::Start, false, true, 0, 0, InstrumentParameterKind::Plain, ""},
    {"STOP", InstrumentCommandId::Stop, false, true, 0, 0, InstrumentParameterKind::Plain, ""},
    {"WAIT", InstrumentCommandId::Wait, true, false, 2, 2, InstrumentParameterKind::Plain,
     "state,seconds"},
    {"EVENt", InstrumentCommandId::Event, true, false, 1, 1, InstrumentParameterKind::Plain,
     "seconds"},
    {"SETTings:REVision", InstrumentCommandId::SettingsRevision, true, false, 0, 0,
     InstrumentParameterKind::Plain, ""},
    {"SETTings:HASH", InstrumentCommandId::SettingsHash, true, false, 0, 0,
     InstrumentParameterKind::Plain, ""},
    {"SETTings", InstrumentCommandId::Settings, true, false, 0, 0, InstrumentParameterKind::Plain,
     ""},
    {"CHANnel<n>:LIMits", InstrumentCommandId::ChannelLimits, true, false, 0, 0,
     InstrumentParameterKind::Plain, ""},
}};

// The row of a command.
const InstrumentCommandRow& InstrumentCommandRowOf(InstrumentCommandId id);

struct InstrumentCommand {
  InstrumentCommandId id;
  bool query = false;                   // the header ended with '?'
  std::optional<int> suffix;            // CHANnel<n>: n as written (any number >= 0), else none
  std::vector<std::string> parameters;  // as given, quoted strings unquoted

  friend bool operator==(const InstrumentCommand&, const InstrumentCommand&) = default;
};

// Parses one line (without its LF): the command, or the error to queue. White space (space,
// TAB) around the header and the parameters is ignored; a blank line is a syntax error (skip it
// with IsBlankInstrumentLine first). One command per line: a ';' outside a string is a syntax
// error.
std::variant<InstrumentCommand, InstrumentError> ParseInstrumentLine(std::string_view line);

// ---------------------------------------------------------------------------------------------
// Parameters. Each returns the error to queue when the text does not do.

// A decimal number of seconds ("5", "2.5", "1e1", "+0.5"), 0 to max: beyond that -222 "Data
// out of range"; not a decimal number -104 "Data type error".
std::variant<double, InstrumentError> ParseSeconds(std::string_view text, double max);

// A state word of STATe? in any letter case ("run"); another word is -224 "Illegal parameter
// value".
std::variant<RunState, InstrumentError> ParseStateName(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Answers.

// The error queue of one connection, as SCPI keeps it: oldest first, CAPACITY entries at most.
class InstrumentErrorQueue {
 public:
  static constexpr std::size_t CAPACITY = 16;

  // Queues an error. When the queue is full the newest entry becomes -350 "Queue overflow" and
  // further errors are dropped until there is room again. Code 0 is no error and not queued.
  // The text is cut to SCPI's 255 characters and control characters become spaces, so an answer
  // is always one line.
  void Push(int code, std::string text);
  void Push(const InstrumentError& error) { Push(error.code, error.text); }

  // `<code>,"<text>"` of the oldest entry, which leaves the queue; `0,"No error"` when empty.
  std::string PopAnswer();

  void Clear();
  bool Empty() const { return entries_.empty(); }
  std::size_t Size() const { return entries_.size(); }

 private:
  std::deque<InstrumentError> entries_;
};

// IEEE 488.2 definite-length arbitrary block: "#<d><len><bytes>", d the number of digits of len.
// Throws std::length_error for more than 999,999,999 bytes, which the form cannot say.
std::string DefiniteLengthBlock(std::string_view bytes);

// A string as SCPI writes it: in double quotes, a '"' inside doubled.
std::string QuotedString(std::string_view text);
