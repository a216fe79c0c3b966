/*
 * Builds the state that chat page tests start from and reads back what the page did with it.
 * Contacts and conversation rows go straight into the context's database, encrypted for the loaded
 * account, so an account must be loaded first; a page learns of such rows once announceData() has
 * sent the engine's signal. Send queue items are read and written inside jobs run by the sync
 * engine, and the conditions the queue looks at can be replaced and put back. Outbox packets are
 * decoded and decrypted with the account's private key. URL handlers collect what would have been
 * opened, and written files live in a temporary folder owned by the fixture.
 */
#include "core/services/message_codec.h"
#include "chat_fixture.h"

#include "core/crypto/aes_helper.h"
#include "core/crypto/base58.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/draft_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/network/protocol_commands.h"
#include "core/services/send_queue.h"
#include "core/services/sync_engine.h"
#include "core/services/attachment_safety.h"
#include "core/services/message_service.h"
#include "core/state/app_context.h"
#include "core/state/sync_status.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QBuffer>
#include <QDateTime>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QDirIterator>
#include <QRegularExpression>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

ChatFixture::ChatFixture(AppContext& context, QObject* parent) : QObject(parent), _context(context)
{
    // Nothing leaves the test for a real application: file URLs come here instead.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordOpen");
    // Both web schemes share one slot, so _links keeps http and https addresses in the order they
    // were opened. The slot is found by its name at run time, so renaming recordLink means
    // changing these strings too.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "recordLink");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "recordLink");
}

// The handler table belongs to the whole process and refers to this object, so the entries are
// taken out before the object is gone.
ChatFixture::~ChatFixture()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Must be paired with withWebBrowser(): a second call in a row would save the empty folder as the
// PATH to restore.
void ChatFixture::withoutWebBrowser()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    _savedPath = qgetenv("PATH");
    _savedBrowser = qgetenv("BROWSER");
    // TMPDIR lies inside the test's home (ChatTestSetup sets it), so this folder goes away with
    // that home.
    const QString empty = QDir(QString::fromLocal8Bit(qgetenv("TMPDIR"))).filePath(QStringLiteral("no-browser"));
    QDir().mkpath(empty);
    qputenv("PATH", empty.toLocal8Bit());
    qunsetenv("BROWSER");
}

void ChatFixture::withWebBrowser()
{
    qputenv("PATH", _savedPath);
    // An empty saved value means BROWSER was unset or empty before; it then stays unset instead of
    // being defined as an empty string.
    if (!_savedBrowser.isEmpty())
        qputenv("BROWSER", _savedBrowser);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "recordLink");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "recordLink");
}

// Picks the address first, since everything else hangs on it: the contact row, the removed draft
// and the returned map. The map is put together here from the same values and not read back from
// the table.
QVariantMap ChatFixture::addContact(const QString& which, const QString& tag)
{
    ContactModel c;
    if (which == QLatin1String("A") || which == QLatin1String("B") || which == QLatin1String("C")) {
        const AccountModel other = which == QLatin1String("A") ? fixtures::accountA()
            : which == QLatin1String("B")                      ? fixtures::accountB()
                                                               : fixtures::accountC();
        c.address = other.addressHash;
        c.publickey = other.publicKeyX509;
    } else {
        // Eight 32-bit random numbers fill exactly the 32 bytes of an address. The public key is
        // left alone in this branch, which is what makes the contact one without a key.
        c.address = QByteArray(32, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(c.address.data()), 8);
    }
    c.stamp = 1;
    c.tag = tag;
    // Read a day ahead: tests stamp echoes a little in the future, and those are not unread either.
    c.lastseen = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    _context.database().contactDao().insertOrReplace(c);
    // A fresh row: no text left unsent by an earlier test in its chat.
    _context.database().draftDao().remove(c.address);
    const QString text = Base58::encodeWithCheck(c.address);
    // Without a tag the display name is four characters of the encoded address, skipping the first
    // two: "abcdefgh" would give "cdef". The avatar index is the low four bits of the last address
    // byte, so 0xA7 gives 7 and the range is 0 to 15.
    return {{QStringLiteral("address"), c.address},
            {QStringLiteral("addressText"), text},
            {QStringLiteral("displayName"), tag.isEmpty() ? text.mid(2, 4) : tag},
            {QStringLiteral("tag"), tag},
            {QStringLiteral("avatarIndex"), static_cast<quint8>(c.address.back()) & 0x0F},
            {QStringLiteral("groupId"), 0},
            {QStringLiteral("importance"), 2},
            {QStringLiteral("icon"), 0},
            {QStringLiteral("notifyText"), QString()}};
}

// The one place where conversation rows are made. Which of the two contents is set tells the kinds
// apart: addText fills only `encrypted`, addNote only `text`, and addAttachment both (the file and
// its description). The returned txid lets addQueued tie a queue item to its copy.
QByteArray ChatFixture::_insert(const QByteArray& contact, qint64 stamp, int direction,
                                const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                                qint64 floor)
{
    const auto account = _context.securityService().currentAccount();
    if (!account)
        throw std::runtime_error("no account loaded");
    RecordModel r;
    r.txid = messaging::newTxid();
    r.floor = floor;
    // The account is the recipient and the contact the sender in both directions; only `direction`
    // marks a row as the user's own copy.
    r.recipient = account->addressHash;
    r.sender = contact;
    r.stamp = stamp;
    r.value = 0;        // conversation rows carry no money the tests could spend
    r.used = 1'000'000; // spent long ago: never picked for a send
    r.direction = direction;
    r.encrypted = encrypted;
    r.text = text;
    // The counter gives each row of this fixture its own string: "# fixture 1", then "# fixture
    // 2".
    r.test = QStringLiteral("# fixture %1").arg(++_serial);
    _context.database().recordDao().insert(r);
    return r.txid;
}

// Encrypts with the loaded account's own key whatever the direction, because the account has to
// decrypt its own copies as well as received texts. The stamp comes from QML as a double, which
// holds whole milliseconds exactly up to 2^53, far beyond present-day times.
void ChatFixture::addText(const QByteArray& contact, double stamp, int direction, const QString& text)
{
    const auto account = _context.securityService().currentAccount();
    const auto cipher = MessageCodec::encryptChunks(text.toUtf8(), account->publicKey);
    if (!cipher)
        throw std::runtime_error("encryption failed");
    _insert(contact, qint64(stamp), direction, *cipher, std::nullopt);
}

QString ChatFixture::environment(const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); }

// With firstStamp 5000, count 3 and prefix "m" the rows are "m 0" at 5000 (received), "m 1" at
// 6000 (sent) and "m 2" at 7000 (received). If addText throws, commit() is not reached.
void ChatFixture::addTexts(const QByteArray& contact, double firstStamp, int count, const QString& prefix)
{
    DbTransaction tx(_context.database().database());
    for (int i = 0; i < count; ++i)
        addText(contact, firstStamp + i * 1000.0, i % 2, prefix + QLatin1Char(' ') + QString::number(i));
    tx.commit();
}

void ChatFixture::addNote(const QByteArray& contact, double stamp, int direction, const QString& text)
{
    _insert(contact, qint64(stamp), direction, std::nullopt, text.toUtf8());
}

// The same two layers a reader has to undo: the bytes are encrypted with AES under a fresh random
// key and iv, and the description carrying that key and iv is encrypted with the account's RSA
// key.
void ChatFixture::addAttachment(const QByteArray& contact, double stamp, int direction, const QString& name,
                                const QString& mimeType, const QByteArray& bytes, const QString& claimedLength)
{
    const auto account = _context.securityService().currentAccount();
    const QString key = AesHelper::getRandString();
    const QString iv = AesHelper::getRandString();
    const auto file = AesHelper::aesEncrypt256(bytes, key, iv);
    QString description = MessageCodec::attachmentMetadata(name, mimeType, bytes.size(), key, iv);
    // Swaps only the stated length; the encrypted bytes stay as they are. For 3 bytes and a claim
    // of "999999", the line "length=3" becomes "length=999999". The line breaks on both sides make
    // sure a whole line is matched, not the start of a longer number.
    if (!claimedLength.isEmpty())
        description.replace(QStringLiteral("\nlength=%1\n").arg(bytes.size()),
                            QStringLiteral("\nlength=") + claimedLength + QLatin1Char('\n'));
    const auto meta = RsaHelper::encryptByPublicKey(description.toUtf8(), account->publicKey);
    if (!file || !meta)
        throw std::runtime_error("encryption failed");
    _insert(contact, qint64(stamp), direction, *file, *meta);
}

// Looks like any received text except that it is encrypted with account C's key, so the loaded
// account's private key does not fit it.
void ChatFixture::addUnreadable(const QByteArray& contact, double stamp)
{
    const auto cipher = MessageCodec::encryptChunks("for someone else", fixtures::accountC().publicKey);
    _insert(contact, qint64(stamp), 0, *cipher, std::nullopt);
}

// Three cases. A waiting or undelivered item has no copy at all. A sending or accepted one gets a
// copy id that no row bears. In the remaining states a real row of the user's own copy is inserted
// and its txid becomes the copy id.
double ChatFixture::addQueued(const QByteArray& contact, double stamp, int state, int reason, const QString& text)
{
    SendItem item;
    item.contact = contact;
    item.stamp = qint64(stamp);
    item.body = text.toUtf8();
    item.state = SendItem::State(state);
    item.reason = SendItem::Reason(reason);
    if (item.state != SendItem::State::waiting && item.state != SendItem::State::notDelivered) {
        // The copy is stamped one millisecond after the item: an item at 5000 has its copy at
        // 5001.
        item.copyStamp = item.stamp + 1;
        item.builtAt = QDateTime::currentMSecsSinceEpoch();
        if (item.state == SendItem::State::sending || item.state == SendItem::State::accepted) {
            // Still in the outbox or just taken: no row of it has come back.
            item.copyId = messaging::newTxid();
        } else {
            const auto account = _context.securityService().currentAccount();
            const auto cipher = MessageCodec::encryptChunks(item.body, account->publicKey);
            if (!cipher)
                throw std::runtime_error("encryption failed");
            // On the ledger but not yet confirmed means the pending floor. Otherwise the copy sits
            // at floor 90, ten below the top of the 100-floor chain that ChatTestSetup lays down.
            const qint64 floor = item.state == SendItem::State::onLedger ? Protocol::unconfirmedFloor : 90;
            item.copyId = _insert(contact, item.copyStamp, 1, *cipher, std::nullopt, floor);
        }
    }
    // Filled in by the job below. The captures by reference and the returned id both depend on
    // runBlocking() coming back only after the job has run.
    qint64 id = 0;
    // The queue's own thread writes the table; the fixture writes beside it, not across it.
    _context.syncEngine().runBlocking([&](TovinClient&, MessageService&, AppDatabase& db) {
        id = db.sendQueueDao().insert(item);
        item.id = id;
        db.sendQueueDao().update(item);
    });
    return double(id);
}

// Sets no copy id, copy stamp or build time whatever `state` says, so it suits only states in
// which nothing has been built yet.
double ChatFixture::addQueuedFile(const QByteArray& contact, double stamp, int state, int reason, const QString& name,
                                  const QString& mimeType, const QByteArray& bytes)
{
    SendItem item;
    item.contact = contact;
    item.stamp = qint64(stamp);
    item.kind = SendItem::Kind::file;
    item.body = bytes;
    item.name = name;
    item.mimeType = mimeType;
    item.state = SendItem::State(state);
    item.reason = SendItem::Reason(reason);
    qint64 id = 0;
    _context.syncEngine().runBlocking([&](TovinClient&, MessageService&, AppDatabase& db) {
        id = db.sendQueueDao().insert(item);
        item.id = id;
        db.sendQueueDao().update(item);
    });
    return double(id);
}

int ChatFixture::queuedState(double id)
{
    // Stays -1 when the lookup finds no item.
    int state = -1;
    _context.syncEngine().runBlocking([&](TovinClient&, MessageService&, AppDatabase& db) {
        if (const auto item = db.sendQueueDao().item(qint64(id)))
            state = int(item->state);
    });
    return state;
}

// Works in two steps: a job on the engine hands out the client's address, then the queue is given
// a function that answers from it. That function outlives this call, so it captures the pointer
// and the reason by value, and it asks for the floor afresh each time the queue looks.
void ChatFixture::holdQueue(int reason)
{
    TovinClient* client = nullptr;
    _context.syncEngine().runBlocking([&client](TovinClient& c, MessageService&, AppDatabase&) { client = &c; });
    const auto why = SendItem::Reason(reason);
    _context.syncEngine().runBlockingOnQueue([client, why](SendQueue& queue) {
        queue.setConditions([client, why] {
            const qint64 floor = client->currentFloor();
            // With the client at floor 100, `connection` reports not connected at 100 of 100, and
            // `catchingUp` reports connected but at 100 of 105. Any other reason, funds included,
            // falls to the default.
            switch (why) {
            case SendItem::Reason::connection:
                return SendQueue::Conditions{false, floor, floor};
            case SendItem::Reason::catchingUp:
                return SendQueue::Conditions{true, floor, floor + 5};
            default:
                // Level at floor 0: no record is deep enough to pay with, though every one counts.
                return SendQueue::Conditions{true, 0, 0};
            }
        });
    });
}

// Installs the same conditions as ChatTestSetup::applicationAvailable(): connected and level with
// the client's own floor. Needed after holdQueue(), whose conditions otherwise stay in force for
// whatever runs next.
void ChatFixture::releaseQueue()
{
    TovinClient* client = nullptr;
    _context.syncEngine().runBlocking([&client](TovinClient& c, MessageService&, AppDatabase&) { client = &c; });
    _context.syncEngine().runBlockingOnQueue([client](SendQueue& queue) {
        queue.setConditions([client] {
            return SendQueue::Conditions{true, client->currentFloor(), client->currentFloor()};
        });
    });
}

// Changes only the state and reason of the stored item. Unlike addQueued it makes no copy row, so
// a test that needs one must start the item in a state that has it.
void ChatFixture::setQueuedState(double id, int state, int reason)
{
    bool found = false;
    _context.syncEngine().runBlocking([&](TovinClient&, MessageService&, AppDatabase& db) {
        auto item = db.sendQueueDao().item(qint64(id));
        if (!item)
            return;
        found = true;
        item->state = SendItem::State(state);
        item->reason = SendItem::Reason(reason);
        db.sendQueueDao().update(*item);
    });
    // The job only notes whether the item was there; the exception is thrown here, on the caller's
    // side.
    if (!found)
        throw std::runtime_error("no such queue item");
    announceData();
}

// Announces nothing, unlike setQueuedState(); call announceData() if a chat on screen should look
// again.
void ChatFixture::removeQueued(double id)
{
    _context.syncEngine().runBlocking(
        [&](TovinClient&, MessageService&, AppDatabase& db) { db.sendQueueDao().remove(qint64(id)); });
}

void ChatFixture::holdConnection(QObject* input)
{
    // The two null arguments stand for any signal and any slot, so all connections from the status
    // to this input go at once. Nothing here connects them again: it lasts as long as the input
    // object.
    QObject::disconnect(&_context.syncStatus(), nullptr, input, nullptr);
}

void ChatFixture::announceData()
{
    // What a publication of the engine's client carries, as if the rows had come with a floor.
    LedgerUpdate update;
    // Both flags are set, so listeners refresh for changed records and for changed contacts,
    // whichever the test touched.
    update.recordsChanged = update.contactsChanged = true;
    _context.syncEngine().runBlocking([&](TovinClient& client, MessageService&, AppDatabase&) {
        update.currentFloor = client.currentFloor();
        update.floorTime = client.floorTime();
        update.balance = client.balance();
        update.payableBalance = client.payableBalance();
    });
    // Emitted after the job has returned, so directly connected slots run on the caller's thread
    // and not inside the engine's job.
    Q_EMIT _context.syncEngine().onDataChanged(update);
}

// A pale disc in the upper left and a dark, uneven ridge along the bottom, both see-through over
// `colour`. The halves differ, so a shifted crop shows. At 100 by 200 the disc is centred at (30,
// 70) with radius 14; the radius follows the width alone, so it stays round at any proportion.
QByteArray ChatFixture::picture(int width, int height, const QString& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(colour));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width * 0.3, height * 0.35), width * 0.14, width * 0.14);
    p.setBrush(QColor(0, 0, 0, 60));
    QPolygonF hills;
    hills << QPointF(0, height) << QPointF(width * 0.35, height * 0.45) << QPointF(width * 0.6, height * 0.75)
          << QPointF(width * 0.8, height * 0.5) << QPointF(width, height * 0.8) << QPointF(width, height);
    p.drawPolygon(hills);
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray ChatFixture::bytesOf(const QString& text) { return text.toUtf8(); }

int ChatFixture::outboxCount()
{
    SQLite::Statement q(_context.database().database(), "SELECT count(*) FROM Dart");
    // A count gives one row even for an empty table, so the single step needs no check.
    q.executeStep();
    return q.getColumn(0).getInt();
}

// Walks the packets from the newest back, with uid settling equal stamps, and returns the first
// description that decrypts. Texts and plain transfers do not stop the search. An empty string
// means no attachment was found.
QString ChatFixture::lastQueuedMetadata()
{
    const auto account = _context.securityService().currentAccount();
    SQLite::Statement q(_context.database().database(), "SELECT content FROM Dart ORDER BY stamp DESC, uid DESC");
    while (q.executeStep()) {
        const QByteArray packet(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes());
        const messaging::Upload up = messaging::decodeUpload(packet);
        for (const messaging::UploadOutput& out : up.outputs) {
            // An attachment's own copy is addressed to the account and has both parts, the
            // encrypted file and the description; outputs lacking any of this are passed over.
            if (out.recipient != account->addressHash || !out.text || out.text->isEmpty() || out.encrypted.isEmpty())
                continue;
            if (const auto meta = RsaHelper::decryptByPrivateKey(*out.text, account->privateKey))
                return QString::fromUtf8(*meta);
        }
    }
    return QString();
}

// Searches like lastQueuedMetadata(), then takes the key and iv from the description to decrypt
// the file beside it.
QByteArray ChatFixture::lastQueuedFile()
{
    const auto account = _context.securityService().currentAccount();
    SQLite::Statement q(_context.database().database(), "SELECT content FROM Dart ORDER BY stamp DESC, uid DESC");
    while (q.executeStep()) {
        const QByteArray packet(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes());
        const messaging::Upload up = messaging::decodeUpload(packet);
        for (const messaging::UploadOutput& out : up.outputs) {
            if (out.recipient != account->addressHash || !out.text || out.text->isEmpty() || out.encrypted.isEmpty())
                continue;
            const auto meta = RsaHelper::decryptByPrivateKey(*out.text, account->privateKey);
            if (!meta)
                continue;
            QString key, iv;
            for (const QString& line : QString::fromUtf8(*meta).split(QLatin1Char('\n'))) {
                // The offsets are the lengths of the prefixes: "key=abc" gives "abc".
                if (line.startsWith(QLatin1String("key=")))
                    key = line.mid(4);
                else if (line.startsWith(QLatin1String("iv=")))
                    iv = line.mid(3);
            }
            // The first readable description ends the search. If its file does not decrypt the
            // result is empty, just as when no attachment is queued.
            return AesHelper::aesDecrypt256(out.encrypted, key, iv).value_or(QByteArray());
        }
    }
    return QByteArray();
}

// A name used before is overwritten. When the file cannot be opened the URL is empty.
QUrl ChatFixture::writeFile(const QString& name, const QByteArray& bytes, double size)
{
    const QString path = QDir(_files.path()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QUrl();
    // A size of zero or more wins over `bytes`, which are then ignored: the truncated file is
    // stretched to that length and reads as zeros, so a very large file needs no buffer in memory.
    if (size >= 0)
        f.resize(qint64(size));
    else
        f.write(bytes);
    f.close();
    return QUrl::fromLocalFile(path);
}

// False for a folder, even one that exists.
bool ChatFixture::exists(const QString& path) { return QFileInfo(path).isFile(); }

// A missing file and an empty one both give no bytes; exists() tells them apart.
QByteArray ChatFixture::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ChatFixture::receivedFilesFolder() { return AttachmentSafety::privateFolder(); }

// An existing folder is handed back with what it holds, so use a new name when it has to be empty.
QString ChatFixture::makeFolder(const QString& name)
{
    const QString path = QDir(_files.path()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// True only if the file opened and took all the bytes.
bool ChatFixture::writeFileIn(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(QDir(folder).filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QUrl ChatFixture::folderUrl(const QString& path) { return QUrl::fromLocalFile(path); }

// Goes by the content and not the extension: PNG data in "photo.jpg" still gives "png". Empty when
// no format is recognised.
QString ChatFixture::pictureFormat(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format());
}

QSize ChatFixture::pictureSize(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Decodes the picture itself instead of asking for the size in its header, so a readable
    // header alone is not enough.
    const QImage image = reader.read();
    return image.isNull() ? QSize() : image.size();
}

// Searches the QML sources as text. The order of the result follows the directory iterator, which
// promises none, so compare it sorted or as a set.
QStringList ChatFixture::fileDialogDeclarations()
{
    // Read from the module as built into the program, so a dialog in any of its files counts.
    static const QRegularExpression declaration(QStringLiteral("\\b(?:File|Folder)Dialog\\s*\\{"));
    // Matches only a plain quoted string at the start of a line; a name computed by an expression
    // counts as none.
    static const QRegularExpression objectName(QStringLiteral("^\\s*objectName:\\s*\"([^\"]*)\""),
                                               QRegularExpression::MultilineOption);
    QStringList found;
    QDirIterator it(QStringLiteral(":/qt/qml/Ostrel"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = declaration.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            // The dialog's own block: up to the brace that closes the one after its type.
            qsizetype at = match.capturedEnd();
            // Starts at 1 for the brace already matched. In "FileDialog { a { } }" the depth goes
            // 2, 1, 0 and the scan stops there; without a closing brace it runs to the end of the
            // text.
            int depth = 1;
            while (at < text.size() && depth > 0) {
                if (text.at(at) == QLatin1Char('{'))
                    ++depth;
                else if (text.at(at) == QLatin1Char('}'))
                    --depth;
                ++at;
            }
            const QString block = text.mid(match.capturedEnd(), at - match.capturedEnd());
            const auto name = objectName.match(block);
            // A dialog without a name still gets an entry, such as "Page.qml/", so a test can
            // notice it.
            found.append(QFileInfo(path).fileName() + QLatin1Char('/')
                         + (name.hasMatch() ? name.captured(1) : QString()));
        }
    }
    return found;
}

void ChatFixture::setClipboardPicture(int width, int height)
{
    QImage image = QImage::fromData(picture(width, height, QStringLiteral("#4CAF50")));
    QGuiApplication::clipboard()->setImage(image);
}

void ChatFixture::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString ChatFixture::clipboardText() { return QGuiApplication::clipboard()->text(); }

bool ChatFixture::clipboardHasUrls()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // The clipboard may have no data object at all; that counts as having no URLs.
    return mime && mime->hasUrls();
}

// One signal serves both lists, since openedFiles and openedLinks share it as their notifier.
void ChatFixture::clearOpenedFiles()
{
    _opened.clear();
    _links.clear();
    Q_EMIT openedFilesChanged();
}

void ChatFixture::recordOpen(const QUrl& url)
{
    // Kept as a decoded local path: a file URL ending in "a%20b.txt" is recorded as "a b.txt",
    // ready for exists() and readFile().
    _opened.append(url.toLocalFile());
    Q_EMIT openedFilesChanged();
}

void ChatFixture::recordLink(const QUrl& url)
{
    // Kept in encoded form, so a test sees the address with its escapes, a space as "%20". That
    // form is pure ASCII, so Latin-1 loses nothing.
    _links.append(QString::fromLatin1(url.toEncoded()));
    Q_EMIT openedFilesChanged();
}

// Overrides the mark addContact() put a day ahead; a test needs this before received rows at
// present-day stamps can count as unread.
void ChatFixture::setLastSeen(const QByteArray& contact, double stamp)
{
    _context.database().contactDao().updateLastSeen(contact, qint64(stamp));
}

QString ChatFixture::storedDraft(const QByteArray& contact) { return _context.database().draftDao().text(contact); }

// The folder is fixed when the tests are built, through a macro, which is why the property can be
// constant.
QString ChatFixture::screenshotDir() const { return QStringLiteral(OSTREL_SCREENSHOT_DIR); }

// Also true when the folder is already there.
bool ChatFixture::ensureScreenshotDir() const { return QDir().mkpath(screenshotDir()); }
