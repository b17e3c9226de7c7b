#include "cli/archive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "cli/batch_index.h"
#include "cli/modes.h"
#include "cli/platform.h"

namespace klreport_cli {
namespace {

using file_id = std::pair<std::uint64_t, std::uint64_t>;

file_id id_of(const file_status_s& s) { return {s.volume, s.file}; }

std::string problem(const std::string& path, const std::string& what) {
  return "klreport: " + path + ": " + what + "\n";
}

// Path components without "." and empty ones: "./a//b/" gives {"a", "b"}
// (on Windows "a\\b" too).
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find_first_of(kPathSeparators, start), path.size());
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

// A piece of an operand's walk: the files of its top directory between two
// of its subdirectories, or one subdirectory's tree, walked on a thread of
// its own. The pieces, joined in the order of the directory's names, give
// the jobs and problems of a serial walk.
struct piece_s {
  archive_s archive;
  bool tree = false;
  std::string path;
  std::string relative;
  file_status_s self;
};

class walker_s {
 public:
  walker_s(const options_s& options, archive_s* archive) : options_(options), archive_(archive) {
    file_status_s s;
    if (status_of(options.out_dir, &s)) out_dir_ = id_of(s);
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
    file_status_s s;
    if (path == "-") return add_problem(problem(path, "standard input is not read in a batch; name the files"));
    if (!status_of(path, &s)) return add_problem(problem(path, std::strerror(errno)));
    if (s.regular) return add_job(path, operand_relative(path), s.volume, s.file);
    if (!s.directory) return add_problem(problem(path, "not a regular file"));
    const std::size_t jobs_before = archive_->jobs.size();
    const std::size_t problems_before = archive_->problems.size();
    walk_top(path, s);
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
      if (name_matches(g, name)) return true;
    }
    return false;
  }

  std::string glob_list() const {
    std::string list;
    for (const std::string& g : globs_) list += (list.empty() ? "" : ", ") + g;
    return list;
  }

  void add_problem(const std::string& text) { archive_->problems.push_back(text); }

  void add_job(std::string input, const std::string& relative, std::uint64_t volume, std::uint64_t file) {
    job_s job;
    job.input = std::move(input);
    job.output.reserve(options_.out_dir.size() + relative.size() + 16);
    job.output.append(options_.out_dir).append("/").append(report_name(relative, options_.mode->extension));
    job.volume = volume;
    job.file = file;
    archive_->jobs.push_back(std::move(job));
  }

  // The top directory of an operand, its subdirectories' trees walked at
  // once on up to -j threads (every core by default): for an archive of
  // station and month folders, the walk is most of what comes before the
  // first conversion.
  void walk_top(const std::string& path, const file_status_s& self) {
    std::vector<directory_entry_s> names;
    directory_s dir;
    if (!dir.open(path, self.volume) || !dir.entries(&names)) return add_problem(problem(path, std::strerror(errno)));
    archive_s* const whole = archive_;
    std::deque<piece_s> pieces;
    pieces_ = &pieces;
    walking_.insert(id_of(self));
    for (const directory_entry_s& n : names) {
      if (pieces.empty() || pieces.back().tree) pieces.emplace_back();
      archive_ = &pieces.back().archive;
      entry(dir, n, path, "");
    }
    pieces_ = nullptr;
    walk_trees(&pieces);
    walking_.erase(id_of(self));
    archive_ = whole;
    for (piece_s& p : pieces) {
      std::move(p.archive.jobs.begin(), p.archive.jobs.end(), std::back_inserter(whole->jobs));
      std::move(p.archive.problems.begin(), p.archive.problems.end(), std::back_inserter(whole->problems));
    }
  }

  // Each tree piece walked by a copy of this walker, which knows the
  // directories above it for the links that loop. What a thread throws (no
  // memory) is thrown here once every thread has ended, as a serial walk
  // would throw it.
  void walk_trees(std::deque<piece_s>* pieces) const {
    std::vector<piece_s*> trees;
    for (piece_s& p : *pieces) {
      if (p.tree) trees.push_back(&p);
    }
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::exception_ptr thrown;
    const auto walk_some = [&] {
      try {
        for (std::size_t i = next++; i < trees.size(); i = next++) {
          walker_s walker(*this);
          walker.archive_ = &trees[i]->archive;
          walker.walk(trees[i]->path, trees[i]->relative, trees[i]->self);
        }
      } catch (...) {
        next = trees.size();
        const std::lock_guard<std::mutex> hold(lock);
        if (!thrown) thrown = std::current_exception();
      }
    };
    const unsigned wanted = options_.jobs != 0 ? options_.jobs : cores();
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min<std::size_t>(wanted, trees.size()); ++t) {
      try {
        threads.emplace_back(walk_some);
      } catch (const std::system_error&) {
        break;  // this thread walks the rest
      }
    }
    walk_some();
    for (std::thread& t : threads) t.join();
    if (thrown) std::rethrow_exception(thrown);
  }

  // A directory below: walked now, or in the top directory of an operand a
  // piece for a thread.
  void descend(const std::string& path, const std::string& relative, const file_status_s& self) {
    if (pieces_ == nullptr) return walk(path, relative, self);
    piece_s& p = pieces_->emplace_back();
    p.tree = true;
    p.path = path;
    p.relative = relative;
    p.self = self;
  }

  void walk(const std::string& path, const std::string& relative, const file_status_s& self) {
    std::vector<directory_entry_s> names;
    directory_s dir;
    if (!dir.open(path, self.volume) || !dir.entries(&names)) return add_problem(problem(path, std::strerror(errno)));
    walking_.insert(id_of(self));
    for (const directory_entry_s& n : names) entry(dir, n, path, relative);
    walking_.erase(id_of(self));
  }

  // An entry `n` of the directory `dir` at `path` (`relative` below its
  // operand). A regular file that the directory says is one needs no status
  // of its own where the directory tells which file it is; a link or an
  // entry of unknown type does.
  void entry(const directory_s& dir, const directory_entry_s& n, const std::string& path, const std::string& relative) {
    const auto below = [&](const std::string& base) { return base.empty() ? n.name : base + "/" + n.name; };
    if (n.kind == entry_kind_E::regular) {
      if (!matches(n.name)) return;
      std::uint64_t volume = 0;
      std::uint64_t file = 0;
      dir.identify(n, &volume, &file);
      return add_job(path + "/" + n.name, below(relative), volume, file);
    }
    const std::string entry_path = path + "/" + n.name;
    file_status_s s;
    if (!dir.status_of_entry(n.name, &s)) {
      // A dangling link says nothing unless it has a transcript's name; a
      // loop of links is worth a word whatever its name.
      if (errno == ELOOP || matches(n.name)) add_problem(problem(entry_path, std::strerror(errno)));
      return;
    }
    if (s.directory) {
      if (id_of(s) == out_dir_) return;  // the reports of this very batch
      if (walking_.count(id_of(s)) != 0) return add_problem(problem(entry_path, "a symbolic link loop; not followed"));
      return descend(entry_path, below(relative), s);
    }
    if (!matches(n.name)) return;
    if (!s.regular) return add_problem(problem(entry_path, "not a regular file"));
    add_job(entry_path, below(relative), s.volume, s.file);
  }

  const options_s& options_;
  archive_s* archive_;
  std::vector<std::string> globs_;
  std::vector<const char*> own_;  // extensions of klreport's reports, left out of "*.txt"
  file_id out_dir_{0, 0};
  std::set<file_id> walking_;              // the directories from the operand down to the one being read
  std::deque<piece_s>* pieces_ = nullptr;  // while the top directory of an operand is read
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
    // A file that could not be told (0) is no other's double.
    if (first.file != 0 && first.volume == jobs[i].volume && first.file == jobs[i].file) continue;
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
  const bool leaves = is_absolute(path) || std::find(parts.begin(), parts.end(), "..") != parts.end();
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
