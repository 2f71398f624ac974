# `cmake --install` gives a studio what it needs to build and run a game on Corvane:
#   include/Corvane/                 the public headers (the game's whole API)
#   lib/Corvane.framework/Corvane    the SDK, the platform linked in; it exports the public API alone
#   lib/libCorvaneTesting.so         the test kit (Corvane::Testing, include/Corvane/Testing/): the sandbox server
#                                    in a test's process; it exports the kit's API alone
#   lib/cmake/Corvane/               the CMake package: find_package(Corvane CONFIG) gives Corvane::SDK and
#                                    corvane_add_app(...), which lays out a game's app bundle
#   libexec/Corvane/CorvaneLauncher  the app executable corvane_add_app copies into the bundle
#   bin/corvane-sandbox              the local publisher server for development
#   share/Corvane/                   the resource bundle, the SDK framework's Info.plist, the development keys
#                                    (found here by the local store and the sandbox server) and the sandbox's
#                                    example configuration
# Installed files name no folder of the build: programs find each other through run paths relative to themselves
# ($ORIGIN) and their data through the share folder above them.
include(CMakePackageConfigHelpers)

set(CORVANE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
set(CORVANE_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/Corvane)

install(TARGETS CorvanePackage EXPORT CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/Corvane.framework)
install(TARGETS CorvaneTesting EXPORT CorvaneTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS CorvaneLauncher RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/Corvane)
install(TARGETS corvane-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/Corvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The SDK's pictures and texts; a game ships this folder inside its app bundle.
install(DIRECTORY ${CORVANE_APP_DIR}/VeskelImage.bundle DESTINATION ${CORVANE_SHARE_DIR} OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/demo/framework/Corvane-Info.plist DESTINATION ${CORVANE_SHARE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/dev-keys DESTINATION ${CORVANE_SHARE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/sandbox-server/sandbox-config.example.json DESTINATION ${CORVANE_SHARE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/CorvaneApp.cmake ${PROJECT_SOURCE_DIR}/cmake/CorvaneAppInfo.plist.in
  DESTINATION ${CORVANE_PACKAGE_DIR})

install(EXPORT CorvaneTargets NAMESPACE Corvane:: FILE CorvaneTargets.cmake DESTINATION ${CORVANE_PACKAGE_DIR})
# The public headers hand nlohmann-json's types to the game (Corvane::Dictionary), whose layout may change between
# releases: the package requires the very version the SDK was built with.
set(CORVANE_JSON_VERSION ${nlohmann_json_VERSION})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake INSTALL_DESTINATION ${CORVANE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBEXECDIR CORVANE_SHARE_DIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  DESTINATION ${CORVANE_PACKAGE_DIR})
