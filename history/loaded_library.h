// A database client library loaded when a store is first opened, not when
// the command starts: a single report never pays for loading it (and the
// libraries the PostgreSQL client brings along), and a machine without it
// still runs every report.
#pragma once

#include <dlfcn.h>

#include <string>

#include "history/store.h"

namespace klreport_history {

// Loads `soname` (from the Debian package `package`) once; throws
// store_error when it is not there.
inline void* loaded_library(const char* soname, const char* package) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    throw store_error{std::string("cannot load ") + soname + " (apt-get install " + package +
                          "): " + (why != nullptr ? why : "not found"),
                      false};
  }
  return library;
}

// The function `name` of `library`, as a pointer of type T.
template <typename T>
void load_function(void* library, const char* name, T* function) {
  void* address = dlsym(library, name);
  if (address == nullptr) throw store_error{std::string("the database library lacks ") + name, false};
  *function = reinterpret_cast<T>(address);
}

}  // namespace klreport_history
