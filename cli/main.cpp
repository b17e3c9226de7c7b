// klreport: the report of a detector readout transcript on the command line.
#include <klreport/klreport_c.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/history_command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitReportError = 1;
constexpr int kExitUsage = 2;  // also every I/O error

int fail(const std::string& message) {
  std::fprintf(stderr, "klreport: %s\n", message.c_str());
  return kExitUsage;
}

// Writes `text` to standard output: --help and --version.
int print(const std::string& text) {
  klreport_cli::output_s out;
  std::string error;
  if (!out.open("-", &error)) return fail(error);
  out.print(text);
  return out.commit(&error) ? kExitOk : fail(error);
}

int report(const klreport_cli::options_s& options) {
  const klreport_cli::conversion_s c =
      klreport_cli::convert(options.input, options.output, *options.mode, options.salvage);
  // The messages go out before the outcome is looked at, so they appear for a run that ends in 0
  // as well.
  std::fputs(c.messages.c_str(), stderr);
  switch (c.outcome) {
    case klreport_cli::outcome_E::ok: return kExitOk;
    case klreport_cli::outcome_E::report_error:
    case klreport_cli::outcome_E::not_transcript:
    case klreport_cli::outcome_E::cut: return kExitReportError;
    // Outcomes not named above end as 2, so a new one counts as a usage or I/O error until it gets
    // a case here.
    default: return kExitUsage;
  }
}

int run(int argc, char** argv) {
  klreport_cli::options_s options;
  std::string error;
  if (!klreport_cli::parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "klreport: %s\nTry 'klreport --help' for more information.\n", error.c_str());
    return kExitUsage;
  }
  // The whole command line has passed its checks by now, so --help beside a usage error gives the
  // error and status 2. --help wins over --version.
  if (options.help) return print(klreport_cli::usage_text());
  if (options.version) return print(std::string("klreport ") + klreport_version() + "\n");
  if (!options.history.db.empty()) return klreport_cli::run_history(options);
  if (!options.out_dir.empty()) return klreport_cli::run_batch(options);
  return report(options);
}

}  // namespace

int main(int argc, char** argv) {
  // May change argc and argv through their addresses, so run gets them after this call. It stands
  // outside the try: an exception from it would not reach the handlers below.
  klreport_cli::prepare_process(&argc, &argv);
  try {
    // bad_alloc derives from std::exception, so its handler has to come first to give its own
    // message.
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return fail("internal error");
  }
}
