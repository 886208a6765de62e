#pragma once

#include <string>
#include <vector>

// Listings as pnputil.exe -e prints them, and the calls FtdiDriverRemover makes, for the tests
// that run the program against a stand-in pnputil.exe.
namespace pnputil_text {

using Call = std::vector<std::string>;  // the arguments of one call

inline std::string Record(const std::string& name, const std::string& provider) {
  return "Published name :            " + name + "\r\n" +
         "Driver package provider :   " + provider + "\r\n" +
         "Class :                     Universal Serial Bus controllers\r\n" +
         "Driver date and version :   08/16/2017 2.12.28\r\n" +
         "Signer name :               Microsoft Windows Hardware Compatibility Publisher\r\n\r\n";
}

inline const std::string HEADER = "Microsoft PnP Utility\r\n\r\n";
inline const Call LISTING_CALL = {"-e"};

inline Call RemovalCall(const std::string& name) {
  return {"-f", "-d", name};
}

}  // namespace pnputil_text
