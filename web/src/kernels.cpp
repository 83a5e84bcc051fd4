// Which kernels the module's conversions run by default, so that the tests can
// tell the vector ones are the ones they hold to the scalar ones.
#include "kernels.hpp"

extern "C" const char* tepsal_web_kernels(void) {
    return kernel_name(best_kernels());
}
