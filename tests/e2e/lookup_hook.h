#pragma once
// Every host name this process asks the system resolver for. The test executable defines
// getaddrinfo itself, ahead of the C library's (which it then calls), so every lookup of Qt's
// and of the program's is seen here, whichever thread makes it.

#include <QString>
#include <QStringList>

namespace lookup_hook {

QStringList namesAsked();
void clear();
bool asked(const QString& name);

} // namespace lookup_hook
