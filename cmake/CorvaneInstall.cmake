# `cmake --install` gives a game what it needs to build against Corvane: the public headers, the SDK library
# (with the platform library it loads) and a CMake package, so a game's build says
#   find_package(Corvane CONFIG REQUIRED)
#   target_link_libraries(game PRIVATE Corvane::SDK)
include(CMakePackageConfigHelpers)

set(CORVANE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)

install(TARGETS Corvane EXPORT CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/Corvane.framework)
# The SDK loads the platform library; it is installed beside the framework folder, where the SDK's run path looks.
install(TARGETS CorvanePlatform EXPORT CorvaneTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The SDK draws its screens for an engine's overlay with the renderer, installed beside the platform library.
install(TARGETS CorvaneRender EXPORT CorvaneTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/Corvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The SDK's pictures and texts; a game ships this folder inside its app bundle.
install(DIRECTORY ${CORVANE_APP_DIR}/VeskelImage.bundle DESTINATION ${CMAKE_INSTALL_DATADIR}/Corvane OPTIONAL)

install(EXPORT CorvaneTargets NAMESPACE Corvane:: FILE CorvaneTargets.cmake DESTINATION ${CORVANE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake INSTALL_DESTINATION ${CORVANE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  DESTINATION ${CORVANE_PACKAGE_DIR})
