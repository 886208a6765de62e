#pragma once

// Pieces of the fault soak (fault_soak_test.cpp): one remote-control connection of the soak's
// client with its reply bookkeeping.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "support/process_figures.h"

// What a request of the soak's client is, which decides the replies it may get.
enum class SoakRequestKind { Start, Stop, LoadGood, LoadTooHot, LoadMissing, LoadEmpty, Garbage };

struct SoakRequest {
  SoakRequestKind kind = SoakRequestKind::Stop;
  std::vector<std::uint8_t> bytes;
};

// How a connection ends: the client closes its sending side after the last reply and expects
// the server to close (Clean), closes in the middle of a request's bytes (CutMidRequest), or
// closes right after sending its last request, before that reply (CutBeforeReply).
enum class SoakConnectionEnd { Clean, CutMidRequest, CutBeforeReply };

struct SoakConnectionPlan {
  std::vector<SoakRequest> requests;
  bool pipelined = false;  // all requests sent before the first reply is read
  SoakConnectionEnd end = SoakConnectionEnd::Clean;
  std::vector<std::uint8_t> cutBytes;  // CutMidRequest: the first bytes of a request
};

// The bookkeeping of one connection. Replies are owed to every complete request except the one
// a CutBeforeReply connection closes after.
struct SoakConnectionOutcome {
  // A START or STOP answered REMOTE_ERROR_NONE, with when it was sent and when the answer came:
  // the unit must have told the program so in between.
  struct AnsweredNone {
    SoakRequestKind kind = SoakRequestKind::Stop;
    std::chrono::steady_clock::time_point sent;
    std::chrono::steady_clock::time_point answered;
  };
  std::vector<AnsweredNone> answeredNone;
  int owed = 0;
  int replies = 0;
  int lost = 0;        // owed replies that never came (or the connection closed first)
  int duplicates = 0;  // bytes after the last owed reply of a clean connection
  int garbage = 0;     // owed requests that were unknown packet types
  std::vector<std::string> problems;
};

// The reply codes a request may get in any state the program can be in; the soak does not
// predict the state a request meets (the unit and the faults change it), only the codes that
// fit none.
inline bool ReplyFits(SoakRequestKind kind, std::uint8_t code) {
  switch (kind) {
    case SoakRequestKind::Start:
      return code == REMOTE_ERROR_NONE || code == REMOTE_ERROR_STATE || code == REMOTE_ERROR_USB;
    case SoakRequestKind::Stop:
      return code == REMOTE_ERROR_NONE || code == REMOTE_ERROR_USB;
    case SoakRequestKind::LoadGood:
      return code == REMOTE_ERROR_NONE || code == REMOTE_ERROR_GENERATING ||
             code == REMOTE_ERROR_USB;
    case SoakRequestKind::LoadTooHot:
      return code == REMOTE_ERROR_FREQ || code == REMOTE_ERROR_GENERATING;
    case SoakRequestKind::LoadMissing:
    case SoakRequestKind::LoadEmpty:
      return code == REMOTE_ERROR_FILE_NOT_FOUND || code == REMOTE_ERROR_GENERATING;
    case SoakRequestKind::Garbage:
      return code == REMOTE_ERROR_FAILURE;
  }
  return false;
}

inline const char* KindText(SoakRequestKind kind) {
  switch (kind) {
    case SoakRequestKind::Start:
      return "START";
    case SoakRequestKind::Stop:
      return "STOP";
    case SoakRequestKind::LoadGood:
      return "LOAD good";
    case SoakRequestKind::LoadTooHot:
      return "LOAD too-hot";
    case SoakRequestKind::LoadMissing:
      return "LOAD missing";
    case SoakRequestKind::LoadEmpty:
      return "LOAD empty";
    case SoakRequestKind::Garbage:
      return "garbage";
  }
  return "?";
}

// Runs one planned connection against the server on 127.0.0.1:port (on the client's thread).
// A reply is waited for at most replyTimeout: far longer than any request takes, so a reply
// that does not come within it is lost.
inline SoakConnectionOutcome RunSoakConnection(std::uint16_t port, const SoakConnectionPlan& plan,
                                               std::chrono::milliseconds replyTimeout) {
  using namespace std::chrono_literals;
  SoakConnectionOutcome out;
  RemoteClient client;
  if (const std::string error = client.Connect("127.0.0.1", port, 10s); !error.empty()) {
    out.problems.push_back("connect: " + error);
    return out;
  }
  std::size_t owedCount = plan.requests.size();
  if (plan.end == SoakConnectionEnd::CutBeforeReply && owedCount > 0) {
    --owedCount;
  }
  std::chrono::steady_clock::time_point sent;
  // Reads one owed reply for request i; false when it did not come.
  const auto readOwed = [&](std::size_t i) {
    const RemoteReplyResult reply = client.ReadReply(replyTimeout);
    const SoakRequestKind kind = plan.requests[i].kind;
    if (reply.status == RemoteReplyStatus::Received && reply.code == REMOTE_ERROR_NONE &&
        (kind == SoakRequestKind::Start || kind == SoakRequestKind::Stop)) {
      out.answeredNone.push_back({kind, sent, std::chrono::steady_clock::now()});
    }
    if (reply.status != RemoteReplyStatus::Received) {
      ++out.lost;
      out.problems.push_back(std::string("no reply to ") + KindText(plan.requests[i].kind) +
                             " (request " + std::to_string(i + 1) + "): " +
                             (reply.status == RemoteReplyStatus::Closed     ? "connection closed"
                              : reply.status == RemoteReplyStatus::TimedOut ? "timed out"
                                                                            : reply.error));
      return false;
    }
    ++out.replies;
    if (!ReplyFits(plan.requests[i].kind, reply.code)) {
      out.problems.push_back(std::string("reply ") + std::string(RemoteCodeName(reply.code)) +
                             " to " + KindText(plan.requests[i].kind));
    }
    return true;
  };
  for (std::size_t i = 0; i < owedCount; ++i) {
    ++out.owed;
    out.garbage += plan.requests[i].kind == SoakRequestKind::Garbage ? 1 : 0;
  }
  if (plan.pipelined) {
    sent = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < owedCount; ++i) {
      if (const std::string error = client.Send(plan.requests[i].bytes, 10s); !error.empty()) {
        out.problems.push_back("send: " + error);
      }
    }
    for (std::size_t i = 0; i < owedCount; ++i) {
      if (!readOwed(i)) {
        out.lost += static_cast<int>(owedCount - i - 1);
        return out;
      }
    }
  } else {
    for (std::size_t i = 0; i < owedCount; ++i) {
      sent = std::chrono::steady_clock::now();
      if (const std::string error = client.Send(plan.requests[i].bytes, 10s); !error.empty()) {
        out.problems.push_back("send: " + error);
      }
      if (!readOwed(i)) {
        out.lost += static_cast<int>(owedCount - i - 1);
        return out;
      }
    }
  }
  switch (plan.end) {
    case SoakConnectionEnd::Clean: {
      // No request is left: anything but the server's close is a reply sent twice.
      client.ShutdownSend();
      for (;;) {
        const RemoteReplyResult extra = client.ReadReply(replyTimeout);
        if (extra.status != RemoteReplyStatus::Received) {
          if (extra.status == RemoteReplyStatus::TimedOut) {
            out.problems.push_back("the server kept a finished connection open");
          }
          break;
        }
        ++out.duplicates;
        out.problems.push_back("an extra reply " + std::string(RemoteCodeName(extra.code)));
      }
      break;
    }
    case SoakConnectionEnd::CutMidRequest:
      client.Send(plan.cutBytes, 10s);
      client.Close();
      break;
    case SoakConnectionEnd::CutBeforeReply:
      if (!plan.requests.empty()) {
        client.Send(plan.requests.back().bytes, 10s);
      }
      client.Close();
      break;
  }
  return out;
}
