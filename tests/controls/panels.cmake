recorder_test(test_panels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gradient_panel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_picture_panel.cpp
  LIBS controls_panels platform_headless)

# The strip dragging a real window: GTK under a display, input and read-back through X11.
pkg_check_modules(PANEL_XTEST REQUIRED IMPORTED_TARGET x11 xtst)
recorder_test(test_panels_gtk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_panel_window_move.cpp
          ${PROJECT_SOURCE_DIR}/tests/platform/backend/gtk/XDisplay.cpp
  LIBS controls_panels platform_gtk PkgConfig::PANEL_XTEST
  LOCKS display)
