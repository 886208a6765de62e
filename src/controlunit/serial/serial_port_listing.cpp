#include "controlunit/serial/serial_port_listing.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr const char* NAMED_PORT_DESCRIPTION = "Serial port";

// The first line of a sysfs attribute without surrounding blanks, or none when it cannot be
// read.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    return std::nullopt;
  }
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return std::string();
  }
  const auto last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

// The path with symlinks resolved as far as they exist; the path itself when that fails.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

// Orders tty names as people count: ttyUSB2 before ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
      --digits;
    }
    const std::string number = name.substr(digits);
    // A number too long to matter sorts by its length first, then as text.
    return std::make_tuple(name.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

// The USB device above a tty's device in sysfs (the first ancestor with an idVendor), if any.
std::optional<fs::path> UsbDeviceOf(const fs::path& ttyEntry, const fs::path& sysfsRoot) {
  std::error_code ec;
  fs::path device = fs::canonical(ttyEntry / "device", ec);
  if (ec) {
    return std::nullopt;  // a virtual tty (console, pty) has no device
  }
  const fs::path root = Resolved(sysfsRoot);
  // Walk up at most a few levels: usb-serial port, interface, device.
  for (int level = 0; level < 8 && device.has_relative_path(); ++level) {
    if (fs::exists(device / "idVendor", ec)) {
      return device;
    }
    if (device == root || device.parent_path() == device) {
      break;
    }
    device = device.parent_path();
  }
  return std::nullopt;
}

// tty node path (resolved) -> its /dev/serial/by-id name.
std::vector<std::pair<fs::path, fs::path>> PersistentNames(const fs::path& byIdDir) {
  std::vector<std::pair<fs::path, fs::path>> names;
  std::error_code ec;
  for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
    names.emplace_back(Resolved(it->path()), it->path());
  }
  return names;
}

}  // namespace

std::vector<fs::path> ParseSerialPortList(const std::string& text) {
  std::vector<fs::path> ports;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      ports.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return ports;
}

SerialListingOptions SerialListingOptionsFromEnvironment() {
  SerialListingOptions options;
  if (const char* ports = std::getenv("KORVENT_SERIAL_PORTS")) {
    options.namedPorts = ParseSerialPortList(ports);
  }
  if (const char* root = std::getenv("KORVENT_SYSFS_ROOT"); root != nullptr && *root != '\0') {
    options.sysfsRoot = root;
  }
  if (const char* root = std::getenv("KORVENT_DEV_ROOT"); root != nullptr && *root != '\0') {
    options.devRoot = root;
  }
  return options;
}

std::vector<SerialPortInfo> ListSerialPorts(const SerialListingOptions& options) {
  const fs::path byIdDir =
      options.byIdDir.empty() ? options.devRoot / "serial" / "by-id" : options.byIdDir;
  const auto persistent = PersistentNames(byIdDir);

  std::vector<std::pair<std::string, SerialPortInfo>> ttys;
  std::error_code ec;
  for (fs::directory_iterator it(options.sysfsRoot / "class" / "tty", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::optional<fs::path> usb = UsbDeviceOf(it->path(), options.sysfsRoot);
    if (!usb || ReadAttribute(*usb / "idVendor") != FTDI_USB_VENDOR_ID) {
      continue;
    }
    const std::string name = it->path().filename().string();
    SerialPortInfo port;
    port.path = options.devRoot / name;
    port.displayName = port.path.string();
    const fs::path node = Resolved(port.path);
    for (const auto& [target, link] : persistent) {
      if (target == node) {
        port.displayName = link.string();
        break;
      }
    }
    port.description = ReadAttribute(*usb / "product").value_or("");
    port.serialNumber = ReadAttribute(*usb / "serial");
    if (port.serialNumber && port.serialNumber->empty()) {
      port.serialNumber.reset();
    }
    ttys.emplace_back(name, std::move(port));
  }
  std::sort(ttys.begin(), ttys.end(),
            [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });

  std::vector<SerialPortInfo> ports;
  for (auto& [name, port] : ttys) {
    ports.push_back(std::move(port));
  }
  for (const fs::path& named : options.namedPorts) {
    std::error_code missing;
    if (!fs::exists(named, missing)) {
      continue;  // like an unplugged device: not listed
    }
    const fs::path node = Resolved(named);
    const bool known = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
      return Resolved(p.path) == node;
    });
    if (known) {
      continue;
    }
    SerialPortInfo port;
    port.path = named;
    port.displayName = named.string();
    port.description = NAMED_PORT_DESCRIPTION;
    // A port without a USB serial number is opened by its path.
    port.serialNumber = named.string();
    ports.push_back(std::move(port));
  }
  return ports;
}
