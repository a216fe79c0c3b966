#pragma once
// Test-only QML singleton `ChatFixture`: contacts and conversation rows in the test database,
// encrypted for the loaded account exactly as the sync client would store them, files to pick or
// drop, the clipboard, and a record of what was handed to the system to open.

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

class AppContext;

class ChatFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedFiles READ openedFiles NOTIFY openedFilesChanged)
    // The web addresses handed to the browser.
    Q_PROPERTY(QStringList openedLinks READ openedLinks NOTIFY openedFilesChanged)
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    ChatFixture(AppContext& context, QObject* parent = nullptr);
    ~ChatFixture() override;

    // A contact row as ContactsProvider.get gives it. `which` is "B" or "C" (fixture accounts,
    // stored with their public key), "A" (the loaded account itself: the chat with oneself) or "" for a fresh random address without a key. Its chat
    // counts as read up to a day from now (lastseen), so rows added with such stamps are not unread, and
    // holds no draft.
    Q_INVOKABLE QVariantMap addContact(const QString& which, const QString& tag);
    // What the user had read of the contact's chat (0: nothing).
    Q_INVOKABLE void setLastSeen(const QByteArray& contact, double stamp);
    // The unsent text stored for the contact's chat ("" for none), read from the file.
    Q_INVOKABLE QString storedDraft(const QByteArray& contact);
    // Conversation rows from the contact (even direction) or the user's own copies (odd).
    Q_INVOKABLE void addText(const QByteArray& contact, double stamp, int direction, const QString& text);
    Q_INVOKABLE void addNote(const QByteArray& contact, double stamp, int direction, const QString& text);
    // `count` encrypted texts "<prefix> <i>", a second apart from `firstStamp`, alternating
    // received and sent, in one transaction (long histories).
    Q_INVOKABLE void addTexts(const QByteArray& contact, double firstStamp, int count, const QString& prefix);
    // `claimedLength` is the size its description states, in decimal (the true size when empty).
    Q_INVOKABLE void addAttachment(const QByteArray& contact, double stamp, int direction, const QString& name,
                                   const QString& mimeType, const QByteArray& bytes,
                                   const QString& claimedLength = QString());
    // A row no one can read (an encrypted text for another key): never shown.
    Q_INVOKABLE void addUnreadable(const QByteArray& contact, double stamp);
    // A text in the send queue that got as far as `state` (the queue's numbers) for `reason`;
    // from sending on it was built (its own copy is a pending row once on the ledger, a placed
    // one once confirmed), so the queue, looking again, leaves it where it is. Gives its id.
    Q_INVOKABLE double addQueued(const QByteArray& contact, double stamp, int state, int reason, const QString& text);
    // A file in the send queue, not built, in `state` (waiting or not delivered) for `reason`,
    // its bytes still held. Gives its id.
    Q_INVOKABLE double addQueuedFile(const QByteArray& contact, double stamp, int state, int reason,
                                     const QString& name, const QString& mimeType, const QByteArray& bytes);
    // The stored state of a queue item, or -1 once it is gone.
    Q_INVOKABLE int queuedState(double id);
    // Makes the queue see the connection and the wallet so that a waiting send keeps waiting
    // for `reason` (funds, connection or catching up, in the queue's numbers) whenever it looks,
    // and puts back what the test setup made it see.
    Q_INVOKABLE void holdQueue(int reason);
    Q_INVOKABLE void releaseQueue();
    // Moves a test's queue item on to `state` for `reason`, as the queue would, and tells the
    // chats to look again.
    Q_INVOKABLE void setQueuedState(double id, int state, int reason);
    // Takes a test's queue item away, so no later send builds it along with its own.
    Q_INVOKABLE void removeQueued(double id);
    // The chat page's input stops following the engine's status, which comes and goes while the
    // client tries the seed nobody listens at: what the test tells it about the connection stays.
    Q_INVOKABLE void holdConnection(QObject* input);
    // Tells the chat providers that rows arrived (the sync client's data-changed signal).
    Q_INVOKABLE void announceData();

    // A PNG of the given size, in two colours so cropping and scaling are visible.
    Q_INVOKABLE static QByteArray picture(int width, int height, const QString& colour);
    Q_INVOKABLE static QByteArray bytesOf(const QString& text);
    // The value of an environment variable ("" when unset).
    Q_INVOKABLE static QString environment(const QString& name);

    // Packets in the outbox.
    Q_INVOKABLE int outboxCount();
    // The attachment description in the user's own copy of the newest queued attachment.
    Q_INVOKABLE QString lastQueuedMetadata();

    // The decrypted file of the newest queued attachment (the user's own copy).
    Q_INVOKABLE QByteArray lastQueuedFile();

    // A file in a temporary folder with `bytes`, or `size` zero bytes; gives its URL.
    Q_INVOKABLE QUrl writeFile(const QString& name, const QByteArray& bytes, double size = -1);
    Q_INVOKABLE static bool exists(const QString& path);
    Q_INVOKABLE static QByteArray readFile(const QString& path);
    // Where the page writes received files to open or share them.
    Q_INVOKABLE static QString receivedFilesFolder();
    // A new empty folder inside the test's files (its path), a file written into a folder, and
    // a folder's URL as file dialogs take it.
    Q_INVOKABLE QString makeFolder(const QString& name);
    Q_INVOKABLE static bool writeFileIn(const QString& folder, const QString& name, const QByteArray& bytes);
    Q_INVOKABLE static QUrl folderUrl(const QString& path);
    // The format a picture file is in by its content ("png"), and its size once decoded (an
    // invalid size when it does not decode).
    Q_INVOKABLE static QString pictureFormat(const QString& path);
    Q_INVOKABLE static QSize pictureSize(const QString& path);
    // Every file dialog the program's QML declares, as "<file name>/<objectName>".
    Q_INVOKABLE static QStringList fileDialogDeclarations();

    Q_INVOKABLE static void setClipboardPicture(int width, int height);
    Q_INVOKABLE static void setClipboardText(const QString& text);
    Q_INVOKABLE static QString clipboardText();
    Q_INVOKABLE static bool clipboardHasUrls();

    QStringList openedFiles() const { return _opened; }
    QStringList openedLinks() const { return _links; }
    Q_INVOKABLE void clearOpenedFiles();
    // A machine with no web browser at all: web links go to no handler of the test, and the
    // search path holds no browser (nor xdg-open). withWebBrowser() puts both back.
    Q_INVOKABLE void withoutWebBrowser();
    Q_INVOKABLE void withWebBrowser();

    QString screenshotDir() const;
    Q_INVOKABLE bool ensureScreenshotDir() const;

Q_SIGNALS:
    void openedFilesChanged();

public Q_SLOTS:
    // The handler of file URLs that QDesktopServices::openUrl calls in tests.
    void recordOpen(const QUrl& url);
    // The same for web addresses.
    void recordLink(const QUrl& url);

private:
    // The new row's txid.
    QByteArray _insert(const QByteArray& contact, qint64 stamp, int direction,
                       const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                       qint64 floor = 90);

    AppContext& _context;
    QTemporaryDir _files;
    QStringList _opened;
    QStringList _links;
    int _serial = 0;
    QByteArray _savedPath;
    QByteArray _savedBrowser;
};
