#pragma once
// The entry points the host program resolves in data/app.

#include <QtCore/qglobal.h>

class QQuickWindow;

#if defined(OSTREL_APP_BUILD)
#define OSTREL_APP_EXPORT Q_DECL_EXPORT
#else
#define OSTREL_APP_EXPORT Q_DECL_IMPORT
#endif

#define OSTREL_APP_HANDED_OVER 2

extern "C" {
// Starts the application inside `window` (created and owned by the host). Returns 0 when the
// content was loaded, OSTREL_APP_HANDED_OVER when another program already runs on this profile
// and was asked to show itself (the host then ends successfully), other values on failure. `argc`/`argv` are passed on and ignored.
using OstrelAppStartFn = int (*)(QQuickWindow* window, int argc, char** argv);
OSTREL_APP_EXPORT int ostrel_app_start(QQuickWindow* window, int argc, char** argv);
// Releases everything the application made, before the host destroys the window.
using OstrelAppStopFn = void (*)();
OSTREL_APP_EXPORT void ostrel_app_stop();
// After a start that failed: what failed and where (the files it was opening), UTF-8, in the
// user's language, for the host to show; valid until the next start. Null after a start that
// worked. Optional for the host: a library without it gets a general text.
using OstrelAppFailureFn = const char* (*)();
OSTREL_APP_EXPORT const char* ostrel_app_failure();
}
