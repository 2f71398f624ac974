// Server answers as the request layer reads them: the body of a finished task, its "code" and "msg" whatever
// their type, "result" of any shape or missing, the reading rules the flows apply to its fields, and the
// keyed archive the SDK stores a "result" with (an answer must come back from the keychain exactly as it
// arrived).
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/values.h"
#include "sdk/net/request_envelope.h"
#include "sdk/ui/sdk_utils.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

using platform::Value;

void readLikeTheFlows(const Value& result) {
    for (const auto& [key, item] : result.items()) {
        (void)platform::textForm(item);
        (void)platform::scalarText(item);
        (void)platform::integerValue(item);
        (void)platform::doubleValue(item);
        (void)platform::boolValue(item);
        (void)platform::nonEmptyText(item);
        (void)platform::hasEntries(item);
        (void)platform::dictionaryField(result, key);
        (void)platform::path(result, {key, "code"});
    }
}

std::string cutAtNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// What a property list can hold of a value: its texts end at the first NUL, and its integers are 64-bit two's
// complement (an unsigned number past the signed range comes back negative). Both are limits of the stored
// format, known and accepted: a server has no business sending either.
Value storable(const Value& value) {
    switch (value.type()) {
        case Value::value_t::object: {
            Value dict = Value::object();
            for (const auto& [key, item] : value.items()) dict[cutAtNul(key)] = storable(item);
            return dict;
        }
        case Value::value_t::array: {
            Value array = Value::array();
            for (const auto& item : value) array.push_back(storable(item));
            return array;
        }
        case Value::value_t::string:
            return cutAtNul(value.get<std::string>());
        case Value::value_t::number_unsigned:
            return static_cast<long long>(value.get<unsigned long long>());
        default:
            return value;
    }
}

void storeAndReadBack(const Value& result) {
    const platform::Bytes archived = platform::KeyedArchive::archive(result);
    if (archived.empty()) return;  // refused (nested too deep): the store keeps its old record
    auto back = platform::KeyedArchive::unarchive(archived);
    if (!back) std::abort();  // an answer the SDK stored must be readable again
    const Value* value = std::get_if<Value>(&*back);
    if (value == nullptr || *value != storable(result)) std::abort();  // and must not come back changed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    platform::net::URLResult finished;
    finished.data = std::string(corvane::fuzz::asText(data, size));
    const corvane::envelope::Outcome outcome = corvane::envelope::outcomeOf(finished);
    if (!outcome.arrived) std::abort();
    const Value& answer = outcome.answer;
    (void)corvane::envelope::answerCode(answer);
    (void)corvane::envelope::answerMessage(answer);
    const bool hasResult = answer.is_object() && answer.contains("result");
    const Value& result = hasResult ? answer["result"] : answer;
    readLikeTheFlows(result);
    (void)corvane::SDKUtils::jsonText(result);
    if (result.is_object()) storeAndReadBack(result);
    return 0;
}
