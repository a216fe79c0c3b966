/*
 * Shows that a Qt Test program builds, links and starts.
 */
#include <QtTest>

class TstSkeleton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builds() { QVERIFY(true); }
};
QTEST_GUILESS_MAIN(TstSkeleton)
#include "tst_skeleton.moc"
