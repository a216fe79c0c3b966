#pragma once
// The one entry point the host program resolves in data/app.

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
}
