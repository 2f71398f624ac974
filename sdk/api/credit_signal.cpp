/*
 * Drains the durable credit queue to the game one credit at a time, re-reading the delegate on
 * each pass because a handler may drop it.
 */
#include "sdk/api/credit_signal.h"

#include "Corvane/SDKManager.h"
#include "platform/foundation/system_log.h"
#include "sdk/pay/credited_transactions.h"

namespace corvane::api {

void signalPendingCredits() {
    while (true) {
        auto game = SDKManager::shared().delegate.lock();
        if (!game) {
            const auto waiting = pay::UnsignalledCredits::all();
            if (!waiting.empty()) {
                platform::systemLog(platform::LogLevel::Warning, "api",
                                    "Credit waits for the game's delegate: " + waiting.front().transactionId);
            }
            return;
        }
        // The credit is removed before purchaseCredited runs; a nested call from the handler
        // drains the rest, and the outer loop then finds the queue empty.
        auto credit = pay::UnsignalledCredits::takeOldest();
        if (!credit) return;
        platform::systemLog("Credit signalled: " + credit->transactionId);
        game->purchaseCredited(*credit);
    }
}

}  // namespace corvane::api
