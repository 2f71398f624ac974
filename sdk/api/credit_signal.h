// The credit signal: hands each credit the purchase paths announced (sdk/pay/credited_transactions.h) to the
// game's PlatformDelegate::purchaseCredited, once. A credit leaves the durable queue before the game hears
// it, so a game that crashes inside its handler is not told twice; one that finds no delegate stays queued
// until a delegate is there at the next delivery (each credit announcement, pay, showLogin and initSDK's
// answer).
#pragma once

namespace corvane::api {

// Main thread only; safe to re-enter from inside purchaseCredited.
void signalPendingCredits();

}  // namespace corvane::api
