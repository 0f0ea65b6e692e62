#pragma once
// Protection of a secret (the SMTP password) that a settings file refers to. The file
// never holds the secret in readable form and the program holds no key:
// - with a Secret Service on the session bus (libsecret), the secret lives in the
//   user's keyring and the file holds "keyring:" and the entry's random id;
// - otherwise the secret is encrypted with AES-256-GCM under a random key kept in a
//   per-user key file that only the user can read, and the file holds "aesgcm:" and
//   the base64 of nonce, cipher text and tag.
#include <QString>
#include <optional>

namespace platform {

enum class SecretBackend {
    Automatic,      // the Secret Service when one answers, else the key file
    SecretService,  // the Secret Service only
    KeyFile,        // the key file only (tests, and machines without a keyring)
};

// Chooses how new values are protected; returns the previous choice. Reading always
// accepts both forms.
SecretBackend SetSecretBackend(SecretBackend backend);

// True when libsecret is built in and a Secret Service answers (or can be started) on
// the session bus. Never starts a session bus of its own.
bool SecretServiceAvailable();

// The key file: <user config folder>/Tolvane/secret.key unless overridden (an empty
// path restores the default).
QString SecretKeyFilePath();
void SetSecretKeyFilePath(const QString& path);

// The text to store for the secret. `previous` is the stored text it replaces: a
// keyring entry named there is updated in place, or removed when the secret now goes
// elsewhere or is empty. An empty secret gives the empty text. nullopt (and the
// reason) when the secret could not be protected; nothing readable is ever returned.
std::optional<QString> ProtectSecret(const QString& secret, const QString& previous = {}, QString* error = nullptr);

// True when the text has one of the protected forms above.
bool IsProtectedSecret(const QString& stored);

// The secret of a protected text (the empty text for an empty one); nullopt with the
// reason when it cannot be recovered (no keyring, entry gone, other key, damaged text).
std::optional<QString> UnprotectSecret(const QString& stored, QString* error = nullptr);

}  // namespace platform
