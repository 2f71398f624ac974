// The country list of "/packages/countrys", in the shape of the SDK bundle's list: entries with "en" (English
// name) and "code" (dialling prefix with its "+"). The configuration's "countries" replaces it.
#pragma once

#include "config.h"

namespace sandbox {

Json builtInCountries();

}  // namespace sandbox
