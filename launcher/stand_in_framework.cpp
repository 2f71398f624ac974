// An empty library named UnityFramework that the installed launcher is linked against, so the launcher names
// the engine framework as a regular dependency; the app bundle's own framework (the game) takes its place at
// run time.
