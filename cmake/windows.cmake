# What the Windows build adds: static linking, the Windows platform layer, the libraries' static forms, and the program's resources.
# SPDX-License-Identifier: MIT

# Nothing beside the .exe: the C and C++ runtimes and the threads library are linked in.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static -static-libgcc -static-libstdc++")
# MinGW-w64's GCC 12 takes `"text" + std::string` for a memcpy of 2^63 bytes
# that may overlap (GCC bug 105329) wherever it inlines that operator; the
# warning says nothing about the program, and hid the real ones among it.
add_compile_options(-Wno-restrict)
# Windows 10 calls (file information by handle, process attribute lists).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# libzip marks its functions for a DLL unless told it is linked in, and its
# static archive leaves zlib and the crypto provider to the program.
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES z advapi32 bcrypt)

# Test folders that build and run on Windows; the rest drive shell-script
# fixtures or POSIX calls directly.
set(VX_WIN32_TEST_DIRS uz package console shell tool compress decompress redirect widgets app win32)

# Resources for the programs: manifest, version, icon; the window program's
# also the toolkit's cursors and bitmaps.
set(VX_WIN32_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources/win32)
function(vx_windows_resources target file toolkit)
  set(VX_RC_FILE ${file})
  if(toolkit)
    set(VX_RC_TOOLKIT "#include \"wx/msw/wx.rc\"")
  else()
    set(VX_RC_TOOLKIT "")
  endif()
  set(rc ${CMAKE_BINARY_DIR}/${target}.rc)
  configure_file(${VX_WIN32_RESOURCE_DIR}/velmorantix.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${VX_WIN32_RESOURCE_DIR}/velmorantix.manifest;${VX_WIN32_RESOURCE_DIR}/velmorantix.ico")
  target_include_directories(${target} PRIVATE ${VX_WIN32_RESOURCE_DIR})
endfunction()
function(vx_windows_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME Velmorantix)
  vx_windows_resources(${target} Velmorantix.exe ON)
endfunction()
function(vx_windows_console_program target)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Velmorantix SUFFIX .com)
  vx_windows_resources(${target} Velmorantix.com OFF)
endfunction()

# The platform layer's system libraries (known folders, the shell's command-line parser).
link_libraries(shell32 ole32 uuid)
