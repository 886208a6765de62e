/*
 * Serves one client of the instrument port: bytes become lines, lines become commands, and a
 * command is carried out in place, answered, sent to the request thread or kept as a wait.
 * OnRead() fills pending_, and CarryOutPending() empties it until a command has to wait, which
 * sets busy_. Resume() clears busy_ once the answer has left or the request has come back, and
 * goes on with the next line. Callbacks can arrive late, so they check ended_ before acting on the
 * connection.
 */
#include "remote/instrument_connection.h"

#include <asio/write.hpp>
#include <chrono>
#include <utility>
#include <variant>

#include "pattern/constants.h"

namespace {

// The text of a command for the message window: its header as the table writes it.
std::string CommandText(const InstrumentCommand& command) {
  std::string text(InstrumentCommandRowOf(command.id).header);
  if (command.id == InstrumentCommandId::Load && !command.parameters.empty()) {
    text += " " + QuotedString(command.parameters[0]);
  }
  return text;
}

std::chrono::steady_clock::duration SecondsDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

InstrumentConnection::InstrumentConnection(PortCore& port, asio::ip::tcp::socket socket,
                                           RemoteClientId client, IInstrumentApplication& app,
                                           ClientRequestQueue& requests,
                                           std::chrono::milliseconds writeTimeout)
    : port_(port),
      socket_(std::move(socket)),
      client_(std::move(client)),
      app_(app),
      requests_(requests),
      writeTimeout_(writeTimeout),
      writeTimer_(port.Io()),
      waitTimer_(port.Io()) {}

void InstrumentConnection::Begin() {
  // The cursor starts at the newest event, so EVENt? reports only events appended after this
  // point.
  eventCursor_ = app_.Events().Newest();
  std::weak_ptr<PortConnection> weak = weak_from_this();
  // The log calls this on the appending thread with its listener lock held, so it only posts the
  // recheck. The weak pointer keeps the subscription from holding the connection alive.
  subscription_ = app_.Events().Subscribe([weak, gate = port_.Gate()] {
    gate->Post([weak] {
      if (const auto self = weak.lock()) {
        static_cast<InstrumentConnection&>(*self).Recheck();
      }
    });
  });
  Read();
}

void InstrumentConnection::Shut() {
  // Ids count from 1, so 0 means no subscription, and the exchange makes a second Shut() skip this
  // step.
  if (subscription_ != 0) {
    app_.Events().Unsubscribe(std::exchange(subscription_, 0));
  }
  ended_ = true;
  writeTimer_.cancel();
  waitTimer_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

void InstrumentConnection::Read() {
  // One read at a time, since chunk_ is the only buffer. The limit is checked before a read, so
  // one chunk of short lines can still take pending_ past MAX_PENDING_LINES; Resume() tries again
  // after lines have been taken.
  if (ended_ || reading_ || peerDone_ || pending_.size() >= MAX_PENDING_LINES ||
      !port_.MayGoOn()) {
    return;
  }
  reading_ = true;
  socket_.async_read_some(asio::buffer(chunk_),
                          [self = Self()](const asio::error_code& error, std::size_t received) {
                            // Cleared first, because OnRead() starts the next read and Read()
                            // refuses while reading_ is set.
                            self->reading_ = false;
                            self->OnRead(error, received);
                          });
}

void InstrumentConnection::OnRead(const asio::error_code& error, std::size_t received) {
  if (ended_ || error == asio::error::operation_aborted || port_.Stopping()) {
    return;
  }
  if (error == asio::error::eof) {
    // The client sent its last line and closed its side (as `nc -N` does): what it sent is
    // carried out and answered, an unfinished line is not. A WAIT? or EVENt? answers at once
    // what holds now: a client that has gone must not hold a connection for an hour.
    peerDone_ = true;
    if (wait_) {
      EndWaitNow();
      return;
    }
    CarryOutPending();
    return;
  }
  if (error) {
    End();  // broken: nobody reads the answers
    return;
  }
  for (InstrumentLine& line : reader_.Feed(std::span(chunk_.data(), received))) {
    pending_.push_back(std::move(line));
  }
  CarryOutPending();
  Read();
}

void InstrumentConnection::CarryOutPending() {
  while (!busy_ && !ended_ && !pending_.empty()) {
    InstrumentLine line = std::move(pending_.front());
    pending_.pop_front();
    // With "*CLS", "*OPC?" and "*CLS" pending, the first returns true and the loop goes on, the
    // second sends "1" and returns false, and the third stays queued until that answer has left.
    // Asio does not call a completion handler from inside the call that starts the operation, so
    // the end of a write cannot clear busy_ before it is set here.
    if (!CarryOut(line)) {
      busy_ = true;
    }
  }
  if (peerDone_ && !busy_ && pending_.empty()) {
    End();
  }
}

void InstrumentConnection::Resume() {
  busy_ = false;
  CarryOutPending();
  Read();
}

bool InstrumentConnection::CarryOut(const InstrumentLine& line) {
  if (const auto fault = InstrumentLineFaultError(line.fault)) {
    errors_.Push(*fault);
    return true;
  }
  // ParseInstrumentLine() would report a blank line as a syntax error; here it is passed over
  // without one.
  if (IsBlankInstrumentLine(line.text)) {
    return true;
  }
  auto parsed = ParseInstrumentLine(line.text);
  if (auto* error = std::get_if<InstrumentError>(&parsed)) {
    errors_.Push(*error);
    return true;
  }
  return Execute(std::get<InstrumentCommand>(parsed));
}

bool InstrumentConnection::Execute(const InstrumentCommand& command) {
  switch (command.id) {
    case InstrumentCommandId::Idn:
      Answer("KORVENT,KORVENT," + std::to_string(app_.Snapshot().unitId) + "," +
             SOFTWARE_VERSION_STR);
      return false;
    case InstrumentCommandId::Cls:
      errors_.Clear();
      return true;
    case InstrumentCommandId::Opc:
      // Every line before this one has been carried out: lines are taken one at a time.
      Answer("1");
      return false;
    case InstrumentCommandId::SystemError:
      Answer(errors_.PopAnswer());
      return false;
    case InstrumentCommandId::State:
      Answer(std::string(RunStateText(app_.Snapshot().state)));
      return false;
    case InstrumentCommandId::Cooling:
      Answer(std::to_string(app_.Snapshot().coolingSecondsLeft));
      return false;
    case InstrumentCommandId::Load:
    case InstrumentCommandId::Start:
    case InstrumentCommandId::Stop:
      Request(command);
      return false;
    case InstrumentCommandId::Wait:
    case InstrumentCommandId::Event:
      return BeginWait(command);
    case InstrumentCommandId::SettingsRevision:
      Answer(std::to_string(app_.Snapshot().settingsRevision));
      return false;
    case InstrumentCommandId::SettingsHash:
      Answer(app_.SettingsHash().value_or("NONE"));
      return false;
    case InstrumentCommandId::Settings:
      Answer(DefiniteLengthBlock(app_.SettingsFileText()));
      return false;
    case InstrumentCommandId::ChannelLimits: {
      const int channel = command.suffix.value_or(1);
      const std::optional<std::string> limits = app_.ChannelLimitsText(channel);
      if (!limits) {
        errors_.Push(MakeInstrumentError(INSTRUMENT_HEADER_SUFFIX_OUT_OF_RANGE,
                                         "no channel " + std::to_string(channel)));
        return true;
      }
      Answer(*limits);
      return false;
    }
  }
  return true;
}

void InstrumentConnection::Answer(std::string text) {
  // out_ must stay unchanged until async_write() is done with it; busy_ sees to that by allowing
  // one answer at a time.
  out_ = std::move(text);
  out_ += '\n';
  // A client that sends queries but never reads their answers would hold the connection for
  // ever.
  writeTimer_.expires_after(writeTimeout_);
  writeTimer_.async_wait([self = Self()](const asio::error_code& error) {
    // An expiry already queued when the write finished arrives without operation_aborted. By then
    // the expiry time has been moved to max(), so comparing it with the present time shows that
    // the answer has left.
    if (error == asio::error::operation_aborted || self->ended_ ||
        self->writeTimer_.expiry() > asio::steady_timer::clock_type::now()) {
      return;
    }
    self->Fail(self->port_.ClientWord() + " " + self->client_.peer +
               " did not take its answer; connection closed.");
  });
  asio::async_write(socket_, asio::buffer(out_),
                    [self = Self()](const asio::error_code& error, std::size_t) {
                      if (error == asio::error::operation_aborted || self->ended_) {
                        return;
                      }
                      self->writeTimer_.expires_at(asio::steady_timer::time_point::max());
                      if (error) {
                        self->End();
                        return;
                      }
                      self->Resume();
                    });
}

// The task may run after this connection is gone, so it takes copies of the command and of the
// client's words, and holds the connection only weakly. app is a reference, used only between
// Enter() and Leave().
void InstrumentConnection::Request(const InstrumentCommand& command) {
  std::weak_ptr<PortConnection> weak = weak_from_this();
  requests_.Submit(client_, [weak, gate = port_.Gate(), &app = app_, command,
                             what = CommandText(command), stop = port_.StopSource(),
                             peerWords = port_.ClientWord() + " " + client_.peer] {
    if (stop.stop_requested() || !gate->Enter()) {
      return;  // the port was taken down before the request's turn came
    }
    std::optional<InstrumentError> error;
    try {
      switch (command.id) {
        case InstrumentCommandId::Load:
          error = app.InstrumentLoad(command.parameters.at(0));
          break;
        case InstrumentCommandId::Start:
          error = app.InstrumentStart();
          break;
        default:
          error = app.InstrumentStop();
          break;
      }
    } catch (const std::exception& e) {
      // A std::exception becomes an error in the client's queue; if it left the request it would
      // leave the request thread too and end the program.
      error = MakeInstrumentError(INSTRUMENT_HARDWARE_ERROR, e.what());
    }
    // Written here, also when the client has gone meanwhile, and before the next line of the
    // connection is looked at: once *OPC? answers, the line is there.
    app.AppendText(peerWords + ": " + what +
                   (error ? " refused: " + std::to_string(error->code) + ", " + error->text
                          : std::string(" done.")));
    gate->Post([weak, error] {
      if (const auto self = weak.lock()) {
        static_cast<InstrumentConnection&>(*self).Requested(error);
      }
    });
    gate->Leave();
  });
}

void InstrumentConnection::Requested(const std::optional<InstrumentError>& error) {
  if (ended_) {
    return;
  }
  if (error) {
    // Pushed before Resume(), so an error query that is already pending finds this error.
    errors_.Push(*error);
  }
  Resume();
}

bool InstrumentConnection::BeginWait(const InstrumentCommand& command) {
  const bool forEvent = command.id == InstrumentCommandId::Event;
  Wait wait{forEvent, RunState::Unknown, ++waitSerial_};
  if (!forEvent) {
    auto state = ParseStateName(command.parameters.at(0));
    if (auto* error = std::get_if<InstrumentError>(&state)) {
      errors_.Push(*error);
      return true;
    }
    wait.state = std::get<RunState>(state);
  }
  auto seconds = ParseSeconds(command.parameters.at(forEvent ? 0 : 1), MAX_WAIT_SECONDS);
  if (auto* error = std::get_if<InstrumentError>(&seconds)) {
    errors_.Push(*error);
    return true;
  }
  // Set before the check, since WaitAnswer() reads wait_. Later changes come through Recheck().
  wait_ = wait;
  if (const auto answer = WaitAnswer()) {
    wait_.reset();
    Answer(*answer);
    return false;
  }
  if (peerDone_) {
    EndWaitNow();
    return false;
  }
  waitTimer_.expires_after(SecondsDuration(std::get<double>(seconds)));
  waitTimer_.async_wait([self = Self(), serial = wait.serial](const asio::error_code& error) {
    // The serial tells this wait from a later one: if wait 4 is answered while its expiry is
    // already queued and wait 5 begins, the handler holding 4 finds 5 and does nothing.
    if (error == asio::error::operation_aborted || self->ended_ || !self->wait_ ||
        self->wait_->serial != serial) {
      return;
    }
    self->EndWaitNow();
  });
  return false;
}

void InstrumentConnection::EndWaitNow() {
  // Needs a wait under way. Its kind is read before the reset, since the two answers for an unmet
  // wait differ.
  const bool eventWait = wait_->forEvent;
  wait_.reset();
  waitTimer_.cancel();
  Answer(eventWait ? "0,NONE,\"\"" : "0");
}

void InstrumentConnection::Recheck() {
  if (ended_ || !wait_) {
    return;
  }
  if (const auto answer = WaitAnswer()) {
    wait_.reset();
    waitTimer_.cancel();
    Answer(*answer);
  }
}

std::optional<std::string> InstrumentConnection::WaitAnswer() {
  if (!wait_->forEvent) {
    if (app_.Snapshot().state == wait_->state) {
      return "1";
    }
    return std::nullopt;
  }
  const std::optional<InstrumentEvent> event = app_.Events().After(eventCursor_);
  if (!event) {
    return std::nullopt;
  }
  // Moving the cursor consumes the event: with the cursor at 7 and events 8 and 9 kept, one EVENt?
  // gives 8 and the next gives 9. Where the log has already dropped events, the numbers skip.
  eventCursor_ = event->number;
  return std::to_string(event->number) + "," + event->kind + "," + QuotedString(event->detail);
}

void InstrumentConnection::Fail(const std::string& message) {
  port_.Line(message);
  End();
}

void InstrumentConnection::End() {
  // Shut() sets ended_, so the port is told at most once, and not from here when Shut() was called
  // from elsewhere first.
  if (ended_) {
    return;
  }
  Shut();
  port_.Ended(client_);
}
