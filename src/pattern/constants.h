#pragma once

#include <cstdint>

#include "pattern/software_version.h"

// Sizes of the pulse model and of the signal buffer, shared by every module.
inline constexpr std::uint32_t USB_CHANNEL_DATA_LEN = 320;
inline constexpr std::uint32_t USB_DATA_BUFFER_LEN = USB_CHANNEL_DATA_LEN + 20;
inline constexpr std::uint32_t MAX_NUM_CAMERA_PULSES = 10;
inline constexpr std::uint32_t MAX_NUM_LASER_PULSES = 10;
inline constexpr std::uint32_t NUM_CHANNELS = 8;
inline constexpr std::uint32_t NUM_LASERS = NUM_CHANNELS / 2;

// Limits (µs) and editor settings of a camera pulse, low / high state.
inline constexpr double DEFAULT_CAMERA_LO_MIN = 0.0;
inline constexpr double DEFAULT_CAMERA_HI_MIN = 0.0;
inline constexpr double DEFAULT_CAMERA_LO_MAX = 1000000.0;
inline constexpr double DEFAULT_CAMERA_HI_MAX = 1000000.0;
inline constexpr std::uint32_t DEFAULT_CAMERA_LO_DECIMALS = 2;
inline constexpr std::uint32_t DEFAULT_CAMERA_HI_DECIMALS = 2;
inline constexpr double DEFAULT_CAMERA_LO_INCREMENT = 0.01;
inline constexpr double DEFAULT_CAMERA_HI_INCREMENT = 0.01;

// Limits (µs) and editor settings of a laser pulse, low / high state.
inline constexpr double DEFAULT_LASER_LO_MIN = 0.0;
inline constexpr double DEFAULT_LASER_HI_MIN = 0.0;
inline constexpr double DEFAULT_LASER_LO_MAX = 1000.0;
inline constexpr double DEFAULT_LASER_HI_MAX = 1000.0;
inline constexpr std::uint32_t DEFAULT_LASER_LO_DECIMALS = 2;
inline constexpr std::uint32_t DEFAULT_LASER_HI_DECIMALS = 2;
inline constexpr double DEFAULT_LASER_LO_INCREMENT = 0.01;
inline constexpr double DEFAULT_LASER_HI_INCREMENT = 0.01;

// Laser cooling time (s) used when none is configured, and the most the control unit accepts.
inline constexpr double DEFAULT_SAFE_COOLING_TIME = 60.0;
inline constexpr double DEFAULT_HW_MAX_COOLING_TIME = 255.0;

// The largest value the editor's spin boxes can hold, and the unbounded maximum of a pulse
// parsed from text (a tenth of it).
inline constexpr double SPIN_BOX_MAX_VALUE = 79228162514264337593543950335.0;
inline constexpr double UNBOUNDED_PULSE_MAX = 7.922816251426434e27;

// Version of the running software and of the settings files it writes.
inline constexpr const char* SOFTWARE_VERSION_STR = KORVENT_SOFTWARE_VERSION;
inline constexpr const char* XML_VERSION = "1.1";

enum SpeedMode : std::int32_t { SpeedModeNormal = 0, SpeedModeHigh = 1 };

enum TriggerMode : std::int32_t { TriggerModeInternal = 0, TriggerModeExternal = 1 };

enum IntTriggerMode : std::int32_t { IntTriggerModeInfinite = 0, IntTriggerModeRepeat = 1 };

enum ExtTriggerMode : std::int32_t {
  ExtTriggerModeInfinite = 0,
  ExtTriggerModeRepeat = 1,
  ExtTriggerModeInternalSettings = 2,
};

enum ExtTriggerType : std::int32_t {
  ExtTriggerTypeNone = 0,
  ExtTriggerTypeRisingEdge = 1,
  ExtTriggerTypeFallingEdge = 2,
};

enum ChannelType : std::int32_t { ChannelTypeCamera = 0, ChannelTypeLaser = 1 };

// Run mode byte of the signal buffer.
enum USBTrigger_Mode : std::int32_t {
  USBTrigger_ModeIntRepeat = 1,
  USBTrigger_ModeIntInfinite = 2,
  USBTrigger_ModeExtRepeat = 3,
  USBTrigger_ModeExtInfinite = 4,
  USBTrigger_ModeExtIntSettings = 5,
};
