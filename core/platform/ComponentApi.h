/*
 * The binary interface between the component host (ComponentHost.h) and a component
 * library that it loads with dlopen, such as the control library Ticklet.
 *
 * Plain C, so that a host built with another compiler, another standard library or
 * another Qt can load the library. Nothing but the types below crosses the boundary: no
 * C++ class, no exception, no Qt type.
 *
 * The model is that of an in-process component server:
 *   - the library exports DllRegisterServer, DllUnregisterServer, DllGetClassObject and
 *     DllCanUnloadNow (all four with C linkage and default visibility, COMPONENT_EXPORT);
 *   - DllGetClassObject hands out the class factory of a class identifier, for the ABI
 *     version the host was built against;
 *   - the factory creates control objects; each object is a pointer to a function table
 *     (its first member), counted by AddRef/Release;
 *   - properties are read and set by name (late binding), values travel as
 *     ComponentVariant;
 *   - the host supplies its ambient user-mode flag through a ComponentSite, stored values
 *     through a ComponentPropertyBag, and receives events through a ComponentEventSink.
 *
 * Versioning: COMPONENT_ABI_VERSION is raised on every change of a structure below. Every
 * function table and every structure the host fills starts with the version it was
 * built for; the library refuses other versions (COMPONENT_E_NOINTERFACE from
 * DllGetClassObject, COMPONENT_E_INVALIDARG for a host structure), so a mismatch is an
 * error code, never a wrong call.
 *
 * Threads: an object belongs to the thread that created it. Every call on it, and every
 * event it raises, happens on that thread, which must run a Qt event loop for a timer
 * control to tick.
 *
 * Errors are 32-bit result codes with the usual component-system values.
 */
#ifndef COMPONENT_API_H
#define COMPONENT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COMPONENT_ABI_VERSION 1u

/* ---- Result codes ------------------------------------------------------------------ */

typedef int32_t ComponentResult;

#define COMPONENT_SUCCEEDED(r) ((ComponentResult)(r) >= 0)
#define COMPONENT_FAILED(r) ((ComponentResult)(r) < 0)

#define COMPONENT_S_OK ((ComponentResult)0)
#define COMPONENT_S_FALSE ((ComponentResult)1)
#define COMPONENT_E_NOTIMPL ((ComponentResult)0x80004001u)
#define COMPONENT_E_NOINTERFACE ((ComponentResult)0x80004002u)
#define COMPONENT_E_POINTER ((ComponentResult)0x80004003u)
#define COMPONENT_E_FAIL ((ComponentResult)0x80004005u)
#define COMPONENT_E_OUTOFMEMORY ((ComponentResult)0x8007000Eu)
#define COMPONENT_E_INVALIDARG ((ComponentResult)0x80070057u)
#define COMPONENT_DISP_E_TYPEMISMATCH ((ComponentResult)0x80020005u)
#define COMPONENT_DISP_E_UNKNOWNNAME ((ComponentResult)0x80020006u)
#define COMPONENT_DISP_E_OVERFLOW ((ComponentResult)0x8002000Au)
#define COMPONENT_CLASS_E_CLASSNOTAVAILABLE ((ComponentResult)0x80040111u)
#define COMPONENT_SELFREG_E_CLASS ((ComponentResult)0x80040201u)

/* ---- Values ------------------------------------------------------------------------ */

typedef enum ComponentVarType {
    COMPONENT_VT_EMPTY = 0,  /* no value: reads as 0, false or "" */
    COMPONENT_VT_I4 = 3,     /* i4 holds a 32-bit signed integer */
    COMPONENT_VT_STRING = 8, /* text holds UTF-8, NUL-terminated */
    COMPONENT_VT_BOOL = 11   /* i4 holds 0 (false) or any other value (true) */
} ComponentVarType;

/* A value of a property, a stored property or an event argument. A text belongs to the
 * side that filled the variant; the other side copies it when it needs it later. Values
 * of another type than the property's are converted as late binding does ("1000" and
 * true are numbers, "True" and 5 are Booleans); a text that does not convert is
 * COMPONENT_DISP_E_TYPEMISMATCH, a number out of range COMPONENT_DISP_E_OVERFLOW. */
typedef struct ComponentVariant {
    int32_t type; /* ComponentVarType */
    int32_t i4;
    const char* text;
} ComponentVariant;

/* ---- What the host supplies -------------------------------------------------------- */

/* The ambient properties of the control's container. The library copies the structure;
 * the context must stay valid while the object lives. */
typedef struct ComponentSite {
    uint32_t abiVersion; /* COMPONENT_ABI_VERSION */
    void* context;
    /* Nonzero at run time, 0 while the container is being designed. Asked on every state
     * change, so a container may switch it. A null function means run time. */
    int32_t (*UserMode)(void* context);
} ComponentSite;

/* Stored property values (the values a window keeps for the control). The library uses
 * the structure only during the Load or Save call it is passed to. */
typedef struct ComponentPropertyBag {
    uint32_t abiVersion; /* COMPONENT_ABI_VERSION */
    void* context;
    /* COMPONENT_S_OK with *value filled, or COMPONENT_S_FALSE when nothing is stored under
     * the name. A text handed back must stay valid until the next call on the bag. */
    ComponentResult (*Read)(void* context, const char* name, ComponentVariant* value);
    /* Stores a value under the name. Values equal to a property's default are never
     * written. */
    ComponentResult (*Write)(void* context, const char* name, const ComponentVariant* value);
} ComponentPropertyBag;

/* Receives the events of one object. The library copies the structure; the context
 * must stay valid until Unadvise or the object's last Release. The object holds a
 * reference on itself while an event runs, so the sink may release it from inside. */
typedef struct ComponentEventSink {
    uint32_t abiVersion; /* COMPONENT_ABI_VERSION */
    void* context;
    void (*Invoke)(void* context, int32_t dispId, const char* name, const ComponentVariant* args, uint32_t argCount);
} ComponentEventSink;

/* ---- Objects ----------------------------------------------------------------------- */

typedef struct ComponentObject ComponentObject;

typedef struct ComponentObjectVtbl {
    uint32_t abiVersion; /* COMPONENT_ABI_VERSION */
    uint32_t (*AddRef)(ComponentObject* self);
    /* The last release ends the control (a running timer stops without an event). */
    uint32_t (*Release)(ComponentObject* self);

    /* Late binding: names compare without regard to case. Unknown names give
     * COMPONENT_DISP_E_UNKNOWNNAME. */
    ComponentResult (*GetProperty)(ComponentObject* self, const char* name, ComponentVariant* value);
    /* The value is passed by reference: when the property corrects a VT_I4 argument
     * (a negative Interval becomes 0), the corrected value is written back. */
    ComponentResult (*SetProperty)(ComponentObject* self, const char* name, ComponentVariant* value);

    /* Exactly one of the two, once, right after creation: InitNew for a control that has
     * no stored values, Load for one that has. */
    ComponentResult (*InitNew)(ComponentObject* self);
    ComponentResult (*Load)(ComponentObject* self, const ComponentPropertyBag* bag);
    /* Writes the values that differ from their defaults. */
    ComponentResult (*Save)(ComponentObject* self, const ComponentPropertyBag* bag);

    /* The container asks for a size (twips); the control answers with the size it takes. */
    ComponentResult (*SetExtent)(ComponentObject* self, int32_t widthTwips, int32_t heightTwips);
    ComponentResult (*GetExtent)(ComponentObject* self, int32_t* widthTwips, int32_t* heightTwips);

    /* Connects the one event sink (replacing an earlier one); events raised while no sink
     * is connected are lost. */
    ComponentResult (*Advise)(ComponentObject* self, const ComponentEventSink* sink);
    ComponentResult (*Unadvise)(ComponentObject* self);
} ComponentObjectVtbl;

struct ComponentObject {
    const ComponentObjectVtbl* vtbl;
};

typedef struct ComponentClassFactory ComponentClassFactory;

typedef struct ComponentClassFactoryVtbl {
    uint32_t abiVersion; /* COMPONENT_ABI_VERSION */
    /* A new object with one reference. The site may be null (run time). */
    ComponentResult (*CreateInstance)(const ComponentClassFactory* self, const ComponentSite* site,
                                      ComponentObject** object);
    /* A nonzero lock keeps DllCanUnloadNow at S_FALSE until it is unlocked again. */
    ComponentResult (*LockServer)(const ComponentClassFactory* self, int32_t lock);
} ComponentClassFactoryVtbl;

struct ComponentClassFactory {
    const ComponentClassFactoryVtbl* vtbl;
};

/* ---- Entry points of a component library -------------------------------------------- */

#if defined(__GNUC__)
#define COMPONENT_EXPORT __attribute__((visibility("default")))
#else
#define COMPONENT_EXPORT
#endif

typedef ComponentResult (*ComponentDllRegisterServerFn)(void);
typedef ComponentResult (*ComponentDllUnregisterServerFn)(void);
typedef ComponentResult (*ComponentDllGetClassObjectFn)(const char*, uint32_t, const ComponentClassFactory**);
typedef ComponentResult (*ComponentDllCanUnloadNowFn)(void);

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
#define COMPONENT_REGISTRY_CLASSES "Software\\Classes"

#ifdef __cplusplus
}
#endif

#endif /* COMPONENT_API_H */
