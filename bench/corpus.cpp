// klreport_corpus: the benchmark transcripts as files, and the reports of the
// whole corpus from one process, for comparing two builds byte for byte.
//
//   klreport_corpus write DIR      one DIR/NAME.txt per transcript
//   klreport_corpus reports FILE   every report of every transcript, in CSV,
//                                  text and pre-check, in one file
#include <klreport/klreport.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/write_file.h"
#include "transcripts.h"

namespace {

// Small transcripts at the driver's limits, next to the big ones.
void add_limits(std::vector<std::pair<std::string, std::string>>& corpus) {
  corpus.emplace_back("empty", "");
  corpus.emplace_back("rows-overflow", std::string(2486, '\n'));
  corpus.emplace_back("col-overflow", std::string(123, 'x') + "\r\n");
  corpus.emplace_back("long-lines", "v\r\nVersion 7.09CA05 " + std::string(100, 'h') + "\nb\n");
  corpus.emplace_back("no-line-end", "v\r\nVersion 1.99");
}

std::string all_reports(const std::vector<std::pair<std::string, std::string>>& corpus) {
  std::string out;
  UnmanagedWrap::MyKLNativeWrapper reader;
  // Forward, then backward: every report also follows a run of another
  // transcript and another report type.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < corpus.size(); ++k) {
      const auto& entry = corpus[pass == 0 ? k : corpus.size() - 1 - k];
      out += "=== " + entry.first + " csv\n" + reader.ParseReport(entry.second, false);
      out += "=== " + entry.first + " text\n" + reader.ParseReport(entry.second, true);
      const std::int32_t code = reader.PreCheckReport(entry.second);
      out += "=== " + entry.first + " check " + std::to_string(code) + " " + std::to_string(reader.GetRowCount()) +
             " " + std::to_string(reader.GetInterval()) + "\n" + UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "reports") != 0)) {
    std::fprintf(stderr, "usage: klreport_corpus write DIR | reports FILE\n");
    return 2;
  }
  auto corpus = klreport_bench::comparison_corpus();
  add_limits(corpus);
  if (std::strcmp(argv[1], "write") == 0) {
    return klreport_test::write_files(argv[2], corpus, ".txt") ? 0 : 1;
  }
  return klreport_test::write_file(argv[2], all_reports(corpus)) ? 0 : 1;
}
