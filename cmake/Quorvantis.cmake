# qv_library(<name> SOURCES ... DEPS ...)
#   A package library: include/ is its public surface, src/ its bodies.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qv_tests(<name> SOURCES ... DEPS ... [ENVIRONMENT ...])
#   One GoogleTest executable per package; every TEST becomes a ctest case
#   (on Windows the whole binary is one).
function(qv_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_SOURCE_ASSETS="${QV_SOURCE_ASSETS}"
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # The environment is set by the test binary itself, before main, so it also
  # holds when the binary is run by hand. Values already set win.
  if(ARG_ENVIRONMENT)
    set(env_src "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp")
    set(body "#include \"os/os.hpp\"\nnamespace {\nconst int qv_test_env = [] {\n")
    foreach(kv IN LISTS ARG_ENVIRONMENT)
      string(FIND "${kv}" "=" eq)
      string(SUBSTRING "${kv}" 0 ${eq} key)
      math(EXPR vstart "${eq} + 1")
      string(SUBSTRING "${kv}" ${vstart} -1 value)
      string(APPEND body "  os::set_env_default(\"${key}\", \"${value}\");\n")
    endforeach()
    string(APPEND body "  return 0;\n}();\n}  // namespace\n")
    file(GENERATE OUTPUT "${env_src}" CONTENT "${body}")
    target_sources(${name} PRIVATE "${env_src}")
    target_link_libraries(${name} PRIVATE qv_os)
  endif()
  if(WIN32)
    # Under Wine every process costs seconds: the binary is one test, run
    # through CMAKE_CROSSCOMPILING_EMULATOR, instead of one per case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${name}" TIMEOUT 7200)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${name}")
  endif()
endfunction()

# qv_copy_beside(<target> <folder> <file>...)
#   Copies the files into <folder> beside <target>, which must be built in the
#   current binary directory: before the target is built, and again whenever
#   one of them changes.
function(qv_copy_beside target folder)
  set(copies "")
  foreach(src IN LISTS ARGN)
    get_filename_component(name "${src}" NAME)
    set(dst "${CMAKE_CURRENT_BINARY_DIR}/${folder}/${name}")
    add_custom_command(OUTPUT "${dst}"
      COMMAND ${CMAKE_COMMAND} -E copy "${src}" "${dst}"
      DEPENDS "${src}"
      COMMENT "Copying ${folder}/${name} beside ${target}"
      VERBATIM)
    list(APPEND copies "${dst}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}_${folder}" copy_target)
  add_custom_target(${copy_target} DEPENDS ${copies})
  add_dependencies(${target} ${copy_target})
endfunction()
