#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Helpers of the Windows-only tests: where the test program lies (the stand-ins are built
// beside it) and running a program with its standard output collected.
namespace windows_test {

inline std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) {
    throw std::runtime_error("GetModuleFileNameW failed");
  }
  return std::filesystem::path(path).parent_path();
}

struct ProgramRun {
  bool finished = false;   // ended within the time-out
  std::uint32_t exitCode;  // as GetExitCodeProcess gives it (-1 is 0xFFFFFFFF)
  std::string out;
};

// Runs program with no arguments in folder, standard output on a pipe, and waits for its end
// (at most timeout).
inline ProgramRun RunProgram(const std::filesystem::path& program,
                             const std::filesystem::path& folder,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, folder.c_str(), &startup, &info);
  CloseHandle(writeEnd);
  if (!created) {
    CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + program.string());
  }
  ProgramRun run;
  // The pipe is drained until every writer is gone: the program and any child it started.
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    run.out.append(buffer, got);
  }
  CloseHandle(readEnd);
  run.finished =
      WaitForSingleObject(info.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  DWORD exitCode = 0;
  GetExitCodeProcess(info.hProcess, &exitCode);
  run.exitCode = exitCode;
  if (!run.finished) {
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

}  // namespace windows_test
