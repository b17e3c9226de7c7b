// A PostgreSQL server of the tests' own: initdb in a temporary directory,
// listening on a Unix socket there and on no TCP port, run by "nobody" when
// the tests run as root (the server refuses root). ctest runs each test in a
// process of its own, and a server takes seconds to make: there one server
// serves the whole suite (klreport_pg_server starts it before the first test
// and stops it after the last, and KLREPORT_TEST_PG names the file that holds
// its directory); a test binary run by hand starts one on first use and
// stops it at its exit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace klreport_history_test {

class pg_server_s {
 public:
  // The server, or nullptr with `why` set when there is none to start.
  static pg_server_s* get(std::string* why) {
    static pg_server_s server(suite_server_dir());
    if (!server.ok_) *why = server.why_;
    return server.ok_ ? &server : nullptr;
  }

  // The suite's server: started in a new directory, whose name is written
  // to `state`, and left running.
  static bool start_for_suite(const std::string& state, std::string* why) {
    stop_for_suite(state);
    pg_server_s server("");
    if (!server.ok_) {
      *why = server.why_;
      return false;
    }
    server.owned_ = false;
    std::ofstream(state) << server.dir_;
    return true;
  }

  static void stop_for_suite(const std::string& state) {
    std::string dir;
    if (std::ifstream(state) >> dir) stop(run_as(), find_bin(), dir);
    std::filesystem::remove(state);
  }

  // A new, empty database's URL.
  std::string database() {
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    run(bin_ + "/createdb -h " + dir_ + " -U klreport " + name);
    return "postgresql:///" + name + "?host=" + dir_ + "&user=klreport";
  }

  ~pg_server_s() {
    if (owned_) stop(as_, bin_, dir_);
  }

 private:
  // The server in `running` when one answers there, else a new one.
  explicit pg_server_s(const std::string& running) {
    bin_ = find_bin();
    if (bin_.empty()) {
      why_ = "no PostgreSQL server installed (apt-get install postgresql)";
      return;
    }
    as_ = run_as();
    if (!running.empty() && run(bin_ + "/pg_isready -q -h " + running)) {
      dir_ = running;
      ok_ = true;
      return;
    }
    char pattern[] = "/tmp/klreport-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      why_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    owned_ = true;
    if (geteuid() == 0) run("chown nobody " + dir_);
    chmod(dir_.c_str(), 0755);
    if (!run(as_ + bin_ + "/initdb -D " + dir_ + "/data -U klreport -A trust -E UTF8 >" + dir_ + "/initdb.log 2>&1") ||
        !run(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"-k " + dir_ +
             " -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1")) {
      why_ = "the test server did not start; see " + dir_;
      return;
    }
    ok_ = true;
  }

  static void stop(const std::string& as, const std::string& bin, const std::string& dir) {
    run(as + bin + "/pg_ctl -D " + dir + "/data -m immediate -w stop >/dev/null 2>&1");
    std::filesystem::remove_all(dir);
  }

  static std::string run_as() { return geteuid() == 0 ? "runuser -u nobody -- " : ""; }

  static std::string suite_server_dir() {
    const char* state = std::getenv("KLREPORT_TEST_PG");
    std::string dir;
    if (state != nullptr) std::ifstream(state) >> dir;
    return dir;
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
  bool owned_ = false;  // made here: stopped and removed at the end
  std::string why_, bin_, dir_, as_;
  int databases_ = 0;
};

}  // namespace klreport_history_test
