/*
 * The binary interface of the control library Ticklet (libTicklet.so): its one class,
 * the events of that class, and the four entry points of a component library
 * (core/platform/ComponentApi.h holds the interface they speak).
 */
#ifndef TICKLET_API_H
#define TICKLET_API_H

#include "core/platform/ComponentApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one class of the library. */
#define TICKLET_PROGID_HIGHRESTIMER "Ticklet.HighResTimer"
#define TICKLET_CLSID_HIGHRESTIMER "{F17B782F-1CC3-4D0C-9DB4-2C2038E281D8}"

/* Events of HighResTimer. */
#define TICKLET_DISPID_TIMER 1      /* "Timer": no arguments */
#define TICKLET_DISPID_STARTTIMER 2 /* "StartTimer": one VT_I4, the interval just started */
#define TICKLET_DISPID_STOPTIMER 3  /* "StopTimer": no arguments */

/* Writes the library's classes with its own path into the component registry of the
 * machine-wide store; COMPONENT_SELFREG_E_CLASS when the store cannot be written. */
COMPONENT_EXPORT ComponentResult DllRegisterServer(void);
/* Removes them again; S_OK also when they were not registered. */
COMPONENT_EXPORT ComponentResult DllUnregisterServer(void);
/* The factory of a class identifier ("{...}" form, any letter case), for the ABI
 * version the caller was built against. The factory lives as long as the library. */
COMPONENT_EXPORT ComponentResult DllGetClassObject(const char* clsid, uint32_t abiVersion,
                                                   const ComponentClassFactory** factory);
/* COMPONENT_S_OK when no object lives and no lock is held, else COMPONENT_S_FALSE. */
COMPONENT_EXPORT ComponentResult DllCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

#endif /* TICKLET_API_H */
