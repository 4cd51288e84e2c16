/*
 * Holds the single settings record, read through settings and written through mutable_settings().
 */
#include "settings/settings.h"

namespace {

settings_t g_settings;

}  // namespace

const settings_t& settings = g_settings;

settings_t& mutable_settings() { return g_settings; }
