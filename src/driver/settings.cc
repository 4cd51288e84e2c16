/*
 * Defines the single global settings_t object, shared through driver/settings.h.
 */
#include "driver/settings.h"

settings_t settings;
