// The suite's PostgreSQL server, for ctest's fixture: `start STATE` makes
// one and leaves it running (its directory written to STATE), `stop STATE`
// stops it and removes it. Where no server can be made the tests skip, so
// starting says why and still succeeds.
#include <cstdio>
#include <cstring>
#include <string>

#include "history/pg_server.h"

int main(int argc, char** argv) {
  using klreport_history_test::pg_server_s;
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: klreport_pg_server start|stop STATE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "stop") == 0) {
    pg_server_s::stop_for_suite(argv[2]);
    return 0;
  }
  std::string why;
  if (!pg_server_s::start_for_suite(argv[2], &why)) std::printf("no server for the suite: %s\n", why.c_str());
  return 0;
}
