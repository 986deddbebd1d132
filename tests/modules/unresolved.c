/* A module that needs a symbol nobody defines: LOAD must refuse it at once instead of the
 * process failing at the first call. */
#include "quillo/quillo.h"

int quillo_test_symbol_nobody_defines(void);

int BROKEN(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  (void)nargs, (void)args;
  quillo_set_integer(result, quillo_test_symbol_nobody_defines());
  return 1;
}
