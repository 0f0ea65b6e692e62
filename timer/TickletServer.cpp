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
std::atomic<int> gServerLocks{0};

const QString kDescription = QStringLiteral("Ticklet HighResTimer Control");

// ---- values ---------------------------------------------------------------------------

// A variant of the C interface as a QVariant; false for a type this library does not know.
bool FromTickletVariant(const TickletVariant& in, QVariant& out) {
    switch (in.type) {
    case TICKLET_VT_EMPTY:
        out = QVariant();
        return true;
    case TICKLET_VT_I4:
        out = QVariant(static_cast<int>(in.i4));
        return true;
    case TICKLET_VT_BOOL:
        out = QVariant(in.i4 != 0);
        return true;
    case TICKLET_VT_STRING:
        out = QVariant(QString::fromUtf8(in.text != nullptr ? in.text : ""));
        return true;
    default:
        return false;
    }
}

TickletResult ResultOf(ticklet::Coercion c) {
    switch (c) {
    case ticklet::Coercion::Ok:
        return TICKLET_S_OK;
    case ticklet::Coercion::Overflow:
        return TICKLET_DISP_E_OVERFLOW;
    case ticklet::Coercion::TypeMismatch:
        break;
    }
    return TICKLET_DISP_E_TYPEMISMATCH;
}

bool VersionOk(uint32_t version) { return version == TICKLET_ABI_VERSION; }

// ---- the host's property bag as the control sees it ------------------------------------

class HostPropertyBag : public ticklet::PropertyBag {
public:
    explicit HostPropertyBag(const TickletPropertyBag& bag) : bag_(bag) {}
    bool failed() const { return failed_; }

protected:
    std::optional<QVariant> Lookup(const QString& name) override {
        if (bag_.Read == nullptr) return std::nullopt;
        const QByteArray key = name.toUtf8();
        TickletVariant value{TICKLET_VT_EMPTY, 0, nullptr};
        const TickletResult r = bag_.Read(bag_.context, key.constData(), &value);
        if (r == TICKLET_S_FALSE) return std::nullopt;
        if (TICKLET_FAILED(r)) {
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

    void Store(const QString& name, const QVariant& value) override {
        if (bag_.Write == nullptr) {
            failed_ = true;
            return;
        }
        const QByteArray key = name.toUtf8();
        TickletVariant v{TICKLET_VT_EMPTY, 0, nullptr};
        QByteArray text;
        if (value.typeId() == QMetaType::Bool) {
            v.type = TICKLET_VT_BOOL;
            v.i4 = value.toBool() ? 1 : 0;
        } else if (value.typeId() == QMetaType::Int) {
            v.type = TICKLET_VT_I4;
            v.i4 = value.toInt();
        } else {
            text = value.toString().toUtf8();
            v.type = TICKLET_VT_STRING;
            v.text = text.constData();
        }
        if (TICKLET_FAILED(bag_.Write(bag_.context, key.constData(), &v))) failed_ = true;
    }

private:
    TickletPropertyBag bag_;
    bool failed_ = false;
};

// ---- the object ----------------------------------------------------------------------

struct ControlObject;
uint32_t ObjectAddRef(TickletObject* self);
uint32_t ObjectRelease(TickletObject* self);

struct ControlObject : TickletObject {
    explicit ControlObject(const TickletSite* s);
    ~ControlObject();

    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    void Raise(int32_t dispId, const char* name, const TickletVariant* args, uint32_t count);

    std::atomic<uint32_t> refs{1};
    TickletSite site{};
    bool hasSite = false;
    TickletEventSink sink{};
    bool advised = false;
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

ControlObject* Object(TickletObject* self) { return static_cast<ControlObject*>(self); }

void ControlObject::Raise(int32_t dispId, const char* name, const TickletVariant* args, uint32_t count) {
    if (!advised || sink.Invoke == nullptr) return;
    RefGuard guard(this);
    const TickletEventSink target = sink;  // the handler may replace or drop the sink
    try {
        target.Invoke(target.context, dispId, name, args, count);
    } catch (...) {
        // Nothing may unwind through the C interface back into the timer's event loop.
        qCWarning(lcServer) << "an event handler of" << name << "failed";
    }
}

ControlObject::~ControlObject() {
    QObject::disconnect(&control, nullptr, nullptr, nullptr);
    gLiveObjects.fetch_sub(1);
}

uint32_t ObjectAddRef(TickletObject* self) {
    if (self == nullptr) return 0;
    return Object(self)->refs.fetch_add(1) + 1;
}

uint32_t ObjectRelease(TickletObject* self) {
    if (self == nullptr) return 0;
    ControlObject* o = Object(self);
    const uint32_t left = o->refs.fetch_sub(1) - 1;
    if (left == 0) delete o;  // the control's Terminate stops a running timer silently
    return left;
}

TickletResult ObjectGetProperty(TickletObject* self, const char* name, TickletVariant* value) {
    if (self == nullptr || name == nullptr || value == nullptr) return TICKLET_E_POINTER;
    const ControlObject* o = Object(self);
    const QString n = QString::fromUtf8(name);
    if (n.compare(QLatin1String("Enabled"), Qt::CaseInsensitive) == 0) {
        *value = TickletVariant{TICKLET_VT_BOOL, o->control.Enabled() ? 1 : 0, nullptr};
        return TICKLET_S_OK;
    }
    if (n.compare(QLatin1String("Interval"), Qt::CaseInsensitive) == 0) {
        *value = TickletVariant{TICKLET_VT_I4, o->control.Interval(), nullptr};
        return TICKLET_S_OK;
    }
    return TICKLET_DISP_E_UNKNOWNNAME;
}

TickletResult ObjectSetProperty(TickletObject* self, const char* name, TickletVariant* value) {
    if (self == nullptr || name == nullptr || value == nullptr) return TICKLET_E_POINTER;
    ControlObject* o = Object(self);
    QVariant v;
    if (!FromTickletVariant(*value, v)) return TICKLET_DISP_E_TYPEMISMATCH;
    const QString n = QString::fromUtf8(name);
    try {
        RefGuard guard(o);
        if (n.compare(QLatin1String("Enabled"), Qt::CaseInsensitive) == 0) {
            bool b = false;
            const TickletResult r = ResultOf(ticklet::ToBoolean(v, b));
            if (TICKLET_FAILED(r)) return r;
            o->control.SetEnabled(b);
            return TICKLET_S_OK;
        }
        if (n.compare(QLatin1String("Interval"), Qt::CaseInsensitive) == 0) {
            qint32 interval = 0;
            const TickletResult r = ResultOf(ticklet::ToLong(v, interval));
            if (TICKLET_FAILED(r)) return r;
            o->control.SetInterval(interval);
            // By reference: the caller's 32-bit variable gets the corrected value.
            if (value->type == TICKLET_VT_I4) value->i4 = interval;
            return TICKLET_S_OK;
        }
    } catch (const std::bad_alloc&) {
        return TICKLET_E_OUTOFMEMORY;
    }
    return TICKLET_DISP_E_UNKNOWNNAME;
}

TickletResult ObjectInitNew(TickletObject* self) {
    if (self == nullptr) return TICKLET_E_POINTER;
    ControlObject* o = Object(self);
    if (o->initialized) return TICKLET_E_FAIL;
    o->initialized = true;
    RefGuard guard(o);
    o->control.InitProperties();
    return TICKLET_S_OK;
}

TickletResult ObjectLoad(TickletObject* self, const TickletPropertyBag* bag) {
    if (self == nullptr || bag == nullptr) return TICKLET_E_POINTER;
    if (!VersionOk(bag->abiVersion)) return TICKLET_E_INVALIDARG;
    ControlObject* o = Object(self);
    if (o->initialized) return TICKLET_E_FAIL;
    o->initialized = true;
    try {
        RefGuard guard(o);
        HostPropertyBag adapter(*bag);
        o->control.ReadProperties(adapter);
    } catch (const std::bad_alloc&) {
        return TICKLET_E_OUTOFMEMORY;
    }
    return TICKLET_S_OK;
}

TickletResult ObjectSave(TickletObject* self, const TickletPropertyBag* bag) {
    if (self == nullptr || bag == nullptr) return TICKLET_E_POINTER;
    if (!VersionOk(bag->abiVersion)) return TICKLET_E_INVALIDARG;
    try {
        HostPropertyBag adapter(*bag);
        Object(self)->control.WriteProperties(adapter);
        return adapter.failed() ? TICKLET_E_FAIL : TICKLET_S_OK;
    } catch (const std::bad_alloc&) {
        return TICKLET_E_OUTOFMEMORY;
    }
}

TickletResult ObjectSetExtent(TickletObject* self, int32_t widthTwips, int32_t heightTwips) {
    if (self == nullptr) return TICKLET_E_POINTER;
    Object(self)->control.Resize(QSize(widthTwips, heightTwips));
    return TICKLET_S_OK;
}

TickletResult ObjectGetExtent(TickletObject* self, int32_t* widthTwips, int32_t* heightTwips) {
    if (self == nullptr || widthTwips == nullptr || heightTwips == nullptr) return TICKLET_E_POINTER;
    const QSize size = Object(self)->control.Extent();
    *widthTwips = size.width();
    *heightTwips = size.height();
    return TICKLET_S_OK;
}

TickletResult ObjectAdvise(TickletObject* self, const TickletEventSink* sink) {
    if (self == nullptr || sink == nullptr) return TICKLET_E_POINTER;
    if (!VersionOk(sink->abiVersion) || sink->Invoke == nullptr) return TICKLET_E_INVALIDARG;
    ControlObject* o = Object(self);
    o->sink = *sink;
    o->advised = true;
    return TICKLET_S_OK;
}

TickletResult ObjectUnadvise(TickletObject* self) {
    if (self == nullptr) return TICKLET_E_POINTER;
    ControlObject* o = Object(self);
    o->advised = false;
    o->sink = TickletEventSink{};
    return TICKLET_S_OK;
}

const TickletObjectVtbl kObjectVtbl = {
    TICKLET_ABI_VERSION, ObjectAddRef,    ObjectRelease,   ObjectGetProperty, ObjectSetProperty, ObjectInitNew,
    ObjectLoad,          ObjectSave,      ObjectSetExtent, ObjectGetExtent,   ObjectAdvise,      ObjectUnadvise,
};

ControlObject::ControlObject(const TickletSite* s) : TickletObject{&kObjectVtbl} {
    if (s != nullptr) {
        site = *s;
        hasSite = true;
    }
    control.SetUserModeSource([this] {
        return !hasSite || site.UserMode == nullptr || site.UserMode(site.context) != 0;
    });
    QObject::connect(&control, &HighResTimer::Timer, &control,
                     [this] { Raise(TICKLET_DISPID_TIMER, "Timer", nullptr, 0); });
    QObject::connect(&control, &HighResTimer::StartTimer, &control, [this](qint32 interval) {
        const TickletVariant arg{TICKLET_VT_I4, interval, nullptr};
        Raise(TICKLET_DISPID_STARTTIMER, "StartTimer", &arg, 1);
    });
    QObject::connect(&control, &HighResTimer::StopTimer, &control,
                     [this] { Raise(TICKLET_DISPID_STOPTIMER, "StopTimer", nullptr, 0); });
    gLiveObjects.fetch_add(1);
}

// ---- the class factory --------------------------------------------------------------

TickletResult FactoryCreateInstance(const TickletClassFactory* self, const TickletSite* site, TickletObject** object) {
    if (self == nullptr || object == nullptr) return TICKLET_E_POINTER;
    *object = nullptr;
    if (site != nullptr && !VersionOk(site->abiVersion)) return TICKLET_E_INVALIDARG;
    try {
        *object = new ControlObject(site);
    } catch (const std::bad_alloc&) {
        return TICKLET_E_OUTOFMEMORY;
    }
    return TICKLET_S_OK;
}

TickletResult FactoryLockServer(const TickletClassFactory* self, int32_t lock) {
    if (self == nullptr) return TICKLET_E_POINTER;
    if (lock != 0) {
        gServerLocks.fetch_add(1);
    } else {
        int current = gServerLocks.load();
        while (current > 0 && !gServerLocks.compare_exchange_weak(current, current - 1)) {
        }
    }
    return TICKLET_S_OK;
}

const TickletClassFactoryVtbl kFactoryVtbl = {TICKLET_ABI_VERSION, FactoryCreateInstance, FactoryLockServer};
const TickletClassFactory kFactory = {&kFactoryVtbl};

// ---- registration --------------------------------------------------------------------

QString ClassesKey() { return QStringLiteral(TICKLET_REGISTRY_CLASSES); }
QString ProgIdKey() { return ClassesKey() + QLatin1Char('\\') + QStringLiteral(TICKLET_PROGID_HIGHRESTIMER); }
QString ClsidKey() {
    return ClassesKey() + QStringLiteral("\\CLSID\\") + QStringLiteral(TICKLET_CLSID_HIGHRESTIMER);
}

// The path this library was loaded from, made absolute.
QString LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

bool WriteKey(const QString& key, const QString& name, const QString& text) {
    namespace store = platform::MachineStore;
    long r = store::CreateKey(key);
    if (r == store::kSuccess) r = store::SetString(key, name, text);
    if (r != store::kSuccess) {
        qCWarning(lcServer).noquote()
            << QStringLiteral("cannot write %1 in the machine-wide store %2 (error %3)").arg(key, store::RootFolder()).arg(r);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

TICKLET_EXPORT TickletResult DllRegisterServer(void) {
    try {
        const QString path = LibraryPath();
        if (path.isEmpty()) return TICKLET_SELFREG_E_CLASS;
        const QString progId = QStringLiteral(TICKLET_PROGID_HIGHRESTIMER);
        const QString clsid = QStringLiteral(TICKLET_CLSID_HIGHRESTIMER);
        const QString server = ClsidKey() + QStringLiteral("\\InprocServer32");
        const bool ok = WriteKey(ProgIdKey(), QString(), kDescription) &&
                        WriteKey(ProgIdKey() + QStringLiteral("\\CLSID"), QString(), clsid) &&
                        WriteKey(ClsidKey(), QString(), kDescription) &&
                        WriteKey(server, QString(), path) &&
                        WriteKey(server, QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")) &&
                        WriteKey(ClsidKey() + QStringLiteral("\\ProgID"), QString(), progId);
        return ok ? TICKLET_S_OK : TICKLET_SELFREG_E_CLASS;
    } catch (...) {
        return TICKLET_SELFREG_E_CLASS;
    }
}

TICKLET_EXPORT TickletResult DllUnregisterServer(void) {
    namespace store = platform::MachineStore;
    try {
        bool ok = true;
        for (const QString& key : {ProgIdKey(), ClsidKey()}) {
            const long r = store::DeleteKey(key);
            if (r != store::kSuccess && r != store::kNotFound) ok = false;
        }
        return ok ? TICKLET_S_OK : TICKLET_SELFREG_E_CLASS;
    } catch (...) {
        return TICKLET_SELFREG_E_CLASS;
    }
}

TICKLET_EXPORT TickletResult DllGetClassObject(const char* clsid, uint32_t abiVersion,
                                               const TickletClassFactory** factory) {
    if (factory == nullptr) return TICKLET_E_POINTER;
    *factory = nullptr;
    if (clsid == nullptr) return TICKLET_E_POINTER;
    if (QString::fromUtf8(clsid).compare(QLatin1String(TICKLET_CLSID_HIGHRESTIMER), Qt::CaseInsensitive) != 0) {
        return TICKLET_CLASS_E_CLASSNOTAVAILABLE;
    }
    if (!VersionOk(abiVersion)) return TICKLET_E_NOINTERFACE;
    *factory = &kFactory;
    return TICKLET_S_OK;
}

TICKLET_EXPORT TickletResult DllCanUnloadNow(void) {
    return gLiveObjects.load() == 0 && gServerLocks.load() == 0 ? TICKLET_S_OK : TICKLET_S_FALSE;
}

}  // extern "C"
