# The one test of a build tree configured without GoogleTest: it fails, and says why.
message(FATAL_ERROR "The tests need GoogleTest, which was not found when this build tree was "
                    "configured. Install it (Debian: apt-get install libgtest-dev "
                    "libgmock-dev) and configure the build tree again.")
