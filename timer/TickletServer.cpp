// The library's component-server side: the four exported entry points, the class
// factory, and the object that carries a HighResTimer across the C interface of
// TickletApi.h (late-bound properties, stored values, ambient user mode, events).
#include <dlfcn.h>

#include <QByteArray>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>
#include <atomic>
#include <new>
#include <optional>

#include "core/platform/MachineStore.h"
#include "timer/HighResTimer.h"
#include "timer/TickletApi.h"
#include "timer/VariantCoerce.h"

namespace {
Q_LOGGING_CATEGORY(lcServer, "ticklet.server")

std::atomic<int> gLiveObjects{0};
// Locks taken through the factory keep the library loaded even while no object lives;
// DllCanUnloadNow wants both counters at 0.
std::atomic<int> gServerLocks{0};

const QString kDescription = QStringLiteral("Ticklet HighResTimer Control");

// ---- values ---------------------------------------------------------------------------

// A variant of the C interface as a QVariant; false for a type this library does not know.
bool FromTickletVariant(const ComponentVariant& in, QVariant& out) {
    // Flattens the tagged C value. A Boolean travels in i4 and any non-zero number means true, so
    // hosts that send 1 and hosts that send -1 are read alike. For an unknown type the output is
    // left untouched.
    switch (in.type) {
    case COMPONENT_VT_EMPTY: out = QVariant(); return true;
    case COMPONENT_VT_I4: out = QVariant(static_cast<int>(in.i4)); return true;
    case COMPONENT_VT_BOOL: out = QVariant(in.i4 != 0); return true;
    // Null text is read as an empty string, which the coercions then judge like any other text;
    // ToLong refuses it as a TypeMismatch.
    case COMPONENT_VT_STRING: out = QVariant(QString::fromUtf8(in.text != nullptr ? in.text : "")); return true;
    default: return false;
    }
}

ComponentResult ResultOf(ticklet::Coercion c) {
    switch (c) {
    case ticklet::Coercion::Ok: return COMPONENT_S_OK;
    case ticklet::Coercion::Overflow: return COMPONENT_DISP_E_OVERFLOW;
    // Leaves the switch for the shared return below, which also gives every path of the function a
    // result.
    case ticklet::Coercion::TypeMismatch: break;
    }
    return COMPONENT_DISP_E_TYPEMISMATCH;
}

// Versions must match exactly. Callers check this before they use the function pointers of a
// structure the host passed in.
bool VersionOk(uint32_t version) { return version == COMPONENT_ABI_VERSION; }

// ---- the host's property bag as the control sees it ------------------------------------

class HostPropertyBag : public ticklet::PropertyBag {
public:
    // Copies the structure of function pointers, but the context in it still belongs to the host,
    // so an adapter is made for one load or save call and dropped at its end.
    explicit HostPropertyBag(const ComponentPropertyBag& bag) : bag_(bag) {}
    bool failed() const { return failed_; }

protected:
    // Returning nothing makes ReadProperty fall back to the default. That covers a bag without
    // Read, a name with no value, a failed read and an unknown type; the last two are also logged,
    // and none of them makes the load fail.
    std::optional<QVariant> Lookup(const QString& name) override {
        if (bag_.Read == nullptr) return std::nullopt;
        const QByteArray key = name.toUtf8();
        // Starts out empty, so a Read that reports success without filling it in gives an empty
        // QVariant, which converts to False or 0.
        ComponentVariant value{COMPONENT_VT_EMPTY, 0, nullptr};
        const ComponentResult r = bag_.Read(bag_.context, key.constData(), &value);
        if (r == COMPONENT_S_FALSE) return std::nullopt;
        if (COMPONENT_FAILED(r)) {
            qCWarning(lcServer) << "the container could not read the stored value" << name;
            return std::nullopt;
        }
        QVariant converted;
        if (!FromTickletVariant(value, converted)) {
            qCWarning(lcServer) << "the stored value" << name << "has an unknown type" << value.type;
            return std::nullopt;
        }
        return converted;
    }

    // Has no return value, so a failure is remembered in failed_ and the remaining properties are
    // still offered to the host. ObjectSave looks at the flag once at the end.
    void Store(const QString& name, const QVariant& value) override {
        if (bag_.Write == nullptr) {
            failed_ = true;
            return;
        }
        const QByteArray key = name.toUtf8();
        ComponentVariant v{COMPONENT_VT_EMPTY, 0, nullptr};
        // Declared outside the branches because v.text points into its buffer, which must live
        // until Write has returned.
        QByteArray text;
        // The stored type follows the QVariant's type. The control passes a bool and a qint32,
        // which take the first two branches; other types would be stored as their text.
        if (value.typeId() == QMetaType::Bool) {
            v.type = COMPONENT_VT_BOOL;
            v.i4 = value.toBool() ? 1 : 0;
        } else if (value.typeId() == QMetaType::Int) {
            v.type = COMPONENT_VT_I4;
            v.i4 = value.toInt();
        } else {
            text = value.toString().toUtf8();
            v.type = COMPONENT_VT_STRING;
            v.text = text.constData();
        }
        if (COMPONENT_FAILED(bag_.Write(bag_.context, key.constData(), &v))) failed_ = true;
    }

private:
    ComponentPropertyBag bag_;
    bool failed_ = false;
};

// ---- the object ----------------------------------------------------------------------

struct ControlObject;
// Declared early because RefGuard calls both before their definitions.
uint32_t ObjectAddRef(ComponentObject* self);
uint32_t ObjectRelease(ComponentObject* self);

// The C interface's object with the control inside it; the base holds the function table through
// which the host calls. The control is declared last and so is destroyed first, while the site and
// sink that its callbacks read still exist.
struct ControlObject : ComponentObject {
    explicit ControlObject(const ComponentSite* s);
    ~ControlObject();

    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    void Raise(int32_t dispId, const char* name, const ComponentVariant* args, uint32_t count);

    // Starts at 1: that reference belongs to whoever receives the new object from the factory and
    // must be given back with ObjectRelease.
    std::atomic<uint32_t> refs{1};
    ComponentSite site{};
    bool hasSite = false;
    ComponentEventSink sink{};
    bool advised = false;
    // Set by ObjectInitNew or ObjectLoad, whichever comes first; after that both refuse with
    // COMPONENT_E_FAIL.
    bool initialized = false;
    HighResTimer control;
};

// Holds a reference for the length of a call, so a container that releases the object
// from an event handler does not pull it away under the call that raised the event.
class RefGuard {
public:
    explicit RefGuard(ControlObject* o) : o_(o) { ObjectAddRef(o_); }
    ~RefGuard() { ObjectRelease(o_); }
    RefGuard(const RefGuard&) = delete;
    RefGuard& operator=(const RefGuard&) = delete;

private:
    ControlObject* o_;
};

// The cast is valid only for pointers that came from FactoryCreateInstance, since nothing in the
// base tells what it belongs to.
ControlObject* Object(ComponentObject* self) { return static_cast<ControlObject*>(self); }

// Passes one event to the host's sink, on the thread and in the call that emitted the signal. With
// no sink connected the event is dropped, not queued.
void ControlObject::Raise(int32_t dispId, const char* name, const ComponentVariant* args, uint32_t count) {
    if (!advised || sink.Invoke == nullptr) return;
    // If the handler gives back the last outside reference, the object is deleted when this guard
    // ends. Code that runs after Raise must therefore not touch the object unless it holds a guard
    // of its own.
    RefGuard guard(this);
    const ComponentEventSink target = sink;  // the handler may replace or drop the sink
    try {
        target.Invoke(target.context, dispId, name, args, count);
    } catch (...) {
        // Nothing may unwind through the C interface back into the timer's event loop.
        qCWarning(lcServer) << "an event handler of" << name << "failed";
    }
}

ControlObject::~ControlObject() {
    // The reference count is already 0 here. A signal reaching Raise now would lift it to 1
    // through the guard, drop it to 0 again and delete the object a second time, so the control is
    // cut off before it is destroyed.
    QObject::disconnect(&control, nullptr, nullptr, nullptr);
    gLiveObjects.fetch_sub(1);
}

uint32_t ObjectAddRef(ComponentObject* self) {
    if (self == nullptr) return 0;
    // fetch_add returns the count before the change, hence the + 1 for the new one.
    return Object(self)->refs.fetch_add(1) + 1;
}

uint32_t ObjectRelease(ComponentObject* self) {
    if (self == nullptr) return 0;
    ControlObject* o = Object(self);
    // Only the value returned by this one atomic step decides on the deletion, so of several
    // threads releasing together exactly one sees 0. The object must not be read afterwards, which
    // is why the count is kept in a local.
    const uint32_t left = o->refs.fetch_sub(1) - 1;
    if (left == 0) delete o;  // the control's Terminate stops a running timer silently
    return left;
}

ComponentResult ObjectGetProperty(ComponentObject* self, const char* name, ComponentVariant* value) {
    if (self == nullptr || name == nullptr || value == nullptr) return COMPONENT_E_POINTER;
    const ControlObject* o = Object(self);
    const QString n = QString::fromUtf8(name);
    // Property names are matched without regard to case, so "enabled" and "ENABLED" reach the same
    // property.
    if (n.compare(QLatin1String("Enabled"), Qt::CaseInsensitive) == 0) {
        *value = ComponentVariant{COMPONENT_VT_BOOL, o->control.Enabled() ? 1 : 0, nullptr};
        return COMPONENT_S_OK;
    }
    if (n.compare(QLatin1String("Interval"), Qt::CaseInsensitive) == 0) {
        *value = ComponentVariant{COMPONENT_VT_I4, o->control.Interval(), nullptr};
        return COMPONENT_S_OK;
    }
    return COMPONENT_DISP_E_UNKNOWNNAME;
}

// Converts in two steps, from the C value to a QVariant and from there to the property's type,
// then calls the setter. The value's type is checked before the name, so an unknown type is a type
// mismatch even for a name that does not exist.
ComponentResult ObjectSetProperty(ComponentObject* self, const char* name, ComponentVariant* value) {
    if (self == nullptr || name == nullptr || value == nullptr) return COMPONENT_E_POINTER;
    ControlObject* o = Object(self);
    QVariant v;
    if (!FromTickletVariant(*value, v)) return COMPONENT_DISP_E_TYPEMISMATCH;
    const QString n = QString::fromUtf8(name);
    try {
        // The setters can raise StartTimer or StopTimer before they return, and a handler may
        // release the object in the middle of that.
        RefGuard guard(o);
        if (n.compare(QLatin1String("Enabled"), Qt::CaseInsensitive) == 0) {
            bool b = false;
            const ComponentResult r = ResultOf(ticklet::ToBoolean(v, b));
            // Returning before the setter leaves the property and a running timer as they were.
            if (COMPONENT_FAILED(r)) return r;
            o->control.SetEnabled(b);
            return COMPONENT_S_OK;
        }
        if (n.compare(QLatin1String("Interval"), Qt::CaseInsensitive) == 0) {
            qint32 interval = 0;
            const ComponentResult r = ResultOf(ticklet::ToLong(v, interval));
            if (COMPONENT_FAILED(r)) return r;
            // The variable is not const, so this picks the overload that takes a reference and
            // corrects it. For -5 the control stores 0, interval becomes 0, and the next step
            // hands that 0 back to the caller.
            o->control.SetInterval(interval);
            // By reference: the caller's 32-bit variable gets the corrected value.
            if (value->type == COMPONENT_VT_I4) value->i4 = interval;
            return COMPONENT_S_OK;
        }
    } catch (const std::bad_alloc&) {
        return COMPONENT_E_OUTOFMEMORY;
    }
    return COMPONENT_DISP_E_UNKNOWNNAME;
}

ComponentResult ObjectInitNew(ComponentObject* self) {
    if (self == nullptr) return COMPONENT_E_POINTER;
    ControlObject* o = Object(self);
    if (o->initialized) return COMPONENT_E_FAIL;
    // Set before the control is touched, so an event handler that calls ObjectInitNew or
    // ObjectLoad again from inside this call is refused.
    o->initialized = true;
    // A property set before this call may have started a timer. InitProperties then raises
    // StopTimer from its first setter and still has the second to run, so the object must outlive
    // the handler.
    RefGuard guard(o);
    o->control.InitProperties();
    return COMPONENT_S_OK;
}

ComponentResult ObjectLoad(ComponentObject* self, const ComponentPropertyBag* bag) {
    if (self == nullptr || bag == nullptr) return COMPONENT_E_POINTER;
    // Checked before the bag's function pointers are used, as their layout depends on the version.
    if (!VersionOk(bag->abiVersion)) return COMPONENT_E_INVALIDARG;
    ControlObject* o = Object(self);
    if (o->initialized) return COMPONENT_E_FAIL;
    o->initialized = true;
    try {
        // ReadProperties goes on using the control after its first setter, so one guard spans the
        // whole load.
        RefGuard guard(o);
        HostPropertyBag adapter(*bag);
        o->control.ReadProperties(adapter);
    } catch (const std::bad_alloc&) {
        return COMPONENT_E_OUTOFMEMORY;
    }
    return COMPONENT_S_OK;
}

// Needs no earlier ObjectInitNew or ObjectLoad and can be repeated, since saving changes nothing
// in the control.
ComponentResult ObjectSave(ComponentObject* self, const ComponentPropertyBag* bag) {
    if (self == nullptr || bag == nullptr) return COMPONENT_E_POINTER;
    if (!VersionOk(bag->abiVersion)) return COMPONENT_E_INVALIDARG;
    try {
        HostPropertyBag adapter(*bag);
        Object(self)->control.WriteProperties(adapter);
        // Values equal to their defaults never reach Store. A bag without Write therefore saves a
        // control with Enabled False and Interval 0 successfully, but gives COMPONENT_E_FAIL once
        // the interval is 250.
        return adapter.failed() ? COMPONENT_E_FAIL : COMPONENT_S_OK;
    } catch (const std::bad_alloc&) {
        return COMPONENT_E_OUTOFMEMORY;
    }
}

ComponentResult ObjectSetExtent(ComponentObject* self, int32_t widthTwips, int32_t heightTwips) {
    if (self == nullptr) return COMPONENT_E_POINTER;
    // The control keeps its fixed size whatever is asked, and the call still succeeds; a host
    // learns the real size from ObjectGetExtent.
    Object(self)->control.Resize(QSize(widthTwips, heightTwips));
    return COMPONENT_S_OK;
}

ComponentResult ObjectGetExtent(ComponentObject* self, int32_t* widthTwips, int32_t* heightTwips) {
    if (self == nullptr || widthTwips == nullptr || heightTwips == nullptr) return COMPONENT_E_POINTER;
    const QSize size = Object(self)->control.Extent();
    *widthTwips = size.width();
    *heightTwips = size.height();
    return COMPONENT_S_OK;
}

// There is room for one sink, so a second call replaces the first. The structure is copied and
// need not outlive the call, but its context must stay valid until ObjectUnadvise or the object's
// end.
ComponentResult ObjectAdvise(ComponentObject* self, const ComponentEventSink* sink) {
    if (self == nullptr || sink == nullptr) return COMPONENT_E_POINTER;
    if (!VersionOk(sink->abiVersion) || sink->Invoke == nullptr) return COMPONENT_E_INVALIDARG;
    ControlObject* o = Object(self);
    o->sink = *sink;
    o->advised = true;
    return COMPONENT_S_OK;
}

ComponentResult ObjectUnadvise(ComponentObject* self) {
    if (self == nullptr) return COMPONENT_E_POINTER;
    ControlObject* o = Object(self);
    // Harmless without a sink. When called from inside a handler, the running Raise goes on with
    // its own copy and the next event is dropped.
    o->advised = false;
    o->sink = ComponentEventSink{};
    return COMPONENT_S_OK;
}

// Filled by position, so the order must be that of the fields of ComponentObjectVtbl. It stands
// after the functions it names and before the constructor that takes its address.
const ComponentObjectVtbl kObjectVtbl = {
    COMPONENT_ABI_VERSION, ObjectAddRef,    ObjectRelease, ObjectGetProperty,
    ObjectSetProperty,     ObjectInitNew,   ObjectLoad,    ObjectSave,
    ObjectSetExtent,       ObjectGetExtent, ObjectAdvise,  ObjectUnadvise,
};

ControlObject::ControlObject(const ComponentSite* s) : ComponentObject{&kObjectVtbl} {
    if (s != nullptr) {
        site = *s;
        hasSite = true;
    }
    // Asked anew on every state update, so a host can change its mode later. Without a site, or
    // with a site that has no UserMode, the object counts as running and its timers start.
    control.SetUserModeSource(
        [this] { return !hasSite || site.UserMode == nullptr || site.UserMode(site.context) != 0; });
    // The control is both sender and context, so a signal emitted on its own thread calls Raise
    // directly, before the emit returns.
    QObject::connect(&control, &HighResTimer::Timer, &control,
                     [this] { Raise(TICKLET_DISPID_TIMER, "Timer", nullptr, 0); });
    QObject::connect(&control, &HighResTimer::StartTimer, &control, [this](qint32 interval) {
        // Lives on the stack for this one call; a sink that needs the interval later has to copy
        // it.
        const ComponentVariant arg{COMPONENT_VT_I4, interval, nullptr};
        Raise(TICKLET_DISPID_STARTTIMER, "StartTimer", &arg, 1);
    });
    QObject::connect(&control, &HighResTimer::StopTimer, &control,
                     [this] { Raise(TICKLET_DISPID_STOPTIMER, "StopTimer", nullptr, 0); });
    // Counted as the last step: if something above throws, the destructor does not run and no
    // count is left behind that would keep the library loaded.
    gLiveObjects.fetch_add(1);
}

// ---- the class factory --------------------------------------------------------------

ComponentResult FactoryCreateInstance(const ComponentClassFactory* self, const ComponentSite* site,
                                      ComponentObject** object) {
    // The output is cleared right after this check, so every later failure leaves the caller with
    // a null pointer. A null site is allowed, but one that is given must have the matching
    // version.
    if (self == nullptr || object == nullptr) return COMPONENT_E_POINTER;
    *object = nullptr;
    if (site != nullptr && !VersionOk(site->abiVersion)) return COMPONENT_E_INVALIDARG;
    try {
        *object = new ControlObject(site);
    } catch (const std::bad_alloc&) {
        return COMPONENT_E_OUTOFMEMORY;
    }
    return COMPONENT_S_OK;
}

ComponentResult FactoryLockServer(const ComponentClassFactory* self, int32_t lock) {
    if (self == nullptr) return COMPONENT_E_POINTER;
    if (lock != 0) {
        gServerLocks.fetch_add(1);
    } else {
        // Lowers the count but never below 0, so a surplus unlock does nothing. If two threads
        // unlock at a count of 1, one swaps it to 0; the other's exchange fails, reloads current
        // as 0 and ends the loop.
        int current = gServerLocks.load();
        while (current > 0 && !gServerLocks.compare_exchange_weak(current, current - 1)) {
        }
    }
    return COMPONENT_S_OK;
}

const ComponentClassFactoryVtbl kFactoryVtbl = {COMPONENT_ABI_VERSION, FactoryCreateInstance, FactoryLockServer};
// A constant with no reference count: callers share this one factory and have nothing to release.
const ComponentClassFactory kFactory = {&kFactoryVtbl};

// ---- registration --------------------------------------------------------------------

QString ClassesKey() { return QStringLiteral(COMPONENT_REGISTRY_CLASSES); }
QString ProgIdKey() { return ClassesKey() + QLatin1Char('\\') + QStringLiteral(TICKLET_PROGID_HIGHRESTIMER); }
QString ClsidKey() { return ClassesKey() + QStringLiteral("\\CLSID\\") + QStringLiteral(TICKLET_CLSID_HIGHRESTIMER); }

// The path this library was loaded from, made absolute.
QString LibraryPath() {
    Dl_info info{};
    // Looks up the library by the address of one of its own functions, so the result does not
    // depend on the file's name or on the program that loaded it. An empty result makes
    // DllRegisterServer fail.
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

bool WriteKey(const QString& key, const QString& name, const QString& text) {
    namespace store = platform::MachineStore;
    // The key is created first and the value is set only if that worked; r keeps the first error
    // for the log.
    long r = store::CreateKey(key);
    if (r == store::kSuccess) r = store::SetString(key, name, text);
    if (r != store::kSuccess) {
        qCWarning(lcServer).noquote() << QStringLiteral("cannot write %1 in the machine-wide store %2 (error %3)")
                                             .arg(key, store::RootFolder())
                                             .arg(r);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

COMPONENT_EXPORT ComponentResult DllRegisterServer(void) {
    // Building the strings can throw, and no exception may cross the C interface, so every one
    // becomes the registration error.
    try {
        const QString path = LibraryPath();
        if (path.isEmpty()) return COMPONENT_SELFREG_E_CLASS;
        const QString progId = QStringLiteral(TICKLET_PROGID_HIGHRESTIMER);
        const QString clsid = QStringLiteral(TICKLET_CLSID_HIGHRESTIMER);
        const QString server = ClsidKey() + QStringLiteral("\\InprocServer32");
        // Writes links in both directions: the program name leads to the class identifier, and the
        // identifier leads to the library's path and back to the name. The && chain stops at the
        // first failure, and keys written before it stay until DllUnregisterServer removes them.
        const bool ok = WriteKey(ProgIdKey(), QString(), kDescription) &&
                        WriteKey(ProgIdKey() + QStringLiteral("\\CLSID"), QString(), clsid) &&
                        WriteKey(ClsidKey(), QString(), kDescription) && WriteKey(server, QString(), path) &&
                        WriteKey(server, QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")) &&
                        WriteKey(ClsidKey() + QStringLiteral("\\ProgID"), QString(), progId);
        return ok ? COMPONENT_S_OK : COMPONENT_SELFREG_E_CLASS;
    } catch (...) {
        return COMPONENT_SELFREG_E_CLASS;
    }
}

COMPONENT_EXPORT ComponentResult DllUnregisterServer(void) {
    namespace store = platform::MachineStore;
    try {
        bool ok = true;
        // Both keys are tried even if the first cannot be deleted, so as much as possible is
        // removed. A key that was not found counts as removed, which lets the call be repeated.
        for (const QString& key : {ProgIdKey(), ClsidKey()}) {
            const long r = store::DeleteKey(key);
            if (r != store::kSuccess && r != store::kNotFound) ok = false;
        }
        return ok ? COMPONENT_S_OK : COMPONENT_SELFREG_E_CLASS;
    } catch (...) {
        return COMPONENT_SELFREG_E_CLASS;
    }
}

COMPONENT_EXPORT ComponentResult DllGetClassObject(const char* clsid, uint32_t abiVersion,
                                                   const ComponentClassFactory** factory) {
    // The output pointer is checked first because it is cleared next; from then on every refusal
    // leaves null in it.
    if (factory == nullptr) return COMPONENT_E_POINTER;
    *factory = nullptr;
    if (clsid == nullptr) return COMPONENT_E_POINTER;
    if (QString::fromUtf8(clsid).compare(QLatin1String(TICKLET_CLSID_HIGHRESTIMER), Qt::CaseInsensitive) != 0) {
        return COMPONENT_CLASS_E_CLASSNOTAVAILABLE;
    }
    // Comes after the class check, so an unknown class is reported as such whatever version the
    // caller has.
    if (!VersionOk(abiVersion)) return COMPONENT_E_NOINTERFACE;
    *factory = &kFactory;
    return COMPONENT_S_OK;
}

COMPONENT_EXPORT ComponentResult DllCanUnloadNow(void) {
    // The two counters are read one after the other, so the answer holds for that moment only; an
    // object created or a lock taken afterwards changes it.
    return gLiveObjects.load() == 0 && gServerLocks.load() == 0 ? COMPONENT_S_OK : COMPONENT_S_FALSE;
}

}  // extern "C"
