// <windows.h> for the platform's Windows sources and the Windows side of its headers.
//
// Windows names its wide and narrow functions through macros (CreateWindow, MessageBox,
// TextOut, ...), and several of those names are names of ours as well (TBackend::CreateWindow,
// TCanvas::TextOut, FindResource). A macro left defined would rename our declarations in the
// units that see it and not in the others, so every such macro goes here: the Windows sources
// call the wide functions by their full names (CreateWindowExW, MessageBoxW, TextOutW).
#pragma once

#ifndef _WIN32
#error "WinApi.h is for the Windows build only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef CreateWindow
#undef DeleteFile
#undef DrawText
#undef FindResource
#undef GetObject
#undef LoadBitmap
#undef LoadCursor
#undef LoadIcon
#undef LoadLibrary
#undef MessageBox
#undef MoveFile
#undef PlaySound
#undef TextOut
// Colour macros of <wingdi.h>; the graphics part has functions of these names (Graphics.h).
#undef RGB
#undef GetRValue
#undef GetGValue
#undef GetBValue
