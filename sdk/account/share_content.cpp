#include "sdk/account/share_content.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/core/keychain_store.h"

#include <cctype>
#include <cstring>

namespace corvane {

using platform::Value;

namespace {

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
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const uikit::Image> loadImageSynchronously(const std::string& address) {
    if (!isURLText(address)) return nullptr;
    struct Outcome {
        platform::Semaphore done;
        std::optional<std::string> data;
    };
    auto outcome = std::make_shared<Outcome>();
    platform::net::URLRequest request;
    request.url = address;
    request.timeoutInterval = platform::net::URLSession::requestTimeout();
    platform::net::URLSession::shared().dataTask(request, [outcome](const platform::net::URLResult& result) {
        bool ok = result.errorCode == 0 && result.response && result.response->statusCode < 400;
        if (ok) outcome->data = result.data;
        outcome->done.signal();
    });
    // The session's own timeout ends every task; the extra margin only guards against a lost completion.
    if (!outcome->done.wait(request.timeoutInterval + platform::seconds(5)) || !outcome->data) return nullptr;
    return uikit::Image::withData(platform::Bytes(outcome->data->begin(), outcome->data->end()));
}

std::optional<std::variant<ConfiguredImage, ConfiguredLink>> configuredShareContent() {
    Value share = platform::dictionaryField(loadConfigInfor(), "share");
    auto type = platform::nonEmptyText(platform::field(share, "type"));
    if (!type) return std::nullopt;
    if (*type == "img") {
        auto address = platform::nonEmptyText(platform::field(share, "img"));
        auto image = address ? loadImageSynchronously(*address) : nullptr;
        if (!image) return std::nullopt;
        return ConfiguredImage{image};
    }
    auto url = platform::nonEmptyText(platform::field(share, "url"));
    if (!url || !isURLText(*url)) return std::nullopt;
    return ConfiguredLink{*url};
}

}  // namespace corvane
