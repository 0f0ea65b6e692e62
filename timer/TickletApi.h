/*
 * The binary interface of the control library Ticklet (libTicklet.so).
 *
 * Plain C, so that a host built with another compiler, another standard library or
 * another Qt can load the library with dlopen. Nothing but the types below crosses the
 * boundary: no C++ class, no exception, no Qt type.
 *
 * The model is that of an in-process component server:
 *   - the library exports DllRegisterServer, DllUnregisterServer, DllGetClassObject and
 *     DllCanUnloadNow (all four with C linkage and default visibility);
 *   - DllGetClassObject hands out the class factory of a class identifier, for the ABI
 *     version the host was built against;
 *   - the factory creates control objects; each object is a pointer to a function table
 *     (its first member), counted by AddRef/Release;
 *   - properties are read and set by name (late binding), values travel as
 *     TickletVariant;
 *   - the host supplies its ambient user-mode flag through a TickletSite, stored values
 *     through a TickletPropertyBag, and receives events through a TickletEventSink.
 *
 * Versioning: TICKLET_ABI_VERSION is raised on every change of a structure below. Every
 * function table and every structure the host fills starts with the version it was
 * built for; the library refuses other versions (TICKLET_E_NOINTERFACE from
 * DllGetClassObject, TICKLET_E_INVALIDARG for a host structure), so a mismatch is an
 * error code, never a wrong call.
 *
 * Threads: an object belongs to the thread that created it. Every call on it, and every
 * event it raises, happens on that thread, which must run a Qt event loop for the
 * timer to tick.
 *
 * Errors are 32-bit result codes with the usual component-system values.
 */
#ifndef TICKLET_API_H
#define TICKLET_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TICKLET_ABI_VERSION 1u

/* The one class of the library. */
#define TICKLET_PROGID_HIGHRESTIMER "Ticklet.HighResTimer"
#define TICKLET_CLSID_HIGHRESTIMER "{F17B782F-1CC3-4D0C-9DB4-2C2038E281D8}"

/* ---- Result codes ------------------------------------------------------------------ */

typedef int32_t TickletResult;

#define TICKLET_SUCCEEDED(r) ((TickletResult)(r) >= 0)
#define TICKLET_FAILED(r) ((TickletResult)(r) < 0)

#define TICKLET_S_OK ((TickletResult)0)
#define TICKLET_S_FALSE ((TickletResult)1)
#define TICKLET_E_NOTIMPL ((TickletResult)0x80004001u)
#define TICKLET_E_NOINTERFACE ((TickletResult)0x80004002u)
#define TICKLET_E_POINTER ((TickletResult)0x80004003u)
#define TICKLET_E_FAIL ((TickletResult)0x80004005u)
#define TICKLET_E_OUTOFMEMORY ((TickletResult)0x8007000Eu)
#define TICKLET_E_INVALIDARG ((TickletResult)0x80070057u)
#define TICKLET_DISP_E_TYPEMISMATCH ((TickletResult)0x80020005u)
#define TICKLET_DISP_E_UNKNOWNNAME ((TickletResult)0x80020006u)
#define TICKLET_DISP_E_OVERFLOW ((TickletResult)0x8002000Au)
#define TICKLET_CLASS_E_CLASSNOTAVAILABLE ((TickletResult)0x80040111u)
#define TICKLET_SELFREG_E_CLASS ((TickletResult)0x80040201u)

/* ---- Values ------------------------------------------------------------------------ */

typedef enum TickletVarType {
    TICKLET_VT_EMPTY = 0,  /* no value: reads as 0, false or "" */
    TICKLET_VT_I4 = 3,     /* i4 holds a 32-bit signed integer */
    TICKLET_VT_STRING = 8, /* text holds UTF-8, NUL-terminated */
    TICKLET_VT_BOOL = 11   /* i4 holds 0 (false) or any other value (true) */
} TickletVarType;

/* A value of a property, a stored property or an event argument. A text belongs to the
 * side that filled the variant; the other side copies it when it needs it later. Values
 * of another type than the property's are converted as late binding does ("1000" and
 * true are numbers, "True" and 5 are Booleans); a text that does not convert is
 * TICKLET_DISP_E_TYPEMISMATCH, a number out of range TICKLET_DISP_E_OVERFLOW. */
typedef struct TickletVariant {
    int32_t type; /* TickletVarType */
    int32_t i4;
    const char* text;
} TickletVariant;

/* ---- What the host supplies -------------------------------------------------------- */

/* The ambient properties of the control's container. The library copies the structure;
 * the context must stay valid while the object lives. */
typedef struct TickletSite {
    uint32_t abiVersion; /* TICKLET_ABI_VERSION */
    void* context;
    /* Nonzero at run time, 0 while the container is being designed. Asked on every state
     * change, so a container may switch it. A null function means run time. */
    int32_t (*UserMode)(void* context);
} TickletSite;

/* Stored property values (the values a window keeps for the control). The library uses
 * the structure only during the Load or Save call it is passed to. */
typedef struct TickletPropertyBag {
    uint32_t abiVersion; /* TICKLET_ABI_VERSION */
    void* context;
    /* TICKLET_S_OK with *value filled, or TICKLET_S_FALSE when nothing is stored under
     * the name. A text handed back must stay valid until the next call on the bag. */
    TickletResult (*Read)(void* context, const char* name, TickletVariant* value);
    /* Stores a value under the name. Values equal to a property's default are never
     * written. */
    TickletResult (*Write)(void* context, const char* name, const TickletVariant* value);
} TickletPropertyBag;

/* Receives the events of one object. The library copies the structure; the context
 * must stay valid until Unadvise or the object's last Release. The object holds a
 * reference on itself while an event runs, so the sink may release it from inside. */
typedef struct TickletEventSink {
    uint32_t abiVersion; /* TICKLET_ABI_VERSION */
    void* context;
    void (*Invoke)(void* context, int32_t dispId, const char* name, const TickletVariant* args,
                   uint32_t argCount);
} TickletEventSink;

/* Events of HighResTimer. */
#define TICKLET_DISPID_TIMER 1       /* "Timer": no arguments */
#define TICKLET_DISPID_STARTTIMER 2  /* "StartTimer": one VT_I4, the interval just started */
#define TICKLET_DISPID_STOPTIMER 3   /* "StopTimer": no arguments */

/* ---- Objects ----------------------------------------------------------------------- */

typedef struct TickletObject TickletObject;

typedef struct TickletObjectVtbl {
    uint32_t abiVersion; /* TICKLET_ABI_VERSION */
    uint32_t (*AddRef)(TickletObject* self);
    /* The last release ends the control (a running timer stops without an event). */
    uint32_t (*Release)(TickletObject* self);

    /* Late binding: names compare without regard to case. Unknown names give
     * TICKLET_DISP_E_UNKNOWNNAME. */
    TickletResult (*GetProperty)(TickletObject* self, const char* name, TickletVariant* value);
    /* The value is passed by reference: when the property corrects a VT_I4 argument
     * (a negative Interval becomes 0), the corrected value is written back. */
    TickletResult (*SetProperty)(TickletObject* self, const char* name, TickletVariant* value);

    /* Exactly one of the two, once, right after creation: InitNew for a control that has
     * no stored values, Load for one that has. */
    TickletResult (*InitNew)(TickletObject* self);
    TickletResult (*Load)(TickletObject* self, const TickletPropertyBag* bag);
    /* Writes the values that differ from their defaults. */
    TickletResult (*Save)(TickletObject* self, const TickletPropertyBag* bag);

    /* The container asks for a size (twips); the control answers with the size it takes. */
    TickletResult (*SetExtent)(TickletObject* self, int32_t widthTwips, int32_t heightTwips);
    TickletResult (*GetExtent)(TickletObject* self, int32_t* widthTwips, int32_t* heightTwips);

    /* Connects the one event sink (replacing an earlier one); events raised while no sink
     * is connected are lost. */
    TickletResult (*Advise)(TickletObject* self, const TickletEventSink* sink);
    TickletResult (*Unadvise)(TickletObject* self);
} TickletObjectVtbl;

struct TickletObject {
    const TickletObjectVtbl* vtbl;
};

typedef struct TickletClassFactory TickletClassFactory;

typedef struct TickletClassFactoryVtbl {
    uint32_t abiVersion; /* TICKLET_ABI_VERSION */
    /* A new object with one reference. The site may be null (run time). */
    TickletResult (*CreateInstance)(const TickletClassFactory* self, const TickletSite* site,
                                    TickletObject** object);
    /* A nonzero lock keeps DllCanUnloadNow at S_FALSE until it is unlocked again. */
    TickletResult (*LockServer)(const TickletClassFactory* self, int32_t lock);
} TickletClassFactoryVtbl;

struct TickletClassFactory {
    const TickletClassFactoryVtbl* vtbl;
};

/* ---- Entry points ------------------------------------------------------------------ */

#if defined(__GNUC__)
#define TICKLET_EXPORT __attribute__((visibility("default")))
#else
#define TICKLET_EXPORT
#endif

/* Writes the library's classes with its own path into the component registry of the
 * machine-wide store; TICKLET_SELFREG_E_CLASS when the store cannot be written. */
TICKLET_EXPORT TickletResult DllRegisterServer(void);
/* Removes them again; S_OK also when they were not registered. */
TICKLET_EXPORT TickletResult DllUnregisterServer(void);
/* The factory of a class identifier ("{...}" form, any letter case), for the ABI
 * version the caller was built against. The factory lives as long as the library. */
TICKLET_EXPORT TickletResult DllGetClassObject(const char* clsid, uint32_t abiVersion,
                                               const TickletClassFactory** factory);
/* TICKLET_S_OK when no object lives and no lock is held, else TICKLET_S_FALSE. */
TICKLET_EXPORT TickletResult DllCanUnloadNow(void);

typedef TickletResult (*TickletDllRegisterServerFn)(void);
typedef TickletResult (*TickletDllUnregisterServerFn)(void);
typedef TickletResult (*TickletDllGetClassObjectFn)(const char*, uint32_t, const TickletClassFactory**);
typedef TickletResult (*TickletDllCanUnloadNowFn)(void);

/* ---- Component registry ------------------------------------------------------------ */

/* Where registration lives in the machine-wide store (key paths use "\"; "" is a key's
 * default value):
 *   Software\Classes\<ProgID>                       ""  = description
 *   Software\Classes\<ProgID>\CLSID                 ""  = class identifier
 *   Software\Classes\CLSID\<clsid>                  ""  = description
 *   Software\Classes\CLSID\<clsid>\InprocServer32   ""  = absolute path of the library,
 *                                                   "ThreadingModel" = "Apartment"
 *   Software\Classes\CLSID\<clsid>\ProgID           ""  = ProgID
 */
#define TICKLET_REGISTRY_CLASSES "Software\\Classes"

#ifdef __cplusplus
}
#endif

#endif /* TICKLET_API_H */
