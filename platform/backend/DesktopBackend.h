// The window system of the desktop the program runs on: GTK 3 on Linux (backend/gtk), the
// Windows user interface on Windows (backend/win32). The build links one of them.
#pragma once

#include <memory>

#include "platform/forms/Backend.h"

// Opens the desktop's window system for the program's forms. Called on the main thread before
// the first form is made; raises Exception when there is no desktop to show windows on (no
// display).
std::unique_ptr<TBackend> CreateDesktopBackend();
