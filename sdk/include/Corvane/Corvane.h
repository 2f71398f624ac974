// Everything a game needs from Corvane: include this one header.
//
// At launch the app delegate calls SDKEntry::shared().appDidLaunch(...), then the game calls initSDK(...)
// once. After that the game works with SDKManager::shared() and hears back through its PlatformDelegate,
// always on the main thread.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"
#include "Corvane/GameFramework.h"
#include "Corvane/LoginTypes.h"
#include "Corvane/PayOrder.h"
#include "Corvane/PlatformDelegate.h"
#include "Corvane/RoleInfo.h"
#include "Corvane/SDKEntry.h"
#include "Corvane/SDKManager.h"
