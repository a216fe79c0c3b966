// SecurityService: loading, creating (off the UI thread), backing up, restoring and deleting the
// account over a real preferences file, with the plain and the keyring key protection (the
// keyring replaced by an in-memory double). Includes an independent check of the backup format
// (derivation and cipher called directly, the key parsed by the `openssl` command).

#include "core/crypto/aes_helper.h"
#include "core/crypto/base58.h"
#include "core/platform/keychain_key_protection.h"
#include "core/platform/plain_key_protection.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/platform/preferences.h"
#include "support/fixture_keys.h"
#include "support/fixtures.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <map>
#include <memory>

namespace {

// Everything any code logged while the tests ran; checked for secrets at the end.
QStringList g_log;
// Guards g_log: messages can come from the worker thread that makes a key as well as from the test
// thread.
QMutex g_logMutex;
// The handler that was active before initTestCase; captureMessage passes messages on to it so they
// still reach the test output, and cleanupTestCase puts it back.
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    {
        // The lock covers the append alone. It is released before the message is passed on, so
        // slow output in the previous handler does not hold up another thread that logs.
        QMutexLocker lock(&g_logMutex);
        g_log << msg;
    }
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

// An in-memory keyring that can be switched off (no service answering) and emptied (keyring lost).
struct KeyringState
{
    // Secrets by entry name. Turning `online` off leaves them in place, so "not answering" and
    // "entry lost" can be tested apart.
    std::map<QString, QByteArray> entries;
    // While false, write, read and remove all fail and change no entry.
    bool online = true;
    // Counts attempts, including those refused while offline, so a test can tell that the keyring
    // was tried before the key was stored plain.
    int writes = 0;
};

// The state is shared, not owned: a test keeps its own pointer after the store has been moved into
// a service, and a later service built on the same state finds what an earlier one wrote, as after
// a restart of the program.
class FakeKeyring : public SecretStore
{
public:
    explicit FakeKeyring(std::shared_ptr<KeyringState> state) : _s(std::move(state)) {}
    bool write(const QString& name, const QByteArray& secret) override
    {
        // Counted before the online check, so that a refused write shows up too.
        ++_s->writes;
        if (!_s->online)
            return false;
        _s->entries[name] = secret;
        return true;
    }
    // An offline keyring and a missing entry both give nullopt; the return value does not tell the
    // caller which of the two it was.
    std::optional<QByteArray> read(const QString& name) override
    {
        if (!_s->online)
            return std::nullopt;
        auto it = _s->entries.find(name);
        if (it == _s->entries.end())
            return std::nullopt;
        return it->second;
    }
    bool remove(const QString& name) override
    {
        if (!_s->online)
            return false;
        // Removing a name that is not there also counts as success; only an offline keyring makes
        // it fail.
        _s->entries.erase(name);
        return true;
    }

private:
    std::shared_ptr<KeyringState> _s;
};

// Reduces an account to the two keys that a key generator has to return.
RsaKeyPair pairOf(const AccountModel& a) { return RsaKeyPair{a.publicKey, a.privateKey}; }

// Base58 decoding and the CRC-16/MODBUS check written out here with OpenSSL's big numbers, so the
// backup check below does not lean on the program's own codec.
QByteArray independentBase58CheckDecode(const QString& text)
{
    static const QByteArray alphabet("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    BIGNUM* n = BN_new();
    BN_zero(n);
    int zeros = 0;
    bool leading = true;
    for (QChar c : text) {
        const qsizetype v = alphabet.indexOf(char(c.unicode()));
        if (v < 0) {
            BN_free(n);
            return {};
        }
        // Leading '1' digits add nothing to the number, so they are counted here and put back
        // below as zero bytes. "112" gives two zeros and the number 1, hence the bytes 00 00 01.
        if (leading && v == 0)
            ++zeros;
        else
            leading = false;
        // Shifts the number by one base-58 digit and adds the next: "21" becomes 1, then 1 * 58 +
        // 0 = 58, the single byte 3A.
        BN_mul_word(n, 58);
        BN_add_word(n, static_cast<BN_ULONG>(v));
    }
    // BN_num_bytes is 0 for the number zero, so a text of nothing but '1' yields only the zero
    // bytes prepended below.
    QByteArray bytes(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(n);
    bytes.prepend(QByteArray(zeros, '\0'));
    // Layout: one version byte 0xCC, two check bytes, then the payload. The size is tested first
    // because the bytes at 0, 1 and 2 are read directly.
    if (bytes.size() < 3 || quint8(bytes[0]) != 0xCC)
        return {};
    const QByteArray payload = bytes.mid(3);
    // The register starts at 0xFFFF and is shifted right, lowest bit first, with the reflected
    // polynomial 0xA001. An empty payload therefore has the check FF FF, not 00 00.
    quint16 crc = 0xFFFF;
    for (char ch : payload) {
        crc ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    // The check is stored high byte first and covers the payload alone. The version byte is
    // outside it, so changing that byte leaves the check valid.
    if (quint8(bytes[1]) != (crc >> 8) || quint8(bytes[2]) != (crc & 0xFF))
        return {};
    return payload;
}

} // namespace

// Account A is the one that tests store or restore, and B is what the replaced key generator
// returns, so the address of the current account tells where it came from. Qt Test calls init()
// and cleanup() around each test function and each data row, which gives every row an empty
// directory and preferences file of its own.
class TstSecurityService : public QObject
{
    Q_OBJECT

private:
    // Expected values for account A and a ready-made backup of it with its pass-phrase, read once
    // in initTestCase.
    QJsonObject _vectors;
    AccountModel _a;
    AccountModel _b;
    QStringList _secrets; // pass-phrases and backup strings used; must never reach a log
    // Declared before _prefs, so that on destruction the preferences go first and the directory
    // after them; cleanup() keeps the same order.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<Preferences> _prefs;

    QString prefsPath() const { return _dir->filePath(QStringLiteral("preferences.ini")); }

    // Replaces the generator with one that returns B at once: making a real 4096-bit key is slow,
    // and its address could not be known beforehand. The pair is captured by value because the
    // generator may run on another thread.
    std::unique_ptr<SecurityService> plainService(Preferences& prefs)
    {
        auto s = std::make_unique<SecurityService>(prefs, std::make_unique<PlainKeyProtection>());
        const RsaKeyPair b = pairOf(_b);
        s->setKeyGenerator([b] { return b; });
        return s;
    }
    // Each call wraps a new FakeKeyring around the same state, so calling this twice with one
    // Preferences and one state plays two starts of the program.
    std::unique_ptr<SecurityService> keyringService(Preferences& prefs, std::shared_ptr<KeyringState> keyring)
    {
        auto s = std::make_unique<SecurityService>(
            prefs, std::make_unique<KeychainKeyProtection>(std::make_unique<FakeKeyring>(keyring)));
        const RsaKeyPair b = pairOf(_b);
        s->setKeyGenerator([b] { return b; });
        return s;
    }
    // Writes the key as plain hex straight into the preferences, going round the service, so a
    // test can begin with an existing account and a creation time of its choice.
    void storePlain(const AccountModel& a, qint64 createdAt)
    {
        _prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(a.privateKeyPkcs8.toHex()));
        _prefs->setInt(SecurityService::prefCreatedAt, createdAt);
    }
    QString stored() const { return _prefs->getString(SecurityService::prefPrivateKey); }
    // Exports a backup and notes both the pass-phrase and the result in _secrets, for the search
    // through the log at the end. A failed export gives an empty string and notes nothing. Tests
    // should export through this helper, or the log check will not know their secrets.
    QString backupOf(SecurityService& s, const QString& pass)
    {
        const auto b = s.exportBackupString(pass);
        if (!b)
            return {};
        _secrets << pass << *b;
        return *b;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before anything else, so messages logged while the fixtures load are captured
        // too.
        g_previousHandler = qInstallMessageHandler(captureMessage);
        _vectors = QJsonDocument::fromJson(fixtures::read(QStringLiteral("crypto_vectors.json"))).object();
        // A missing or malformed file parses to an empty object, and later comparisons would then
        // run against empty strings; stop here instead.
        QVERIFY(!_vectors.isEmpty());
        _a = fixtures::accountA();
        _b = fixtures::accountB();
    }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _prefs = std::make_unique<Preferences>(prefsPath());
    }

    void cleanup()
    {
        // The preferences are released before the directory that holds their file is deleted.
        _prefs.reset();
        _dir.reset();
    }

    void initWithoutKey()
    {
        auto s = plainService(*_prefs);
        QSignalSpy changed(s.get(), &SecurityService::accountChanged);
        QVERIFY(!s->init());
        QVERIFY(!s->currentAccount());
        QVERIFY(!s->storedKeyUnreadable());
        QVERIFY(!s->keyProtected());
        // The signal is sent even though no account was found, so listeners learn the outcome of
        // the start either way.
        QCOMPARE(changed.count(), 1);
        // An empty stored text counts as "no account", not as an unreadable key. Otherwise
        // creating the first account would be refused until the user confirmed it.
        _prefs->setString(SecurityService::prefPrivateKey, QString());
        QVERIFY(!s->init());
        QVERIFY(!s->storedKeyUnreadable());
    }

    void initAcceptsPlainHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withTime");
        const QString hex = QString::fromLatin1(_a.privateKeyPkcs8.toHex());
        // Hex is accepted in either case. The test also checks that the stored text keeps its
        // case, so loading does not rewrite it.
        QTest::newRow("lower case") << hex << true;
        QTest::newRow("upper case") << hex.toUpper() << true;
        QTest::newRow("no stored time") << hex << false;
    }
    void initAcceptsPlainHex()
    {
        QFETCH(QString, text);
        QFETCH(bool, withTime);
        _prefs->setString(SecurityService::prefPrivateKey, text);
        if (withTime)
            _prefs->setInt(SecurityService::prefCreatedAt, 1234567);
        auto s = plainService(*_prefs);
        const auto account = s->init();
        QVERIFY(account);
        QCOMPARE(account->address, _vectors.value("address_text").toString());
        QCOMPARE(account->address.size(), 48);
        QVERIFY(account->address.startsWith('M'));
        QCOMPARE(account->addressHash.toHex(), _vectors.value("address_hex").toString().toLatin1());
        QCOMPARE(account->publicKeyX509.toHex(), _vectors.value("public_x509_hex").toString().toLatin1());
        QCOMPARE(account->privateKeyPart, _vectors.value("private_key_part").toString());
        QCOMPARE(account->privateKeyPkcs8, _a.privateKeyPkcs8);
        // Without a stored time the account still loads and its creation time is 0; loading does
        // not make one up.
        QCOMPARE(account->createdAt, withTime ? 1234567 : 0);
        QCOMPARE(s->currentAccount()->address, account->address);
        QVERIFY(!s->keyProtected());
        QCOMPARE(stored(), text); // taken as it is, not rewritten
    }

    void initIgnoresGarbage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not hex") << "this is not hex";
        QTest::newRow("hex of text") << QString::fromLatin1(QByteArray("hello world").toHex());
        // Begins with the tag of a DER sequence, so a look at the first bytes alone would take it
        // for a key; only parsing shows that it is not.
        QTest::newRow("DER-like but no key") << QString::fromLatin1(QByteArray::fromHex("3082000102030405").toHex());
        // A true beginning of a key that stops after 600 bytes, well before the end its own length
        // field announces.
        QTest::newRow("truncated key") << QString::fromLatin1(_a.privateKeyPkcs8.left(600).toHex());
    }
    void initIgnoresGarbage()
    {
        QFETCH(QString, text);
        _prefs->setString(SecurityService::prefPrivateKey, text);
        auto s = plainService(*_prefs);
        // Unlike the cases in unreadableKeyIsKept, this text is neither a key nor a sealed key:
        // init() finds no account, does not report the key as unreadable, and leaves the text
        // where it is.
        QVERIFY(!s->init());
        QVERIFY(!s->storedKeyUnreadable());
        QCOMPARE(stored(), text);
        // Nothing in it was a key, so a new account may take its place without asking.
        QCOMPARE(s->createNewAccountSync().address, _b.address);
    }

    void createThenInit()
    {
        auto s = plainService(*_prefs);
        QVERIFY(!s->init());
        // Taken before the creation, so the stored time can be checked against a lower and an
        // upper bound instead of an exact value.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const AccountModel created = s->createNewAccountSync();
        QCOMPARE(created.address, _b.address);
        // The size of an X.509 public key with a 4096-bit modulus and a three-byte exponent:
        // integers of 517 and 5 bytes in a 4-byte sequence header make 526, the bit string around
        // them 531, the algorithm's 15 bytes 546, and the outer header 550.
        QCOMPARE(created.publicKeyX509.size(), 550);
        QVERIFY(created.createdAt >= before && created.createdAt <= QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(stored(), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
        QCOMPARE(_prefs->getInt(SecurityService::prefCreatedAt), created.createdAt);
        QVERIFY(!s->keyProtected());

        // A second Preferences object on the same path has to read the file, which shows that the
        // account reached the disk and not only the first object's memory.
        Preferences reopened(prefsPath());
        auto next = plainService(reopened);
        const auto loaded = next->init();
        QVERIFY(loaded);
        QCOMPARE(loaded->address, created.address);
        QCOMPARE(loaded->publicKeyX509, created.publicKeyX509);
        QCOMPARE(loaded->createdAt, created.createdAt);
    }

    void createRunsOffTheUiThread()
    {
        auto s = plainService(*_prefs);
        QThread* generatorThread = nullptr;
        const RsaKeyPair b = pairOf(_b);
        // Replaces the generator set by plainService with one that records its thread. The local
        // variable is captured by reference, so the test has to wait for the creation to end
        // before it returns.
        s->setKeyGenerator([&generatorThread, b] {
            generatorThread = QThread::currentThread();
            // Keeps the worker busy while the lines after the start check the "creating" state and
            // the refused second call.
            QThread::msleep(50);
            return b;
        });
        QSignalSpy created(s.get(), &SecurityService::accountCreated);
        QSignalSpy failed(s.get(), &SecurityService::accountCreationFailed);
        QSignalSpy busy(s.get(), &SecurityService::creatingAccountChanged);
        QVERIFY(s->createNewAccount());
        QVERIFY(s->creatingAccount());
        QVERIFY(!s->createNewAccount()); // one at a time
        // wait() runs an event loop on this thread; the worker's result needs one to be delivered.
        QVERIFY(created.wait(10000));
        QCOMPARE(failed.count(), 0);
        QVERIFY(!s->creatingAccount());
        // One change when the creation starts and one when it ends; the refused second call adds
        // none.
        QCOMPARE(busy.count(), 2);
        QVERIFY(generatorThread && generatorThread != QThread::currentThread());
        const auto account = created.at(0).at(0).value<AccountModel>();
        QCOMPARE(account.address, _b.address);
        QCOMPARE(s->currentAccount()->address, _b.address);
        QCOMPARE(stored(), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
    }

    void createReportsStorageFailure()
    {
        // The preferences "file" sits below a regular file: nothing can be written there.
        QFile blocker(_dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A path below "blocker" would need it to be a directory, so the write fails whatever
        // rights the user running the tests has, root included.
        Preferences broken(_dir->filePath(QStringLiteral("blocker/preferences.ini")));
        auto s = plainService(broken);
        QSignalSpy created(s.get(), &SecurityService::accountCreated);
        QSignalSpy failed(s.get(), &SecurityService::accountCreationFailed);
        QVERIFY(s->createNewAccount());
        QVERIFY(failed.wait(10000));
        QCOMPARE(created.count(), 0);
        const QString error = failed.at(0).at(0).toString();
        QVERIFY(!error.isEmpty());
        // The message is meant for the user and must not quote the key that could not be stored.
        // The first 40 hex digits, 20 bytes, are searched for in either case.
        QVERIFY(!error.contains(QString::fromLatin1(_b.privateKeyPkcs8.toHex().left(40)), Qt::CaseInsensitive));
        // An account that was not saved must not become the current one: it would be gone at the
        // next start.
        QVERIFY(!s->currentAccount());
        QVERIFY(!s->creatingAccount());
        // The same failure comes as an exception from the synchronous call and as a signal from
        // the asynchronous one.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s->createNewAccountSync());
    }

    // The key is made on a worker thread; what the generator throws arrives in a slot on this
    // thread, where it must end the creation, not unwind into the event loop.
    void createReportsGeneratorFailure()
    {
        // Starts with account A in place, so the test can show that a failed creation leaves both
        // the current account and the stored key as they were.
        storePlain(_a, 42);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        s->setKeyGenerator([]() -> RsaKeyPair { throw std::runtime_error("no randomness"); });
        QSignalSpy failed(s.get(), &SecurityService::accountCreationFailed);
        QVERIFY(s->createNewAccount());
        QVERIFY(failed.wait(10000));
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(!s->creatingAccount());
        QCOMPARE(s->currentAccount()->address, _a.address);
        QCOMPARE(stored(), QString::fromLatin1(_a.privateKeyPkcs8.toHex()));
    }

    // The local storage key lives beside the account key under the same protection: the same
    // key at every start, made plain while no keyring answers and protected once one does, and
    // never replaced while it cannot be opened.
    void storageKeyBesideTheAccountKey()
    {
        // The blocks below each play one start of the program. The keyring state and the
        // preferences outlive them; the services do not.
        auto keyring = std::make_shared<KeyringState>();
        // Reads the preferences afresh at each call, since the stored text changes between the
        // blocks.
        const auto storedKey = [&] { return _prefs->getString(SecurityService::prefStorageKey); };
        // The dereference relies on the stored text being valid hex; for text that is not,
        // _hexToBytes returns an empty optional.
        const auto kindOfStored = [&] { return KeyProtection::classify(*SecurityService::_hexToBytes(storedKey())); };
        QByteArray id;
        {
            auto s = keyringService(*_prefs, keyring);
            s->createNewAccountSync();
            QCOMPARE(kindOfStored(), KeyProtection::StoredKind::KeychainSealed);
            // The blocks compare key ids, not stored texts: the text changes when a plain key
            // becomes a sealed one, while the id shows that the key inside is still the same.
            id = s->localSeal()->keyId();
            QCOMPARE(id.size(), LocalSeal::keyIdSize);
        }
        {
            auto s = keyringService(*_prefs, keyring);
            QVERIFY(s->init());
            QCOMPARE(s->localSeal()->keyId(), id);
        }
        // No keyring answers: the account key does not open, the storage key is kept as it is.
        keyring->online = false;
        // Kept for comparison: a start that cannot open the sealed key must neither overwrite it
        // nor put a new plain key in its place, or whatever was sealed with the old key would be
        // lost.
        const QString sealed = storedKey();
        {
            auto s = keyringService(*_prefs, keyring);
            QVERIFY(!s->init());
            QVERIFY(!s->localSeal()->hasKey());
            QCOMPARE(storedKey(), sealed);
        }
        // An account of a build before the storage key, with no keyring: a plain one is made.
        _prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(_a.privateKeyPkcs8.toHex()));
        _prefs->remove(SecurityService::prefStorageKey);
        keyring->entries.clear();
        {
            auto s = keyringService(*_prefs, keyring);
            QVERIFY(s->init());
            // Two hex digits per byte and nothing else, so the key is stored without a header or
            // seal. The new id then replaces the old one for the comparison after the keyring
            // returns.
            QCOMPARE(storedKey().size(), 2 * LocalSeal::keySize);
            id = s->localSeal()->keyId();
        }
        // With the keyring back, the next init() seals the plain storage key where it stands. The
        // kind changes and the id must not.
        keyring->online = true;
        {
            auto s = keyringService(*_prefs, keyring);
            QVERIFY(s->init());
            QCOMPARE(kindOfStored(), KeyProtection::StoredKind::KeychainSealed);
            QCOMPARE(s->localSeal()->keyId(), id);
            // Deleting the account also takes the storage key with it, in the preferences and in
            // memory, and the wrapping keys of both from the keyring.
            s->deleteAccount();
            QVERIFY(!_prefs->contains(SecurityService::prefStorageKey));
            QVERIFY(!s->localSeal()->hasKey());
        }
        QVERIFY(keyring->entries.empty());
    }

    void keyringSealsTheKey()
    {
        auto keyring = std::make_shared<KeyringState>();
        auto s = keyringService(*_prefs, keyring);
        s->createNewAccountSync();
        QVERIFY(s->keyProtected());
        const QString text = stored();
        // A sealed key is recognised by these eight bytes at its start, which are 16 characters in
        // the stored hex.
        QVERIFY(text.startsWith(QString::fromLatin1(QByteArray("OSTRELK1").toHex())));
        // Looks for 64 hex digits from the middle of the key, bytes 50 to 81, which would show up
        // if the key had been stored plain behind the header.
        QVERIFY(!text.contains(QString::fromLatin1(_b.privateKeyPkcs8.toHex().mid(100, 64))));
        // One wrapping key for the account key, one for the local storage key beside it.
        QCOMPARE(keyring->entries.size(), size_t(2));
        // The keyring holds short wrapping keys only; the far longer account key stays in the
        // preferences in sealed form.
        for (const auto& entry : keyring->entries)
            QCOMPARE(entry.second.size(), 32);
        QVERIFY(
            KeyProtection::classify(*SecurityService::_hexToBytes(_prefs->getString(SecurityService::prefStorageKey)))
            == KeyProtection::StoredKind::KeychainSealed);

        // A second service on the same preferences and keyring must open the sealed key and get
        // the identical bytes back.
        auto next = keyringService(*_prefs, keyring);
        const auto loaded = next->init();
        QVERIFY(loaded);
        QCOMPARE(loaded->privateKeyPkcs8, _b.privateKeyPkcs8);
        QVERIFY(next->keyProtected());
        QVERIFY(!next->storedKeyUnreadable());
    }

    void noKeyringStoresPlain()
    {
        auto keyring = std::make_shared<KeyringState>();
        keyring->online = false;
        auto s = keyringService(*_prefs, keyring);
        s->createNewAccountSync();
        // The count includes refused writes, so this shows that the keyring was asked first and
        // plain storage was the fallback.
        QVERIFY(keyring->writes > 0);
        QVERIFY(!s->keyProtected());
        QCOMPARE(stored(), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
        auto next = keyringService(*_prefs, keyring);
        QVERIFY(next->init());
        QVERIFY(!next->keyProtected());
    }

    // A stored key that exists but cannot be opened is never mistaken for "no account".
    void unreadableKeyIsKept_data()
    {
        // "lost" and "offline" change the keyring and leave the stored text alone; the other three
        // rows change the stored bytes.
        QTest::addColumn<QString>("how");
        QTest::newRow("keyring entry lost") << "lost";
        QTest::newRow("keyring not answering") << "offline";
        QTest::newRow("sealed bytes changed") << "tampered";
        QTest::newRow("header changed") << "header";
        QTest::newRow("DPAPI blob from Windows") << "dpapi";
    }
    void unreadableKeyIsKept()
    {
        QFETCH(QString, how);
        auto keyring = std::make_shared<KeyringState>();
        {
            // Puts a sealed key in place: A is stored plain, backed up and restored from that
            // backup, because a restore writes the key through the keyring protection.
            // keyProtected() confirms it before the damage is done.
            auto first = keyringService(*_prefs, keyring);
            storePlain(_a, 77);
            first->init();
            first->restoreFromBackup(backupOf(*first, QStringLiteral("unreadable-case pass")),
                                     QStringLiteral("unreadable-case pass"));
            QVERIFY(first->keyProtected());
        }
        // The raw bytes, for the cases that damage them. "tampered" flips one bit 40 bytes before
        // the end: the header is intact and the wrapping key is still found, so only the seal
        // itself can expose the change.
        QByteArray blob = QByteArray::fromHex(stored().toLatin1());
        if (how == "lost")
            keyring->entries.clear();
        else if (how == "offline")
            keyring->online = false;
        else if (how == "tampered")
            blob[blob.size() - 40] = char(blob[blob.size() - 40] ^ 0x20);
        else if (how == "header") {
            // Another key id, with the right wrapping key filed under it: the seal covers the header.
            const QString oldName = *KeychainKeyProtection::entryNameOf(blob);
            // Byte 9 lies behind the eight-byte mark at the start, so the blob is still recognised
            // as a sealed key. The old entry name has to be read before this change, as it is
            // derived from the blob.
            blob[9] = char(blob[9] ^ 0x01);
            // With the right wrapping key under the new name the lookup succeeds, so the refusal
            // has to come from the seal and not from a missing entry.
            keyring->entries[*KeychainKeyProtection::entryNameOf(blob)] = keyring->entries[oldName];
        } else if (how == "dpapi")
            blob = KeyProtection::dpapiHeader() + QByteArray(200, '\x5a');
        _prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(blob.toHex()));
        const QString before = stored();

        auto s = keyringService(*_prefs, keyring);
        QVERIFY(!s->init());
        // This flag is what separates the case from "no account": init() returns nothing in both,
        // but here a key exists that may become readable again.
        QVERIFY(s->storedKeyUnreadable());
        QVERIFY(!s->hasAccount());

        // Without confirmation both ways of creating refuse: the synchronous one throws, the
        // asynchronous one returns false.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s->createNewAccountSync());
        QSignalSpy failed(s.get(), &SecurityService::accountCreationFailed);
        QVERIFY(!s->createNewAccount());
        // Checked without waiting: the refusal is signalled during the call itself, before any
        // work goes to the worker thread.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(stored(), before);
        QVERIFY(s->storedKeyUnreadable());

        // With the user's confirmation the new account replaces it.
        keyring->online = true;
        // The argument is the user's confirmation. The keyring is switched on again first, for the
        // "offline" row.
        const AccountModel replaced = s->createNewAccountSync(true);
        QCOMPARE(replaced.address, _b.address);
        QVERIFY(!s->storedKeyUnreadable());
        QVERIFY(stored() != before);
    }

    void unreadableKeyConfirmedAsync()
    {
        auto keyring = std::make_shared<KeyringState>();
        // The temporary service is gone after this statement. It leaves a sealed key in the
        // preferences, which clearing the keyring then makes unreadable.
        keyringService(*_prefs, keyring)->createNewAccountSync();
        keyring->entries.clear();
        auto s = keyringService(*_prefs, keyring);
        QVERIFY(!s->init());
        QVERIFY(s->storedKeyUnreadable());
        QSignalSpy created(s.get(), &SecurityService::accountCreated);
        QVERIFY(s->createNewAccount(true));
        QVERIFY(created.wait(10000));
        QVERIFY(!s->storedKeyUnreadable());
        // The new key is sealed under a new keyring entry, although the old entries were lost.
        QVERIFY(s->keyProtected());
    }

    void restoreClearsUnreadableState()
    {
        auto keyring = std::make_shared<KeyringState>();
        keyringService(*_prefs, keyring)->createNewAccountSync();
        keyring->entries.clear();
        auto s = keyringService(*_prefs, keyring);
        QVERIFY(!s->init());
        QVERIFY(s->storedKeyUnreadable());
        const QString backup =
            QString::fromLatin1(_vectors.value("backup").toObject().value("string").toString().toLatin1());
        const QString pass = _vectors.value("backup").toObject().value("passphrase").toString();
        _secrets << pass << backup;
        // A restore takes no confirmation argument: a backup that decodes to a valid key replaces
        // the unreadable one directly.
        QVERIFY(s->restoreFromBackup(backup, pass));
        QVERIFY(!s->storedKeyUnreadable());
        QCOMPARE(s->currentAccount()->address, _vectors.value("address_text").toString());
    }

    void replacedKeysLeaveTheKeyring()
    {
        auto keyring = std::make_shared<KeyringState>();
        auto s = keyringService(*_prefs, keyring);
        s->createNewAccountSync();
        QCOMPARE(keyring->entries.size(), size_t(2)); // the account key's and the storage key's
        // A copy, since the service changes the shared map during the restore.
        const auto firstEntries = keyring->entries;
        // The backup of A comes from a separate service with its own file, so that making it
        // leaves the preferences and keyring under test alone.
        Preferences other(_dir->filePath(QStringLiteral("other.ini")));
        auto source = plainService(other);
        other.setString(SecurityService::prefPrivateKey, QString::fromLatin1(_a.privateKeyPkcs8.toHex()));
        QVERIFY(source->init());
        QVERIFY(s->restoreFromBackup(backupOf(*source, QStringLiteral("replace-case pass")),
                                     QStringLiteral("replace-case pass")));
        QCOMPARE(keyring->entries.size(), size_t(2));
        // Still two entries, but neither name is an old one: the restore renewed the wrapping keys
        // of both the account key and the storage key and removed the former ones.
        for (const auto& entry : keyring->entries)
            QVERIFY(firstEntries.find(entry.first) == firstEntries.end());
        s->deleteAccount();
        QVERIFY(keyring->entries.empty());
    }

    void backupRoundTrip_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // clang-format off
        QTest::newRow("as is") << "" << "";
        QTest::newRow("spaces") << "   " << "  ";
        QTest::newRow("line breaks and tabs") << "\n\t" << "\r\n\n";
        // clang-format on
    }
    void backupRoundTrip()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        storePlain(_a, 42);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        // The letter outside ASCII makes the round trip depend on the pass-phrase being turned
        // into bytes the same way for export and restore.
        const QString pass = QStringLiteral("pass phrase ü");
        const QString backup = backupOf(*s, pass);
        QVERIFY(!backup.isEmpty());
        // Base58 needs about 1.366 characters per byte. The longest key, 2377 bytes, with 16 bytes
        // of IV text and 3 of version and check makes 2396 bytes, or about 3,270 characters.
        QVERIFY(backup.size() > 3000 && backup.size() < 3400);
        QVERIFY(backupOf(*s, pass) != backup); // a fresh IV text each time

        // The restore goes into an empty store in another directory, so nothing of the source
        // account can help it.
        QTemporaryDir elsewhere;
        Preferences fresh(elsewhere.filePath(QStringLiteral("p.ini")));
        auto target = plainService(fresh);
        QVERIFY(!target->init());
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        const auto restored = target->restoreFromBackup(before + backup + after, pass);
        QVERIFY(restored);
        QCOMPARE(restored->address, _a.address);
        QCOMPARE(restored->privateKeyPkcs8, _a.privateKeyPkcs8);
        QVERIFY(restored->createdAt >= t0); // the time of the restore, not of the creation
        QCOMPARE(fresh.getString(SecurityService::prefPrivateKey), QString::fromLatin1(_a.privateKeyPkcs8.toHex()));
        QCOMPARE(fresh.getInt(SecurityService::prefCreatedAt), restored->createdAt);
    }

    void wrongPassphraseChangesNothing()
    {
        // B is stored while the backup holds A, so any effect of the failed restore would show in
        // the address, the key or the time.
        storePlain(_b, 5);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        const QString backupOfA =
            QString::fromLatin1(_vectors.value("backup").toObject().value("string").toString().toLatin1());
        QVERIFY(!s->restoreFromBackup(backupOfA, QStringLiteral("not the pass phrase")));
        QCOMPARE(s->currentAccount()->address, _b.address);
        QCOMPARE(stored(), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
        QCOMPARE(_prefs->getInt(SecurityService::prefCreatedAt), 5);
    }

    void restoreRejectsBadText_data()
    {
        QTest::addColumn<QString>("text");
        const QString good = _vectors.value("backup").toObject().value("string").toString();
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << " \n ";
        // '0' is not a Base58 digit. The text keeps its length, so the character is the only thing
        // wrong with it.
        QTest::newRow("outside the alphabet") << QString(good).replace(100, 1, QStringLiteral("0"));
        QString changed = good;
        // Swaps one valid digit for another, so the text still decodes and only the check can
        // reveal the change.
        changed[200] = changed[200] == 'a' ? 'b' : 'a';
        QTest::newRow("wrong check") << changed;
        // Decoded without looking at the check, which gives the version and check bytes along with
        // the payload. The check covers only the payload, so it still matches and the version byte
        // alone is wrong.
        QByteArray raw = *Base58::decode(good);
        raw[0] = char(0xCD);
        QTest::newRow("wrong version") << Base58::encode(raw);
        // Here the check is right but the payload is not: 16 bytes of IV text leave just 15 bytes
        // for the encrypted key.
        QTest::newRow("short payload") << Base58::encodeWithCheck(QByteArray(31, 'a'));
        // Correct in layout and check, with noise as the encrypted key. CFB8 has no padding or tag
        // that could fail, so decryption goes through and the key parser has to refuse the result.
        QTest::newRow("payload of noise") << Base58::encodeWithCheck(QByteArray(16, 'a') + QByteArray(2000, '\x11'));
        // The first 1184 encrypted bytes (1200 less the IV text) decrypt correctly, since each
        // CFB8 byte depends only on earlier ones. The result starts like a real key but is
        // incomplete.
        QTest::newRow("backup with its end cut") << Base58::encodeWithCheck(Base58::decodeWithCheck(good)->left(1200));
    }
    void restoreRejectsBadText()
    {
        QFETCH(QString, text);
        storePlain(_b, 5);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        // The right pass-phrase for the vector, so that a refusal is due to the text and not to
        // the pass-phrase.
        const QString pass = _vectors.value("backup").toObject().value("passphrase").toString();
        QSignalSpy changed(s.get(), &SecurityService::accountChanged);
        QVERIFY(!s->restoreFromBackup(text, pass));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s->currentAccount()->address, _b.address);
        QCOMPARE(stored(), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
    }

    // Decoding takes time with the square of the text's length, so a text longer than any backup
    // string is refused before it is decoded. The fixture pads the encrypted key: the key parser
    // ignores what follows the key, so without the limit every row would restore.
    void restoreLengthLimit_data()
    {
        QTest::addColumn<int>("padding"); // bytes after the key, encrypted with it
        QTest::addColumn<int>("blanks");  // white space on each side of the text
        QTest::addColumn<bool>("restores");
        // The longest PKCS#8 encoding of a 4096-bit key: every integer with a sign byte.
        const int longestKey = 2377;
        QTest::newRow("the key alone") << 0 << 0 << true;
        // The white space around the text does not count towards the limit.
        QTest::newRow("in 2,000 characters of white space") << 0 << 1000 << true;
        // Fills the key up to 2377 bytes: one of 2375 bytes would get 2 bytes of padding. A limit
        // set too low for the longest real key fails this row.
        QTest::newRow("as long as the longest key") << longestKey - int(_a.privateKeyPkcs8.size()) << 0 << true;
        QTest::newRow("6,000 characters") << 2000 << 0 << false;
    }
    void restoreLengthLimit()
    {
        QFETCH(int, padding);
        QFETCH(int, blanks);
        QFETCH(bool, restores);
        const QString pass = QStringLiteral("length limit ß");
        const QString iv = QStringLiteral("A1b2C3d4E5f6G7h8");
        // Built by hand because exportBackupString cannot add padding. The result is the cipher
        // text alone, so the IV text is put in front of it below, as in a real backup.
        const auto cipher = AesHelper::aesEncrypt256(_a.privateKeyPkcs8 + QByteArray(padding, 'p'), pass, iv);
        QVERIFY(cipher);
        const QString white = QString(blanks, QLatin1Char('\n'));
        const QString text = white + Base58::encodeWithCheck(iv.toLatin1() + *cipher) + white;
        // Noted without the surrounding line breaks: a log line might hold the text without them,
        // and the search would then miss it.
        _secrets << pass << text.trimmed();

        auto s = plainService(*_prefs);
        QVERIFY(!s->init());
        const auto restored = s->restoreFromBackup(text, pass);
        QCOMPARE(bool(restored), restores);
        if (restores)
            QCOMPARE(restored->address, _a.address);
        else
            QVERIFY(stored().isEmpty());
    }

    void vectorBackupRestores()
    {
        const QJsonObject v = _vectors.value("backup").toObject();
        auto s = plainService(*_prefs);
        // Restoring works on a service whose init() has not been called, with nothing stored yet.
        const auto account = s->restoreFromBackup(v.value("string").toString(), v.value("passphrase").toString());
        QVERIFY(account);
        QCOMPARE(account->address, _vectors.value("address_text").toString());
        // The vector's IV text is where the layout puts it.
        const QByteArray payload = *Base58::decodeWithCheck(v.value("string").toString());
        QCOMPARE(QString::fromLatin1(payload.left(16)), v.value("iv_text").toString());
    }

    // The backup format checked without AesHelper: PBKDF2, SHA-256 and MD5 called here, a bare
    // EVP AES-256-CFB8, and the `openssl pkey` command parsing the result as the same key.
    void backupFormatIndependentCheck()
    {
        storePlain(_a, 1);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        const QString pass = QStringLiteral("independent check");
        const QString backup = backupOf(*s, pass);
        const QByteArray payload = independentBase58CheckDecode(backup);
        // The cipher adds no padding, so the payload is exactly the 16 characters of IV text and
        // as many bytes as the key has.
        QCOMPARE(payload.size(), 16 + _a.privateKeyPkcs8.size());
        const QByteArray ivText = payload.left(16);
        for (char c : ivText)
            QVERIFY(QByteArray(AesHelper::randAlphabet).contains(c));

        unsigned char digest[32];
        unsigned int len = 0;
        // The salt for the key derivation is not stored separately: it is the first 16 of the 32
        // bytes of the SHA-256 of the IV text.
        QCOMPARE(EVP_Digest(ivText.constData(), size_t(ivText.size()), digest, &len, EVP_sha256(), nullptr), 1);
        unsigned char key[32];
        const QByteArray password = pass.toUtf8();
        // 1000 rounds of HMAC-SHA-256 over the UTF-8 pass-phrase give the 32 bytes AES-256 needs.
        // Changing the salt, the rounds or the encoding in the program would make existing backups
        // unreadable, and this check would fail.
        QCOMPARE(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), digest, 16, 1000, EVP_sha256(), 32, key),
                 1);
        unsigned char iv[16];
        // MD5 yields 16 bytes, just the size of an AES block, so the digest of the IV text serves
        // as the IV unshortened.
        QCOMPARE(EVP_Digest(ivText.constData(), size_t(ivText.size()), iv, &len, EVP_md5(), nullptr), 1);

        const QByteArray cipher = payload.mid(16);
        QByteArray plain(cipher.size(), '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int outLen = 0, tail = 0;
        QCOMPARE(EVP_DecryptInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, key, iv), 1);
        QCOMPARE(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &outLen,
                                   reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size())),
                 1);
        QCOMPARE(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + outLen, &tail), 1);
        EVP_CIPHER_CTX_free(ctx);
        // With a stream mode the output is as long as the input; the final call adds no bytes.
        QCOMPARE(outLen + tail, cipher.size());
        QCOMPARE(plain, _a.privateKeyPkcs8);

        // A missing command fails the test instead of skipping it, so the check cannot drop out
        // unnoticed.
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        QVERIFY2(!openssl.isEmpty(), "the openssl command is needed for this check");
        // Holds the decrypted key for the command to read; the directory and the file in it are
        // removed when the test function ends.
        QTemporaryDir tmp;
        const QString keyFile = tmp.filePath(QStringLiteral("key.der"));
        QFile f(keyFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(plain);
        // Closing writes out the buffered bytes; without it the command could find an incomplete
        // file.
        f.close();
        QProcess proc;
        proc.start(openssl,
                   {QStringLiteral("pkey"), QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                    keyFile, QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER")});
        QVERIFY(proc.waitForFinished(30000));
        QCOMPARE(proc.exitCode(), 0);
        // The public key that the command derives from the decrypted private key must match A's
        // X.509 encoding byte for byte. Hex keeps a mismatch readable in the test output.
        QCOMPARE(proc.readAllStandardOutput().toHex(), _a.publicKeyX509.toHex());
    }

    void deleteThenInit()
    {
        storePlain(_a, 9);
        auto s = plainService(*_prefs);
        QVERIFY(s->init());
        QSignalSpy changed(s.get(), &SecurityService::accountChanged);
        s->deleteAccount();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!s->currentAccount());
        // The entries are removed, not merely emptied.
        QVERIFY(!_prefs->contains(SecurityService::prefPrivateKey));
        QVERIFY(!_prefs->contains(SecurityService::prefCreatedAt));
        QVERIFY(!s->exportBackupString(QStringLiteral("p")));
        // Read again from the file, to show that the deletion reached the disk.
        Preferences reopened(prefsPath());
        QVERIFY(!plainService(reopened)->init());
    }

    void hexHelpers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << "000AFF" << QByteArray::fromHex("000aff") << true;
        QTest::newRow("lower case") << "000aff" << QByteArray::fromHex("000aff") << true;
        // Five digits make two bytes, and the last digit without a partner is dropped. It is not
        // an error, unlike a character that is no hex digit.
        QTest::newRow("odd last digit ignored") << "000aF" << QByteArray::fromHex("000a") << true;
        // Empty text is valid and gives no bytes, so a caller that needs a key must check for
        // emptiness itself.
        QTest::newRow("empty") << "" << QByteArray() << true;
        QTest::newRow("not hex") << "0g" << QByteArray() << false;
        QTest::newRow("space inside") << "00 a" << QByteArray() << false;
    }
    void hexHelpers()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto parsed = SecurityService::_hexToBytes(text);
        QCOMPARE(bool(parsed), valid);
        // An invalid text leaves the optional empty, and it must not be dereferenced then.
        if (valid)
            QCOMPARE(*parsed, bytes);
        // Writing uses lower case, while reading takes both.
        QCOMPARE(SecurityService::_bytesToHex(QByteArray::fromHex("000aff")), QStringLiteral("000aff"));
    }

    void extractPrivateKeyPart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // One byte below the shortest length that is cut; anything shorter than 80 bytes gives the
        // placeholder.
        QTest::newRow("79 bytes") << QByteArray(79, 'x') << "***";
        QTest::newRow("empty") << QByteArray() << "***";
        // Each byte holds its own index, so the expected text shows which part is taken: bytes 20
        // to 69, written as 14 to 45 in upper-case hex.
        QByteArray eighty(80, '\0');
        for (int i = 0; i < 80; ++i)
            eighty[i] = char(i);
        QTest::newRow("80 bytes") << eighty << QString::fromLatin1(eighty.mid(20, 50).toHex().toUpper());
        QTest::newRow("vector key") << fixtures::accountAPkcs8() << _vectors.value("private_key_part").toString();
    }
    void extractPrivateKeyPart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString part = SecurityService::_extractPrivateKeyPart(bytes);
        QCOMPARE(part, expected);
        // 50 bytes at two digits each; the placeholder is exempt.
        if (expected != "***")
            QCOMPARE(part.size(), 100);
    }

    void fixtureAccountsDiffer()
    {
        // Many tests tell accounts apart by address alone, so two equal fixtures would let them
        // pass without proving anything.
        const AccountModel c = fixtures::accountC();
        QVERIFY(_a.address != _b.address && _b.address != c.address && _a.address != c.address);
        for (const AccountModel& m : {_a, _b, c}) {
            QCOMPARE(m.address.size(), 48);
            QVERIFY(m.address.startsWith('M'));
            QCOMPARE(m.createdAt, fixtures::fixtureCreatedAt);
        }
    }

    void cleanupTestCase()
    {
        // Put back before g_logMutex is taken: captureMessage would try to lock the same mutex on
        // this thread if something were logged during the search.
        qInstallMessageHandler(g_previousHandler);
        QStringList secrets = _secrets;
        for (const AccountModel& m : {_a, _b}) {
            // Pieces of 32 bytes from inside each key, at bytes 100 and 1000, so that a log line
            // with only part of a key is found as well.
            secrets << QString::fromLatin1(m.privateKeyPkcs8.toHex().mid(200, 64));
            secrets << QString::fromLatin1(m.privateKeyPkcs8.toHex().mid(2000, 64));
        }
        QMutexLocker lock(&g_logMutex);
        // Searched without regard to case, as hex may be logged in either. Empty secrets are
        // passed over because every line contains the empty string.
        for (const QString& line : std::as_const(g_log))
            for (const QString& secret : std::as_const(secrets))
                QVERIFY2(secret.isEmpty() || !line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
    }
};

// Runs without a display but still provides the application object and event loop that the signal
// waits need.
QTEST_GUILESS_MAIN(TstSecurityService)
#include "tst_security_service.moc"
