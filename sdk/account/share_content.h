// What a share from the server configuration shows: the configuration's "share" section read into an image or a
// link. Used by FacebookBridge::shareFromConfig and FacebookShare.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/image.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

struct ConfiguredImage {
    std::shared_ptr<const uikit::Image> image;
};
struct ConfiguredLink {
    std::string url;
};

// ConfigInfor "share": "type" "img" gives the picture at "img", loaded synchronously on the calling thread; any
// other non-empty type gives the link "url". Nothing when there is no type, the picture cannot be loaded or is not
// a picture, or the link text is not a URL.
std::optional<std::variant<ConfiguredImage, ConfiguredLink>> configuredShareContent();

// True when the text can be made into a URL: not empty, only characters a URL may hold, and every "%" starting an
// escape of two hex digits.
bool isURLText(const std::string& text);

// The picture at an address, loaded synchronously through the shared URL session; null when it cannot be had.
std::shared_ptr<const uikit::Image> loadImageSynchronously(const std::string& address);

}  // namespace corvane
