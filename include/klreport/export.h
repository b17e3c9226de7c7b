/* KLREPORT_API marks the functions and classes the library exports.
 *
 * A static library needs no marking. The shared library is built with
 * KLREPORT_BUILDING_SHARED and hidden visibility, so that only what is marked
 * here is exported; a program that links the Windows DLL defines
 * KLREPORT_SHARED (the CMake target and pkg-config file do it). */
#ifndef KLREPORT_EXPORT_H
#define KLREPORT_EXPORT_H

#if defined(_WIN32)
#if defined(KLREPORT_BUILDING_SHARED)
#define KLREPORT_API __declspec(dllexport)
#elif defined(KLREPORT_SHARED)
#define KLREPORT_API __declspec(dllimport)
#else
#define KLREPORT_API
#endif
#elif defined(KLREPORT_BUILDING_SHARED) && (defined(__GNUC__) || defined(__clang__))
#define KLREPORT_API __attribute__((visibility("default")))
#else
#define KLREPORT_API
#endif

#endif /* KLREPORT_EXPORT_H */
