# The Windows edition's window: orvane.exe, the native Win32 form around the
# same driver as the FLTK window, and its tests. Included by the top-level
# CMakeLists.txt when building with mingw-w64.
set(ORVANE_WIN32_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32)

file(GLOB win32_srcs CONFIGURE_DEPENDS ${ORVANE_WIN32_DIR}/*.cpp)
list(FILTER win32_srcs EXCLUDE REGEX ".*/main\\.cpp$")
# What both windows share, without a toolkit: the results' text and plots
# (drawn on a canvas each window gives), the progress, the end of a run,
# the choosers' file types.
foreach(shared plots progress command_runner file_filters)
  list(APPEND win32_srcs ${CMAKE_CURRENT_SOURCE_DIR}/ui/${shared}.cpp)
endforeach()
# The form and its callbacks live in a library so the tests can create the
# window in their own process and drive it.
add_library(orvane_win32 STATIC ${win32_srcs})
target_compile_definitions(orvane_win32 PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                                               _WIN32_WINNT=0x0601)
target_link_libraries(orvane_win32 PUBLIC orvane_app comctl32 comdlg32 gdi32 user32)

# The menu, the accelerators and the manifest (common controls 6 for the
# progress bar's marquee; UTF-8 as the ANSI code page for file names).
set_source_files_properties(${ORVANE_WIN32_DIR}/orvane.rc ${ORVANE_WIN32_DIR}/brindle.rc
  PROPERTIES OBJECT_DEPENDS "${ORVANE_WIN32_DIR}/orvane.manifest;${ORVANE_WIN32_DIR}/brindle.manifest")
add_executable(orvane WIN32 ${ORVANE_WIN32_DIR}/main.cpp ${ORVANE_WIN32_DIR}/orvane.rc)
target_link_libraries(orvane PRIVATE orvane_win32)
target_link_options(orvane PRIVATE -municode)

if(ORVANE_TESTS)
  # The window's tests create the form in their own process, under Wine with
  # an X display; win32_probe lets a shell script look into a running
  # orvane.exe (its windows, their texts and states).
  file(GLOB win32_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/*_test.cpp)
  if(win32_test_srcs)
    add_executable(test_win32 ${win32_test_srcs} ${ORVANE_WIN32_DIR}/orvane.rc)
    target_link_libraries(test_win32 PRIVATE orvane_win32 GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_win32 PRIVATE ORVANE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_test(NAME test_win32 COMMAND test_win32)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/win32_probe.cpp)
    add_executable(win32_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/win32_probe.cpp
                               ${ORVANE_WIN32_DIR}/brindle.rc)
    target_compile_definitions(win32_probe PRIVATE UNICODE _UNICODE NOMINMAX)
    target_link_libraries(win32_probe PRIVATE user32)
    target_link_options(win32_probe PRIVATE -municode)
  endif()
endif()
