/*
 * Reads the configuration's "share" section into an image share or a link share, downloading the
 * picture when there is one. isURLText checks both the download address and the link text.
 * loadImage fetches through the shared URL session and turns any failure into a null picture.
 * loadConfiguredShareContent picks the share kind by "type" and calls its completion exactly once,
 * either at once or from loadImage's completion.
 */
#include "sdk/account/share_content.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_settings.h"

#include <cctype>
#include <cstring>

namespace corvane {

using platform::Value;

namespace {

// A URL character is a letter, a digit or one of the listed marks; the zero check stops strchr
// from matching the list's terminating null.
bool isURLCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

}  // namespace

bool isURLText(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!isURLCharacter(c)) return false;
        // A "%" needs two hex digits after it: for a trailing "%4", i + 2 equals the size and the
        // text is refused, and "%4G" fails on the G.
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            return false;
        }
    }
    return true;
}

void loadImage(const std::string& address,
               std::function<void(std::shared_ptr<const uikit::Image>)> completion) {
    if (!isURLText(address)) {
        completion(nullptr);
        return;
    }
    platform::net::URLRequest request;
    request.url = address;
    request.timeoutInterval = platform::net::URLSession::requestTimeout();
    request.trustedAuthorityFile = settings::trustedAuthorityFile();
    request.maxBodyBytes = settings::maxImageBytes();
    platform::net::URLSession::shared().dataTaskCompletingOnMain(
        std::move(request), [completion = std::move(completion)](platform::net::URLResult&& result) mutable {
            std::shared_ptr<const uikit::Image> image;
            // A transport error, a missing body or response, or a status of 400 or more (a 404
            // page, say) leaves the picture null.
            const bool ok =
                result.errorCode == 0 && result.data && result.response && result.response->statusCode < 400;
            if (ok) image = uikit::Image::withData(platform::Bytes(result.data->begin(), result.data->end()));
            // The handler only builds the image; the completion is called from the closure it
            // returns.
            return [completion = std::move(completion), image] { completion(image); };
        });
}

void loadConfiguredShareContent(ShareContentCompletion completion) {
    Value share = platform::dictionaryField(loadConfigInfor(), "share");
    auto type = platform::nonEmptyText(platform::field(share, "type"));
    if (!type) {
        completion(std::nullopt);
        return;
    }
    if (*type == "img") {
        auto address = platform::nonEmptyText(platform::field(share, "img"));
        if (!address) {
            completion(ConfiguredImage{nullptr});
            return;
        }
        // A picture that cannot be had is still an image share: it ends as a failed one.
        loadImage(*address, [completion = std::move(completion)](std::shared_ptr<const uikit::Image> image) {
            completion(ConfiguredImage{std::move(image)});
        });
        return;
    }
    auto url = platform::nonEmptyText(platform::field(share, "url"));
    if (!url || !isURLText(*url)) {
        completion(std::nullopt);
        return;
    }
    completion(ConfiguredLink{*url});
}

}  // namespace corvane
