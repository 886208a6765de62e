// The serial backend's device listing against a fake sysfs and /dev tree.
#include "controlunit/serial/serial_port_listing.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "controlunit/pod.h"
#include "controlunit/serial/serial_d2xx.h"
#include "controlunit/serial/serial_port_diagnostics.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree laid out like /sys and /dev for USB-serial ttys.
class FakeSystem {
 public:
  FakeSystem() {
    // The process id separates programs running at once, and the counter separates several trees
    // within one program.
    root_ = fs::temp_directory_path() /
            ("korvent-sysfs-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    // A run that was cut short may have left a tree under the same process id.
    fs::remove_all(root_);
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev() / "serial" / "by-id");
  }
  ~FakeSystem() { fs::remove_all(root_); }

  fs::path Sys() const { return root_ / "sys"; }
  fs::path Dev() const { return root_ / "dev"; }

  // A tty of the USB-serial driver: /sys/devices/usb1/<usb>/<usb>:1.0/<tty>, with the USB
  // device's attributes; a serial of "" writes no serial file.
  void AddUsbTty(const std::string& tty, const std::string& usb, const std::string& vendor,
                 const std::string& product, const std::string& serial) {
    const fs::path device = Sys() / "devices" / "usb1" / usb;
    const fs::path port = device / (usb + ":1.0") / tty;
    fs::create_directories(port / "tty" / tty);
    Write(device / "idVendor", vendor + "\n");
    Write(device / "product", product + "\n");
    if (!serial.empty()) {
      Write(device / "serial", serial + "\n");
    }
    // As in the real sysfs, the entry under class/tty is a link into the devices tree.
    fs::create_directory_symlink(port / "tty" / tty, Sys() / "class" / "tty" / tty);
    // The device link leads back to the port's directory. For ttyUSB2 on 1-2 that is
    // 1-2/1-2:1.0/ttyUSB2, and two levels above it lies 1-2 with idVendor, product and serial.
    fs::create_directory_symlink(port, port / "tty" / tty / "device");
    // The node is a plain file: enough to be listed, but not to be opened as a terminal.
    Write(Dev() / tty, "");
  }

  // A tty without a device (console, virtual terminal).
  void AddVirtualTty(const std::string& tty) {
    // No device link is made here, so there is no way from this tty to a USB device and its
    // vendor.
    fs::create_directories(Sys() / "devices" / "virtual" / "tty" / tty);
    fs::create_directory_symlink(Sys() / "devices" / "virtual" / "tty" / tty,
                                 Sys() / "class" / "tty" / tty);
  }

  void AddById(const std::string& name, const std::string& tty) {
    // A relative link is resolved from its own directory, so ../.. climbs from serial/by-id to the
    // fake dev root, where the node lies.
    fs::create_symlink(fs::path("../..") / tty, Dev() / "serial" / "by-id" / name);
  }

  SerialListingOptions Options() const {
    SerialListingOptions options;
    options.sysfsRoot = Sys();
    options.devRoot = Dev();
    return options;
  }

  // The stream is a temporary, so the text is on disk when the call returns. The directory must
  // exist already, as a failed open goes unreported.
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

}  // namespace

TEST(SerialPortListingTest, FindsFtdiTtysInOrderAndIgnoresOthers) {
  FakeSystem system;
  // Added first and with the higher number on purpose: plain text order would put ttyUSB10 before
  // ttyUSB2, while the listing must give 2, 3, 10.
  system.AddUsbTty("ttyUSB10", "1-4", "0403", "KORVENT Control Unit", "KV000010");
  system.AddUsbTty("ttyUSB2", "1-2", "0403", "FT232R USB UART", "A9XYZ");
  system.AddUsbTty("ttyACM0", "1-3", "2341", "Arduino Uno", "8573");  // not an FTDI bridge
  system.AddUsbTty("ttyUSB3", "1-5", "0403", "FT232R USB UART", "");  // no serial number
  system.AddVirtualTty("tty0");
  system.AddVirtualTty("console");
  system.AddById("usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0", "ttyUSB2");

  const auto ports = ListSerialPorts(system.Options());

  // Three of the six ttys remain: ttyACM0 has another vendor, and tty0 and console have no device.
  ASSERT_EQ(ports.size(), 3U);
  EXPECT_EQ(ports[0].path, system.Dev() / "ttyUSB2");
  // The by-id link serves as the name to show, while path stays the node itself; ttyUSB3, which
  // has no such link, shows its path.
  EXPECT_EQ(ports[0].displayName,
            (system.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0").string());
  EXPECT_EQ(ports[0].description, "FT232R USB UART");
  EXPECT_EQ(ports[0].serialNumber, "A9XYZ");
  EXPECT_EQ(ports[1].path, system.Dev() / "ttyUSB3");
  EXPECT_EQ(ports[1].displayName, (system.Dev() / "ttyUSB3").string());
  EXPECT_EQ(ports[1].serialNumber, std::nullopt);
  EXPECT_EQ(ports[2].path, system.Dev() / "ttyUSB10");
  EXPECT_EQ(ports[2].description, "KORVENT Control Unit");
  EXPECT_EQ(ports[2].serialNumber, "KV000010");
}

TEST(SerialPortListingTest, NamedPortsFollowOnceAndOnlyWhenTheyExist) {
  FakeSystem system;
  system.AddUsbTty("ttyUSB0", "1-2", "0403", "FT232R USB UART", "A9XYZ");
  const fs::path alias = system.Dev() / "unit-alias";  // a symlink to the FTDI tty
  fs::create_symlink("ttyUSB0", alias);
  const fs::path other = system.Dev() / "pts-7";  // stands for a pseudo-terminal
  FakeSystem::Write(other, "");

  SerialListingOptions options = system.Options();
  // The leading and the doubled colon make empty entries, which the parser drops. The missing port
  // survives parsing, so three names remain, and is left out when the ports are listed.
  options.namedPorts = ParseSerialPortList(":" + alias.string() + "::" + other.string() + ":" +
                                           (system.Dev() / "missing").string());
  ASSERT_EQ(options.namedPorts.size(), 3U);
  const auto ports = ListSerialPorts(options);

  // The alias leads to ttyUSB0, which sysfs has already given, so it adds nothing; the existing
  // other port follows the USB ones.
  ASSERT_EQ(ports.size(), 2U);
  EXPECT_EQ(ports[0].serialNumber, "A9XYZ");
  EXPECT_EQ(ports[1].path, other);
  EXPECT_EQ(ports[1].description, "Serial port");
  // A named port has no USB attributes, so its path serves as the serial number and it can be
  // opened by it.
  EXPECT_EQ(ports[1].serialNumber, other.string());
}

TEST(SerialPortListingTest, PodListsTheDevicesThroughTheSerialBackend) {
  FakeSystem system;
  system.AddUsbTty("ttyUSB0", "1-2", "0403", "KORVENT Control Unit", "KV000001");
  system.AddUsbTty("ttyUSB1", "1-3", "0403", "FT232R USB UART", "");
  SerialD2xx usb(system.Options());
  Pod pod(nullptr, nullptr, usb, Clock::Real());

  EXPECT_EQ(pod.getNumOfFtdiDevices(), 2U);
  const auto devices = pod.getFtdiDeviceDescs();
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 2U);
  EXPECT_EQ((*devices)[0].ToString(), "KV000001 KORVENT Control Unit");
  // Without a USB serial number the port's path stands in, so the device can still be opened
  // by "serial number" as the start-up does.
  EXPECT_EQ((*devices)[1].getSerialNumber(), (system.Dev() / "ttyUSB1").string());
  // Two devices have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(pod.getFtDeviceDesc(2), std::nullopt);

  // The fake nodes are plain files: they exist but are no serial ports.
  FT_HANDLE handle = nullptr;
  // A writable array, since the D2XX call takes a non-const pointer and a string literal would not
  // convert.
  char serial[] = "KV000001";
  // NOT_OPENED rather than NOT_FOUND shows that the serial number matched a listed port and that
  // opening it was what failed.
  EXPECT_EQ(usb.OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_OPENED);
  EXPECT_NE(usb.LastFailureDetail().find("is not a serial port"), std::string::npos);
  char unknown[] = "NOPE";
  EXPECT_EQ(usb.OpenEx(unknown, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(usb.Open(2, &handle), FT_DEVICE_NOT_FOUND);
}

TEST(SerialPortListingTest, NoSysfsAndNoNamedPortsListsNothing) {
  SerialListingOptions options;
  options.sysfsRoot = "/nonexistent-korvent-sysfs";
  options.devRoot = "/nonexistent-korvent-dev";
  SerialD2xx usb(options);
  // Starts at a value other than the expected one, so a call that leaves count untouched does not
  // pass.
  std::uint32_t count = 99;
  EXPECT_EQ(usb.ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0U);
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(usb.Open(0, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(usb.LastFailureDetail(), "No FTDI USB-serial port is attached.");
}

TEST(SerialPortDiagnosticsTest, PermissionMessageNamesPortGroupAndFix) {
  FakeSystem system;
  const fs::path node = system.Dev() / "ttyUSB0";
  FakeSystem::Write(node, "");
  const fs::path alias = system.Dev() / "serial" / "by-id" / "usb-FTDI_unit";
  fs::create_symlink("../../ttyUSB0", alias);
  // Giving a file to a group one is not in takes root, so an ordinary user keeps the group the
  // file was created with.
  if (geteuid() == 0) {
    // Give the node a group this process is not in, as /dev/ttyUSB0 belongs to dialout.
    if (const group* nogroup = getgrnam("nogroup")) {
      ASSERT_EQ(chown(node.c_str(), 0, nogroup->gr_gid), 0);
    }
  }
  struct stat info {};
  ASSERT_EQ(stat(node.c_str(), &info), 0);
  // Read back from the node, because the group depends on who runs the test and on whether nogroup
  // exists.
  const std::string groupName = getgrgid(info.st_gid)->gr_name;

  const std::string text = PermissionDeniedMessage(alias.string(), alias);

  EXPECT_NE(text.find("No permission to open the serial port " + alias.string()), std::string::npos)
      << text;
  // The port was named by its alias, but the message must also give the real node, whose group
  // decides the access.
  EXPECT_NE(text.find(fs::canonical(node).string()), std::string::npos) << text;
  EXPECT_NE(text.find("belongs to the group " + groupName), std::string::npos) << text;
  EXPECT_NE(text.find("udev rule"), std::string::npos) << text;
  // The advice to join a group is checked just where the node was given to nogroup above; an
  // ordinary user is normally in the group of a file it has made.
  if (geteuid() == 0 && getgrnam("nogroup") != nullptr) {
    EXPECT_NE(text.find("sudo usermod -aG nogroup $USER) and log in again"), std::string::npos)
        << text;
  }
}
