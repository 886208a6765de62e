// The packet layer of Pod: framing, the timed read of a reply, and the seven commands.
#include <string>

#include "controlunit/crc.h"
#include "controlunit/frame.h"
#include "controlunit/pod.h"

std::vector<std::uint8_t> Pod::PackPacket(std::span<const std::uint8_t> dataBuffer,
                                          std::uint8_t packetType, std::uint32_t& dwBytesToWrite) {
  std::vector<std::uint8_t> frame = EncodeFrame(packetType, dataBuffer);
  // A command payload of 5 bytes gives a frame of 12: 4 header bytes, the payload, the end byte
  // and 2 CRC bytes.
  dwBytesToWrite = static_cast<std::uint32_t>(frame.size());
  return frame;
}

std::string Pod::AsHexString(std::span<const std::uint8_t> buffer, std::size_t len) {
  // The length is clamped because first() requires a count no larger than the span.
  return HexBytes(buffer.first(std::min(len, buffer.size())));
}

void Pod::ThrowIfFailed(FT_STATUS status) const {
  if (status != FT_OK) {
    throw FTDIException(static_cast<std::int32_t>(status));
  }
}

// Has two ways to fail: a status other than FT_OK leaves as an FTDIException, while a write that
// the library accepts but cuts short returns false. The callers turn only the second into
// POD_WRITE_FAILED.
bool Pod::WritePacket(std::span<const std::uint8_t> dataBuffer, std::uint8_t packetType,
                      std::uint32_t& dwBytesWritten) {
  std::uint32_t bytesToWrite = 0;
  const std::vector<std::uint8_t> frame = PackPacket(dataBuffer, packetType, bytesToWrite);
  logMsg("Write " + std::to_string(bytesToWrite) + " bytes");
  logMsg(AsHexString(frame, frame.size()));
  dwBytesWritten = 0;
  ThrowIfFailed(Usb().Write(ftHandle_, frame.data(), bytesToWrite, &dwBytesWritten));
  return dwBytesWritten == bytesToWrite;
}

bool Pod::WriteCommand(std::uint8_t command, std::uint32_t argument) {
  std::uint32_t written = 0;
  return WritePacket(CommandPayload(command, argument), PACKET_TYPE_COMMAND, written);
}

// Waits for a reply in two stages, then reads everything queued as one frame. Silence, a short
// read and a bad CRC come back in readStatus, but a failed library call throws. With no answer it
// takes 6 * 200 + 300 = 1500 ms of clock time, all under the caller's link lock.
Pod::Reply Pod::ReadPacket() {
  Reply reply;
  std::uint32_t rxBytes = 0;
  std::uint32_t txBytes = 0;
  std::uint32_t events = 0;
  for (int round = 0; round < READ_POLL_ROUNDS; ++round) {
    clock_.SleepMs(READ_POLL_INTERVAL_MS);
    rxBytes = 0;
    // The status is ignored here, so a failed poll only uses up a round; the call after the settle
    // time throws if the failure persists.
    Usb().GetStatus(ftHandle_, &rxBytes, &txBytes, &events);  // only the count matters here
    if (rxBytes > 0) {
      break;
    }
  }
  // The first bytes may be seen before the whole reply has arrived. The count is taken again after
  // this pause, and that second count decides how much is read.
  clock_.SleepMs(READ_SETTLE_MS);
  rxBytes = 0;
  ThrowIfFailed(Usb().GetStatus(ftHandle_, &rxBytes, &txBytes, &events));
  if (rxBytes == 0) {
    reply.readStatus = READ_NO_DATA;
    return reply;
  }
  std::vector<std::uint8_t> bytes(rxBytes);
  std::uint32_t bytesRead = 0;
  ThrowIfFailed(Usb().Read(ftHandle_, bytes.data(), rxBytes, &bytesRead));
  // A reply shorter than a frame has no CRC to check; it fails without looking further.
  if (bytesRead < rxBytes || bytesRead < PACKET_OVERHEAD) {
    reply.readStatus = READ_LENGTH_MISMATCH;
    return reply;
  }
  const std::uint32_t n = bytesRead;
  const std::uint32_t crc = Crc::GetCrc().calculate_crc(bytes, 0, n - 2);
  // The CRC covers all but the last two bytes, which hold it low byte first: 0x34 0x12 gives 52 +
  // 256 * 18 = 4660, or 0x1234. The length check above keeps n - 2 from wrapping below zero.
  if (crc != static_cast<std::uint32_t>(bytes[n - 2] + 256 * bytes[n - 1])) {
    logMsg("CRC FAIL");
    reply.readStatus = READ_CRC_FAIL;
    return reply;
  }
  reply.packetType = bytes[1];
  // The payload length comes from the bytes received: 12 bytes give 5. A frame of exactly 7 gives
  // an empty payload with READ_OK, so callers must check dataLen before they index the payload.
  reply.dataLen = n - PACKET_OVERHEAD;
  reply.payload.assign(bytes.begin() + PACKET_HEADER_LEN,
                       bytes.begin() + PACKET_HEADER_LEN + reply.dataLen);
  reply.readStatus = READ_OK;
  return reply;
}

std::int32_t Pod::ReadAcknowledge() {
  logMsg("Read Acknowledge");
  const Reply reply = ReadPacket();
  if (reply.readStatus != READ_OK || reply.dataLen < 1 || reply.packetType != PACKET_TYPE_COMMAND) {
    return POD_NO_REPLY;
  }
  const std::int32_t code = reply.payload[0];
  if (code == POD_ACK) {
    logMsg("Received ACK");
  } else {
    logMsg("Received NAK " + std::to_string(code));
  }
  return code;
}

std::int32_t Pod::AcknowledgedCommandMx(std::uint8_t command, std::uint32_t argument,
                                        std::string_view logLine) {
  // Held from the write until the reply is read, so no other thread's exchange can come between
  // them and take the wrong answer.
  std::lock_guard lock(mutex_);
  if (!logLine.empty()) {
    logMsg("");
    logMsg(logLine);
  }
  if (!WriteCommand(command, argument)) {
    return POD_WRITE_FAILED;
  }
  return ReadAcknowledge();
}

std::int32_t Pod::EnterActiveMx() {
  return AcknowledgedCommandMx(POD_CMD_ENTER_ACTIVE, 0, "");
}

std::int32_t Pod::ExitActiveMx() {
  return AcknowledgedCommandMx(POD_CMD_EXIT_ACTIVE, 0, "Exit active");
}

std::int32_t Pod::SetPodIdMx(std::uint32_t id) {
  return AcknowledgedCommandMx(POD_CMD_SET_ID, id, "Set pod id");
}

// An empty result means a short write; a missing or damaged reply is still returned, with its
// readStatus set.
std::optional<Pod::Reply> Pod::Query(std::uint8_t command, std::string_view logLine) {
  logMsg("");
  logMsg(logLine);
  if (!WriteCommand(command, 0)) {
    return std::nullopt;
  }
  return ReadPacket();
}

std::int32_t Pod::GetPodIdMx(std::int32_t& id) {
  std::lock_guard lock(mutex_);
  // Set before the exchange, so that every early return, and an exception too, leaves -1.
  id = -1;
  const std::optional<Reply> reply = Query(POD_CMD_GET_ID, "Get pod id");
  if (!reply) {
    return POD_WRITE_FAILED;
  }
  // An id reply needs at least 5 bytes: the code at offset 0 and the id at offsets 1 to 4.
  if (reply->readStatus != READ_OK || reply->dataLen <= 4) {
    return POD_NO_REPLY;
  }
  if (reply->payload[0] != POD_CMD_GET_ID) {
    return reply->payload[0];
  }
  id = static_cast<std::int32_t>(signal_buffer::ReadU32(reply->payload, 1));
  return POD_ACK;
}

std::uint32_t Pod::GetPodStateMx() {
  std::lock_guard lock(mutex_);
  const std::optional<Reply> reply = Query(POD_CMD_GET_STATE, "Get pod state");
  // Unlike in GetPodIdMx, a short write is not told apart here: it gives 254 as well.
  if (!reply || reply->readStatus != READ_OK || reply->dataLen <= 4) {
    return POD_NO_REPLY;
  }
  const std::uint32_t state = reply->payload[0];
  switch (state) {
    case State_Response_Active:
      logMsg("POD STATE : State_Response_Active");
      break;
    case State_Response_Pulsing:
      logMsg("POD STATE : State_Response_Pulsing");
      break;
    case State_Response_Idle:
      logMsg("POD STATE : State_Response_Idle");
      break;
    default:
      logMsg("POD STATE : State_Response : " + std::to_string(state));
      break;
  }
  return state;
}

std::optional<SignalBuffer> Pod::ReadSettingsMx(bool& readSuccess) {
  std::lock_guard lock(mutex_);
  readSuccess = false;
  const std::optional<Reply> reply = Query(POD_CMD_GET_CONFIG, "Get pod config");
  // The copy below has no bound of its own and relies on this exact length check.
  if (!reply || reply->readStatus != READ_OK || reply->dataLen != USB_DATA_BUFFER_LEN ||
      reply->packetType != PACKET_TYPE_DATA) {
    return std::nullopt;
  }
  SignalBuffer buffer{};
  std::copy(reply->payload.begin(), reply->payload.end(), buffer.begin());
  readSuccess = true;
  return buffer;
}

std::optional<SignalBuffer> Pod::ReadSettingsMx() {
  bool readSuccess = false;
  return ReadSettingsMx(readSuccess);
}

std::int32_t Pod::SetDataMx(std::span<const std::uint8_t> dataBuffer) {
  std::lock_guard lock(mutex_);
  logMsg("Write Data-packet");
  std::uint32_t written = 0;
  if (!WritePacket(dataBuffer, PACKET_TYPE_DATA, written)) {
    logMsg("Data-packet write failed");
    return POD_WRITE_FAILED;
  }
  const std::int32_t result = ReadAcknowledge();
  logMsg(result == POD_ACK ? "Received ACK" : "Received NAK");
  return result;
}
