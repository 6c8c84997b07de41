# Widget tests: QtTest binaries that run on the offscreen platform (no display needed).
find_package(Qt6 REQUIRED COMPONENTS Test)

function(korvel_add_qt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test korvel_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=qt.qpa.*=false")
  if(KORVEL_SANITIZE MATCHES "thread")
    # Qt's futex-based locks are invisible to ThreadSanitizer (see qt_tsan.supp).
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qt_tsan.supp")
  endif()
  if(KORVEL_SANITIZE MATCHES "address")
    # See qt_lsan.supp.
    list(APPEND env "LSAN_OPTIONS=use_tls=0:suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qt_lsan.supp")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "unit;gui" ENVIRONMENT "${env}")
endfunction()
