#pragma once

#include <windows.h>

// Switches the file-system redirection of a 32-bit program on 64-bit Windows off, so that a
// program started meanwhile comes from the real system folder. Where the system lacks the switch
// it does nothing; a 64-bit program has no redirection and does not touch it either.
class Wow64RedirectionGuard {
 public:
  // Switches redirection off when the switch exists; throws ProcessError(REDIRECTION_FAILED)
  // when the switch reports failure.
  Wow64RedirectionGuard();
  // Restores the previous state if Restore() has not done so yet.
  ~Wow64RedirectionGuard();

  Wow64RedirectionGuard(const Wow64RedirectionGuard&) = delete;
  Wow64RedirectionGuard& operator=(const Wow64RedirectionGuard&) = delete;

  // Restores the previous state when it was switched off and the restore function exists.
  void Restore();

 private:
  using RevertFunction = BOOL(WINAPI*)(PVOID);

  PVOID oldValue_ = nullptr;
  RevertFunction revert_ = nullptr;
  bool switchedOff_ = false;
};
