// The store catalog file of a test app's bundle, written by TestApp and Store alike.
#pragma once

#include "Corvane/Testing/TestApp.h"

#include <string>
#include <vector>

namespace corvane::testing {

void writeStoreCatalog(const std::string& bundlePath, const std::vector<StoreProduct>& products);

}  // namespace corvane::testing
