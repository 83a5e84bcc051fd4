# Every test's time-out, in one place: a few times the test's normal time, so
# that a hang fails within a minute or two. The seconds given below are for a
# native Release build; slower builds scale them by TEST_TIME_SCALE.
#
# Normal times seen on a native Release build (15 cores, suite run in parallel):
# kolmaro_tests and fault_tests under 1 s each, tepsal_tests at most 2.5 s, the
# 4 GiB pipe test 7-12 s. With the sanitizers they take up to 1.5 times as long,
# with ThreadSanitizer up to 6 times, under qemu-user up to 3 times, under wine
# up to 6 times.
if(TSAN)
    set(default_scale 6)
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(default_scale 4)
elseif(SANITIZE)
    set(default_scale 2)
else()
    set(default_scale 1)
endif()
set(TEST_TIME_SCALE ${default_scale} CACHE STRING
    "Factor for every test's time-out (larger for slow builds or machines)")

# gtest_discover_tests() for `target`, each test with a time-out of `seconds`
# times the scale; any further arguments go to gtest_discover_tests().
function(discover_tests_with_timeout target seconds)
    math(EXPR timeout "${seconds} * ${TEST_TIME_SCALE}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${ARGN} PROPERTIES TIMEOUT ${timeout})
endfunction()
