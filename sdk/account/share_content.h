// What a share from the server configuration shows: the configuration's "share" section read into an image or
// a link. Used by FacebookBridge::shareFromConfig and FacebookShare.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

struct ConfiguredImage {
    std::shared_ptr<const uikit::Image> image;  // null when the picture could not be had
};
struct ConfiguredLink {
    std::string url;
};

using ConfiguredShareContent = std::variant<ConfiguredImage, ConfiguredLink>;
using ShareContentCompletion = std::function<void(std::optional<ConfiguredShareContent> content)>;

// ConfigInfor "share": "type" "img" gives the picture at "img", downloaded without blocking the main thread
// (the session's request timeout and the setting "MaxImageBytes" bound it), or an image share without a
// picture when there is no address or the download fails or is not a picture (the share then ends as failed);
// any other non-empty type gives the link "url". Nothing when there is no type or the link text is not a URL.
// Call on the main thread; the completion runs exactly once, on the main thread (at once when there is
// nothing to download).
void loadConfiguredShareContent(ShareContentCompletion completion);

// True when the text can be made into a URL: not empty, only characters a URL may hold, and every "%"
// starting an escape of two hex digits.
bool isURLText(const std::string& text);

// The picture at an address, downloaded through the shared URL session (at most "MaxImageBytes"); the
// completion runs once on the main thread with the picture, or null when it cannot be had.
void loadImage(const std::string& address,
               std::function<void(std::shared_ptr<const uikit::Image>)> completion);

}  // namespace corvane
