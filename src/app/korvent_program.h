#pragma once

// Runs the desktop program: sets up the platform, the services and the main window, runs the
// event loop and shuts down in order. Returns 0 in every case, also when an error escapes.
int RunKorventProgram(int argc, char** argv);
