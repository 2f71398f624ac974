// CORVANE_API marks what the game may call. The SDK is built with every other symbol hidden, so a game can
// only link against the classes of this folder and never against the SDK's internals.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif
