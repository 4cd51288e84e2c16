#include "diag/diag.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "names/utf8.h"

namespace {

// Once per run: whether the hint was given, and whether it applies at all
// (taken at the first call; -1 before).
run_local<bool> given;
run_local<int> applies{-1};

}  // namespace

void hint_utf8_input_charset(const char* name) {
  if (applies < 0) applies = settings.input_charset.empty() && locale_is_utf8() ? 1 : 0;
  if (given || applies == 0 || settings.verbosity <= 0 || !looks_like_utf8(name)) return;
  given = true;
  diag_printf("Hint: '%s' is a UTF-8 name; -input-charset utf-8 gives correct Joliet names.\n", name);
}
