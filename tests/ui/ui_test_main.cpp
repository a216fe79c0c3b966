// Qt Quick Test entry for the QML tests and the screenshot tour (the QML files are chosen by
// QUICK_TEST_SOURCE_DIR per executable).
#include "ui_test_setup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(ostrel_ui, UiTestSetup)
