#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Finding the serial ports the control unit may sit behind: the ttys of the kernel's
// USB-serial driver whose USB device is an FTDI bridge (vendor 0403), found in sysfs, plus
// ports named by the operator (KORVENT_SERIAL_PORTS, e.g. the pseudo-terminal of
// `korventctl unit-sim`).

// USB vendor id of FTDI, as sysfs writes it.
inline constexpr const char* FTDI_USB_VENDOR_ID = "0403";

// One port, as the D2xx listing shows it.
struct SerialPortInfo {
  // What is opened: /dev/ttyUSB0, or a named port exactly as given.
  std::filesystem::path path;
  // The name to show in messages: the /dev/serial/by-id link when there is one, else path.
  std::string displayName;
  // USB product string; "Serial port" for a named port that is not a USB-serial tty.
  std::string description;
  // USB serial number; for a named port the path as given; absent for a USB device that has
  // none.
  std::optional<std::string> serialNumber;
};

// Where the listing looks; tests point the roots at a fake tree.
struct SerialListingOptions {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path devRoot = "/dev";
  // Folder of the persistent names; empty: devRoot / "serial/by-id".
  std::filesystem::path byIdDir;
  // Ports named by the operator, in order.
  std::vector<std::filesystem::path> namedPorts;
};

// The ports named in a colon-separated list (KORVENT_SERIAL_PORTS); empty entries are skipped.
std::vector<std::filesystem::path> ParseSerialPortList(const std::string& text);

// Listing options from the environment: KORVENT_SERIAL_PORTS for the named ports,
// KORVENT_SYSFS_ROOT and KORVENT_DEV_ROOT (tests) for the roots.
SerialListingOptions SerialListingOptionsFromEnvironment();

// The FTDI USB-serial ttys in sysfs, ordered by tty name (ttyUSB2 before ttyUSB10), then the
// named ports in their order. A named port that does not exist is left out (like an unplugged
// device); one that is one of the FTDI ttys (a symlink to it) is listed once, at the tty's place.
// Never throws; an unreadable sysfs gives only named ports.
std::vector<SerialPortInfo> ListSerialPorts(const SerialListingOptions& options);
