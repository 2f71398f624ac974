# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(CORVANE_WERROR)
  add_compile_options(-Werror)
endif()
if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# A package names no folder of the tree it was built from: the file names its binaries keep (debug information,
# __FILE__) are written relative to the tree. Off by default, because the flag names the tree's folder, so builds
# in two checkouts could no longer share the compiler cache; the package build (scripts/run-tests.sh) turns it on.
option(CORVANE_RELATIVE_FILE_NAMES "Write the tree's file names relative to it into the binaries" OFF)
if(CORVANE_RELATIVE_FILE_NAMES)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()
if(CORVANE_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "CORVANE_BUILD_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
endif()

# A compiler cache when the machine has one: a clean build of a tree the cache has seen (another worktree, a
# fresh clone, a switched branch) is then mostly cache hits. Clang writes no time stamp into a precompiled header
# and the cache is told to accept one, so the files that use it are cached too.
option(CORVANE_CCACHE "Compile through ccache when it is installed" ON)
find_program(CORVANE_CCACHE_PROGRAM ccache)
if(CORVANE_CCACHE AND CORVANE_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CORVANE_CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

# LLVM's linker when it is there: the test programs each link every SDK object with its debug information, which
# the default linker takes several times as long to do.
find_program(CORVANE_LLD ld.lld)
if(CORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds: a target's files are compiled eight to a translation unit, so the headers every file includes (the
# JSON library, GoogleTest, the platform's) are read and their templates emitted once per batch rather than once per
# file; that is most of what a file costs. Names in a file's anonymous namespace must therefore be unique within its
# target, or the file is listed with corvane_compile_alone. -DCORVANE_UNITY_BUILD=OFF compiles file by file.
option(CORVANE_UNITY_BUILD "Compile each target's files in batches" ON)
if(CORVANE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# corvane_compile_alone(<file>...) keeps files of the current folder out of the batches: each defines a helper under
# the same name as another file of its target (a scaling function, an install slot), which would clash in one batch.
function(corvane_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# corvane_glob_sources(<var> <dir>...) collects the .cpp files of the given folders; new files are picked up at
# the next build without editing any CMakeLists.txt.
function(corvane_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
