#include "cli/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "cli/batch_index.h"
#include "cli/modes.h"

namespace klreport_cli {
namespace {

using file_id = std::pair<dev_t, ino_t>;

file_id id_of(const struct stat& s) { return {s.st_dev, s.st_ino}; }

std::string problem(const std::string& path, const std::string& what) {
  return "klreport: " + path + ": " + what + "\n";
}

// Path components without "." and empty ones: "./a//b/" gives {"a", "b"}.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) path += (path.empty() ? "" : "/") + p;
  return path;
}

class walker_s {
 public:
  walker_s(const options_s& options, archive_s* archive) : options_(options), archive_(archive) {
    struct stat s {};
    if (stat(options.out_dir.c_str(), &s) == 0) out_dir_ = id_of(s);
    if (options.globs.empty()) {
      globs_.push_back("*.txt");
      // The reports of the modes that end in .txt are klreport's, not
      // transcripts: a batch into its own input tree, or over examples/,
      // would take them.
      for (const mode_s& m : kModes) {
        if (ends_with(m.extension, ".txt") && std::strcmp(m.extension, ".txt") != 0) own_.push_back(m.extension);
      }
    }
    globs_.insert(globs_.end(), options.globs.begin(), options.globs.end());
  }

  void operand(const std::string& path) {
    struct stat s {};
    if (path == "-") return add_problem(problem(path, "standard input is not read in a batch; name the files"));
    if (stat(path.c_str(), &s) != 0) return add_problem(problem(path, std::strerror(errno)));
    if (S_ISREG(s.st_mode)) return add_job(path, operand_relative(path), s);
    if (!S_ISDIR(s.st_mode)) return add_problem(problem(path, "not a regular file"));
    const std::size_t jobs_before = archive_->jobs.size();
    const std::size_t problems_before = archive_->problems.size();
    walk(path, "", s);
    if (archive_->jobs.size() == jobs_before && archive_->problems.size() == problems_before) {
      add_problem(problem(path, "no transcripts (" + glob_list() + ") below this directory"));
    }
  }

 private:
  static bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  bool matches(const std::string& name) const {
    for (const char* extension : own_) {
      if (ends_with(name, extension)) return false;
    }
    for (const std::string& g : globs_) {
      if (fnmatch(g.c_str(), name.c_str(), FNM_PERIOD) == 0) return true;
    }
    return false;
  }

  std::string glob_list() const {
    std::string list;
    for (const std::string& g : globs_) list += (list.empty() ? "" : ", ") + g;
    return list;
  }

  void add_problem(const std::string& text) { archive_->problems.push_back(text); }

  void add_job(std::string input, const std::string& relative, const struct stat& s) {
    job_s job;
    job.input = std::move(input);
    job.output.reserve(options_.out_dir.size() + relative.size() + 16);
    job.output.append(options_.out_dir).append("/").append(report_name(relative, options_.mode->extension));
    job.device = s.st_dev;
    job.inode = s.st_ino;
    archive_->jobs.push_back(std::move(job));
  }

  struct name_s {
    std::string name;
    unsigned char type;  // DT_REG, DT_DIR, ...; DT_UNKNOWN where the file system does not say
    ino_t inode;
  };

  // The entries of the directory `fd`, sorted by name, so that a batch always
  // meets them in one order. Takes `fd`.
  static bool names_in(int fd, std::vector<name_s>* names) {
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      close(fd);
      return false;
    }
    errno = 0;
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names->push_back({e->d_name, e->d_type, e->d_ino});
      }
    }
    const int failure = errno;
    closedir(d);
    std::sort(names->begin(), names->end(), [](const name_s& a, const name_s& b) { return a.name < b.name; });
    errno = failure;
    return failure == 0;
  }

  void walk(const std::string& path, const std::string& relative, const struct stat& self) {
    std::vector<name_s> names;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !names_in(dup(fd), &names)) {
      const int failure = errno;
      if (fd >= 0) close(fd);
      return add_problem(problem(path, std::strerror(failure)));
    }
    walking_.insert(id_of(self));
    for (const name_s& n : names) entry(fd, self.st_dev, n, path, relative);
    walking_.erase(id_of(self));
    close(fd);
  }

  // An entry `n` of the directory `dir_fd` at `dir` (`relative` below its
  // operand). A regular file that the directory says is one needs no stat of
  // its own; a link or an entry of unknown type does.
  void entry(int dir_fd, dev_t device, const name_s& n, const std::string& dir, const std::string& relative) {
    const auto below = [&](const std::string& base) { return base.empty() ? n.name : base + "/" + n.name; };
    if (n.type == DT_REG) {
      if (!matches(n.name)) return;
      struct stat s {};
      s.st_dev = device;
      s.st_ino = n.inode;
      return add_job(dir + "/" + n.name, below(relative), s);
    }
    const std::string path = dir + "/" + n.name;
    struct stat s {};
    if (fstatat(dir_fd, n.name.c_str(), &s, 0) != 0) {
      // A dangling link says nothing unless it has a transcript's name; a
      // loop of links is worth a word whatever its name.
      if (errno == ELOOP || matches(n.name)) add_problem(problem(path, std::strerror(errno)));
      return;
    }
    if (S_ISDIR(s.st_mode)) {
      if (id_of(s) == out_dir_) return;  // the reports of this very batch
      if (walking_.count(id_of(s)) != 0) return add_problem(problem(path, "a symbolic link loop; not followed"));
      return walk(path, below(relative), s);
    }
    if (!matches(n.name)) return;
    if (!S_ISREG(s.st_mode)) return add_problem(problem(path, "not a regular file"));
    add_job(path, below(relative), s);
  }

  const options_s& options_;
  archive_s* archive_;
  std::vector<std::string> globs_;
  std::vector<const char*> own_;  // extensions of klreport's reports, left out of "*.txt"
  file_id out_dir_{0, 0};
  std::set<file_id> walking_;  // the directories from the operand down to the one being read
};

// Drops an input named twice; any other two inputs with one report name are
// a clash.
void find_clashes(archive_s* archive) {
  std::vector<job_s>& jobs = archive->jobs;
  // Views of the report names, which stay put until the jobs are compacted.
  std::unordered_map<std::string_view, std::size_t> by_output;
  by_output.reserve(jobs.size());
  std::vector<bool> dropped(jobs.size(), false);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto found = by_output.emplace(jobs[i].output, i);
    if (found.second) continue;
    const job_s& first = jobs[found.first->second];
    dropped[i] = true;
    if (first.device == jobs[i].device && first.inode == jobs[i].inode) continue;
    archive->clashes.push_back("klreport: " + first.input + " and " + jobs[i].input + " would both be reported in " +
                               jobs[i].output + "\n");
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) jobs[kept] = std::move(jobs[i]);
    ++kept;
  }
  jobs.resize(kept);
}

// A report that would stand where another report needs a directory
// ("a.txt" and "a.csv/b.txt"), or where the index is; found before any work.
void find_file_clashes(const std::string& out_dir, const std::set<std::string>& directories, archive_s* archive) {
  const std::size_t below = out_dir.size() + 1;
  for (const job_s& job : archive->jobs) {
    const std::string relative = job.output.substr(below);
    if (relative == kIndexName) {
      archive->clashes.push_back("klreport: " + job.input + " would be reported in " + job.output +
                                 ", the index of the batch\n");
    } else if (directories.count(relative) != 0) {
      archive->clashes.push_back("klreport: " + job.input + " would be reported in " + job.output +
                                 ", which the reports below it need as a directory\n");
    }
  }
  if (directories.count(kIndexName) != 0) {
    archive->clashes.push_back("klreport: " + out_dir + "/" + kIndexName +
                               " is the index of the batch; the reports below it need it as a directory\n");
  }
}

void list_directories(const std::string& out_dir, archive_s* archive) {
  std::set<std::string> directories;
  const std::size_t below = out_dir.size() + 1;
  std::string last;  // jobs come directory by directory
  for (const job_s& job : archive->jobs) {
    const std::string relative = job.output.substr(below, job.output.rfind('/') + 1 - below);
    if (relative == last) continue;
    last = relative;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
      directories.insert(relative.substr(0, slash));
    }
  }
  find_file_clashes(out_dir, directories, archive);
  // A set sorts "a" before "a/b": every directory comes after its parent.
  archive->directories.assign(directories.begin(), directories.end());
}

}  // namespace

std::string report_name(const std::string& relative, const char* extension) {
  const std::size_t base = relative.rfind('/') + 1;  // npos + 1 == 0
  const std::size_t dot = relative.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > base;
  return (has_extension ? relative.substr(0, dot) : relative) + extension;
}

std::string operand_relative(const std::string& path) {
  const std::vector<std::string> parts = components(path);
  const bool leaves = path[0] == '/' || std::find(parts.begin(), parts.end(), "..") != parts.end();
  return leaves ? parts.back() : joined(parts);
}

archive_s collect_archive(const options_s& options) {
  archive_s archive;
  walker_s walker(options, &archive);
  for (const std::string& operand : options.operands) walker.operand(operand);
  find_clashes(&archive);
  list_directories(options.out_dir, &archive);
  return archive;
}

}  // namespace klreport_cli
