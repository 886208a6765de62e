#pragma once

// The safety limits of one output channel, as the installation configures them. A limit of −1
// means that it is not configured; each check says how it treats it.
struct ChannelLimits {
  double maxDcTime = -1.0;        // greatest duty cycle at normal speed
  double maxHSDcTime = -1.0;      // greatest duty cycle at high speed
  double absoluteDcTime = -1.0;   // greatest absolute duty cycle at high speed
  double totalTmTime = -1.0;      // greatest total active time of one high-speed burst, µs
  double tcTime = -1.0;           // length of the control interval, µs
  double tmTime = -1.0;           // greatest active time within one control interval, µs
  double coolingTimeEqDc = -1.0;  // duty cycle the laser cooling time is computed against

  // A configured cooling duty cycle below 0 is kept as 0.
  static constexpr double CoolingTimeEqDcKept(double value) { return value < 0.0 ? 0.0 : value; }
};
