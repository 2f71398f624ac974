# corvane_add_app(<Name> SOURCES <file>... BUNDLE_ID <id>
#                 [WINDOW] [VERSION <x.y.z>] [GAME_ID <id>] [PKG_ID <id>] [INFO_PLIST <template>]
#                 [STORE_CATALOG <StoreCatalog.json>] [SIGN_IN_PLISTS <plist>...])
#
# Builds a game that Corvane hosts and lays out its app bundle in the current binary folder:
#   <Name>.app/<Name>                                      Corvane's launcher, the app's executable
#   <Name>.app/Info.plist                                  from INFO_PLIST (default: CorvaneAppInfo.plist.in, with
#                                                          the bundle id, version and ids given here)
#   <Name>.app/Frameworks/UnityFramework.framework/        the game: target <Name>, a shared library of SOURCES
#                                                          linked with Corvane::SDK (it uses CORVANE_GAME);
#                                                          given WINDOW also with Corvane::WindowHost and SDL2,
#                                                          its window main loop registered, so that
#                                                          <Name>.app/<Name> --window shows the game in a window
#   <Name>.app/Frameworks/Corvane.framework/Corvane        the SDK and its Info.plist
#   <Name>.app/VeskelImage.bundle                          the SDK's pictures and texts
#   <Name>.app/StoreCatalog.json, the SIGN_IN_PLISTS       (GoogleService-Info.plist and the like), when given
# and, beside the bundle and never inside it, share/Corvane/dev-keys: the development store key the local store
# signs receipts with. Run the game as <Name>.app/<Name> [--window] [its own arguments].
include_guard(GLOBAL)

function(corvane_add_app name)
  cmake_parse_arguments(ARG "WINDOW" "BUNDLE_ID;VERSION;GAME_ID;PKG_ID;INFO_PLIST;STORE_CATALOG"
    "SOURCES;SIGN_IN_PLISTS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_BUNDLE_ID)
    message(FATAL_ERROR "corvane_add_app(${name}): SOURCES and BUNDLE_ID are required")
  endif()
  foreach(setting VERSION:1.0.0 GAME_ID:1001 PKG_ID:2001)
    string(REPLACE ":" ";" setting ${setting})
    list(GET setting 0 key)
    list(GET setting 1 fallback)
    if(NOT ARG_${key})
      set(ARG_${key} ${fallback})
    endif()
  endforeach()
  if(NOT ARG_INFO_PLIST)
    set(ARG_INFO_PLIST ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneAppInfo.plist.in)
  endif()

  set(app ${CMAKE_CURRENT_BINARY_DIR}/${name}.app)
  set(frameworks ${app}/Frameworks)

  # The game is the app's engine framework: the launcher finds it by this name.
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Corvane::SDK)
  # The window host (static; it brings SDL2 and Cairo), so the game can show itself in a desktop window: its main
  # loop is registered as the framework loads (the launcher runs it for --window), and the game draws its frame
  # with SDL (CorvaneWindow/HostedWindow.h).
  if(ARG_WINDOW)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CORVANE_APP_SDL2 REQUIRED IMPORTED_TARGET sdl2)
    set(registration ${CMAKE_CURRENT_BINARY_DIR}/${name}-window-main-loop.cpp)
    file(CONFIGURE OUTPUT ${registration} CONTENT [=[
// Made by corvane_add_app(... WINDOW): the app started with --window shows the game in the window host's window.
#include <CorvaneWindow/HostedWindow.h>

namespace {
[[maybe_unused]] const bool windowMainLoopRegistered = [] {
    corvane::registerWindowMainLoop(&corvane::window::runHostedGame);
    return true;
}();
}  // namespace
]=])
    target_sources(${name} PRIVATE ${registration})
    target_link_libraries(${name} PRIVATE Corvane::WindowHost PkgConfig::CORVANE_APP_SDL2)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME UnityFramework
    LIBRARY_OUTPUT_DIRECTORY ${frameworks}/UnityFramework.framework
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/../Corvane.framework")

  set(CORVANE_APP_NAME ${name})
  set(CORVANE_APP_BUNDLE_ID ${ARG_BUNDLE_ID})
  set(CORVANE_APP_VERSION ${ARG_VERSION})
  set(CORVANE_APP_GAME_ID ${ARG_GAME_ID})
  set(CORVANE_APP_PKG_ID ${ARG_PKG_ID})
  configure_file(${ARG_INFO_PLIST} ${app}/Info.plist @ONLY)
  string(CONFIGURE [=[<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>@CORVANE_APP_BUNDLE_ID@.engine</string>
	<key>CFBundleExecutable</key>
	<string>UnityFramework</string>
	<key>CFBundlePackageType</key>
	<string>FMWK</string>
	<key>NSPrincipalClass</key>
	<string>CorvaneGame</string>
</dict>
</plist>
]=] framework_info @ONLY)
  file(CONFIGURE OUTPUT ${frameworks}/UnityFramework.framework/Info.plist CONTENT "${framework_info}")

  set(copies
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CORVANE_LAUNCHER} ${app}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Corvane::SDK> ${frameworks}/Corvane.framework/Corvane
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CORVANE_SHARE_DIR}/Corvane-Info.plist
      ${frameworks}/Corvane.framework/Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CORVANE_SHARE_DIR}/dev-keys
      ${CMAKE_CURRENT_BINARY_DIR}/share/Corvane/dev-keys)
  if(EXISTS ${CORVANE_SHARE_DIR}/VeskelImage.bundle)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${CORVANE_SHARE_DIR}/VeskelImage.bundle
      ${app}/VeskelImage.bundle)
  endif()
  if(ARG_STORE_CATALOG)
    get_filename_component(catalog ${ARG_STORE_CATALOG} ABSOLUTE)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${catalog} ${app}/StoreCatalog.json)
  endif()
  foreach(file IN LISTS ARG_SIGN_IN_PLISTS)
    get_filename_component(file ${file} ABSOLUTE)
    get_filename_component(file_name ${file} NAME)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${app}/${file_name})
  endforeach()
  add_custom_command(TARGET ${name} POST_BUILD ${copies} VERBATIM)
endfunction()
