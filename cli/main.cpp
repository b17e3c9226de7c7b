// klreport: the report of a detector readout transcript on the command line.
#include <klreport/klreport_c.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli/diagnosis.h"
#include "cli/input.h"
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

void to_output(void* user, const char* text, size_t length) {
  static_cast<klreport_cli::output_s*>(user)->write(text, length);
}

std::string counts_text(const klreport_result& r) {
  return "result: " + std::to_string(r.code) + "\nrows: " + std::to_string(r.rows) +
         "\ninterval: " + std::to_string(r.interval) + "\n";
}

// Writes `text` to standard output: --help and --version.
int print(const std::string& text) {
  klreport_cli::output_s out;
  std::string error;
  if (!out.open("-", &error)) return fail(error);
  out.print(text);
  return out.commit(&error) ? kExitOk : fail(error);
}

// Runs the mode's format over the transcript; its text goes to `out`.
klreport_result run_mode(const klreport_cli::options_s& options, const klreport_cli::transcript_s& t,
                         klreport_cli::output_s* out) {
  const klreport_cli::mode_s& mode = *options.mode;
  const bool writes_report = mode.shape == klreport_cli::shape_E::report;
  const std::uint32_t flags = options.salvage ? KLREPORT_SALVAGE : 0U;
  klreport_result result{};
  result.size = sizeof result;
  klreport_report(t.text.data(), t.text.size(), mode.format, flags, writes_report ? to_output : nullptr, out, &result);
  if (!writes_report && result.code <= KLREPORT_COL_OVERFLOW) out->print(counts_text(result));
  return result;
}

// The warnings and, when the log was not decoded whole, where and why.
int conclude(const klreport_cli::options_s& options, const klreport_cli::transcript_s& t, const klreport_result& r) {
  const std::string file = options.input == "-" ? "<stdin>" : options.input;
  klreport_cli::warn_about_nul(file, t);
  if (options.mode->shape == klreport_cli::shape_E::report && r.cut != 0) klreport_cli::warn_about_cut();
  if (r.code == KLREPORT_OK) return kExitOk;
  klreport_cli::explain_stop(file, t, r, options.salvage);
  if (options.salvage && r.salvaged == 0) klreport_cli::explain_nothing_salvaged(t);
  return kExitReportError;
}

int report(const klreport_cli::options_s& options) {
  std::string error;
  klreport_cli::input_s input;
  if (!klreport_cli::open_input(options.input, &input, &error)) return fail(error);
  if (klreport_cli::is_input_file(input.status, options.output)) {
    return fail((options.output == "-" ? std::string("standard output") : options.output) +
                ": is the input file; it is not overwritten");
  }
  klreport_cli::transcript_s transcript;
  if (!klreport_cli::read_transcript(&input, &transcript, &error)) return fail(error);

  klreport_cli::output_s out;
  if (!out.open(options.output, &error)) return fail(error);
  const klreport_result result = run_mode(options, transcript, &out);
  if (result.code > KLREPORT_COL_OVERFLOW) return fail(std::string("the library refused the run: ") + result.message);
  if (!out.commit(&error)) return fail(error);
  return conclude(options, transcript, result);
}

int run(int argc, char** argv) {
  klreport_cli::options_s options;
  std::string error;
  if (!klreport_cli::parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "klreport: %s\nTry 'klreport --help' for more information.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) return print(klreport_cli::usage_text());
  if (options.version) return print(std::string("klreport ") + klreport_version() + "\n");
  return report(options);
}

}  // namespace

int main(int argc, char** argv) {
  klreport_cli::prepare_process(&argc, &argv);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return fail("internal error");
  }
}
