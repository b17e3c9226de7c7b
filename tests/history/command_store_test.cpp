// The history on the command line, run as a child process over readouts
// made to order: what import prints and its exit status, importing again,
// conflicts, failed readouts, two importers at once, timelines, forgetting,
// and the usage errors; on a SQLite file and on the tests' own PostgreSQL.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "history/history_fixtures.h"
#include "history/open_store.h"
#include "history/pg_server.h"

namespace klreport_history_test {
namespace {

namespace fs = std::filesystem;

// What one run of the program left behind. A status of -1 is no exit status, so it cannot be
// mistaken for one the program chose.
struct done_s {
  int status = -1;
  std::string out, err;
};

// Reads in binary, so line ends arrive as they were written. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Within single quotes the shell takes everything literally but the quote itself, so a quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The parameter names the store, and each test runs once for each. A test gets a directory and a
// database for itself, writes transcripts with write, and calls run as often as it needs; the
// history in the database carries over from one run to the next.
class Command : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for the tests within one of them.
    dir_ = fs::temp_directory_path() /
           ("klreport-history-cli-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
    // The transcripts have a directory of their own because tests import it whole; the SQLite file
    // and the captured output lie beside it and must not be taken for input.
    fs::create_directories(dir_ / "in");
    if (std::string(GetParam()) == "sqlite") {
      db_ = (dir_ / "history.db").string();
    } else {
      std::string why;
      // A skip in SetUp also keeps the test's body from running, so no test runs without a store.
      if (!klreport_history::has_postgresql()) GTEST_SKIP() << "built without libpq";
      pg_server_s* server = pg_server_s::get(&why);
      if (server == nullptr) GTEST_SKIP() << why;
      // The tests count rows and readouts from nothing, so they depend on a database that holds no
      // earlier history.
      db_ = server->database();
    }
  }
  // Removes the SQLite history along with the transcripts. On PostgreSQL only the files go here.
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / "in" / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a child process can read it. Binary mode keeps the transcripts' CR LF line ends.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Goes through the shell for the redirections, so the program's path and each argument must be
  // quoted. Both output files are written anew on each run, and their contents are read back
  // before this returns, so an earlier done_s stays valid.
  done_s run(const std::vector<std::string>& args) {
    std::string command = shell_quoted(KLREPORT_CLI_PATH) + " " + shell_quoted("--db=" + db_);
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += " >" + shell_quoted((dir_ / "out").string()) + " 2>" + shell_quoted((dir_ / "err").string());
    done_s d;
    const int status = std::system(command.c_str());
    // The value from system is a wait status, not an exit status, and has to be unpacked first.
    d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    d.out = read_file(dir_ / "out");
    d.err = read_file(dir_ / "err");
    return d;
  }

  // Two readouts of one device, the later one longer and in conflict on row
  // 7: rows 0-19 come from both, 20-29 from the later one alone.
  void import_two_readouts() {
    write("a.txt", readout_text(plan(0, 20, "21.12.2026")));
    readout_plan_s other = plan(0, 30, "22.12.2026");
    other.changed[7] = 300;
    write("b.txt", readout_text(other));
    // ASSERT_EQ returns from the function it is in without a value, so this helper has to stay
    // void.
    ASSERT_EQ(run({(dir_ / "in").string()}).status, 1);  // 1: the conflict
  }

  fs::path dir_;
  std::string db_;
  // Static because the framework makes a new fixture object for each test; an ordinary member
  // would start at 0 each time and the directories would collide.
  static int count_;
};
int Command::count_ = 0;

// Whether `text` holds `pattern` somewhere, where in the pattern '#' stands
// for a lower-case hexadecimal digit and '~' for one or more digits or dots.
bool matches_at(const std::string& text, std::size_t t, const std::string& pattern, std::size_t p) {
  // The pattern's end is tested before the text's end, so a match that reaches the very end of the
  // text counts. Text left over after the pattern does not matter.
  if (p == pattern.size()) return true;
  if (t == text.size()) return false;
  const char c = text[t];
  if (pattern[p] == '#')
    return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c) && matches_at(text, t + 1, pattern, p + 1);
  if (pattern[p] == '~') {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    // Takes one character, then tries to go on with the rest of the pattern before letting '~'
    // take another. For "~ new" against "12 new", the 1 is taken, " new" fails against "2 new", so
    // '~' takes the 2 as well and the rest fits.
    return matches_at(text, t + 1, pattern, p + 1) || matches_at(text, t + 1, pattern, p);
  }
  return c == pattern[p] && matches_at(text, t + 1, pattern, p + 1);
}

// The pattern may start anywhere and is not tied to a line's end, so callers who care about the
// end put a newline into it.
bool holds(const std::string& text, const std::string& pattern) {
  for (std::size_t t = 0; t < text.size(); ++t) {
    if (matches_at(text, t, pattern, 0)) return true;
  }
  return false;
}

// A newline at the end of the text makes no extra empty line, so the size of the result is the
// header plus the rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_P(Command, ImportSaysWhatEachFileBroughtAndImportsNothingTwice) {
  const std::string a = write("a.txt", readout_text(plan(0, 100, "21.12.2026")));
  // The later readout repeats the first 100 rows and adds 50, which is where the 50 new and 100
  // known below come from.
  const std::string b = write("b.txt", readout_text(plan(0, 150, "22.12.2026")));
  done_s d = run({(dir_ / "in").string()});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "klreport: " + a + ": 100 new rows, 0 known, 0 conflicts; complete\n" + "klreport: " + b +
                       ": 50 new rows, 100 known, 0 conflicts; complete\n" +
                       "klreport: 2 files: 2 imported, 0 imported before, 150 new rows, 100 known, 0 conflicts\n");
  // The files are given the other way round, to show that a readout is recognised whatever its
  // place in the list.
  d = run({b, a});
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(holds(d.err, "b.txt: imported before (############); nothing new\n")) << d.err;
  EXPECT_TRUE(holds(d.err, "2 files: 0 imported, 2 imported before, 0 new rows")) << d.err;
  // Times are the ends of rows: row 0 starts at 09:15:30 and ends at 09:16:30, and row 149 ends
  // 150 minutes after the start, at 11:45:30. Both readouts count although the second shares 100
  // rows.
  d = run({"--devices"});
  EXPECT_EQ(d.out,
            "serial,firmware,first,last,rows,readouts,conflicts,gaps\n"
            "012345,7.09CA05,2026-12-20T09:16:30Z,2026-12-20T11:45:30Z,150,2,0,0\n");
}

TEST_P(Command, AConflictIsNamedAndExitsOne) {
  write("a.txt", readout_text(plan(0, 20, "21.12.2026")));
  readout_plan_s other = plan(0, 30, "22.12.2026");
  // Row 7 alone differs, so of the later readout's 30 rows 19 are known, 1 is in conflict and 10
  // are new.
  other.changed[7] = 300;
  const std::string b = write("b.txt", readout_text(other));
  const done_s d = run({(dir_ / "in").string()});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find(b + ": 10 new rows, 19 known, 1 conflict; complete\nklreport: " + b +
                       ": conflict at 2026-12-20T09:23:30Z: readout "),
            std::string::npos)
      << d.err;
  EXPECT_NE(d.err.find(" (" + dir_.string() + "/in/a.txt) has " + std::to_string(pulses_of(7)) + " pulses in 60 s\n"),
            std::string::npos)
      << d.err;
  // Row 7 ends at 09:23:30, eight minutes after the log's start. The start of the span is included
  // and its end is not, so the row that ends at 09:24:30 stays out.
  const done_s t = run({"--timeline", "--from=2026-12-20T09:23:30Z", "--to=2026-12-20T09:24:30Z"});
  ASSERT_EQ(t.status, 0) << t.err;
  const std::vector<std::string> rows = lines_of(t.out);
  ASSERT_EQ(rows.size(), 2u) << t.out;
  // The timeline shows the later readout's 300 pulses and marks the row with a 1 for the conflict.
  // The newline added here ties the pattern to the end of the row.
  EXPECT_TRUE(holds(rows[1] + "\n", "2026-12-20T09:23:30Z,0,60,300,~,0,1,############,############\n")) << rows[1];
  // The JSON form also lists what each of the two readouts said, which the row by itself does not.
  const done_s j = run({"--timeline", "--json", "--from=2026-12-20T09:23:30Z", "--to=2026-12-20T09:24:30Z"});
  EXPECT_TRUE(holds(j.out,
                    "\"conflicts\":[{\"time\":\"2026-12-20T09:23:30Z\",\"kind\":\"row\",\"ordinal\":0,"
                    "\"readouts\":[{\"readout\":\"############\",\"interval_s\":60,\"pulses\":~},"
                    "{\"readout\":\"############\",\"interval_s\":60,\"pulses\":~}]}]}\n"))
      << j.out;
}

TEST_P(Command, AFailedReadoutKeepsItsRowsAndExitsOne) {
  std::string text = readout_text(plan(0, 100, "21.12.2026"));
  // Drops the last line but keeps the line end before it. The search starts at size - 3 to pass
  // over the final CR LF: in "a\r\nb\r\n", of 6 bytes, it starts at 3, finds the pair at 1, and
  // the text is cut to 3 bytes.
  text.resize(text.rfind("\r\n", text.size() - 3) + 2);
  const std::string cut = write("cut.txt", text);
  const std::string junk = write("junk.txt", "not a transcript\r\n");
  // One run takes both files: the cut one keeps the rows that could be read, the other brings
  // nothing, and neither stops the import of the other.
  done_s d = run({"--salvage", cut, junk});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(holds(d.err, "cut.txt: ~ new rows, 0 known, 0 conflicts; salvaged at line ~: ")) << d.err;
  EXPECT_TRUE(holds(d.err, "junk.txt: no readout in it, not imported; ")) << d.err;
  // A file that is not there gives 2, unlike a readout that was found but failed, which gives 1.
  d = run({dir_.string() + "/in/missing.txt"});
  EXPECT_EQ(d.status, 2);
}

TEST_P(Command, TwoImportersAtOnce) {
  std::vector<std::string> files;
  // Each readout has 150 rows and starts 50 after the one before, so neighbours overlap and the
  // importers meet on the same rows as well as on the same files.
  for (int day = 0; day < 6; ++day) {
    files.push_back(write("r" + std::to_string(day) + ".txt",
                          readout_text(plan(day * 50, 150, std::to_string(21 + day) + ".12.2026"))));
  }
  std::string both;
  for (int i = 0; i < 2; ++i) {
    both += shell_quoted(KLREPORT_CLI_PATH) + " " + shell_quoted("--db=" + db_);
    // The first importer goes through files 0 to 5, the second through 3, 4, 5, 0, 1, 2. Starting
    // half way round makes them import different files at first and then files the other has been
    // at.
    for (std::size_t k = 0; k < files.size(); ++k) both += " " + shell_quoted(files[(k + 3 * i) % files.size()]);
    both += " 2>/dev/null & ";
  }
  // The wait keeps the shell until both background importers have ended, so the timeline is not
  // read too early. Whether they did their work is judged by the rows and counts below.
  ASSERT_EQ(std::system((both + "wait").c_str()), 0);
  const done_s t = run({"--timeline"});
  const std::vector<std::string> rows = lines_of(t.out);
  // A header, then 50 rows that each of the first five readouts adds before the next begins, and
  // the 150 of the last: 400 rows.
  ASSERT_EQ(rows.size(), 1u + 5 * 50 + 150);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Looks past the third comma for the pulses. The comma after the number is compared too, or 12
    // would pass for the start of 123.
    EXPECT_EQ(rows[i].substr(rows[i].find(',', rows[i].find(',', rows[i].find(',') + 1) + 1) + 1,
                             std::to_string(pulses_of(static_cast<int>(i) - 1)).size() + 1),
              std::to_string(pulses_of(static_cast<int>(i) - 1)) + ",");
  }
  const done_s d = run({"--devices"});
  // Six readouts, not twelve: a file that both importers were given is held once, and equal rows
  // are no conflict.
  EXPECT_TRUE(holds(d.out, ",400,6,0,0\n")) << d.out;
}

TEST_P(Command, ForgetByFileAndByHash) {
  const std::string a = write("a.txt", readout_text(plan(0, 10, "21.12.2026")));
  // Rows 5 to 14, so 5 to 9 are shared with the first readout.
  const std::string b = write("b.txt", readout_text(plan(5, 10, "22.12.2026")));
  ASSERT_EQ(run({a, b}).status, 0);
  done_s d = run({"--forget=" + b});
  EXPECT_EQ(d.status, 0) << d.err;
  // A header and rows 0 to 9: the shared rows stay because the first readout still holds them, and
  // only 10 to 14 go.
  EXPECT_EQ(lines_of(run({"--timeline"}).out).size(), 11u);
  // The file still exists but its readout is no longer in the history, so there is nothing to
  // forget.
  EXPECT_EQ(run({"--forget=" + b}).status, 2);
  // The last 12 characters of a timeline row are a readout's hash. With one readout left it can
  // only be that one.
  const std::string row = lines_of(run({"--timeline"}).out)[1];
  d = run({"--forget=" + row.substr(row.size() - 12)});  // a's hash, as the timeline names it
  EXPECT_EQ(d.status, 0) << d.err;
  // With the last readout gone the timeline ends with an error instead of printing a header
  // without rows.
  d = run({"--timeline"});
  EXPECT_EQ(d.status, 2);
  EXPECT_EQ(d.err, "klreport: the history holds no readouts yet\n");
}

TEST_P(Command, EveryPeriodSumsItsRows) {
  write("a.txt", readout_text(plan(0, 180, "21.12.2026")));
  ASSERT_EQ(run({(dir_ / "in").string()}).status, 0);
  const done_s d = run({"--timeline", "--every=hour", "--to=2026-12-20T11:02"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::vector<std::string> rows = lines_of(d.out);
  ASSERT_EQ(rows.size(), 4u) << d.out;
  EXPECT_EQ(rows[0], "start,end,rows,seconds,pulses,usv_h,usv_h_sigma,usv_h_max,dose_usv");
  // Row i starts at 09:15:30 + i minutes: rows 0-44 start in hour 9,
  // 45-104 in hour 10; of hour 11, --to leaves row 105 (ending 11:01:30).
  std::uint64_t pulses = 0;
  // A row belongs to the hour it starts in. Row 104 starts at 10:59:30 and ends at 11:00:30, yet
  // it is summed into hour 10.
  for (int i = 45; i < 105; ++i) pulses += pulses_of(i);
  const std::string hour10 = "2026-12-20T10:00:00Z,2026-12-20T11:00:00Z,60,3600," + std::to_string(pulses) + ",";
  // Only the front of the line is compared, up to the comma after the pulses; the rates and the
  // dose that follow are not part of this test.
  EXPECT_EQ(rows[2].substr(0, hour10.size()), hour10);
  const std::string hour11 = "2026-12-20T11:00:00Z,2026-12-20T12:00:00Z,1,60," + std::to_string(pulses_of(105)) + ",";
  EXPECT_EQ(rows[3].substr(0, hour11.size()), hour11);
}

// Splits at each comma and knows no quoting, which is enough for the timeline's rows of numbers,
// times and hashes.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// "2026-12-20 09:15:30 UTC", as the summary writes a time.
std::string summary_time(std::int64_t t) {
  std::string iso = klreport_history::iso_time(t);
  // Position 10 is the T between date and time; the first 19 characters leave out the closing Z.
  iso[10] = ' ';
  return iso.substr(0, 19) + " UTC";
}

// What the summary of a timeline must say, summed here from its --rows.
std::vector<std::string> expected_summary(const std::string& rows_csv) {
  // Works from the printed rows alone, so the summary is checked against the program's other
  // output and not against the fixtures. The first line is the header, hence the loops from 1 and
  // the row count of one less.
  const std::vector<std::string> lines = lines_of(rows_csv);
  std::uint64_t pulses = 0;
  double usv_h_seconds = 0;
  std::int64_t first = 0, last = 0;
  int conflicts = 0;
  std::set<std::string> readouts;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);  // time,ordinal,interval_s,pulses,usv_h,cds,conflict,...
    std::int64_t end = 0;
    // An EXPECT and not an ASSERT, because this function returns a value and an ASSERT can only
    // stand in a void one.
    EXPECT_TRUE(klreport_history::parse_time(f[0], &end)) << lines[i];
    const int interval = std::stoi(f[2]);
    // A row's time is its end, so the first start has to be worked out from the first row's
    // interval.
    if (i == 1) first = end - interval;
    last = end;
    pulses += std::stoull(f[3]);
    // The rate is read as a float, the type its text was made from, and widened only for the sum;
    // reading it as a double would give slightly different products.
    usv_h_seconds += static_cast<double>(std::strtof(f[4].c_str(), nullptr)) * interval;
    conflicts += f[6] == "1" ? 1 : 0;
    // The last two fields name readouts. The set drops repeats and sorts the names, which is why
    // the summary's line is sorted as well before the comparison.
    readouts.insert(f[7]);
    readouts.insert(f[8]);
  }
  const std::size_t n = lines.size() - 1;
  char dose[64];
  std::snprintf(dose, sizeof dose, "Dose       : %.6f uSv", usv_h_seconds / 3600.0);
  std::string names;
  for (const std::string& r : readouts) names += (names.empty() ? "" : ", ") + r;
  return {"First time : " + summary_time(first),
          "Last time  : " + summary_time(last),
          "Rows       : " + std::to_string(n) + ", " + std::to_string(n) + " with a dose rate",
          "Pulses     : " + std::to_string(pulses),
          dose,
          "Readouts   : " + std::to_string(readouts.size()) + " merged: " + names,
          conflicts == 0 ? "Conflicts  : none"
                         : "Conflicts  : " + std::to_string(conflicts) + (conflicts == 1 ? " row" : " rows") +
                               ", the latest readout's value shown",
          "Result     : 0, complete"};
}

// The summary's "Readouts" line with its names in sorted order.
std::string sorted_readouts(std::string line) {
  // The label's own ": " stands at position 11, so the search from 13 finds the one after
  // "merged". Lines without a second one, such as those with times, whose colons have no space
  // after them, come back unchanged.
  const std::size_t colon = line.find(": ", 13);
  if (colon == std::string::npos) return line;
  std::vector<std::string> names;
  std::istringstream in(line.substr(colon + 2));
  for (std::string n; std::getline(in, n, ',');) names.push_back(n.substr(n.find_first_not_of(' ')));
  std::sort(names.begin(), names.end());
  line.resize(colon + 2);
  for (std::size_t i = 0; i < names.size(); ++i) line += (i == 0 ? "" : ", ") + names[i];
  return line;
}

TEST_P(Command, TimelineSummarySaysWhatItsRowsHold) {
  import_two_readouts();
  // Spans over both readouts and the conflict, over both without it, and
  // over the later readout alone.
  const std::vector<std::vector<std::string>> spans = {
      {},
      {"--from=2026-12-20T09:25:30Z", "--to=2026-12-20T09:30:30Z"},
      {"--from=2026-12-20T09:40:00Z"},
  };
  // The same span is printed as rows and as a summary. The second span holds rows 9 to 13, which
  // both readouts have; the third starts with row 24, which ends at 09:40:30 and comes from the
  // later readout alone.
  for (const std::vector<std::string>& span : spans) {
    std::vector<std::string> args = {"--timeline"};
    args.insert(args.end(), span.begin(), span.end());
    const done_s rows = run(args);
    ASSERT_EQ(rows.status, 0) << rows.err;
    // A period must not change the summary: it is compared with the same single rows either way.
    for (const char* every : {"", "--every=day"}) {
      std::vector<std::string> summary_args = args;
      summary_args.push_back("--summary");
      if (*every != '\0') summary_args.push_back(every);
      const done_s d = run(summary_args);
      ASSERT_EQ(d.status, 0) << d.err;
      // The summary may say more than is looked for, and the order of its lines is not checked;
      // each expected line has to be among them.
      std::set<std::string> said;
      for (const std::string& line : lines_of(d.out)) said.insert(sorted_readouts(line));
      for (const std::string& line : expected_summary(rows.out)) {
        EXPECT_EQ(said.count(line), 1u) << line << "\nin\n" << d.out << "of\n" << rows.out;
      }
    }
  }
}

TEST_P(Command, TimelineEventsComeInTheOrderOfTheLog) {
  // The later readout's log starts with a timestamp at the end of row 9:
  // between rows 9 and 10, not before row 9, which ends then.
  write("a.txt", readout_text(plan(0, 20, "21.12.2026")));
  write("c.txt", readout_text(plan(10, 20, "22.12.2026")));
  ASSERT_EQ(run({(dir_ / "in").string()}).status, 0);
  // Row i ends i + 1 minutes after the log's start, so row 9 and the later readout's first
  // timestamp carry the same time, 09:25:30. The time alone cannot put them in order, which is
  // what this test is about.
  const std::string row9 = klreport_history::iso_time(kLogStart + 10 * 60);
  const std::string row10 = klreport_history::iso_time(kLogStart + 11 * 60);
  const done_s j = run({"--timeline", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const std::size_t at9 = j.out.find("{\"type\":\"row\",\"time\":\"" + row9);
  const std::size_t stamp = j.out.find("{\"type\":\"event\",\"kind\":\"new_timestamp\",\"time\":\"" + row9);
  const std::size_t at10 = j.out.find("{\"type\":\"row\",\"time\":\"" + row10);
  ASSERT_NE(at9, std::string::npos) << j.out;
  ASSERT_NE(stamp, std::string::npos) << j.out;
  EXPECT_LT(at9, stamp) << j.out;
  EXPECT_LT(stamp, at10) << j.out;
  // The page lists them in the same place among its rows.
  const done_s h = run({"--timeline", "--html"});
  ASSERT_EQ(h.status, 0) << h.err;
  const std::size_t row_9 = h.out.find("<td>09:25:30<td>");
  // The search starts at row 9, so a mention of the timestamp earlier on the page does not count.
  const std::size_t stamp_line = h.out.find("New timestamp 2026-12-20 09:25:30 UTC", row_9);
  EXPECT_NE(row_9, std::string::npos);
  // A timestamp line that was not found fails here too, since npos is the largest value and less
  // than nothing.
  EXPECT_LT(stamp_line, h.out.find("<td>09:26:30<td>")) << h.out.substr(row_9, 800);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_P(Command, TimelinePlotAndPageHoldTheMergedRows) {
  import_two_readouts();
  const std::string svg = (dir_ / "timeline.svg").string();
  ASSERT_EQ(run({"--timeline", "--svg", "-o", svg}).status, 0);
  const std::string picture = read_file(svg);
  // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the escape,
  // which would otherwise take in hexadecimal letters that follow.
  EXPECT_NE(picture.find("30 rows \xC2\xB7 merged from 2 readouts, 1 conflict</text>"), std::string::npos) << picture;
  // Python's parser raises an error on a file that is not well formed and then exits with a status
  // other than 0, which fails the check below.
  const std::string parse =
      "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " + shell_quoted(svg) + " 2>&1";
  EXPECT_EQ(std::system(parse.c_str()), 0) << "not well-formed XML";

  // The table lists the same 30 rows with and without a period; --every changes only how the plot
  // opens.
  for (const char* every : {"", "--every=hour"}) {
    std::vector<std::string> args = {"--timeline", "--html"};
    if (*every != '\0') args.push_back(every);
    const done_s d = run(args);
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string& page = d.out;
    // The class is left open at the end, so this counts plain rows and those marked as in conflict
    // together.
    EXPECT_EQ(count_of(page, "<tr class=\"r"), 30u);
    EXPECT_EQ(count_of(page, "<tr class=\"r cf\""), 1u);
    // The row in conflict is row 7, which ends at 09:23:30, with the later
    // readout's 300 pulses.
    EXPECT_TRUE(holds(page,
                      "<tr class=\"r cf\" title=\"readouts disagree: the latest one's value\"><td>09:23:30<td>~"
                      "<td>300<td>60<td>"))
        << page;
    EXPECT_NE(page.find("<li><b>Merged from 2 readouts</b>: "), std::string::npos);
    EXPECT_NE(page.find("<b>1 row in conflict</b>"), std::string::npos);
    // --every opens the page's plot on the means of its periods.
    EXPECT_EQ(count_of(page, " selected>"), *every != '\0' ? 1u : 0u);
    if (*every != '\0') {
      EXPECT_NE(page.find("<option value=\"hour\" selected>Hourly means</option>"), std::string::npos);
    }
    EXPECT_EQ(count_of(page, "<section"), count_of(page, "</section>"));
    // "</html>" and its newline are 8 characters: nothing may follow them, and a page cut short
    // fails.
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  }
}

struct usage_s {
  std::vector<std::string> args;
  const char* err;
};

TEST_P(Command, UsageErrorsSayWhy) {
  // The history must hold a readout first, or a case such as the unknown serial number could be
  // answered with the message for an empty history.
  write("a.txt", readout_text(plan(0, 10, "21.12.2026")));
  ASSERT_EQ(run({(dir_ / "in").string()}).status, 0);
  const usage_s cases[] = {
      {{"--timeline", "--csv"},
       "klreport: --csv is a report of one readout; with --db, --timeline writes --rows, --json, --summary, --svg or "
       "--html\n"},
      {{"--text", "x.txt"},
       "klreport: --text is a report of one readout; with --db, --timeline writes --rows, "
       "--json, --summary, --svg or --html\n"},
      {{}, "klreport: --db needs one of: transcripts or directories to import, --devices, --timeline, --forget\n"},
      {{"--devices", "--timeline"},
       "klreport: --db needs one of: transcripts or directories to import, --devices, --timeline, --forget\n"},
      {{"--every=day"}, "klreport: --rows, --serial, --from, --to and --every go with --timeline\n"},
      {{"--timeline", "--every=week"}, "klreport: --every=week: the period is hour, day or month\n"},
      {{"--timeline", "--from=20.12.2026"},
       "klreport: --from=20.12.2026: not an ISO 8601 time such as 2026-12-20 or 2026-12-20T09:15:30Z\n"},
      {{"--timeline", "--from=2026-12-21", "--to=2026-12-20"}, "klreport: --from must come before --to\n"},
      {{"--timeline", "--serial=999999"}, "klreport: no device with the serial number 999999 in the history\n"},
      {{"--forget=0000"}, "klreport: 0000: neither a file nor the hash of a readout\n"},
  };
  for (const usage_s& c : cases) {
    const done_s d = run(c.args);
    EXPECT_EQ(d.status, 2) << c.err;
    // Compares only the first line, newline included, so further help after it is allowed. Without
    // a newline, npos + 1 wraps to 0 and the empty result matches none of the messages.
    EXPECT_EQ(d.err.substr(0, d.err.find('\n') + 1), c.err);
  }
}

// The store's name becomes part of each test's name, so a failure says which store it was on. The
// framework accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(EveryStore, Command, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace klreport_history_test
