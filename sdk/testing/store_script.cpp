/*
 * Scripts the platform's store for tests through two channels. The products answer, payment
 * permission, environment and default outcome go into the "storekit" section of the device
 * profile, and the catalog goes into a file in the live TestApp's bundle. Queued outcomes, chosen
 * transaction IDs, response delay and deferred or interrupted payments go straight to the
 * platform's StoreScript. Transactions read back are converted into the test kit's
 * StoreTransaction.
 */
#include "Corvane/Testing/Store.h"

#include "sdk/testing/store_catalog.h"

#include "platform/foundation/device_profile.h"
#include "platform/storekit/store_kit.h"

#include <stdexcept>

namespace corvane::testing {

namespace {

namespace storekit = platform::storekit;

TestApp& liveTestApp(const char* call) {
    TestApp* app = TestApp::current();
    // With no TestApp constructed, or after it is destroyed, this throws logic_error worded like
    // "Store::setCatalog needs a live TestApp".
    if (!app) throw std::logic_error(std::string("Store::") + call + " needs a live TestApp");
    return *app;
}

// One key of the store's profile section; the others stay as the app's Info.plist or earlier calls set them.
void setStoreKey(const char* key, const platform::Value& value) {
    // The current section is read and written back whole with one key changed, because override
    // replaces a whole section. A section that is not an object starts afresh.
    platform::Value section = platform::DeviceProfile::current().value("storekit", platform::Value::object());
    if (!section.is_object()) section = platform::Value::object();
    section[key] = value;
    platform::DeviceProfile::override({{"storekit", section}});
}

storekit::Outcome platformOutcome(PaymentOutcome outcome) {
    switch (outcome) {
        case PaymentOutcome::Purchased:
            return storekit::Outcome::Purchased;
        case PaymentOutcome::Cancelled:
            return storekit::Outcome::Cancelled;
        case PaymentOutcome::Failed:
            return storekit::Outcome::Failed;
        case PaymentOutcome::Deferred:
            return storekit::Outcome::Deferred;
        case PaymentOutcome::Interrupted:
            return storekit::Outcome::Interrupted;
    }
    // Reached only for a value outside the enum, which maps to Purchased; outcomeText likewise
    // falls back to "purchased".
    return storekit::Outcome::Purchased;
}

const char* outcomeText(PaymentOutcome outcome) {
    switch (outcome) {
        case PaymentOutcome::Purchased:
            return "purchased";
        case PaymentOutcome::Cancelled:
            return "cancelled";
        case PaymentOutcome::Failed:
            return "failed";
        case PaymentOutcome::Deferred:
            return "deferred";
        case PaymentOutcome::Interrupted:
            return "interrupted";
    }
    return "purchased";
}

StoreTransaction kitTransaction(const storekit::PaymentTransaction& t) {
    // A transaction without an error reports code 0.
    return StoreTransaction{t.transactionIdentifier, t.payment.productIdentifier,
                            storekit::transactionStateName(t.transactionState), t.payment.applicationUsername,
                            t.error ? t.error->code : 0};
}

std::vector<StoreTransaction> kitTransactions(const std::vector<storekit::PaymentTransaction>& list) {
    std::vector<StoreTransaction> out;
    for (const auto& t : list) out.push_back(kitTransaction(t));
    return out;
}

}  // namespace

void Store::setCatalog(const std::vector<StoreProduct>& products) {
    writeStoreCatalog(liveTestApp("setCatalog").bundlePath(), products);
}

void Store::setProductsAnswer(ProductsAnswer answer) {
    // Catalog maps to "answer", Empty to "empty", and any other value to "error".
    setStoreKey("products", answer == ProductsAnswer::Catalog ? "answer"
                            : answer == ProductsAnswer::Empty ? "empty"
                                                              : "error");
}

void Store::setPaymentsAllowed(bool allowed) {
    setStoreKey("canMakePayments", allowed);
}

void Store::setEnvironment(const std::string& environment) {
    setStoreKey("environment", environment);
}

// Queued outcomes go to StoreScript rather than the profile. The default outcome from
// setDefaultOutcome lives in the profile instead.
void Store::nextOutcomes(const std::vector<PaymentOutcome>& outcomes) {
    std::vector<storekit::Outcome> list;
    for (PaymentOutcome outcome : outcomes) list.push_back(platformOutcome(outcome));
    storekit::StoreScript::nextOutcomes(std::move(list));
}

void Store::setDefaultOutcome(PaymentOutcome outcome) {
    setStoreKey("outcome", outcomeText(outcome));
}

void Store::chooseTransactionIds(const std::vector<std::string>& ids) {
    storekit::StoreScript::chooseTransactionIds(ids);
}

void Store::setResponseDelay(std::chrono::milliseconds delay) {
    // StoreScript takes the delay as seconds in a double, so 250 ms becomes 0.25.
    storekit::StoreScript::setResponseDelay(std::chrono::duration<double>(delay).count());
}

bool Store::approveDeferred(const std::string& transactionId) {
    return storekit::StoreScript::approveDeferred(transactionId);
}

bool Store::declineDeferred(const std::string& transactionId) {
    return storekit::StoreScript::declineDeferred(transactionId);
}

std::vector<StoreTransaction> Store::interrupted() {
    return kitTransactions(storekit::StoreScript::interruptedPayments());
}

bool Store::resolveInterrupted(const std::string& transactionId) {
    return storekit::StoreScript::resolveInterrupted(transactionId);
}

std::vector<StoreTransaction> Store::unfinished() {
    return kitTransactions(storekit::StoreScript::persistedTransactions());
}

std::vector<Dictionary> Store::journal() {
    return storekit::StoreJournal::entries();
}

void Store::redeliverUnfinished() {
    storekit::StoreScript::redeliverUnfinished();
}

}  // namespace corvane::testing
