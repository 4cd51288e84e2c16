// Moved to the format layer; kept so that code written against the old place builds.
#pragma once
#include "iso9660/bytes.h"
