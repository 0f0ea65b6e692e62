/*
 * Turns a dotted class name into a live control from a shared library and wraps it in a
 * HostedControl. CreateControl asks FindClass for candidate places, registry before manifests, and
 * gives each to HostedControlAccess::TryCreate until one succeeds; the reasons for rejected places
 * gather in one list that ends up in the log or in the thrown error. Values cross the C interface
 * through ToComponent and FromComponent, stored values through the BagRead and BagWrite callbacks,
 * and events come back through Invoke. Result codes become VbError in ThrowFailure. The table of
 * loaded libraries is shared by the whole process and guarded by a mutex.
 */
#include "core/platform/ComponentHost.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <cmath>

#include "core/platform/AppPath.h"
#include "core/platform/ComponentApi.h"
#include "core/platform/Errors.h"
#include "core/platform/MachineStore.h"
#include "core/platform/XmlDom.h"

namespace platform {
namespace {
Q_LOGGING_CATEGORY(lcHost, "tolvane.components")

constexpr long kCannotCreateObject = 429;

// ---- names and paths --------------------------------------------------------------------

// A ProgID becomes part of a registry key path: only the characters of dotted names.
bool IsProgIdText(const QString& text) {
    // No backslash can match, so the text cannot add levels to the key path. The first character
    // must be a letter, digit or underscore, which rules out names such as "..".
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\-]*$"));
    return re.match(text).hasMatch();
}

// The braces are required and hex digits may have either case. FindInRegistry puts the identifier
// into a key path, so this form also keeps backslashes out of that path.
bool IsClsidText(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return re.match(text).hasMatch();
}

// A manifest names a file of its own folder, never a path.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// A failed query, a value of another type and blank text all come back as an empty string, so
// callers need just one isEmpty test.
QString DefaultValue(const QString& key) {
    MachineStore::Value value;
    if (MachineStore::QueryValue(key, QString(), value) != MachineStore::kSuccess) return {};
    return value.type == MachineStore::kString ? value.text.trimmed() : QString();
}

void Note(QStringList* problems, const QString& problem) {
    if (problems != nullptr) problems->append(problem);
}

// Follows two links: the ProgID key gives the class identifier, whose InprocServer32 key gives the
// library path. For "Ticklet.HighResTimer" the first read is the default value of
// "Ticklet.HighResTimer\CLSID" below ClassesKey(). Adds at most one place.
void FindInRegistry(const QString& progId, QList<ComponentClass>& found, QStringList* problems) {
    const QString progKey = ComponentHost::ClassesKey() + QLatin1Char('\\') + progId;
    const QString clsid = DefaultValue(progKey + QStringLiteral("\\CLSID"));
    if (clsid.isEmpty()) return;  // not registered: not a problem, the manifests may know it
    if (!IsClsidText(clsid)) {
        Note(problems, QStringLiteral("the registry gives the malformed class identifier \"%1\"").arg(clsid));
        return;
    }
    const QString serverKey =
        ComponentHost::ClassesKey() + QStringLiteral("\\CLSID\\") + clsid + QStringLiteral("\\InprocServer32");
    const QString path = DefaultValue(serverKey);
    if (path.isEmpty()) {
        Note(problems, QStringLiteral("the registry names no library for %1").arg(clsid));
        return;
    }
    // A relative path would make dlopen search the system's library folders.
    if (!QDir::isAbsolutePath(path)) {
        Note(problems, QStringLiteral("the registered library \"%1\" is not an absolute path").arg(path));
        return;
    }
    // Checked here so that a stale registration gives its own clear reason and the manifests can
    // still supply the class. Whether the file really loads is found out later, in LoadServer.
    if (!QFileInfo(path).isFile()) {
        Note(problems, QStringLiteral("the registered library \"%1\" does not exist").arg(path));
        return;
    }
    // cleanPath folds "." and ".." steps, so "/opt/a/../b/libX.so" and "/opt/b/libX.so" share one
    // entry in LoadServer's table, which is keyed by this text. Symbolic links are not resolved.
    found.append(ComponentClass{progId, clsid, QDir::cleanPath(path), ComponentClass::Source::Registry, serverKey});
}

// Adds one place for each usable comClass entry with this ProgID, so several manifests, or several
// entries of one manifest, can each contribute. A bad manifest or entry is noted and skipped, and
// the search goes on with the next.
void FindInManifests(const QString& progId, QList<ComponentClass>& found, QStringList* problems) {
    const QDir folder(ProgramFolder());
    // Sorting by name fixes the order in which CreateControl tries the places when more than one
    // manifest names the class.
    const QStringList manifests =
        folder.entryList(QStringList{QStringLiteral("*.manifest")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& manifestName : manifests) {
        const QString manifestPath = folder.filePath(manifestName);
        XmlDocument doc;
        if (!doc.LoadFile(manifestPath)) {
            Note(problems,
                 QStringLiteral("the manifest %1 is not readable XML (%2)").arg(manifestName, doc.ParseError()));
            continue;
        }
        const XmlNode assembly = doc.DocumentElement();
        if (assembly.IsNull() || assembly.NodeName() != QLatin1String("assembly")) {
            Note(problems, QStringLiteral("the manifest %1 has no assembly element").arg(manifestName));
            continue;
        }
        // Just the direct nesting assembly, file, comClass is searched. Element names must match
        // exactly in case, while the ProgID is compared without regard to case.
        for (const XmlNode& file : assembly.Children()) {
            if (!file.IsElement() || file.NodeName() != QLatin1String("file")) continue;
            for (const XmlNode& comClass : file.Children()) {
                if (!comClass.IsElement() || comClass.NodeName() != QLatin1String("comClass")) continue;
                // This test comes before the checks on file name and identifier, so a damaged
                // entry of some other class does not show up among the problems of this one.
                if (comClass.Attribute(QStringLiteral("progid")).trimmed().compare(progId, Qt::CaseInsensitive) != 0) {
                    continue;
                }
                const QString fileName = file.Attribute(QStringLiteral("name")).trimmed();
                const QString clsid = comClass.Attribute(QStringLiteral("clsid")).trimmed();
                if (!IsPlainFileName(fileName)) {
                    Note(problems, QStringLiteral("the manifest %1 names the library \"%2\", which is not a file of "
                                                  "the program folder")
                                       .arg(manifestName, fileName));
                    continue;
                }
                if (!IsClsidText(clsid)) {
                    Note(problems, QStringLiteral("the manifest %1 gives the malformed class identifier \"%2\"")
                                       .arg(manifestName, clsid));
                    continue;
                }
                // The absolute path matters to dlopen, which would look for a bare file name in
                // the system's library folders instead of the program folder.
                const QString path = folder.absoluteFilePath(fileName);
                if (!QFileInfo(path).isFile()) {
                    Note(problems, QStringLiteral("the library %1 named by the manifest %2 does not exist")
                                       .arg(path, manifestName));
                    continue;
                }
                found.append(ComponentClass{progId, clsid, path, ComponentClass::Source::Manifest, manifestPath});
            }
        }
    }
}

// ---- loaded libraries ---------------------------------------------------------------------

struct LoadedServer {
    ComponentDllGetClassObjectFn getClassObject = nullptr;
};

// Libraries stay loaded for the life of the process: the objects they made may be
// released at any time, and unloading code with live Qt objects is never safe.
ComponentDllGetClassObjectFn LoadServer(const QString& path, QString& error) {
    // The lock is held across the lookup, the load and the insert, so two threads asking for the
    // same path cannot both load it.
    static QMutex mutex;
    // The table is allocated once and not deleted, so no destructor takes it down at process exit.
    static auto* servers = new QHash<QString, LoadedServer>;
    QMutexLocker lock(&mutex);
    const auto it = servers->constFind(path);
    if (it != servers->constEnd()) return it->getClassObject;

    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
    // with a message and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
    // being used to resolve those of libraries loaded afterwards.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read and may return null, so it is called once and the
        // pointer is tested.
        const char* why = dlerror();
        error = QStringLiteral("the library %1 does not load (%2)").arg(path, QString::fromLocal8Bit(why ? why : ""));
        return nullptr;
    }
    auto function = reinterpret_cast<ComponentDllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (function == nullptr) {
        error = QStringLiteral("the library %1 is no component library (no DllGetClassObject)").arg(path);
        // Closing is possible here because nothing has been taken from the library yet: no
        // function pointer is kept and no object was made.
        dlclose(handle);
        return nullptr;
    }
    // Successes alone are remembered, so a library that failed is tried again on the next request.
    // The handle itself is not stored, which leaves the library loaded.
    servers->insert(path, LoadedServer{function});
    return function;
}

// The cast to unsigned gives negative codes their eight-digit form: -1 becomes 0xFFFFFFFF, and 5
// becomes 0x00000005.
QString ResultText(ComponentResult r) {
    return QStringLiteral("0x") +
           QString::number(static_cast<quint32>(r), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// ---- values --------------------------------------------------------------------------

// Keeps the text of a converted value alive for the length of one call.
struct VariantHolder {
    // For a string, variant.text points into the text member below, so the holder must outlive
    // each use of the variant, and refilling text makes an earlier pointer invalid.
    ComponentVariant variant{COMPONENT_VT_EMPTY, 0, nullptr};
    QByteArray text;
};

// Both ends are included: 2147483647 fits, 2147483648 does not.
bool FitsLong(qlonglong n) { return n >= INT32_MIN && n <= INT32_MAX; }

// A host value as a value of the C interface; false when it has no such form (overflow
// for integers out of range is reported as false with *overflow set).
bool ToComponent(const QVariant& value, VariantHolder& out, bool& overflow) {
    // Both outputs are reset first, so a holder used again, as in BagRead, does not show the
    // previous variant. A false result with overflow still false means that the type has no text
    // form.
    overflow = false;
    out.variant = ComponentVariant{COMPONENT_VT_EMPTY, 0, nullptr};
    // An invalid or null value is no failure: it crosses as the empty variant set above.
    if (!value.isValid() || value.isNull()) return true;
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Truth travels in the i4 field as 1 or 0; FromComponent accepts any nonzero number as
        // true.
        out.variant = ComponentVariant{COMPONENT_VT_BOOL, value.toBool() ? 1 : 0, nullptr};
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: out.variant = ComponentVariant{COMPONENT_VT_I4, value.toInt(), nullptr}; return true;
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong n = value.toLongLong();
        if (!FitsLong(n)) {
            overflow = true;
            return false;
        }
        out.variant = ComponentVariant{COMPONENT_VT_I4, static_cast<int32_t>(n), nullptr};
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Compared while still unsigned: 4294967295 must be reported as overflow, where a plain
        // cast to 32 bits would turn it into -1.
        const qulonglong n = value.toULongLong();
        if (n > static_cast<qulonglong>(INT32_MAX)) {
            overflow = true;
            return false;
        }
        out.variant = ComponentVariant{COMPONENT_VT_I4, static_cast<int32_t>(n), nullptr};
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Infinities and NaN have no integer form and are reported as overflow, not passed on as
        // text.
        if (!std::isfinite(d)) {
            overflow = true;
            return false;
        }
        // Whole numbers go as numbers; fractions as text, which the control rounds.
        if (d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX) {
            out.variant = ComponentVariant{COMPONENT_VT_I4, static_cast<int32_t>(d), nullptr};
            return true;
        }
        // Reached by fractions and by whole numbers beyond 32 bits: 0.5 goes as "0.5" and 3e9 as
        // "3000000000", while 250.0 has already left as the integer 250. Seventeen significant
        // digits are enough to read back the same double.
        out.text = QByteArray::number(d, 'g', 17);
        out.variant = ComponentVariant{COMPONENT_VT_STRING, 0, out.text.constData()};
        return true;
    }
    default:
        if (!value.canConvert<QString>()) return false;
        out.text = value.toString().toUtf8();
        out.variant = ComponentVariant{COMPONENT_VT_STRING, 0, out.text.constData()};
        return true;
    }
}

// Text is copied into a QString, so the component's buffer need not last beyond this call. There
// is no floating-point case: a fraction that went out as text comes back as text. Unlisted types
// give an invalid QVariant.
QVariant FromComponent(const ComponentVariant& v) {
    switch (v.type) {
    case COMPONENT_VT_I4: return QVariant(static_cast<int>(v.i4));
    case COMPONENT_VT_BOOL: return QVariant(v.i4 != 0);
    case COMPONENT_VT_STRING: return QVariant(QString::fromUtf8(v.text != nullptr ? v.text : ""));
    default: return QVariant();
    }
}

// Known codes become the matching Visual Basic errors; for others the result code itself serves as
// the error number and is shown in hex. Since it does not return, callers can go straight on to
// the success path after it.
[[noreturn]] void ThrowFailure(ComponentResult r, const QString& member) {
    switch (r) {
    case COMPONENT_DISP_E_UNKNOWNNAME:
        throw VbError(kErrNoSuchMember, QStringLiteral("Object doesn't support this property or method"), member);
    case COMPONENT_DISP_E_TYPEMISMATCH: throw VbError(kErrTypeMismatch, QStringLiteral("Type mismatch"), member);
    case COMPONENT_DISP_E_OVERFLOW: throw VbError(kErrOverflow, QStringLiteral("Overflow"), member);
    case COMPONENT_E_OUTOFMEMORY: throw VbError(kErrOutOfMemory, QStringLiteral("Out of memory"), member);
    default: throw VbError(r, QStringLiteral("Automation error %1").arg(ResultText(r)), member);
    }
}

// ---- the host's property bag as the C interface sees it ------------------------------

struct BagContext {
    // The user of the context sets one of the two pointers, TryCreate for Load and WriteProperties
    // for Save. The callback for the other direction then finds null and answers
    // COMPONENT_E_POINTER.
    const PropertyBag* reading = nullptr;
    PropertyBag* writing = nullptr;
    VariantHolder last;  // the text handed out by the latest Read
};

// A name that is not stored gives COMPONENT_S_FALSE and leaves *value alone, which lets the
// control tell it from a stored empty value. Returned text lives in the context and is good until
// the next read that yields text, or until the context ends.
ComponentResult BagRead(void* context, const char* name, ComponentVariant* value) {
    auto* c = static_cast<BagContext*>(context);
    if (c == nullptr || c->reading == nullptr || name == nullptr || value == nullptr) return COMPONENT_E_POINTER;
    const QString key = QString::fromUtf8(name);
    if (!c->reading->Contains(key)) return COMPONENT_S_FALSE;
    const QVariant stored = c->reading->Value(key);
    bool overflow = false;
    // A stored 64-bit 3000000000, for example, overflows the integer form and is handed over as
    // the text "3000000000", so one odd value does not make the whole Load fail here.
    if (!ToComponent(stored, c->last, overflow)) {
        // Pass it as text: the control decides, and keeps its default, when it does not fit.
        c->last.text = stored.toString().toUtf8();
        c->last.variant = ComponentVariant{COMPONENT_VT_STRING, 0, c->last.text.constData()};
    }
    *value = c->last.variant;
    return COMPONENT_S_OK;
}

// The value is converted to a host value before returning, so the control may reuse its buffers at
// once. A name written twice keeps its first position and takes the later value.
ComponentResult BagWrite(void* context, const char* name, const ComponentVariant* value) {
    auto* c = static_cast<BagContext*>(context);
    if (c == nullptr || c->writing == nullptr || name == nullptr || value == nullptr) return COMPONENT_E_POINTER;
    c->writing->SetValue(QString::fromUtf8(name), FromComponent(*value));
    return COMPONENT_S_OK;
}

}  // namespace

// ---- PropertyBag ----------------------------------------------------------------------

QStringList PropertyBag::Names() const {
    QStringList names;
    for (const auto& entry : values_) names << entry.first;
    return names;
}

bool PropertyBag::Contains(const QString& name) const {
    for (const auto& entry : values_) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// An invalid result can mean either an absent name or a stored invalid value; Contains tells them
// apart.
QVariant PropertyBag::Value(const QString& name) const {
    for (const auto& entry : values_) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
    }
    return {};
}

// A replaced entry keeps its position and the spelling it was first stored with: after "Interval",
// setting "interval" changes the value but Names still lists "Interval".
void PropertyBag::SetValue(const QString& name, const QVariant& value) {
    for (auto& entry : values_) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    values_.append({name, value});
}

// ---- callbacks of a hosted control --------------------------------------------------

struct HostedControlAccess {
    // The flag is read afresh at each call, so SetUserMode just has to change the field. The
    // context is the HostedControl pointer that TryCreate put into the site.
    static int32_t UserMode(void* context) { return static_cast<const HostedControl*>(context)->userMode_ ? 1 : 0; }

    static void Invoke(void* context, int32_t dispId, const char* name, const ComponentVariant* args,
                       uint32_t argCount) {
        Q_UNUSED(dispId);
        auto* control = static_cast<HostedControl*>(context);
        QVariantList arguments;
        // Arguments and name are copied into Qt values before the signal goes out, so handlers
        // hold nothing that belongs to the component. A null array gives an empty list whatever
        // argCount says.
        for (uint32_t i = 0; args != nullptr && i < argCount; ++i) arguments << FromComponent(args[i]);
        const QString event = QString::fromUtf8(name != nullptr ? name : "");
        // The caller is component code behind a C interface, which cannot be expected to let C++
        // exceptions through. Errors of handlers are therefore logged and end here.
        try {
            // A handler may destroy the control: nothing here touches it afterwards.
            emit control->EventRaised(event, arguments);
        } catch (const std::exception& e) {
            qCWarning(lcHost) << "a handler of the event" << event << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcHost) << "a handler of the event" << event << "failed";
        }
    }

    // One attempt at one place; null with *error set when it gives no control.
    static std::unique_ptr<HostedControl> TryCreate(const ComponentClass& place,
                                                    const ComponentHost::CreateOptions& options, QString& error) {
        // The steps below depend on their order: load the library, get the factory, create the
        // object, give it its values, connect its events. A failure at any step fills error and
        // returns null, and CreateControl moves on to the next place.
        ComponentDllGetClassObjectFn getClassObject = LoadServer(place.libraryPath, error);
        if (getClassObject == nullptr) return nullptr;

        const ComponentClassFactory* factory = nullptr;
        const QByteArray clsid = place.clsid.toUtf8();
        ComponentResult r = getClassObject(clsid.constData(), COMPONENT_ABI_VERSION, &factory);
        if (COMPONENT_FAILED(r) || factory == nullptr || factory->vtbl == nullptr) {
            error = r == COMPONENT_E_NOINTERFACE
                        ? QStringLiteral("the library %1 speaks another interface version").arg(place.libraryPath)
                        : QStringLiteral("the library %1 offers no class %2 (%3)")
                              .arg(place.libraryPath, place.clsid, ResultText(r));
            return nullptr;
        }
        // The version is compared before any function of the table is called, because the layout
        // of the table depends on it. The object's own table gets the same test after creation.
        if (factory->vtbl->abiVersion != COMPONENT_ABI_VERSION) {
            error = QStringLiteral("the library %1 speaks another interface version").arg(place.libraryPath);
            return nullptr;
        }

        // The host object must exist before the component's, since its address is the context of
        // both site and sink. It lives on the heap, so that address stays the same when the
        // unique_ptr is returned to the caller.
        std::unique_ptr<HostedControl> control(new HostedControl(place, options.userMode));
        const ComponentSite site{COMPONENT_ABI_VERSION, control.get(), &HostedControlAccess::UserMode};
        ComponentObject* object = nullptr;
        r = factory->vtbl->CreateInstance(factory, &site, &object);
        if (COMPONENT_FAILED(r) || object == nullptr) {
            error = QStringLiteral("the library %1 could not create the control (%2)")
                        .arg(place.libraryPath, ResultText(r));
            return nullptr;
        }
        if (object->vtbl == nullptr || object->vtbl->abiVersion != COMPONENT_ABI_VERSION) {
            if (object->vtbl != nullptr) object->vtbl->Release(object);
            error = QStringLiteral("the library %1 speaks another interface version").arg(place.libraryPath);
            return nullptr;
        }
        // From here on the HostedControl owns the object: each later early return destroys
        // control, whose destructor disconnects and releases it. Before this line a rejected
        // object has to be released by hand.
        control->object_ = object;

        // The pointer decides, not the content: an empty bag still goes through Load, and InitNew
        // runs just when no bag was given.
        if (options.storedProperties != nullptr) {
            BagContext context;
            context.reading = options.storedProperties;
            const ComponentPropertyBag bag{COMPONENT_ABI_VERSION, &context, BagRead, BagWrite};
            r = object->vtbl->Load(object, &bag);
        } else {
            r = object->vtbl->InitNew(object);
        }
        if (COMPONENT_FAILED(r)) {
            error = QStringLiteral("the control from %1 could not take its values (%2)")
                        .arg(place.libraryPath, ResultText(r));
            return nullptr;
        }

        const ComponentEventSink sink{COMPONENT_ABI_VERSION, control.get(), &HostedControlAccess::Invoke};
        // Connecting comes last, so Invoke is not given to the control before its values are in
        // place.
        r = object->vtbl->Advise(object, &sink);
        if (COMPONENT_FAILED(r)) {
            error = QStringLiteral("the control from %1 offers no events (%2)").arg(place.libraryPath, ResultText(r));
            return nullptr;
        }
        return control;
    }
};

// ---- HostedControl ----------------------------------------------------------------------

HostedControl::HostedControl(ComponentClass componentClass, bool userMode)
    : class_(std::move(componentClass)), userMode_(userMode) {}

// object_ is null when creation stopped before an object was accepted. Events are disconnected
// before the release, so the component no longer holds a sink that points to this dying host.
// After a failed Load or InitNew, Unadvise also reaches an object that was not yet advised.
HostedControl::~HostedControl() {
    if (object_ == nullptr) return;
    object_->vtbl->Unadvise(object_);
    object_->vtbl->Release(object_);
    object_ = nullptr;
}

QVariant HostedControl::Property(const QString& name) const {
    const QByteArray key = name.toUtf8();
    // Starting from an empty variant means that a control which succeeds without filling it in
    // yields an invalid QVariant.
    ComponentVariant value{COMPONENT_VT_EMPTY, 0, nullptr};
    const ComponentResult r = object_->vtbl->GetProperty(object_, key.constData(), &value);
    if (COMPONENT_FAILED(r)) ThrowFailure(r, name);
    return FromComponent(value);
}

void HostedControl::SetProperty(const QString& name, QVariant& value) {
    VariantHolder holder;
    bool overflow = false;
    if (!ToComponent(value, holder, overflow))
        ThrowFailure(overflow ? COMPONENT_DISP_E_OVERFLOW : COMPONENT_DISP_E_TYPEMISMATCH, name);
    // Kept from before the call because the control writes its correction into the same variant.
    // With -5 sent and 0 written back, the two differ and the caller's variable is updated.
    const int32_t before = holder.variant.i4;
    const QByteArray key = name.toUtf8();
    const ComponentResult r = object_->vtbl->SetProperty(object_, key.constData(), &holder.variant);
    if (COMPONENT_FAILED(r)) ThrowFailure(r, name);
    if (holder.variant.type == COMPONENT_VT_I4 && holder.variant.i4 != before) {
        QVariant corrected(static_cast<int>(holder.variant.i4));
        // The correction takes the type the caller used, so a double -5.0 comes back as the double
        // 0. If that conversion fails, the caller's value stays as it was.
        if (corrected.convert(value.metaType())) value = corrected;
    }
}

void HostedControl::SetProperty(const QString& name, const QVariant& value) {
    // The copy is a non-const lvalue, which selects the by-reference overload and not this one
    // again. Any correction lands in the copy and is dropped.
    QVariant copy = value;
    SetProperty(name, copy);
}

PropertyBag HostedControl::WriteProperties() const {
    PropertyBag bag;
    BagContext context;
    // BagWrite fills the local bag through this pointer while Save runs. If Save fails, the
    // exception discards whatever was already written.
    context.writing = &bag;
    const ComponentPropertyBag cBag{COMPONENT_ABI_VERSION, &context, BagRead, BagWrite};
    const ComponentResult r = object_->vtbl->Save(object_, &cBag);
    if (COMPONENT_FAILED(r)) ThrowFailure(r, QStringLiteral("WriteProperties"));
    return bag;
}

QSize HostedControl::Extent() const {
    int32_t width = 0;
    int32_t height = 0;
    const ComponentResult r = object_->vtbl->GetExtent(object_, &width, &height);
    if (COMPONENT_FAILED(r)) ThrowFailure(r, QStringLiteral("Extent"));
    return {width, height};
}

QSize HostedControl::Resize(const QSize& twips) {
    const ComponentResult r = object_->vtbl->SetExtent(object_, twips.width(), twips.height());
    if (COMPONENT_FAILED(r)) ThrowFailure(r, QStringLiteral("Resize"));
    // The size is read back from the control, which may have settled on another one than was asked
    // for. A failure of that read throws as well, even though the new size was accepted.
    return Extent();
}

// ---- ComponentHost ----------------------------------------------------------------------

namespace ComponentHost {

QString ClassesKey() { return QStringLiteral(COMPONENT_REGISTRY_CLASSES); }

QList<ComponentClass> FindClass(const QString& progId, QStringList* problems) {
    QList<ComponentClass> found;
    // Checked before the name goes into a registry path; a name that fails skips the manifests
    // too.
    if (!IsProgIdText(progId)) {
        Note(problems, QStringLiteral("\"%1\" is not a class identifier").arg(progId));
        return found;
    }
    FindInRegistry(progId, found, problems);
    FindInManifests(progId, found, problems);
    return found;
}

std::unique_ptr<HostedControl> CreateControl(const QString& progId, const CreateOptions& options) {
    QStringList problems;
    const QList<ComponentClass> places = FindClass(progId, &problems);
    // The first control that can be created ends the loop. Places rejected by FindClass are
    // already in problems, and failed attempts add their own reason, so the list follows the order
    // of the search.
    for (const ComponentClass& place : places) {
        QString error;
        std::unique_ptr<HostedControl> control = HostedControlAccess::TryCreate(place, options, error);
        if (control) {
            // A control was found, yet the reasons for passing over other entries are still
            // logged, so a broken registration hidden by a working manifest can be noticed.
            for (const QString& p : problems) qCWarning(lcHost).noquote() << QStringLiteral("%1: %2").arg(progId, p);
            return control;
        }
        problems << error;
    }
    // Both lists are empty just when neither the registry nor a manifest said anything about the
    // class; without this line the message below would end without a reason.
    if (places.isEmpty() && problems.isEmpty()) {
        problems << QStringLiteral("it is neither registered nor named by a manifest in the program folder");
    }
    // Two reasons are joined as "first; second" inside one sentence. The same text goes to the log
    // and into the exception.
    const QString description =
        QStringLiteral("Cannot create the component \"%1\": %2.").arg(progId, problems.join(QLatin1String("; ")));
    qCWarning(lcHost).noquote() << description;
    throw VbError(kCannotCreateObject, description, QStringLiteral("CreateObject"));
}

}  // namespace ComponentHost

}  // namespace platform
