// The rules for received and sent files: media types, the plain name a received file is written
// under, which names are never handed to the system to open, and writing and reading the files.
#include "core/services/attachment_safety.h"
#include "core/services/zone_identifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Passes names, folders and byte strings to the AttachmentSafety calls and checks both what they
// return and what is left on disk. The name tables fix the rules that the writing tests then rely
// on, as when a name with folder parts must end up as its last part inside the target folder.
// writeIntoFolder and writeToPrivateFolder report failure by an empty path, with the reason in the
// error argument, whereas saveAs returns the reason itself and an empty string on success. Tests
// on links, mode bits and owners are built on Unix only, and privateFolder points XDG_RUNTIME_DIR
// at its own folder while it runs.
class TestAttachmentSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mediaType_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("PDF in capitals") << "REPORT.PDF" << "application/pdf";
        // Apart from letter case the extension goes into the type as it is spelled, so jpeg and
        // jpg give two different types for the same format.
        QTest::newRow("jpeg keeps its spelling") << "holiday.jpeg" << "image/jpeg";
        QTest::newRow("jpg is not rewritten to jpeg") << "a.JPG" << "image/jpg";
        QTest::newRow("png") << "x.png" << "image/png";
        QTest::newRow("webp") << "x.WebP" << "image/webp";
        QTest::newRow("bmp") << "x.bmp" << "image/bmp";
        QTest::newRow("gif") << "x.gif" << "image/gif";
        QTest::newRow("no dot: the whole name is the extension") << "README" << "application/octet-stream";
        QTest::newRow("a name that is a picture extension") << "png" << "image/png";
        QTest::newRow("last extension counts") << "photo.png.zip" << "application/octet-stream";
        QTest::newRow("svg is not shown inline") << "x.svg" << "application/octet-stream";
        // The text after the last dot is empty here, so the generic type results. isDangerous
        // differs: it has to look past trailing dots.
        QTest::newRow("trailing dot") << "x.pdf." << "application/octet-stream";
        // clang-format on
    }
    // Runs both calls in a row, so the rows hold for the pair: "REPORT.PDF" must come out as
    // application/pdf, whichever of the two ignores the letter case.
    void mediaType()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QCOMPARE(AttachmentSafety::mediaTypeForExtension(AttachmentSafety::extensionOf(fileName)), expected);
    }

    void dangerous_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dangerous");
        QTest::newRow("exe") << "setup.exe" << true;
        QTest::newRow("capitals") << "SETUP.EXE" << true;
        QTest::newRow("EXE. (trailing dot dropped, whole name is the type)") << "EXE." << true;
        // Windows drops trailing dots and spaces when it opens a path, so "x.exe " would reach
        // x.exe; the type has to be judged without them.
        QTest::newRow("trailing space") << "x.exe " << true;
        QTest::newRow("trailing dots and spaces mixed") << "x.bat. . " << true;
        QTest::newRow("com") << "a.com" << true;
        QTest::newRow("cmd") << "a.cmd" << true;
        QTest::newRow("msi") << "a.msi" << true;
        QTest::newRow("scr") << "a.scr" << true;
        QTest::newRow("ps1") << "a.Ps1" << true;
        QTest::newRow("vbs") << "a.vbs" << true;
        // Only the last type decides, and the harmless-looking pdf before it changes nothing.
        QTest::newRow("js") << "invoice.pdf.js" << true;
        QTest::newRow("jar") << "a.jar" << true;
        QTest::newRow("lnk") << "a.lnk" << true;
        QTest::newRow("sh") << "run.sh" << true;
        QTest::newRow("app") << "Tool.app" << true;
        QTest::newRow("desktop") << "x.desktop" << true;
        QTest::newRow("mounted disk image") << "x.iso" << true;
        QTest::newRow("Excel add-in") << "report.XLL" << true;
        QTest::newRow("directory parts do not hide the type") << "../../x.hta" << true;
        // plainFileName turns the colon into an underscore, so the file on disk would be
        // "a.txt_b.exe", which is of type exe.
        QTest::newRow("stream name made into the written name") << "a.txt:b.exe" << true;
        // U+202E shows what follows it from right to left: "photo" and then "gpj.exe" appears as
        // "photoexe.jpg", though the real type is still exe.
        QTest::newRow("right-to-left override hides exe at the end")
            << QString::fromUtf16(u"photo\u202Egpj.exe") << true;
        // Compared as it stands, the type would be four characters long and match nothing; with
        // U+200B dropped it is exe.
        QTest::newRow("zero-width space inside the type") << QString::fromUtf16(u"x.e\u200Bxe") << true;
        QTest::newRow("marks around the dot") << QString::fromUtf16(u"x\u200F.\u200Eexe") << true;
        QTest::newRow("byte order mark after the type") << QString::fromUtf16(u"x.bat\uFEFF") << true;
        QTest::newRow("soft hyphen inside the type") << QString::fromUtf16(u"x.s\u00ADh") << true;
        QTest::newRow("isolate hiding the type") << QString::fromUtf16(u"x.\u2067ps1\u2069") << true;
        // From here on the names must not be flagged. The last type is compared as a whole, so
        // neither "exe" in front of ".txt" nor the longer "exec" counts.
        QTest::newRow("a.tar.gz") << "a.tar.gz" << false;
        QTest::newRow("pdf") << "report.pdf" << false;
        QTest::newRow("picture") << "a.jpeg" << false;
        QTest::newRow("exe inside the name") << "a.exe.txt" << false;
        QTest::newRow("exe as a prefix of another type") << "a.exec" << false;
        QTest::newRow("no extension") << "notes" << false;
        QTest::newRow("empty") << "" << false;
    }
    // The name goes in raw, not through plainFileName first, so isDangerous itself has to cope
    // with folder parts, invisible marks and trailing dots.
    void dangerous()
    {
        QFETCH(QString, name);
        QFETCH(bool, dangerous);
        QCOMPARE(AttachmentSafety::isDangerous(name), dangerous);
    }

    void plainName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("plain") << "photo.png" << "photo.png";
        QTest::newRow("unix directories") << "../../etc/passwd" << "passwd";
        // The backslash separates folders here on every platform, although on Linux it is an
        // ordinary character in a file name.
        QTest::newRow("windows directories") << "C:\\Users\\x\\evil.txt" << "evil.txt";
        QTest::newRow("mixed separators") << "a/b\\c.txt" << "c.txt";
        // Nothing is left after the last separator, so the fixed name "attachment" takes its
        // place. A name is never returned empty in this table.
        QTest::newRow("ends with a slash") << "dir/" << "attachment";
        QTest::newRow("empty") << "" << "attachment";
        // Trailing dots are cut, which leaves nothing of ".", "..." or "..". The result can
        // therefore not refer to the folder itself or to its parent.
        QTest::newRow("dot") << "." << "attachment";
        QTest::newRow("dots") << "..." << "attachment";
        QTest::newRow("parent") << "a/.." << "attachment";
        // On NTFS a colon in a path introduces the name of an alternate data stream, so it must
        // not survive into the written name.
        QTest::newRow("stream separator") << "a.txt:b" << "a.txt_b";
        // Each refused character becomes one underscore, so the six here give six and the letters
        // keep their places.
        QTest::newRow("characters Windows refuses") << "a<b>c\"d|e?f*g.txt" << "a_b_c_d_e_f_g.txt";
        // Control characters are replaced like the refused ones, unlike the invisible format
        // characters further down, which vanish without a trace.
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc.txt") << "a_b_c.txt";
        QTest::newRow("trailing dots and spaces") << "x.exe . " << "x.exe";
        // Windows reserves these names in any letter case and also with an extension. The
        // underscore in front makes an ordinary name of them and leaves the rest, including the
        // letter case, as it was.
        QTest::newRow("device name") << "CON" << "_CON";
        QTest::newRow("device name with extension") << "nul.txt" << "_nul.txt";
        QTest::newRow("COM0") << "COM0" << "_COM0";
        QTest::newRow("lpt0 with extension") << "lpt0.log" << "_lpt0.log";
        QTest::newRow("COM9") << "com9.txt" << "_com9.txt";
        // Windows also takes the superscript digits one to three as port numbers in COM and LPT
        // names; superscript four, tested below, is not among them.
        QTest::newRow("COM superscript one") << QString::fromUtf16(u"COM\u00B9") << QString::fromUtf16(u"_COM\u00B9");
        QTest::newRow("COM superscript two, extension") << QString::fromUtf16(u"com\u00B2.txt") << QString::fromUtf16(u"_com\u00B2.txt");
        QTest::newRow("COM superscript three") << QString::fromUtf16(u"Com\u00B3.dat") << QString::fromUtf16(u"_Com\u00B3.dat");
        QTest::newRow("LPT superscript one") << QString::fromUtf16(u"LPT\u00B9.txt") << QString::fromUtf16(u"_LPT\u00B9.txt");
        QTest::newRow("LPT superscript two") << QString::fromUtf16(u"lpt\u00B2") << QString::fromUtf16(u"_lpt\u00B2");
        QTest::newRow("LPT superscript three") << QString::fromUtf16(u"LpT\u00B3.doc") << QString::fromUtf16(u"_LpT\u00B3.doc");
        QTest::newRow("CONIN$") << "CONIN$" << "_CONIN$";
        QTest::newRow("conin$ with extension") << "conin$.txt" << "_conin$.txt";
        QTest::newRow("CONOUT$ mixed case") << "CoNoUt$" << "_CoNoUt$";
        QTest::newRow("conout$ with extension") << "conout$.log" << "_conout$.log";
        // The part before the first dot is what gets compared: AUX here, not "AUX.tar".
        QTest::newRow("device name, two extensions") << "AUX.tar.gz" << "_AUX.tar.gz";
        // The space before the dot is ignored when comparing with NUL but stays in the result.
        QTest::newRow("device name, space before the dot") << "NUL .txt" << "_NUL .txt";
        // The match must cover the whole part before the dot: COM10 has one character too many and
        // passes unchanged, as do CONIN and console below.
        QTest::newRow("COM10 is no device") << "COM10" << "COM10";
        QTest::newRow("superscript four is no device") << QString::fromUtf16(u"COM\u2074") << QString::fromUtf16(u"COM\u2074");
        QTest::newRow("CONIN without dollar is no device") << "CONIN.txt" << "CONIN.txt";
        QTest::newRow("not a device name") << "console.txt" << "console.txt";
        // Dots are cut at the end only, so a leading one stays.
        QTest::newRow("hidden file keeps its dot") << ".profile" << ".profile";
        // Format characters are deleted, not replaced. What remains shows its true order, with exe
        // visible at the end.
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"\u202Egnp.exe") << "gnp.exe";
        QTest::newRow("override in the middle") << QString::fromUtf16(u"photo\u202Egpj.exe") << "photogpj.exe";
        QTest::newRow("every bidirectional control")
            << QString::fromUtf16(u"a\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061Cb.txt") << "ab.txt";
        QTest::newRow("zero-width characters") << QString::fromUtf16(u"\u200Bre\u200Cpo\u200Drt\u2060.pdf\uFEFF") << "report.pdf";
        // U+E0041 is stored as two UTF-16 units, DB40 and DC41. A check of one QChar at a time
        // would see two surrogates and not a format character.
        QTest::newRow("tags outside the basic plane") << QString::fromUtf16(u"a\U000E0041b.txt") << "ab.txt";
        QTest::newRow("only format characters") << QString::fromUtf16(u"\u202E\u200B") << "attachment";
        // The order of steps matters: the mark has to go before the device check, which would
        // otherwise see four characters instead of CON.
        QTest::newRow("format characters hiding a device name") << QString::fromUtf16(u"C\u200BON.txt") << "_CON.txt";
        // Here the mark has to go before the end is trimmed: "x.exe." appears only once U+200B is
        // removed, and then loses its dot.
        QTest::newRow("format character hiding a trailing dot") << QString::fromUtf16(u"x.exe.\u200B") << "x.exe";
        // Right-to-left letters are not format characters, so an Arabic name must come through
        // whole.
        QTest::newRow("other scripts stay") << QString::fromUtf16(u"\u062A\u0642\u0631\u064A\u0631.pdf") << QString::fromUtf16(u"\u062A\u0642\u0631\u064A\u0631.pdf");
        // clang-format on
    }
    void plainName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AttachmentSafety::plainFileName(name), expected);
    }

    // A name with directory parts is written as its last part inside the folder, as a new file
    // beside an earlier one of that name, and without execute permission.
    void writesInsideTheFolder()
    {
        QTemporaryDir outer;
        QVERIFY(outer.isValid());
        QDir(outer.path()).mkdir(QStringLiteral("tmp"));
        const QString folder = outer.filePath(QStringLiteral("tmp"));
        QFile old(QDir(folder).filePath(QStringLiteral("notes.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the three bytes written later, so a write over this file that failed to cut
        // it short would leave a visible tail.
        old.write("an older, longer file of the same name");
        old.close();

        QString error;
        // notes.txt is taken, so the name gets a number in front of its extension, and the
        // returned path is the one really used, not the one asked for.
        const QString path =
            AttachmentSafety::writeIntoFolder("new", QStringLiteral("../../x/notes.txt"), folder, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("notes (1).txt"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new"));
        QVERIFY(!(written.permissions()
                  & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        // The same QFile object is opened again for reading, to show that the earlier file kept
        // its content.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older, longer file of the same name"));
        // Nothing escaped the folder.
        QCOMPARE(QDir(outer.path()).entryList(QDir::Files), QStringList());
        QVERIFY(!QFileInfo::exists(outer.filePath(QStringLiteral("x"))));
    }

#ifdef Q_OS_UNIX
    // Whatever another program put at the name beforehand, the received file is a new file of its
    // own (mode 0600) under the next free name, and what was planted, and what it points to, stay
    // as they were.
    void neverWritesThroughWhatIsAtTheName_data()
    {
        QTest::addColumn<QString>("planted"); // at "report.pdf": "link", "dangling link", "file", "links"
        QTest::addColumn<QString>("expectedName");
        // clang-format off
        QTest::newRow("nothing") << "" << "report.pdf";
        QTest::newRow("link to another file") << "link" << "report (1).pdf";
        QTest::newRow("link to no file yet") << "dangling link" << "report (1).pdf";
        QTest::newRow("file") << "file" << "report (1).pdf";
        // report.pdf and the names with (1) and (2) are all taken, so (3) is the first free one.
        // The link at (2) points to nothing, yet its name still counts as taken.
        QTest::newRow("links at the next names too") << "links" << "report (3).pdf";
        // clang-format on
    }
    void neverWritesThroughWhatIsAtTheName()
    {
        QFETCH(QString, planted);
        QFETCH(QString, expectedName);
        QTemporaryDir outer;
        QVERIFY(outer.isValid());
        const QString folder = outer.filePath(QStringLiteral("received"));
        QVERIFY(QDir().mkdir(folder));
        const QString target = outer.filePath(QStringLiteral("precious.txt"));
        const QString missing = outer.filePath(QStringLiteral("created-through-a-link.txt"));
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("precious");
        precious.close();
        // Mode 0604 makes a change of mode through the link visible: narrowing the target to 0600
        // would take away the read bit for others, which is checked below.
        QVERIFY(precious.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        const QDir dir(folder);
        // "links" plants this first link as well and adds two more in the next branch.
        if (planted == QLatin1String("link") || planted == QLatin1String("links"))
            QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("report.pdf"))));
        if (planted == QLatin1String("links")) {
            QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("report (1).pdf"))));
            QVERIFY(QFile::link(missing, dir.filePath(QStringLiteral("report (2).pdf"))));
        }
        if (planted == QLatin1String("dangling link"))
            QVERIFY(QFile::link(missing, dir.filePath(QStringLiteral("report.pdf"))));
        if (planted == QLatin1String("file")) {
            QFile other(dir.filePath(QStringLiteral("report.pdf")));
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
        }

        QString error;
        const QString path =
            AttachmentSafety::writeIntoFolder("%PDF received", QStringLiteral("report.pdf"), folder, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(path, dir.filePath(expectedName));
        struct stat st
        {};
        // lstat does not follow links, so a link at the returned name would be seen as a link and
        // fail the regular file check.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("%PDF received"));

        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        // Looks at the bits for others alone: reading must still be allowed and writing must not
        // be.
        QCOMPARE(precious.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions(QFileDevice::ReadOther));
        // Writing through the dangling link would have created this file.
        QVERIFY(!QFileInfo::exists(missing));
        // contains() covers "link", "dangling link" and "links", which all plant a link at
        // report.pdf. It must still be a link and not have been replaced by the received file.
        if (planted.contains(QLatin1String("link")))
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("report.pdf"))).isSymLink());
    }

    // The folder for received files is the user's own: created 0700 in the runtime folder, an
    // existing one closed to others, and anything but a folder of this user refused.
    void privateFolder_data()
    {
        QTest::addColumn<QString>("before"); // what is at the folder's place first
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing") << "" << true;
        QTest::newRow("open to everyone") << "folder 0777" << true;
        QTest::newRow("readable by others") << "folder 0755" << true;
        QTest::newRow("a link to another folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's folder") << "foreign folder" << false;
    }
    void privateFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, usable);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The guard also runs on the early returns made by QSKIP and by a failed check, so later
        // tests do not inherit a deleted runtime folder.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        const QString expected = QDir(runtime.path()).filePath(QStringLiteral("ostrel-received"));
        const QByteArray native = QFile::encodeName(expected);
        const QString elsewhere = QDir(runtime.path()).filePath(QStringLiteral("elsewhere"));
        // Matches "folder 0777" and "folder 0755" but not "foreign folder", which has its own
        // branch below.
        if (before.startsWith(QLatin1String("folder"))) {
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            // mkdir's mode is cut by the umask, so the wide mode is set separately: with a umask
            // of 022, asking mkdir for 0777 would give only 0755.
            QCOMPARE(::chmod(native.constData(), before.endsWith(QLatin1String("777")) ? 0777 : 0755), 0);
        } else if (before == QLatin1String("link")) {
            QCOMPARE(::mkdir(QFile::encodeName(elsewhere).constData(), 0755), 0);
            QVERIFY(QFile::link(elsewhere, expected));
        } else if (before == QLatin1String("file")) {
            QFile f(expected);
            // Opening for writing is enough to create an empty file, which closes at the end of
            // this branch.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (before == QLatin1String("foreign folder")) {
            // Only root may give a folder away, so for other users this row is skipped rather than
            // failed.
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        }

        QString error;
        const QString folder = AttachmentSafety::privateFolder(&error);
        if (!usable) {
            QVERIFY(folder.isEmpty());
            QVERIFY(!error.isEmpty());
            // The writing call must refuse as well and not fall back to some other place.
            QVERIFY(AttachmentSafety::writeToPrivateFolder("x", QStringLiteral("a.txt"), &error).isEmpty());
            // The folder behind the link must be untouched: no file written into it, and its mode
            // still 0755, so nothing was narrowed through the link.
            if (before == QLatin1String("link")) {
                QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList());
                struct stat other
                {};
                QCOMPARE(::stat(QFile::encodeName(elsewhere).constData(), &other), 0);
                QCOMPARE(other.st_mode & 07777, mode_t(0755));
            }
            return;
        }
        QCOMPARE(folder, expected);
        struct stat st
        {};
        // lstat again, so that a link to a suitable folder would not pass for the folder itself.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        // The folder part is cut here too: "../a.txt" must land inside the private folder and not
        // beside it.
        const QString written = AttachmentSafety::writeToPrivateFolder("x", QStringLiteral("../a.txt"), &error);
        QCOMPARE(written, QDir(expected).filePath(QStringLiteral("a.txt")));
    }
#endif

    void writeFailureIsReported()
    {
        QString error;
        // The folder does not exist and must not be created on the way; the caller learns of the
        // failure from the empty path and the filled error text.
        const QString path = AttachmentSafety::writeIntoFolder("x", QStringLiteral("a.txt"),
                                                               QStringLiteral("/nonexistent/folder"), &error);
        QVERIFY(path.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // Save as uses the path exactly as the user chose it (no name reduction), replacing a file.
    void saveAsUsesThePathAsGiven()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("My Report (final).v2.PDF"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older and longer content");
        old.close();
        // The empty string means success. The new content is shorter than the old, so the
        // comparison below also shows that nothing of the old file is left at the end.
        QCOMPARE(AttachmentSafety::saveAs("%PDF-1.4", path), QString());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4"));
        // A missing folder is not created for the user, and an empty path is an error as well;
        // both come back as a non-empty text.
        QVERIFY(!AttachmentSafety::saveAs("x", dir.filePath(QStringLiteral("missing/dir/a.txt"))).isEmpty());
        QVERIFY(!AttachmentSafety::saveAs("x", QString()).isEmpty());
    }

    void readForSending()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath(QStringLiteral("small.bin"));
        QFile f(small);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        using Outcome = AttachmentSafety::ReadResult::Outcome;
        QByteArray bytes;
        QCOMPARE(AttachmentSafety::readForSending(small, &bytes).outcome, Outcome::read);
        QCOMPARE(bytes, QByteArray("hello"));

        // One byte over the limit is refused before anything is read (a sparse file).
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        QFile b(big);
        QVERIFY(b.open(QIODevice::WriteOnly));
        QVERIFY(b.resize(AttachmentSafety::maxSendBytes + 1));
        b.close();
        // Filled beforehand to show that a refused file leaves the caller's buffer alone.
        QByteArray untouched("unchanged");
        QCOMPARE(AttachmentSafety::readForSending(big, &untouched).outcome, Outcome::tooBig);
        QCOMPARE(untouched, QByteArray("unchanged"));
        // resize works on the closed file by its name. Cut by one byte the file is exactly at the
        // limit, which is still accepted: maxSendBytes is the largest size allowed, not the first
        // one refused.
        QVERIFY(b.resize(AttachmentSafety::maxSendBytes));
        QCOMPARE(AttachmentSafety::readForSending(big, &bytes).outcome, Outcome::read);
        QCOMPARE(bytes.size(), AttachmentSafety::maxSendBytes);

        // bytes still holds the large content from the read before, so its size shows whether a
        // failed read clears or changes the buffer.
        const auto missing = AttachmentSafety::readForSending(dir.filePath(QStringLiteral("none")), &bytes);
        QCOMPARE(missing.outcome, Outcome::unreadable);
        QVERIFY(!missing.error.isEmpty());
        QCOMPARE(bytes.size(), AttachmentSafety::maxSendBytes); // left as it was
    }

    void zoneMarkText()
    {
        // The comparison is exact, down to the CRLF at the end of both lines.
        QCOMPARE(QString::fromStdString(ZoneIdentifier::markText()), QStringLiteral("[ZoneTransfer]\r\nZoneId=3\r\n"));
#ifndef Q_OS_WIN
        // Outside Windows the call must report that no mark was set, not pretend success.
        QVERIFY(!ZoneIdentifier::markFromInternet(L"/tmp/x"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestAttachmentSafety)
#include "tst_attachment_safety.moc"
