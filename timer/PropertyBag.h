#pragma once
// The container's store of a control's property values, as the control sees it during
// ReadProperties and WriteProperties. A value equal to its default is never written,
// and a missing value reads as the default, so a control saved with default values
// stores nothing.
#include <QString>
#include <QVariant>
#include <optional>

namespace ticklet {

class PropertyBag {
public:
    virtual ~PropertyBag() = default;

    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) {
        std::optional<QVariant> stored = Lookup(name);
        return stored ? *stored : defaultValue;
    }

    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue) {
        if (value == defaultValue) return;
        Store(name, value);
    }

protected:
    // The stored value, or nothing when the name holds none.
    virtual std::optional<QVariant> Lookup(const QString& name) = 0;
    virtual void Store(const QString& name, const QVariant& value) = 0;
};

}  // namespace ticklet
