// Everything a game needs from Corvane: include this one header.
//
// At launch the app delegate calls SDKEntry::shared().appDidLaunch(...), then the game calls initSDK(...)
// once. After that the game works with SDKManager::shared() and hears back through its PlatformDelegate,
// always on the main thread. Grant purchased items on PlatformDelegate::purchaseCredited. Failures carry a
// corvane::Error (Corvane/Error.h); the SDK's log lines reach the game through setLogHandler (Corvane/Log.h).
#pragma once

#include "Corvane/Credit.h"
#include "Corvane/Dictionary.h"
#include "Corvane/Error.h"
#include "Corvane/Export.h"
#include "Corvane/Log.h"
#include "Corvane/LoginTypes.h"
#include "Corvane/PayOrder.h"
#include "Corvane/PlatformDelegate.h"
#include "Corvane/RoleInfo.h"
#include "Corvane/SDKEntry.h"
#include "Corvane/SDKManager.h"
