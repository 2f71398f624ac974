// Everything a game needs from Corvane: include this one header.
//
// At launch the app delegate calls SDKEntry::shared().appDidLaunch(...), then the game calls initSDK(...)
// once. After that the game works with SDKManager::shared() and hears back through its PlatformDelegate,
// always on the main thread. Grant purchased items on PlatformDelegate::purchaseCredited. Failures carry a
// corvane::Error (Corvane/Error.h); the SDK's log lines reach the game through setLogHandler (Corvane/Log.h).
//
// Where the main thread's loop comes from: a game that Corvane hosts runs inside the application main loop. A
// game whose engine owns its loop calls FramePump::runFrame once per frame, draws the SDK's Overlay over its
// frame and forwards the player's Input; ScreenAutomation scripts the SDK's screens for tests.
#pragma once

#include "Corvane/Credit.h"
#include "Corvane/Dictionary.h"
#include "Corvane/Error.h"
#include "Corvane/Export.h"
#include "Corvane/FramePump.h"
#include "Corvane/GameFramework.h"
#include "Corvane/Input.h"
#include "Corvane/Log.h"
#include "Corvane/LoginTypes.h"
#include "Corvane/Overlay.h"
#include "Corvane/PayOrder.h"
#include "Corvane/PlatformDelegate.h"
#include "Corvane/RoleInfo.h"
#include "Corvane/SDKEntry.h"
#include "Corvane/SDKManager.h"
#include "Corvane/ScreenAutomation.h"
