#include "settings/settings.h"

settings_t settings;
