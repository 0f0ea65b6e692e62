#include "feeds/ItemKey.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace ItemKey {
namespace {

constexpr QChar kLinklessMark = u'#';
constexpr int kIdLength = 32;

// Each field with its length before it, so that no two different sets of fields give
// the same bytes.
void AddField(QByteArray& bytes, const QString& field) {
    const QByteArray utf8 = field.toUtf8();
    bytes += QByteArray::number(utf8.size());
    bytes += ':';
    bytes += utf8;
}

QString Digest(const QByteArray& bytes) {
    // Plain MD5 of the UTF-8 text: these identifiers never existed under the link digest,
    // whose code-page bytes would make titles in other scripts alike.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool IsLowerHex(QStringView s) {
    for (const QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

}  // namespace

QString LinklessId(const QString& guid, const QString& title, const QString& storedDate, const QString& media,
                   const QString& description) {
    QByteArray bytes;
    if (!guid.isEmpty()) {
        bytes = "guid ";
        AddField(bytes, guid);
    } else {
        bytes = "item ";
        AddField(bytes, title);
        AddField(bytes, storedDate);
        AddField(bytes, media);
        AddField(bytes, description);
    }
    return Digest(bytes);
}

QString StoredId(const QString& id, const QString& link, const QString& title, const QString& storedDate,
                 const QString& media, const QString& description) {
    if (!id.isEmpty() || !link.isEmpty()) return id;
    return LinklessId(QString(), title, storedDate, media, description);
}

QString RowKey(const QString& link, const QString& id) {
    if (!link.isEmpty()) return link;
    if (id.isEmpty()) return {};
    return kLinklessMark + id;
}

bool LinklessKeyId(const QString& key, QString& id) {
    if (key.size() != 1 + kIdLength || key[0] != kLinklessMark || !IsLowerHex(QStringView(key).mid(1))) return false;
    id = key.mid(1);
    return true;
}

}  // namespace ItemKey
