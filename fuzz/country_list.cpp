// The dialling-code list the server sends ("/packages/countrys") on its way to the phone forms: the answer's
// body as the request layer reads it, the list kept as the "CountryCode" record, read back by the forms and
// turned into their rows. A damaged list must not break a form: entries that are not dictionaries with text
// "en" and "code" are skipped, the others shown in the list's order with Korea's moved to the front.
#include "platform/foundation/values.h"
#include "sdk/core/keychain_store.h"
#include "sdk/device/activation_service.h"
#include "sdk/net/request_envelope.h"
#include "sdk/panels/account_form_view_controller.h"
#include "sdk/ui/country_code_list_view.h"
#include "sdk/ui/sdk_utils.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

using platform::Value;

std::size_t usableEntries(const Value& list) {
    std::size_t usable = 0;
    if (!list.is_array()) return usable;
    for (const auto& item : list) {
        if (platform::field(item, "en").is_string() && platform::field(item, "code").is_string()) ++usable;
    }
    return usable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)corvane::fuzz::fuzzHome();
    platform::net::URLResult finished;
    finished.data = std::string(corvane::fuzz::asText(data, size));
    const corvane::envelope::Outcome outcome = corvane::envelope::outcomeOf(finished);
    const Value& answer = outcome.answer;
    const Value& result = platform::field(answer, "result");

    corvane::KeychainStore::removeObject(corvane::kCountryCodeKey);
    const bool stored =
        corvane::ActivationService::storeCountryList(corvane::envelope::answerCode(answer) == 200, result);
    // The forms read the stored list, or the bundle's when none with entries is stored.
    const Value list = corvane::SDKUtils::countryCodes();
    if (stored && platform::hasEntries(result) && list.size() != result.size()) std::abort();

    const auto entries = corvane::CountryCodeListView::orderedEntries(list);
    if (entries.size() != usableEntries(list)) std::abort();
    bool pastKorea = false;
    for (const auto& entry : entries) {
        if (entry.code != "+82") {
            pastKorea = true;
        } else if (pastKorea) {
            std::abort();  // every Korean entry comes before the others
        }
        const std::string row = entry.en + "(" + entry.code + ")";
        const std::string digits = corvane::countryCodeDigits(entry.code);
        if (row.size() < 2 || digits.find('+') != std::string::npos) std::abort();
    }
    return 0;
}
