# One place for warnings and sanitizers, applied to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TAVREL_WERROR)
  add_compile_options(-Werror)
endif()

if(TAVREL_SANITIZE)
  list(JOIN TAVREL_SANITIZE "," _tavrel_sanitizers)
  add_compile_options(-fsanitize=${_tavrel_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_tavrel_sanitizers})
  # A sanitizer tree only runs the tests: line tables give its reports the same frames (inlined
  # ones too), files and lines as full debug information, at a fifth less compile time.
  add_compile_options(-g1)
endif()

# Test programs and their helpers are built for a quick compile, not for speed: -Og with line
# tables compiles them in three fifths of the time of -O2 with full debug information, and the
# tests run as fast (their time is the engine's and the code under test's, which keep -O2).
# Warnings and sanitizers stay as for all code.
function(tavrel_test_code target)
  target_compile_options(${target} PRIVATE -Og -g1)
endfunction()

# Adds a GoogleTest executable and registers its cases with CTest under a label
# (engine, desktop), so a run can pick one part. Tests find the engine through TAVREL_ENGINE.
function(tavrel_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tavrel_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABEL}"
                       ENVIRONMENT "TAVREL_ENGINE=$<TARGET_FILE:tavrel-engine>")
endfunction()

# Makes the headers of one source folder reachable as "<prefix>/<name>.hpp" from the target and
# whatever links it, and from nothing else: a layer that does not link another cannot include it.
function(tavrel_include_folder target folder prefix)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${prefix} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
