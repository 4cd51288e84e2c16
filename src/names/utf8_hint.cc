#include "diag/diag.h"
#include "settings/settings.h"
#include "names/utf8.h"

void hint_utf8_input_charset(const char* name) {
  static bool given = false;
  static const bool applies = settings.input_charset.empty() && locale_is_utf8();
  if (given || !applies || settings.verbosity <= 0 || !looks_like_utf8(name)) return;
  given = true;
  diag_printf("Hint: '%s' is a UTF-8 name; -input-charset utf-8 gives correct Joliet names.\n", name);
}
