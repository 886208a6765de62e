#pragma once
// The generation worker against the simulated unit, on a clock running SPEEDUP times faster
// than real time and shared by Pod and the unit.
#include "controlunit/simulator/simulated_d2xx.h"
#include "link_test_support.h"

namespace link_test {

// The line the worker logs after each watch query of a pulsing unit.
inline constexpr const char* WATCHING = "POD STATE : State_Response_Pulsing";

// A Pod with a worker-finished recorder and an event recorder on one simulated unit, opened.
class PodWorkerTest : public ::testing::Test {
 protected:
  PodWorkerTest() {
    pod_.SetClient(client_.Callback());
    const FTDIDevInfo device(0, "KORVENT Control Unit (simulated)", "KVSIM001");
    pod_.InitializeMx(1, &device);
  }

  int Sent(std::uint8_t command) {
    return usb_.WithUnit(0, [&](SimulatedUnit& unit) { return unit.CommandCount(command); });
  }

  // Starts a run and waits until the worker watches the pulsing unit.
  void StartWatchedRun() {
    pod_.Generate(false, true);
    ASSERT_TRUE(logger_.WaitFor(WATCHING));
  }

  // Stores a buffer that runs in high speed for `seconds` and then cools for `cooling` s.
  void StoreHighSpeedBurst(std::uint32_t seconds, std::uint8_t cooling) {
    SignalBuffer buffer = SimulatedUnit::DemoBuffer();
    buffer[signal_buffer::RUN_MODE_OFFSET] = USBTrigger_ModeIntRepeat;
    signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 10);
    signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, 10 * seconds);
    buffer[signal_buffer::COOLING_TIME_OFFSET] = cooling;
    buffer[signal_buffer::FLAGS_OFFSET] = signal_buffer::FLAG_HIGH_SPEED;
    usb_.WithUnit(0, [&](SimulatedUnit& unit) { unit.SetStoredBuffer(buffer); });
  }

  // Ends the worker and removes the log hook when it goes out of scope. Declare one after the
  // locals that a client callback or a log hook refers to, so that no worker thread touches
  // them after the test body has left.
  class WorkerEnd {
   public:
    explicit WorkerEnd(PodWorkerTest& test) : test_(test) {}
    ~WorkerEnd() {
      test_.logger_.OnLine(nullptr);
      test_.pod_.UninitializeMx();
      test_.pod_.SetClient(test_.client_.Callback());
    }
    WorkerEnd(const WorkerEnd&) = delete;
    WorkerEnd& operator=(const WorkerEnd&) = delete;

   private:
    PodWorkerTest& test_;
  };

  ScaledClock clock_{link_test::SPEEDUP};
  SimulatedD2xx usb_{clock_};
  WaitableLogger logger_;
  ClientRecorder client_;
  EventRecorder events_;
  Pod pod_{&events_, &logger_, usb_, clock_};
};

}  // namespace link_test
