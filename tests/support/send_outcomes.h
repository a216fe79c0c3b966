#pragma once
// Send outcomes in tests: as columns of a data table, and printed by the refusal's name and words
// when a comparison fails.

#include "core/services/send_refusal.h"

#include <QMetaType>
#include <QTest>

Q_DECLARE_METATYPE(SendOutcome)

// A refusal without detail, for tables and comparisons.
inline SendOutcome refused(SendRefusal refusal, const QString& detail = QString())
{
    return SendFailure{refusal, detail};
}

inline char* toString(const SendFailure& failure)
{
    return QTest::toString(QStringLiteral("refusal %1 (%2)").arg(int(failure.refusal)).arg(refusalText(failure)));
}

inline char* toString(const SendOutcome& outcome) { return outcome ? toString(*outcome) : qstrdup("queued"); }
