#include "wow64_redirection_guard.h"

#include "process_error.h"

namespace {

using DisableFunction = BOOL(WINAPI*)(PVOID*);

// Only a 32-bit program can run under WoW64; in a 64-bit one the switch is not needed.
constexpr bool REDIRECTION_CAN_APPLY = sizeof(void*) == 4;

template <typename Function>
Function FindKernelFunction(HMODULE kernel, const char* name) {
  if (kernel == nullptr) {
    return nullptr;
  }
  // GetProcAddress hands back a generic function pointer; the real type is the documented one.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace

Wow64RedirectionGuard::Wow64RedirectionGuard() {
  if (!REDIRECTION_CAN_APPLY) {
    return;
  }
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto disable =
      FindKernelFunction<DisableFunction>(kernel, "Wow64DisableWow64FsRedirection");
  revert_ = FindKernelFunction<RevertFunction>(kernel, "Wow64RevertWow64FsRedirection");
  if (disable == nullptr) {
    return;
  }
  if (!disable(&oldValue_)) {
    throw ProcessError(REDIRECTION_FAILED);
  }
  switchedOff_ = true;
}

Wow64RedirectionGuard::~Wow64RedirectionGuard() {
  Restore();
}

void Wow64RedirectionGuard::Restore() {
  if (switchedOff_ && revert_ != nullptr) {
    revert_(oldValue_);
  }
  switchedOff_ = false;
}
