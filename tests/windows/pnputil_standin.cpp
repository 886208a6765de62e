// pnputil.exe for the Windows tests of FtdiDriverRemover. It plays the system utility from a
// script in the folder named by KORVENT_PNPUTIL_SCRIPT: every call appends its arguments to
// calls.log (separated by 0x1F, one call a line); "-e" prints listing.txt and ends with 0; each
// other call is a removal and ends with the next code of removal-codes.txt (blank-separated;
// 0 once they are used up).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const char* folderVariable = std::getenv("KORVENT_PNPUTIL_SCRIPT");
  if (folderVariable == nullptr) {
    std::cerr << "pnputil stand-in: KORVENT_PNPUTIL_SCRIPT is not set\n";
    return 87;
  }
  const std::string folder = std::string(folderVariable) + "\\";

  std::vector<std::string> args(argv + 1, argv + argc);
  {
    std::ofstream log(folder + "calls.log", std::ios::binary | std::ios::app);
    for (const std::string& arg : args) {
      log << arg << '\x1f';
    }
    log << '\n';
  }

  if (args.size() == 1 && args[0] == "-e") {
    const std::string listing = ReadAll(folder + "listing.txt");
    _setmode(_fileno(stdout), _O_BINARY);  // no line-end translation: the bytes as scripted
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  }

  int removal = 0;
  std::ifstream(folder + "removals") >> removal;
  ++removal;
  std::ofstream(folder + "removals") << removal;
  std::istringstream codes(ReadAll(folder + "removal-codes.txt"));
  int code = 0;
  for (int i = 1, next = 0; codes >> next; ++i) {
    if (i == removal) {
      code = next;
    }
  }
  return code;
}
