#pragma once
// Hosting of controls from component libraries (core/platform/ComponentApi.h): a control is
// created by its class identifier (ProgID, for example "Ticklet.HighResTimer"), which
// the component registry of the machine-wide store maps to a library; when the
// registry has no usable entry, a side-by-side manifest in the program folder may name
// the library instead (so a program that was just built, or installed without rights to
// the machine-wide store, still finds its controls). The host sets and reads the
// control's properties by name, hands it stored values and its ambient user-mode flag,
// and passes its events on as a Qt signal.
//
// A side-by-side manifest is any "*.manifest" file in the program folder:
//
//   <assembly manifestVersion="1.0">
//     <assemblyIdentity name="Ticklet" version="1.0.0.0"/>
//     <file name="libTicklet.so">
//       <comClass clsid="{...}" progid="Ticklet.HighResTimer" threadingModel="Apartment"/>
//     </file>
//   </assembly>
//
// The file name must be a plain name: the library is always the file of that name in
// the program folder.
//
// Loaded libraries stay loaded for the life of the process. Everything happens on the
// thread that creates the control.
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>

struct ComponentObject;

namespace platform {

// Stored property values of one control, in the order they were written. Names compare
// without regard to case.
class PropertyBag {
public:
    bool IsEmpty() const { return values_.isEmpty(); }
    QStringList Names() const;
    bool Contains(const QString& name) const;
    // An invalid QVariant when nothing is stored under the name.
    QVariant Value(const QString& name) const;
    // Replaces a stored value in its place, or appends a new one.
    void SetValue(const QString& name, const QVariant& value);
    void Clear() { values_.clear(); }

    bool operator==(const PropertyBag& other) const { return values_ == other.values_; }

private:
    QList<std::pair<QString, QVariant>> values_;
};

// One place that names the library of a class.
struct ComponentClass {
    enum class Source { Registry, Manifest };
    QString progId;
    QString clsid;
    QString libraryPath;  // absolute
    Source source = Source::Registry;
    QString origin;  // the registry key or the manifest file that named the library
};

class HostedControl;

namespace ComponentHost {

// The registry key under which classes are registered.
QString ClassesKey();

struct CreateOptions {
    // False while the container is being designed: the control then only stores values.
    bool userMode = true;
    // The values a window kept for the control; null for a new control.
    const PropertyBag* storedProperties = nullptr;
};

// The places that name the class, in the order they are tried: the component registry,
// then the manifests of the program folder in name order. Entries that cannot be used
// (a relative or missing library path, a file name that would leave the program folder,
// a damaged manifest) are left out, and why is added to *problems.
QList<ComponentClass> FindClass(const QString& progId, QStringList* problems = nullptr);

// Creates the control: the first place whose library loads and makes the object wins.
// The control gets its stored values (or starts new) before its events are connected,
// so events raised while it reads them are not passed on. Throws platform::VbError 429
// when no place gives a control; the description says why.
std::unique_ptr<HostedControl> CreateControl(const QString& progId, const CreateOptions& options = {});

}  // namespace ComponentHost

// A control created by ComponentHost::CreateControl. Destroying it releases the control
// (a running timer stops without an event); that may happen inside its own event.
class HostedControl : public QObject {
    Q_OBJECT

public:
    ~HostedControl() override;
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Where the control came from.
    const ComponentClass& Class() const { return class_; }

    // Late-bound properties. Failures throw platform::VbError: 438 for a name the control
    // does not have, 13 for a value that does not convert, 6 for a number out of range.
    QVariant Property(const QString& name) const;
    // By reference: a value the control corrects (Interval -5 becomes 0) comes back in
    // the caller's variable.
    void SetProperty(const QString& name, QVariant& value);
    void SetProperty(const QString& name, const QVariant& value);

    // The values the control keeps (defaults are left out), in its writing order.
    PropertyBag WriteProperties() const;

    // The container's ambient user-mode flag, asked by the control on every change.
    bool UserMode() const { return userMode_; }
    void SetUserMode(bool userMode) { userMode_ = userMode; }

    // The control's size in twips; Resize returns the size it took.
    QSize Extent() const;
    QSize Resize(const QSize& twips);

signals:
    // An event of the control, by its name ("Timer", "StartTimer", "StopTimer"), with its
    // arguments (StartTimer: the interval just started, an int).
    void EventRaised(const QString& name, const QVariantList& arguments);

private:
    friend struct HostedControlAccess;
    HostedControl(ComponentClass componentClass, bool userMode);

    ComponentClass class_;
    bool userMode_ = true;
    ComponentObject* object_ = nullptr;
};

}  // namespace platform
