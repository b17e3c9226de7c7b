// A numeric locale whose decimal separator is a comma, for tests that prove
// the reports do not depend on the host program's locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/host.h"

namespace klreport_test {

// Switches LC_NUMERIC to an installed comma locale; nullptr if there is none.
inline const char* installed_comma_locale() {
  static const char* const candidates[] = {
      "de_DE.UTF-8",         "de_DE.utf8",         "de_DE",       "de_DE@euro",
      "fr_FR.UTF-8",         "fr_FR.utf8",         "fr_FR",       "nl_NL.UTF-8",
      "es_ES.UTF-8",         "it_IT.UTF-8",        "ru_RU.UTF-8", "pt_BR.UTF-8",
      "German_Germany.1252", "French_France.1252",  // Windows' names
  };
  for (const char* name : candidates) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      return name;
    }
  }
  return nullptr;
}

// As above; where none is installed, compiles the German locale into a
// private folder (glibc reads locales from LOCPATH too).
inline const char* use_comma_locale() {
  if (const char* name = installed_comma_locale()) return name;
#if defined(_WIN32)
  return nullptr;  // Windows has its locales built in
#else
  const std::string folder = testing::TempDir() + "klreport-locale";
  const std::string command =
      "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  set_environment("LOCPATH", folder.c_str());
  return installed_comma_locale();
#endif
}

// Restores the numeric locale of the test when it ends.
class numeric_locale_guard {
 public:
  numeric_locale_guard() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {}
  ~numeric_locale_guard() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  numeric_locale_guard(const numeric_locale_guard&) = delete;
  numeric_locale_guard& operator=(const numeric_locale_guard&) = delete;

 private:
  std::string saved_;
};

}  // namespace klreport_test
