/* The library's version. CMake reads it from here, so this is the one place
 * it is written. */
#ifndef KLREPORT_VERSION_H
#define KLREPORT_VERSION_H

#define KLREPORT_VERSION_MAJOR 1
#define KLREPORT_VERSION_MINOR 1
#define KLREPORT_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in #if. */
#define KLREPORT_VERSION_NUMBER (KLREPORT_VERSION_MAJOR * 10000 + KLREPORT_VERSION_MINOR * 100 + KLREPORT_VERSION_PATCH)

#endif /* KLREPORT_VERSION_H */
