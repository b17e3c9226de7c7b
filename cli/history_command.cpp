/*
 * Opens the history database and carries out the one task the options ask for: listing devices,
 * writing a timeline, forgetting a readout or importing files. run_history() holds the store for
 * the whole run and lends it to run(), which picks the task and whose result becomes the exit
 * status. Database failures travel up to run_history() as store_error, except those that
 * import_files() catches for a single file. Other failures are strings that history_error() prints
 * and turns into status 2. Importing and forgetting both read through read_whole(), so they accept
 * the same kinds and sizes of file.
 */
#include "cli/history_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/history_parts.h"
#include "cli/history_text.h"
#include "cli/output.h"
#include "history/merge.h"
#include "history/open_store.h"
#include "history/sha256.h"
#include "history/timeline.h"

namespace klreport_cli {
namespace {

// Larger than any transcript: the detector's whole memory is some 600 KB of
// text. A bigger file is not one, and is not read into memory.
constexpr off_t kLargestTranscript = 64 << 20;

using namespace klreport_history;

std::string time_or_empty(std::int64_t time, bool any) { return any ? iso_time(time) : std::string(); }

int list_devices(const options_s& options, store_i& store) {
  output_s out;
  std::string error;
  if (!out.open(options.output, &error)) return history_error(error);
  out.print("serial,firmware,first,last,rows,readouts,conflicts,gaps\n");
  for (const device_info_s& d : store.devices()) {
    // Without rows there is no first or last time, and both columns stay empty.
    const bool any = d.rows > 0;
    out.print(d.device + "," + d.firmwares + "," + time_or_empty(d.first_time, any) + "," +
              time_or_empty(d.last_time, any) + "," + std::to_string(d.rows) + "," + std::to_string(d.readouts) + "," +
              std::to_string(d.conflicts) + "," + std::to_string(d.gaps) + "\n");
  }
  return out.commit(&error) ? kHistoryOk : history_error(error);
}

bool is_hex(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// The readout --forget names: a file's transcript, a hash, or the first
// digits of one (at least 8) that only one readout has.
bool readout_named(const std::string& name, store_i& store, std::string* hash, std::string* error) {
  struct stat s {};
  // An existing path wins over a hash spelled the same way. Its hash comes from the bytes alone;
  // whether the store has it shows in forget().
  if (stat(name.c_str(), &s) == 0) {
    std::string bytes;
    if (!read_whole(name, &bytes, error)) return false;
    *hash = sha256_hex(bytes.data(), bytes.size());
    return true;
  }
  // is_hex() takes lower-case digits only, so a hash typed in capitals ends here.
  if (!is_hex(name) || name.size() < 8) {
    *error = name + ": neither a file nor the hash of a readout";
    return false;
  }
  int found = 0;
  for (const readout_info_s& r : store.readouts("")) {
    // Compares as many digits as the name has, so a full hash matches as well as a prefix. After
    // several matches `hash` holds the last one, but the result is false.
    if (r.hash.compare(0, name.size(), name) == 0) {
      *hash = r.hash;
      ++found;
    }
  }
  if (found == 1) return true;
  *error = found == 0 ? "no readout has the hash " + name : name + " begins the hashes of several readouts";
  return false;
}

int forget(const options_s& options, store_i& store) {
  std::string hash, error;
  if (!readout_named(options.history.forget, store, &hash, &error)) return history_error(error);
  if (!forget_readout(store, hash))
    return history_error(options.history.forget + ": not imported (" + short_hash(hash) + ")");
  std::fprintf(stderr, "klreport: %s: forgotten (%s); its device rebuilt from the other readouts\n",
               options.history.forget.c_str(), short_hash(hash).c_str());
  return kHistoryOk;
}

// The database as messages name it: a URL without its user and password.
std::string shown_db(const std::string& db) {
  const std::size_t scheme = db.find("://");
  const std::size_t at = db.find('@');
  if (!is_postgresql(db) || at == std::string::npos) return db;
  return db.substr(0, scheme + 3) + db.substr(at + 1);
}

int run(const options_s& options, store_i& store) {
  // The first task that is set wins; with none set, the run is an import.
  if (options.history.devices) return list_devices(options, store);
  if (options.history.timeline) return write_timeline(options, store);
  if (!options.history.forget.empty()) return forget(options, store);
  return import_files(options, store);
}

}  // namespace

int history_error(const std::string& message) {
  std::fprintf(stderr, "klreport: %s\n", message.c_str());
  return kHistoryError;
}

bool read_whole(const std::string& path, std::string* bytes, std::string* error) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; the check for a
  // regular file below then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat s {};
  if (fd < 0 || fstat(fd, &s) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // The size is checked before the buffer is allocated, which bounds it at 64 MiB.
  if (!S_ISREG(s.st_mode) || s.st_size > kLargestTranscript) {
    *error = path + (S_ISREG(s.st_mode) ? ": too large for a readout transcript" : ": not a regular file");
    close(fd);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(s.st_size));
  std::size_t got = 0;
  while (got < bytes->size()) {
    // One read() may return less than asked, so the loop goes on until the buffer is full; 0 means
    // that the file became shorter after fstat().
    const ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Saved before close(), which may set errno itself.
  const int failure = errno;
  close(fd);
  if (got != bytes->size()) {
    *error = path + ": " + (got < bytes->size() && failure != 0 ? std::strerror(failure) : "changed while read");
    return false;
  }
  return true;
}

int run_history(const options_s& options) {
  std::string warning;
  try {
    const std::unique_ptr<store_i> store = open_store(options.history.db, &warning);
    if (!warning.empty()) std::fprintf(stderr, "klreport: warning: %s\n", warning.c_str());
    return run(options, *store);
  } catch (const store_error& e) {
    if (!warning.empty()) std::fprintf(stderr, "klreport: warning: %s\n", warning.c_str());
    return history_error(shown_db(options.history.db) + ": " + e.message);
  }
}

}  // namespace klreport_cli
