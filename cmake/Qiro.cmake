# Helpers shared by every component.

# Install layout: the system's directories below the install prefix, so that
# with the prefix /usr every file is where hosts, the modules and the
# migration tool look for it.
set(QIRO_INSTALL_MODULEDIR lib/iiim/le/qirova/lib/server)  # the server modules
set(QIRO_INSTALL_CONFDIR lib/iiim/le/qirova/etc)           # links to qirovaserver.cf, qirovaclient.cf
set(QIRO_INSTALL_SYSTEMDICDIR share/iiim/le/qirova/systemdic)  # system and kanji dictionaries
set(QIRO_INSTALL_ORIGINALDIR share/iiim/le/qirova/original)    # shipped default settings

# The target qiro_product builds what is installed and packaged (every
# qiro_install_binary and qiro_install_gzipped) and the example host, and no
# test: scripts/setup.sh builds only it, scripts/test.sh the rest.
add_custom_target(qiro_product)

# qiro_install_binary(TARGET DESTINATION)
# Installs a deliverable module or program. A stripped install (cpack's
# CPACK_STRIP_FILES, cmake --install --strip) also drops two sections strip
# keeps and nothing reads at run time: the compilers' names (.comment) and
# old-style notes (.note).
function(qiro_install_binary target destination)
  install(TARGETS ${target} DESTINATION ${destination})
  add_dependencies(qiro_product ${target})
  # In the builds that may be packaged, the test hardening.TARGET checks the
  # binary for the hardening of the top-level build flags.
  if(NOT QIRO_SANITIZE AND NOT QIRO_FUZZ)
    add_test(NAME hardening.${target}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/check_hardening.sh $<TARGET_FILE:${target}>)
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
endfunction()

# qiro_add_module(NAME SOURCES ... EXPORTS sym ... [LIBS lib ...])
# A deliverable shared library: hidden visibility, bound to its own symbols,
# exporting exactly the named entry points (checked by a test).
function(qiro_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;EXPORTS;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(SORT M_EXPORTS)
  list(JOIN M_EXPORTS ";\n    " body)
  file(WRITE ${map} "{\n  global:\n    ${body};\n  local: *;\n};\n")
  list(JOIN M_EXPORTS "\n" listing)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports "${listing}\n")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${map} -Wl,--no-undefined)
  # Entry points that live in static libraries (HB_SetTable in the common library) are pulled in by name.
  foreach(sym IN LISTS M_EXPORTS)
    target_link_options(${name} PRIVATE -Wl,--undefined=${sym})
  endforeach()
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${map})
  if(M_LIBS)
    target_link_libraries(${name} PRIVATE ${M_LIBS})
  endif()
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS} pthread)
  # Deliverables are installed; test modules under tests/ are not.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
  if(NOT in_tests EQUAL 0)
    qiro_install_binary(${name} ${QIRO_INSTALL_MODULEDIR})
  endif()
  add_test(NAME exports.${name}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/check_exports.sh
                   $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  qiro_check_largefile(${name})
endfunction()

# qiro_check_largefile(TARGET)
# In the 32-bit build, the test largefile.TARGET: the binary imports no C
# library call of 32-bit file offsets, status or times.
function(qiro_check_largefile name)
  if(QIRO_M32)
    add_test(NAME largefile.${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/check_largefile.sh $<TARGET_FILE:${name}>)
  endif()
endfunction()

# qiro_add_gtest(NAME SOURCES ... [LIBS lib ...] [PROPERTIES name value ...])
# One test program; its cases are registered with CTest one by one, each with
# the given test properties too (values without semicolons).
function(qiro_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test's own code is built unoptimised: it is most of what the build
  # compiles, and the code under test keeps its build's flags (checked calls
  # need the optimiser, so none here).
  target_compile_options(${name} PRIVATE -O0 -U_FORTIFY_SOURCE)
  # The test helpers that report to GoogleTest (child processes, code run at
  # a module's unload) come with it.
  target_link_libraries(${name} PRIVATE ${T_LIBS} qiro_testdesktop qiro_test_fastsync GTest::gtest GTest::gmock
                        GTest::gtest_main ${CMAKE_DL_LIBS} pthread)
  target_compile_definitions(${name} PRIVATE
    QIRO_BINARY_DIR="${PROJECT_BINARY_DIR}" QIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A parameterised case keeps the name GoogleTest gives it (its suite's name
  # generator, else its index): CMake's pretty values would append the printed
  # parameter, for a struct its raw bytes, which differ from build to build.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "QIRO_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_PROPERTIES})
endfunction()

# qiro_add_fuzzer(NAME SOURCES ... [LIBS lib ...] [RUNS n] SEEDS command [arg ...])
# A libFuzzer target fuzz_NAME, built only with -DQIRO_FUZZ=ON (clang). SEEDS is
# a command that writes the seed corpus into the directory appended to it. The
# test fuzz.NAME writes the seeds and runs QIRO_FUZZ_RUNS inputs over them (at
# most n, when given, for a target whose inputs each take long);
# scripts/fuzz.sh NAME SECONDS runs the target for longer.
function(qiro_add_fuzzer name)
  if(NOT QIRO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_RUNS OR QIRO_FUZZ_RUNS LESS F_RUNS)
    set(F_RUNS ${QIRO_FUZZ_RUNS})
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  # Local files are not flushed to the disk, as in the tests: a target ends no
  # power, and a flush on every edit would take most of its time.
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} qiro_test_fastsync)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(qiro_fuzzers fuzz_${name})
  add_test(NAME fuzz.${name}
           COMMAND bash ${PROJECT_SOURCE_DIR}/fuzz/run.sh $<TARGET_FILE:fuzz_${name}>
                   ${CMAKE_BINARY_DIR}/fuzz/smoke/${name} -runs=${F_RUNS} ${F_SEEDS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# qiro_install_gzipped(FILE DESTINATION)
# Installs FILE compressed, as Debian wants manual pages and documentation:
# gzip -9n keeps no name or time, so the same text gives the same bytes.
function(qiro_install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${file})
  add_custom_target(gzip_${name} ALL DEPENDS ${copy}.gz)
  add_dependencies(qiro_product gzip_${name})
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

# qiro_install_conffiles(FILE ...)
# Installs configuration files an administrator edits where such files live:
# /etc/qirova/ when the install prefix is /usr (the package's prefix; Debian
# keeps files there as conffiles, so an upgrade keeps the edits), else
# PREFIX/etc/qirova/. The configuration directory the modules read
# (QIRO_INSTALL_CONFDIR) gets a link to each: absolute to /etc, relative
# within any other prefix. The files' /etc paths are collected in the global
# property QIRO_CONFFILES for the package's list of conffiles.
function(qiro_install_conffiles)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    set_property(GLOBAL APPEND PROPERTY QIRO_CONFFILES /etc/qirova/${name})
    install(CODE "
string(REGEX REPLACE \"/+$\" \"\" qiro_prefix \"\${CMAKE_INSTALL_PREFIX}\")
if(qiro_prefix STREQUAL \"/usr\")
  set(qiro_etc /etc/qirova)
  set(qiro_link_to /etc/qirova/${name})
else()
  set(qiro_etc \"\${qiro_prefix}/etc/qirova\")
  set(qiro_link_to ../../../../../etc/qirova/${name})
endif()
file(INSTALL DESTINATION \"\${qiro_etc}\" TYPE FILE FILES \"${file}\")
set(qiro_link \"\${qiro_prefix}/${QIRO_INSTALL_CONFDIR}/${name}\")
message(STATUS \"Installing: \$ENV{DESTDIR}\${qiro_link} -> \${qiro_link_to}\")
file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${qiro_prefix}/${QIRO_INSTALL_CONFDIR}\")
file(REMOVE \"\$ENV{DESTDIR}\${qiro_link}\")
file(CREATE_LINK \"\${qiro_link_to}\" \"\$ENV{DESTDIR}\${qiro_link}\" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${qiro_link}\")
")
  endforeach()
endfunction()
