// Qt Quick Test entry of the chat page's tests and tour (QUICK_TEST_SOURCE_DIR picks the folder).
#include "chat_test_setup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(ostrel_chat, ChatTestSetup)
