// Qt Quick Test entry for the account and wallet tab tests and their screenshot tour (the QML
// files are chosen by QUICK_TEST_SOURCE_DIR per executable).
#include "tst_account_setup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(ostrel_account_ui, AccountUiTestSetup)
