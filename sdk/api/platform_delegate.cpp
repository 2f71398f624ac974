#include "Corvane/PlatformDelegate.h"

namespace corvane {

// A game overrides only the answers it needs.
PlatformDelegate::~PlatformDelegate() = default;
void PlatformDelegate::loginFinished(const Dictionary&, bool) {}
void PlatformDelegate::bindFinished(const Dictionary&) {}
void PlatformDelegate::logoutFinished() {}
void PlatformDelegate::payFinished(const std::string&, const Dictionary&) {}
void PlatformDelegate::shareFinished(const Dictionary&) {}
void PlatformDelegate::purchaseCredited(const Credit&) {}

}  // namespace corvane
