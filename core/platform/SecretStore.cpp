// glib's headers use the word "signals", which Qt's headers turn into a macro: they go
// first.
#ifdef TOLVANE_HAVE_LIBSECRET
#include <gio/gio.h>
#include <libsecret/secret.h>
#endif

#include "core/platform/SecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSecret, "tolvane.secret")

namespace platform {
namespace {

// The prefix of a stored text tells how to open it: "keyring:" is followed by an entry id of 32
// hex digits, "aesgcm:" by base64. UnprotectSecret chooses its path by these, so changing one
// makes texts already stored unreadable.
const QString kKeyringPrefix = QStringLiteral("keyring:");
const QString kCipherPrefix = QStringLiteral("aesgcm:");
constexpr int kKeySize = 32;    // AES-256
constexpr int kNonceSize = 12;  // the GCM standard nonce
constexpr int kTagSize = 16;
// Binds every cipher text to this use and format version.
constexpr char kAssociatedData[] = "Tolvane stored secret v1";

// Automatic tries the keyring and falls back to the key file, KeyFile skips the keyring, and
// SecretService fails rather than fall back. It steers writing; reading goes by the prefix of the
// stored text.
SecretBackend g_backend = SecretBackend::Automatic;
QString g_keyFileOverride;

// Reads errno at the moment of the call, so it must come before anything else that could change
// errno.
QString Errno(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool RandomBytes(unsigned char* out, int size) { return RAND_bytes(out, size) == 1; }

// ---------------------------------------------------------------------------
// The key file

std::optional<QByteArray> ReadKey(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the descriptor, not the path, so the file examined is the file read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Errno("cannot open the key file");
        return std::nullopt;
    }
    struct stat st {};
    QByteArray key;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        if (error) *error = Errno("cannot examine the key file");
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ok = false;
        if (error) *error = QStringLiteral("the key file %1 is not a file of this user").arg(path);
    } else if (st.st_size != kKeySize) {
        // A key is exactly 32 raw bytes, without header or line end; a file of 31 or 33 bytes is
        // refused rather than padded or cut.
        ok = false;
        if (error) *error = QStringLiteral("the key file %1 is damaged").arg(path);
    } else {
        if ((st.st_mode & 077) != 0) {
            // Others could read it: take the rights back before using it.
            qCWarning(lcSecret) << "key file" << path << "was readable by others; restricting it to its owner";
            if (::fchmod(fd, 0600) != 0) qCWarning(lcSecret) << Errno("fchmod");
        }
        key.resize(kKeySize);
        qsizetype got = 0;
        while (got < kKeySize) {
            const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
            // A read may be interrupted or return fewer bytes than asked, hence the loop. Zero
            // means the file ended early, which the count after the loop turns into an error.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        if (got != kKeySize) {
            ok = false;
            OPENSSL_cleanse(key.data(), key.size());
            if (error) *error = QStringLiteral("the key file %1 could not be read").arg(path);
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

// Creates the key file with a new random key unless one exists (then that one is
// read). The file appears whole or not at all: it is written under another name and
// linked into place, which fails when another process was first.
std::optional<QByteArray> CreateKey(const QString& path, QString* error) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The parents get ordinary rights, but the last folder is made by mkdir with 0700, so it
        // is closed to others from its first moment. EEXIST is accepted because another process
        // may have created it since the test above.
        if (!QDir().mkpath(parent) || (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)) {
            if (error) *error = Errno("cannot create the key folder");
            return std::nullopt;
        }
    }
    QByteArray key(kKeySize, '\0');
    if (!RandomBytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize)) {
        if (error) *error = QStringLiteral("no random numbers for a new key");
        return std::nullopt;
    }
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems. mkostemp replaces the X's in this buffer, which then holds the real name for link
    // and unlink.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.secret.key.XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        OPENSSL_cleanse(key.data(), key.size());
        if (error) *error = Errno("cannot create the key file");
        return std::nullopt;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (written && done < kKeySize) {
        const ssize_t n = ::write(fd, key.constData() + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += n;
    }
    // The content is flushed to disk before the file gets its final name, so a crash should not
    // leave that name on an incomplete key.
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    int linked = -1;
    int linkErrno = 0;
    if (written) {
        linked = ::link(temp.constData(), QFile::encodeName(path).constData());
        // Kept aside because the unlink below may overwrite errno, and the cause of a failed link
        // decides what happens next.
        linkErrno = errno;
    }
    ::unlink(temp.constData());
    if (!written) {
        OPENSSL_cleanse(key.data(), key.size());
        if (error) *error = QStringLiteral("cannot write the key file %1").arg(path);
        return std::nullopt;
    }
    if (linked != 0) {
        OPENSSL_cleanse(key.data(), key.size());
        // Another process linked its key first. This one is dropped and the other is read, so that
        // both processes encrypt with the same key.
        if (linkErrno == EEXIST) return ReadKey(path, error);
        errno = linkErrno;
        if (error) *error = Errno("cannot create the key file");
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> KeyForWriting(QString* error) {
    const QString path = SecretKeyFilePath();
    // exists() follows links and reports a dangling one as missing; the second test sends that
    // case to ReadKey, which refuses it with an error.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return ReadKey(path, error);
    return CreateKey(path, error);
}

// ---------------------------------------------------------------------------
// AES-256-GCM

std::optional<QString> Encrypt(const QString& secret, QString* error) {
    std::optional<QByteArray> key = KeyForWriting(error);
    if (!key) return std::nullopt;
    QByteArray plain = secret.toUtf8();
    // One buffer holds nonce, cipher text and tag in that order, and Decrypt cuts it up by the
    // same sizes. GCM output is as long as its input: a secret of 10 bytes gives 12 + 10 + 16 = 38
    // bytes, or 52 base64 characters.
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher = nonce + kNonceSize;
    // Every encryption draws a new nonce, because GCM loses its protection when a nonce repeats
    // under one key. The same secret therefore gives a different text each time.
    bool ok = RandomBytes(nonce, kNonceSize);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The order is fixed: key and nonce, then the associated data (a null output marks it as
    // such), then the secret, then the final step, after which the tag can be read. The first
    // failure skips the rest.
    ok = ok && ctx != nullptr &&
         EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                            nonce) == 1 &&
         EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData),
                           static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
         EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                           static_cast<int>(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx, cipher + len, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Reached on success and failure alike, so neither the key nor the UTF-8 copy stays in these
    // buffers.
    OPENSSL_cleanse(key->data(), key->size());
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) {
        if (error) *error = QStringLiteral("the secret could not be encrypted");
        return std::nullopt;
    }
    return kCipherPrefix + QString::fromLatin1(out.toBase64());
}

std::optional<QString> Decrypt(const QString& body, QString* error) {
    // Strict decoding: a foreign character fails here instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes, nonce and tag around an empty text, is the least possible; anything shorter would
    // make cipherSize negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) {
        if (error) *error = QStringLiteral("the stored secret is damaged");
        return std::nullopt;
    }
    const QByteArray& data = decoded.decoded;
    const QString path = SecretKeyFilePath();
    // Reads the key but does not create one: a new random key could not open a text that already
    // exists.
    std::optional<QByteArray> key = ReadKey(path, error);
    if (!key) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* cipher = nonce + kNonceSize;
    const int cipherSize = static_cast<int>(data.size()) - kNonceSize - kTagSize;
    QByteArray tag = data.right(kTagSize);
    QByteArray plain(cipherSize, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    bool ok = ctx != nullptr &&
              EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key->constData()), nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData),
                                static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, cipher, cipherSize) == 1;
    total = len;
    // The expected tag must be set before the final step, which compares it. Until that succeeds,
    // the bytes in plain are unverified and must not be used.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) {
        // Decrypted bytes that failed the check are wiped and not returned. A different key, a
        // changed text and a changed kAssociatedData all end here and look the same.
        OPENSSL_cleanse(plain.data(), plain.size());
        if (error) *error = QStringLiteral("the stored secret does not open with the key in %1").arg(path);
        return std::nullopt;
    }
    QString secret = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return secret;
}

// ---------------------------------------------------------------------------
// The Secret Service

bool IsKeyringId(const QString& id) {
    // Matches what NewKeyringId makes: 16 bytes as 32 lower-case hex digits. Upper-case digits are
    // refused.
    if (id.size() != 32) return false;
    for (QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString NewKeyringId() {
    unsigned char bytes[16];
    // An empty id tells ProtectSecret that no entry can be named, and it then passes over the
    // keyring.
    if (!RandomBytes(bytes, sizeof bytes)) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Gives an empty text for whatever is not a well-formed keyring reference, so callers use
// emptiness as the test for "not in the keyring".
QString KeyringIdOf(const QString& stored) {
    if (!stored.startsWith(kKeyringPrefix)) return {};
    const QString id = stored.mid(kKeyringPrefix.size());
    return IsKeyringId(id) ? id : QString();
}

#ifdef TOLVANE_HAVE_LIBSECRET
// Entries are found again by the schema name and these two attributes; changing any of them would
// leave existing entries out of reach.
const SecretSchema* Schema() {
    // clang-format off
    static const SecretSchema schema = {
        "org.tolvane.StoredSecret",
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // clang-format on
    return &schema;
}

constexpr char kApplication[] = "Tolvane";

// Frees the error and sets the caller's pointer back to null, so it can be used for another call.
// The fallback serves a failure that came without an error object.
QString TakeError(GError*& err, const char* fallback) {
    QString text = err != nullptr ? QString::fromUtf8(err->message) : QString::fromLatin1(fallback);
    g_clear_error(&err);
    return text;
}

// One use of the Secret Service: a service object opened for it on the session bus of
// the moment, and let go afterwards. libsecret's shared service (secret_password_*) is not
// used: it keeps GLib's shared connection for the life of the program, so once that bus
// is gone (a restarted session bus, a test's private bus) every later use would meet the
// closed connection. Opening costs a few milliseconds; the keyring is used rarely.
class KeyringUse {
public:
    // A failure leaves Service() null and the reason in error, so callers test Service() before
    // anything else. The bus may be open even then, and the destructor releases whichever of the
    // two exists.
    explicit KeyringUse(QString* error) {
        GError* err = nullptr;
        // Held for the use, so the service runs on this connection, which must not end the
        // program when the bus goes away meanwhile.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (bus_ == nullptr) {
            const QString reason = TakeError(err, "no session bus");
            if (error) *error = reason;
            return;
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        // The flag sets up the session for passing secrets during the opening, so a failure there
        // shows up here and not at the first store or lookup.
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
        if (service_ == nullptr) {
            const QString reason = TakeError(err, "the Secret Service does not answer");
            if (error) *error = reason;
        }
    }
    ~KeyringUse() {
        if (service_ != nullptr) g_object_unref(service_);
        if (bus_ != nullptr) g_object_unref(bus_);
    }
    // A copy would release the same two references a second time.
    KeyringUse(const KeyringUse&) = delete;
    KeyringUse& operator=(const KeyringUse&) = delete;

    SecretService* Service() const { return service_; }

private:
    GDBusConnection* bus_ = nullptr;
    SecretService* service_ = nullptr;
};

// The attributes that name an entry; the caller drops the table.
GHashTable* EntryAttributes(const QString& id) {
    const QByteArray idText = id.toLatin1();
    return secret_attributes_build(Schema(), "application", kApplication, "id", idText.constData(), nullptr);
}

// Storing under attributes that already exist updates that entry, which is what lets ProtectSecret
// reuse an id without leaving a second entry behind.
bool KeyringStore(const QString& id, const QString& secret, QString* error) {
    const KeyringUse keyring(error);
    if (keyring.Service() == nullptr) return false;
    QByteArray utf8 = secret.toUtf8();
    SecretValue* value = secret_value_new(utf8.constData(), utf8.size(), "text/plain");
    // The secret value holds its own copy by now, so this buffer can be wiped before the store.
    OPENSSL_cleanse(utf8.data(), utf8.size());
    GHashTable* attributes = EntryAttributes(id);
    GError* err = nullptr;
    const gboolean ok = secret_service_store_sync(keyring.Service(), Schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                  "Tolvane SMTP password", value, nullptr, &err);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (!ok) {
        const QString reason = TakeError(err, "the keyring refused the secret");
        if (error) *error = reason;
        return false;
    }
    return true;
}

std::optional<QString> KeyringLookup(const QString& id, QString* error) {
    const KeyringUse keyring(error);
    if (keyring.Service() == nullptr) return std::nullopt;
    GHashTable* attributes = EntryAttributes(id);
    GError* err = nullptr;
    SecretValue* found = secret_service_lookup_sync(keyring.Service(), Schema(), attributes, nullptr, &err);
    g_hash_table_unref(attributes);
    if (err != nullptr) {
        const QString reason = TakeError(err, "keyring lookup failed");
        if (found != nullptr) secret_value_unref(found);
        if (error) *error = reason;
        return std::nullopt;
    }
    // A missing entry is no error to libsecret: it returns null with err unset. A value that is
    // not text gives null here too, and both are reported as no such entry.
    const gchar* text = found != nullptr ? secret_value_get_text(found) : nullptr;
    if (text == nullptr) {
        if (found != nullptr) secret_value_unref(found);
        if (error) *error = QStringLiteral("the keyring holds no such entry");
        return std::nullopt;
    }
    // The text belongs to the secret value, so it is copied before the value is released.
    QString secret = QString::fromUtf8(text);
    secret_value_unref(found);
    return secret;
}

// Failures are logged and not returned: by the time this runs the caller has its new stored text,
// and a leftover entry does not change that result.
void KeyringClear(const QString& id) {
    QString reason;
    const KeyringUse keyring(&reason);
    if (keyring.Service() == nullptr) {
        qCWarning(lcSecret) << "could not remove the keyring entry:" << reason;
        return;
    }
    GHashTable* attributes = EntryAttributes(id);
    GError* err = nullptr;
    secret_service_clear_sync(keyring.Service(), Schema(), attributes, nullptr, &err);
    g_hash_table_unref(attributes);
    if (err != nullptr) qCWarning(lcSecret) << "could not remove the keyring entry:" << TakeError(err, "");
}

bool SessionBusKnown() {
    // Checks for a known bus address or the usual socket first, because GLib may otherwise try to
    // start a session bus of its own.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool BusNameAvailable(GDBusConnection* bus, const char* name) {
    GError* err = nullptr;
    // Asks first whether the name has an owner now, then whether the bus could start a service for
    // it on demand; either is enough. Each call waits at most 2000 ms, and one that fails counts
    // as not available.
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (owned == nullptr) {
        qCInfo(lcSecret) << "session bus does not answer:" << TakeError(err, "");
        return false;
    }
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    if (has) return true;
    GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (names == nullptr) {
        g_clear_error(&err);
        return false;
    }
    bool activatable = false;
    GVariantIter* iter = nullptr;
    const gchar* each = nullptr;
    g_variant_get(names, "(as)", &iter);
    // "&s" borrows the strings from names, so nothing is freed in the loop and names must stay
    // alive until it ends.
    while (g_variant_iter_loop(iter, "&s", &each)) {
        if (std::strcmp(each, name) == 0) activatable = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return activatable;
}
#endif

}  // namespace

SecretBackend SetSecretBackend(SecretBackend backend) {
    const SecretBackend previous = g_backend;
    g_backend = backend;
    return previous;
}

// True means the service runs or can be started, not that it will accept a secret: a store can
// still fail, and ProtectSecret handles that separately.
bool SecretServiceAvailable() {
#ifdef TOLVANE_HAVE_LIBSECRET
    if (!SessionBusKnown()) return false;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
        qCInfo(lcSecret) << "no session bus:" << TakeError(err, "");
        return false;
    }
    // The shared connection would otherwise end the program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const bool available = BusNameAvailable(bus, "org.freedesktop.secrets");
    g_object_unref(bus);
    return available;
#else
    return false;
#endif
}

QString SecretKeyFilePath() {
    if (!g_keyFileOverride.isEmpty()) return g_keyFileOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tolvane/secret.key");
}

void SetSecretKeyFilePath(const QString& path) { g_keyFileOverride = path; }

// Looks at the form alone and opens nothing. After "keyring:" a valid id is required, while
// "aesgcm:" is enough whatever follows it.
bool IsProtectedSecret(const QString& stored) {
    return !KeyringIdOf(stored).isEmpty() || stored.startsWith(kCipherPrefix);
}

// Returns the text to keep in place of the secret. previous is the text kept until now and matters
// when it names a keyring entry: that entry is updated in place, or cleared once the secret is
// empty or has gone to the key file. With the KeyFile backend the old entry is left alone.
std::optional<QString> ProtectSecret(const QString& secret, const QString& previous, QString* error) {
    const QString previousId = KeyringIdOf(previous);
    QString reason;
    std::optional<QString> stored;
    if (!secret.isEmpty() && g_backend != SecretBackend::KeyFile) {
        bool tried = false;
#ifdef TOLVANE_HAVE_LIBSECRET
        if (SecretServiceAvailable()) {
            tried = true;
            const QString id = previousId.isEmpty() ? NewKeyringId() : previousId;
            // Returns before the clearing at the end, which would otherwise remove the entry just
            // written when the old id was reused.
            if (!id.isEmpty() && KeyringStore(id, secret, &reason)) return kKeyringPrefix + id;
        } else {
            reason = QStringLiteral("no Secret Service answers on the session bus");
        }
#else
        reason = QStringLiteral("this build has no Secret Service support");
#endif
        if (g_backend == SecretBackend::SecretService) {
            if (error) *error = reason;
            return std::nullopt;
        }
        // Warns when a service was there but did not take the secret; having no service at all is
        // an ordinary case and passes silently.
        if (tried)
            qCWarning(lcSecret).noquote()
                << "the Secret Service refused the secret (" << reason << "); using the key file";
    }
    if (secret.isEmpty()) {
        // An empty secret is stored as an empty text in every backend. The optional holds a value
        // here, so callers can tell this success from a failure.
        stored = QString();
    } else {
        stored = Encrypt(secret, &reason);
        // Leaves before the old keyring entry is cleared, so a failed encryption does not cost the
        // caller the secret stored before.
        if (!stored) {
            if (error) *error = reason;
            return std::nullopt;
        }
    }
#ifdef TOLVANE_HAVE_LIBSECRET
    // The secret no longer lives in the keyring entry named before.
    if (!previousId.isEmpty() && g_backend != SecretBackend::KeyFile && SecretServiceAvailable())
        KeyringClear(previousId);
#endif
    return stored;
}

std::optional<QString> UnprotectSecret(const QString& stored, QString* error) {
    // The counterpart of ProtectSecret's empty text: a success with an empty secret, not an error.
    if (stored.isEmpty()) return QString();
    // The form decides, not g_backend, so a text written under another backend setting still
    // opens.
    if (stored.startsWith(kCipherPrefix)) return Decrypt(stored.mid(kCipherPrefix.size()), error);
    const QString id = KeyringIdOf(stored);
    if (!id.isEmpty()) {
#ifdef TOLVANE_HAVE_LIBSECRET
        if (!SecretServiceAvailable()) {
            if (error) *error = QStringLiteral("no Secret Service answers on the session bus");
            return std::nullopt;
        }
        return KeyringLookup(id, error);
#else
        if (error) *error = QStringLiteral("this build has no Secret Service support");
        return std::nullopt;
#endif
    }
    // Also reached by "keyring:" with a malformed id, since KeyringIdOf gives an empty text for
    // it.
    if (error) *error = QStringLiteral("the stored secret has an unknown form");
    return std::nullopt;
}

}  // namespace platform
