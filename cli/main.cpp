// klreport: the report of a detector readout transcript on the command line.
#include <klreport/klreport_c.h>

#include <cstdio>
#include <cstring>
#include <string>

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

void write_chunk(void* out, const char* text, std::size_t length) {
  std::fwrite(text, 1, length, static_cast<std::FILE*>(out));
}

// The formats made from the records come through the C interface, in chunks.
bool record_format(klreport_cli::mode_E mode, klreport_format* format) {
  switch (mode) {
    case klreport_cli::mode_E::json: *format = KLREPORT_JSON; return true;
    case klreport_cli::mode_E::summary: *format = KLREPORT_SUMMARY; return true;
    case klreport_cli::mode_E::svg: *format = KLREPORT_SVG; return true;
    case klreport_cli::mode_E::html: *format = KLREPORT_HTML; return true;
    default: return false;
  }
}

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

int run(const klreport_cli::options_s& options) {
  std::string bytes;
  std::string error;
  if (!klreport_cli::read_all(options.input, &bytes, &error)) return fail(error);
  warn_about_nul(bytes);

  g_out = klreport_cli::open_output(options.output, &error);
  if (g_out == nullptr) return fail(error);

  klreport_format format = KLREPORT_CSV;
  if (record_format(options.mode, &format)) {
    const std::int32_t code = klreport_report(bytes.data(), bytes.size(), format, 0, write_chunk, g_out, nullptr);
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
