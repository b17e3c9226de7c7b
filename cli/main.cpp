// klreport: the report of a detector readout transcript on the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include <klreport/klreport_c.h>

#include "cli/io.h"
#include "cli/options.h"
#include "driver/Unmanaged.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitReportError = 1;
constexpr int kExitUsage = 2;

std::FILE* g_out = nullptr;

std::int32_t write_out(const char* text) {
  std::fwrite(text, 1, std::strlen(text), g_out);
  return 0;
}

std::int32_t discard(const char* /*text*/) { return 0; }

int fail(const std::string& message) {
  std::fprintf(stderr, "klreport: %s\n", message.c_str());
  return kExitUsage;
}

// The library reads the transcript only up to its first NUL byte.
void warn_about_nul(const std::string& bytes) {
  const std::size_t at = bytes.find('\0');
  if (at == std::string::npos) return;
  std::fprintf(stderr, "klreport: warning: the transcript holds a NUL byte at offset %zu; what follows it is ignored\n",
               at);
}

void write_sink(void* /*user*/, const char* text, std::size_t length) { std::fwrite(text, 1, length, g_out); }

// The formats made from the log's records, through the C interface.
std::int32_t picture(klreport_cli::mode_E mode, const std::string& bytes) {
  const std::int32_t format = mode == klreport_cli::mode_E::svg ? KLREPORT_SVG : KLREPORT_HTML;
  return klreport_report(bytes.data(), bytes.size(), format, 0, write_sink, nullptr, nullptr);
}

int run(const klreport_cli::options_s& options) {
  std::string bytes;
  std::string error;
  if (!klreport_cli::read_all(options.input, &bytes, &error)) return fail(error);
  warn_about_nul(bytes);

  g_out = klreport_cli::open_output(options.output, &error);
  if (g_out == nullptr) return fail(error);

  if (options.mode == klreport_cli::mode_E::svg || options.mode == klreport_cli::mode_E::html) {
    const std::int32_t code = picture(options.mode, bytes);
    if (!klreport_cli::close_output(g_out, options.output, &error)) return fail(error);
    return code == KLREPORT_OK ? kExitOk : kExitReportError;
  }
  klreport::Unmanaged driver;
  const bool check = options.mode == klreport_cli::mode_E::check;
  const std::int32_t type = check                                        ? klreport::kReportPreCheck
                            : options.mode == klreport_cli::mode_E::text ? klreport::kReportText
                                                                         : klreport::kReportCsv;
  const std::int32_t code = driver.NativeParseReport(bytes.c_str(), check ? discard : write_out, type);
  if (check) {
    std::fprintf(g_out, "result: %d\nrows: %d\ninterval: %d\n", static_cast<int>(code),
                 static_cast<int>(driver.GetumRowCount()), static_cast<int>(driver.GetumInterval()));
  }
  if (!klreport_cli::close_output(g_out, options.output, &error)) return fail(error);
  if (klreport::TmpOutIndex == klreport::kReportCapacity && code <= klreport::kRunAnalyserError) {
    std::fprintf(stderr, "klreport: warning: the report reached its limit of %zu characters and was cut\n",
                 klreport::kReportCapacity - 1);
  }
  return code == klreport::kRunOk ? kExitOk : kExitReportError;
}

}  // namespace

int main(int argc, char** argv) {
  klreport_cli::options_s options;
  std::string error;
  if (!klreport_cli::parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "klreport: %s\n%s", error.c_str(), klreport_cli::kUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(klreport_cli::kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("klreport %s\n", KLREPORT_VERSION);
    return kExitOk;
  }
  return run(options);
}
