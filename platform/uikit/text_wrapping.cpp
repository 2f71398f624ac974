/*
 * Holds one process-wide text measurer behind a mutex. measureWrappedText copies it under the lock
 * and calls it after the lock is released, so a measurer may call setWrappedTextMeasurer without
 * deadlocking.
 */
#include "platform/uikit/text_wrapping.h"

#include <mutex>

namespace uikit {
namespace {

std::mutex& measurerMutex() {
    static std::mutex mutex;
    return mutex;
}

WrappedTextMeasurer& installedMeasurer() {
    static WrappedTextMeasurer measurer;
    return measurer;
}

}  // namespace

std::optional<Size> measureWrappedText(std::string_view text, const Font& font, double width) {
    WrappedTextMeasurer measurer;
    {
        std::lock_guard lock(measurerMutex());
        measurer = installedMeasurer();
    }
    if (!measurer) return std::nullopt;
    return measurer(text, font, width);
}

void setWrappedTextMeasurer(WrappedTextMeasurer measurer) {
    std::lock_guard lock(measurerMutex());
    installedMeasurer() = std::move(measurer);
}

}  // namespace uikit
