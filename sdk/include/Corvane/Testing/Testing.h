// Corvane's test kit: what a studio's own tests need to drive its game and Corvane as a player would, in its
// own CI, from any test framework. Link Corvane::Testing (find_package(Corvane COMPONENTS Testing)).
//
//   TestApp.h        a fresh app per test: app sandbox, bundle, defaults, keychain
//   MainLoop.h       the main thread's loop on virtual time
//   SandboxServer.h  the publisher's sandbox server in the test process, its faults and what it holds
//   Store.h          the in-app purchase store, scripted
//   SignIn.h         Facebook, Google and Apple sign-in, tracking authorisation, the attribution journal
//   Player.h         a player: finds what the SDK shows by its meaning in any language, taps, types, reads
#pragma once

#include "Corvane/Testing/MainLoop.h"
#include "Corvane/Testing/Player.h"
#include "Corvane/Testing/SandboxServer.h"
#include "Corvane/Testing/SignIn.h"
#include "Corvane/Testing/Store.h"
#include "Corvane/Testing/TestApp.h"
