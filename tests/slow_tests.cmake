# The slowest tests and roughly how many seconds each takes alone (only their order matters): ctest starts the
# costliest first, so that on a first run, before it has measured anything, no long test is left to run alone
# at the end while the other core idles. Later runs order every test by the times ctest measured. A name that
# no longer exists is ignored; keep the list to the few that take several seconds.
set_tests_properties(
  [=[FaultSoakTest.EveryCompletionRunsOnceOnTheMainThreadAndNoRecordIsLost]=]
  [=[DemoRunTest.TheWholeTourPassesAndASecondRunLogsInSilently]=]
  PROPERTIES COST 13)
set_tests_properties(
  [=[PayCrashTest/SeededRandomKillPoints.AreRecoveredFrom/0]=]
  [=[PayCrashTest/SeededRandomKillPoints.AreRecoveredFrom/1]=]
  [=[PayCrashTest/SeededRandomKillPoints.AreRecoveredFrom/2]=]
  [=[PayCrashTest/SeededRandomKillPoints.AreRecoveredFrom/3]=]
  PROPERTIES COST 7)
set_tests_properties(
  [=[AnswerLimitTest.AnAnswerOverTheLimitIsATransportFailure]=]
  [=[PanelPictureTest.EveryPanelsTitleStaysInItsLabelClearOfTheHeaderControls]=]
  [=[sandbox_server.KillRestartTest.EverythingAnswered200SurvivesSigkill]=]
  [=[delivery.SandboxKillTest.ANoticeInFlightOrWaitingIsSentAfterARestart]=]
  [=[delivery.SandboxKillTest.KilledAtRandomMomentsEveryCreditIsGrantedOnce]=]
  [=[OverlayTest.APlayerLogsInAsGuestThroughTheAutomationAndTheOverlayFollows]=]
  PROPERTIES COST 5)
set_tests_properties(
  [=[ResourceImages.EveryPanelPictureLoads]=]
  [=[ResourceBundle.EveryPictureIsARealPngAtPhoneDensity]=]
  [=[DemoWindowTest.PlayerLogsInAsGuestThroughTheWindowUnderXvfb]=]
  [=[AwbContainer.RoundTripsAnySizeWithFreshSaltsEachTime]=]
  PROPERTIES COST 3)
