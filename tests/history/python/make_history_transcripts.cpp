// The readouts the Python History tests import: a.txt, rows 0-1999 of the
// sequence read out on the 21st, and b.txt, rows 0-3999 on the 23rd, which
// holds all of a.txt.
#include <fstream>
#include <string>

#include "history/history_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace klreport_history_test;
  readout_plan_s a;
  a.count = 2000;
  a.dump_date = "21.12.2026";
  readout_plan_s b;
  b.count = 4000;
  b.dump_date = "23.12.2026";
  std::ofstream(std::string(argv[1]) + "/a.txt", std::ios::binary) << readout_text(a);
  std::ofstream(std::string(argv[1]) + "/b.txt", std::ios::binary) << readout_text(b);
  return 0;
}
