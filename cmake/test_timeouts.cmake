# Every test's time-out, in one place: a few times the test's normal time, so
# that a hang fails within a minute or two instead of half an hour. The seconds
# the test directories give are for a native Release build; slower builds
# scale them by TEST_TIME_SCALE.
#
# The longest normal times seen, with the suite run in parallel (-j3 to -j8 on
# 15 cores), in seconds:
#
#                          Release  ASan+UBSan  TSan  qemu-user  wine
#   kolmaro_tests            0.1       0.2       0.2     0.3      0.7
#   tepsal_codec_tests       0.03      0.3        -       -        -
#   fault_tests              1.2        -         -       -        -
#   tepsal_tests, heavy      2.7       5.2       5.8    17.3     49.5
#   tepsal_tests, the rest   1.1       1.7       7.6     5.4      5.3
#   the 4 GiB pipe test     10.4      18.7        -       -        -
#
# (qemu-user: the slower of aarch64 and s390x.)
if(TSAN)
    set(default_scale 6)
elseif(CMAKE_CROSSCOMPILING_EMULATOR AND WIN32)
    set(default_scale 8) # wine
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(default_scale 6) # qemu-user
elseif(SANITIZE)
    set(default_scale 2)
else()
    set(default_scale 1)
endif()
# Empty: the factor above for this kind of build, also after the build changes.
set(TEST_TIME_SCALE "" CACHE STRING
    "Factor for every test's time-out; empty for the build's own (set it for a slow machine)")
if(TEST_TIME_SCALE)
    set(test_time_scale ${TEST_TIME_SCALE})
else()
    set(test_time_scale ${default_scale})
endif()

# gtest_discover_tests() for `target`, each test with a time-out of `seconds`
# times the scale; any further arguments go to gtest_discover_tests().
function(discover_tests_with_timeout target seconds)
    math(EXPR timeout "${seconds} * ${test_time_scale}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${ARGN} PROPERTIES TIMEOUT ${timeout})
endfunction()
