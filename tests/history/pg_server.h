// A PostgreSQL server of the tests' own: initdb in a temporary directory,
// listening on a Unix socket there and on no TCP port, run by "nobody" when
// the tests run as root (the server refuses root). Started once per test
// process, on first use, and stopped at its exit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace klreport_history_test {

class pg_server_s {
 public:
  // The server, or nullptr with `why` set when there is none to start.
  static pg_server_s* get(std::string* why) {
    static pg_server_s server;
    if (!server.ok_) *why = server.why_;
    return server.ok_ ? &server : nullptr;
  }

  // A new, empty database's URL.
  std::string database() {
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    run(bin_ + "/createdb -h " + dir_ + " -U klreport " + name);
    return "postgresql:///" + name + "?host=" + dir_ + "&user=klreport";
  }

  ~pg_server_s() {
    if (ok_) run(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  pg_server_s() {
    bin_ = find_bin();
    if (bin_.empty()) {
      why_ = "no PostgreSQL server installed (apt-get install postgresql)";
      return;
    }
    char pattern[] = "/tmp/klreport-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      why_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    if (geteuid() == 0) {
      as_ = "runuser -u nobody -- ";
      run("chown nobody " + dir_);
    }
    chmod(dir_.c_str(), 0755);
    if (!run(as_ + bin_ + "/initdb -D " + dir_ + "/data -U klreport -A trust -E UTF8 >" + dir_ + "/initdb.log 2>&1") ||
        !run(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"-k " + dir_ +
             " -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1")) {
      why_ = "the test server did not start; see " + dir_;
      return;
    }
    ok_ = true;
  }

  static std::string find_bin() {
    std::string best;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
      const std::string bin = e.path().string() + "/bin";
      if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
  }

  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  bool ok_ = false;
  std::string why_, bin_, dir_, as_;
  int databases_ = 0;
};

}  // namespace klreport_history_test
