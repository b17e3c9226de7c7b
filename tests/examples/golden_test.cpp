// The bundled examples: the facade and the klreport command must produce the
// committed reports byte for byte (scripts/regenerate-examples rewrites them).
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/comma_locale.h"
#include "support/host.h"

namespace {

// Base names of the example sets. A new name needs its .txt transcript and eight committed reports
// beside it, or the tests below fail on the missing files.
const char* const kExamples[] = {"fw540-dumpline5", "fw650-dumpline6", "fw709-two-sets"};

std::string example_path(const std::string& name, const std::string& extension) {
  return std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name + extension;
}

// A file that cannot be opened counts as a failure and reads as "". ASSERT_TRUE cannot stand here:
// it returns without a value, which a function returning a string does not allow.
std::string read_file(const std::string& path) {
  // Binary mode keeps \r\n as it is on Windows, where text mode would turn it into \n and spoil a
  // comparison byte for byte.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Examples, FacadeReportsEqualTheCommittedFiles) {
  for (const char* name : kExamples) {
    SCOPED_TRACE(name);
    const std::string transcript = read_file(example_path(name, ".txt"));
    UnmanagedWrap::MyKLNativeWrapper reader;
    EXPECT_EQ(reader.ParseReport(transcript, false), read_file(example_path(name, ".csv")));
    EXPECT_EQ(reader.ParseReport(transcript, true), read_file(example_path(name, ".report.txt")));
    // A statement of its own: the operands of + below are evaluated in no fixed order, and the row
    // count and interval must be read after the pre-check.
    const std::int32_t result = reader.PreCheckReport(transcript);
    const std::string check = "result: " + std::to_string(result) + "\nrows: " + std::to_string(reader.GetRowCount()) +
                              "\ninterval: " + std::to_string(reader.GetInterval()) + "\n";
    EXPECT_EQ(check, read_file(example_path(name, ".check.txt")));
  }
}

// A host program running in a comma locale gets the same reports: version
// numbers are read, and dose rates written, with a point.
TEST(Examples, ReportsDoNotDependOnTheHostLocale) {
  // Made before the locale is touched, so that its destructor runs on each way out, the return
  // inside GTEST_SKIP included.
  const klreport_test::numeric_locale_guard guard;
  if (klreport_test::use_comma_locale() == nullptr)
    GTEST_SKIP() << "no locale with a comma decimal separator can be made";
  for (const char* name : kExamples) {
    SCOPED_TRACE(name);
    const std::string transcript = read_file(example_path(name, ".txt"));
    UnmanagedWrap::MyKLNativeWrapper reader;
    EXPECT_EQ(reader.ParseReport(transcript, false), read_file(example_path(name, ".csv")));
    EXPECT_EQ(reader.ParseReport(transcript, true), read_file(example_path(name, ".report.txt")));
  }
}

// The sink: user is the std::string to fill. Appending joins a report that comes in several
// deliveries, and the length is used instead of a terminator.
void append_text(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// The formats made from the records, through the C interface, in the host's
// locale and in one with a decimal comma.
TEST(Examples, RecordFormatsEqualTheCommittedFiles) {
  const struct {
    klreport_format format;
    const char* extension;
  } formats[] = {{KLREPORT_JSON, ".jsonl"},
                 {KLREPORT_SUMMARY, ".summary.txt"},
                 {KLREPORT_SVG, ".svg"},
                 {KLREPORT_HTML, ".html"},
                 {KLREPORT_ROWS, ".rows.csv"}};
  const klreport_test::numeric_locale_guard guard;
  // The host's locale has to come first, since nothing in the loop sets the comma locale back. The
  // && keeps use_comma_locale from being called in the first pass.
  for (const bool comma : {false, true}) {
    if (comma && klreport_test::use_comma_locale() == nullptr) GTEST_SKIP() << "no comma locale can be made";
    for (const char* name : kExamples) {
      for (const auto& f : formats) {
        SCOPED_TRACE(std::string(name) + f.extension + (comma ? " in a comma locale" : ""));
        const std::string transcript = read_file(example_path(name, ".txt"));
        std::string out;
        EXPECT_EQ(klreport_report(transcript.data(), transcript.size(), f.format, 0, append_text, &out, nullptr),
                  KLREPORT_OK);
        EXPECT_EQ(out, read_file(example_path(name, f.extension)));
      }
    }
  }
}

#ifdef KLREPORT_CLI_PATH
TEST(Examples, CommandReportsEqualTheCommittedFiles) {
  // No option and --csv share one file, which fixes CSV as the command's default.
  const struct {
    const char* option;
    const char* extension;
  } modes[] = {{"", ".csv"},
               {"--csv", ".csv"},
               {"--text", ".report.txt"},
               {"--check", ".check.txt"},
               {"--json", ".jsonl"},
               {"--summary", ".summary.txt"},
               {"--svg", ".svg"},
               {"--html", ".html"},
               {"--rows", ".rows.csv"}};
  for (const char* name : kExamples) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::string(name) + " " + mode.option);
      using klreport_test::shell_quoted;
      // The option goes in unquoted: quoted, the empty one would reach the command as an empty
      // argument. The paths are quoted because they may hold spaces.
      const klreport_test::command_run_s r = klreport_test::run_command(
          shell_quoted(KLREPORT_CLI_PATH) + " " + mode.option + " " + shell_quoted(example_path(name, ".txt")));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, read_file(example_path(name, mode.extension)));
    }
  }
}
#else
TEST(Examples, CommandReportsEqualTheCommittedFiles) { GTEST_SKIP() << "built without the klreport command"; }
#endif

}  // namespace
