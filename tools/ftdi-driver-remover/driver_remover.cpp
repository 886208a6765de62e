/*
 * Lists the installed driver packages with one command, then deletes those of one provider with a
 * further command each. runFtdiDriverRemover guards the whole run, ListAndRemove hands the parsed
 * listing to removeDriverPackages, and RemovePackage records each outcome in a RemovalTally that
 * becomes the exit code. A failed removal does not stop the loop, but an exception does, and its
 * code then replaces the tally.
 */
#include "driver_remover.h"

#include <exception>
#include <ostream>

#include "pnputil_listing.h"
#include "windows_command_line.h"

namespace {

struct RemovalTally {
  int removed = 0;
  int failed = 0;
  bool rebootRequired = false;

  // With one package removed pending a reboot and another failed, code is 2 and the result -2. A
  // reboot is noted only along with a removal, so 0 is never up for negation.
  int ExitCode() const {
    int code = EXIT_NOTHING_REMOVED;
    if (removed > 0) {
      code = failed == 0 ? EXIT_ALL_REMOVED : EXIT_REMOVAL_FAILED;
    } else if (failed > 0) {
      code = EXIT_REMOVAL_FAILED;
    }
    return rebootRequired ? -code : code;
  }
};

void RemovePackage(const DriverPackage& package, ProcessRunner& runner, std::ostream& out,
                   RemovalTally& tally) {
  ProcessPipe pipe;
  const ProcessResult result = runner.runProcess(buildRemovalCommand(package.publishedName), pipe);
  const std::string name = package.provider + ": " + package.publishedName;
  // Checked before exitCode, which is consulted only for a command that ended.
  if (!result.terminated) {
    ++tally.failed;
    out << NOT_TERMINATED_TEXT;
  } else if (result.exitCode == 0) {
    ++tally.removed;
    out << "Uninstalled " << name << ".\n";
  } else if (result.exitCode == EXIT_CODE_REBOOT_REQUIRED) {
    ++tally.removed;
    tally.rebootRequired = true;
    out << "Uninstalled " << name << ", but requires reboot.\n";
  } else {
    ++tally.failed;
    out << "Failed to uninstall " << name << ".\n";
  }
  pipe.Close();
}

int ListAndRemove(ProcessRunner& runner, std::ostream& out) {
  ProcessPipe listingPipe;
  const ProcessResult listing = runner.runProcess(std::string(LISTING_COMMAND), listingPipe);
  // An unfinished listing may be cut short, so nothing is removed on the strength of it.
  if (!listing.terminated) {
    return EXIT_LISTING_TIMEOUT;
  }
  const int code =
      removeDriverPackages(parsePnpUtilListing(listing.output, FTDI_PROVIDER), runner, out);
  listingPipe.Close();
  return code;
}

}  // namespace

std::string buildRemovalCommand(std::string_view publishedName) {
  return std::string(REMOVAL_COMMAND_PREFIX) + quoteWindowsArgument(publishedName);
}

int removeDriverPackages(const std::vector<DriverPackage>& packages, ProcessRunner& runner,
                         std::ostream& out) {
  RemovalTally tally;
  for (const DriverPackage& package : packages) {
    RemovePackage(package, runner, out, tally);
  }
  return tally.ExitCode();
}

int runFtdiDriverRemover(ProcessRunner& runner, std::ostream& out, std::wostream& errorOut) {
  try {
    return ListAndRemove(runner, out);
  } catch (...) {
    // The error line is the last thing written: once standard output has taken wide text, the
    // C library may drop narrow text written after it.
    out.flush();
    errorOut << ERROR_LINE;
    errorOut.flush();
    return EXIT_ERROR;
  }
}
