// The transcript scanner: the command lines it looks for, their order, the
// two special answers to "v", and the firmware gates of the sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "support/scan_helpers.h"

namespace klreport_test {
namespace {

using scan::lines_t;
using scan::operator+;

// The last line of a report whose scan runs off the end of the transcript. The report puts "Error:
// " in front; the analysis itself returns the bare "end of dump reached", as the identity test
// below shows.
const std::string kEnd = "Error: end of dump reached";

// "b", the header and an empty dumpline5 dump (protocol pointer 0x100).
lines_t dump5() { return lines_t{"b", "KORVA-LINTE Protokoll"} + dumpline5(memory5_s{}); }

// The report of a dumpline5 transcript of firmware `fw`, which has no suffix.
std::string old_report(const std::string& fw) {
  // Fits firmware up to 6.005, whose dumpline5 dump reports the serial number and the flags after
  // the calibration tube. At 6.006 those two lines are gone, so the helper must not be used from
  // there on. "LND 712" comes from a built-in table, not from the dump.
  return scan::report_of({"Dump info  : Version " + fw, "Device fw  : " + fw, "Tube in fw : N/A", "Device type: N/A",
                          "Dump date  : N/A", "Dump time  : N/A", "CPU/HW info: N/A", "StatC      : N/A",
                          "Tube in cal: LND 712", "Device S/N : 123456", "Flags      : 0", "Valid bytes: 0"});
}

// A transcript of firmware `fw` with a log that decodes without a line.
transcript_s newer(const std::string& fw) {
  transcript_s t;
  t.fw = fw;
  // Seven bytes agree with the size field "7" of the version line; it is also the smallest count
  // that line may announce, since 6 is refused.
  t.log = scan::silent_log(7);
  return t;
}

// The report lines of the version line of newer(fw).
lines_t version_lines(const std::string& fw) {
  // There is no "CPU/HW info" line here because firmware from 7.022 on reports it from the "h"
  // section, after these lines. Older firmware reports it between the flags and the serial number,
  // so this list would be wrong for it.
  return {"Dump info  : Version " + fw + "CA05 012345 7 24.12.2026 12:00:00",
          "Device fw  : " + fw + "CA05",
          "Tube in fw : ZP 1401",
          "Device type: Akku",
          "Flags      : 5",
          "Device S/N : 012345",
          "Dump date  : 24.12.2026",
          "Dump time  : 12:00:00"};
}

// The lines of t from "c" on.
lines_t from_c(const transcript_s& t) {
  const lines_t all = t.lines();
  // Stops at the first line that is exactly "c". A case can then write its own version, "h" and
  // "s" lines in front and keep the calibration and the dump that belong to the firmware.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "c") return lines_t(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  }
  // Without a "c" line the result is empty, and a case built on it would end in kEnd instead of
  // failing here.
  return {};
}

struct scan_case {
  // Becomes part of the gtest name, so it must be unique within the list and hold no blanks or
  // punctuation.
  const char* name;
  // A command line has to match as a whole and in lower case. In "NoCommandLine" none of "V", "v
  // ", " v" and "b " counts, so the "Version 5.10" after them is not taken as an answer.
  lines_t transcript;
  std::string report;
};
// gtest finds this through the argument's namespace; without it a failing case would be shown as
// raw bytes.
void PrintTo(const scan_case& c, std::ostream* os) { *os << c.name; }

class Scanner : public testing::TestWithParam<scan_case> {};

// The whole report is compared, so a missing, extra or misplaced line fails as well as a wrong
// one.
TEST_P(Scanner, FindsTheSectionsInOrder) { EXPECT_EQ(scan::text_report(GetParam().transcript), GetParam().report); }

// 7.022 has an "h" section but no "s"; 7.023 and 7.09 have both. Together they cover the two ways
// through the middle of the scan.
const transcript_s k7022 = newer("7.022");
const transcript_s k7023 = newer("7.023");
const transcript_s k709 = newer("7.09");
// Must stay below the transcripts: objects at namespace scope are initialised in the order of
// their definitions within a file, and these strings are made from k7022, k7023 and k709.
const std::string kVersion7022 = k7022.version_line();
const std::string kVersion7023 = k7023.version_line();
const std::string kVersion709 = k709.version_line();

// The scan moves forward and does not return to a line it has passed. In "Fw7023StatusBeforeH" it
// looks for "h" first, passes over "s" and "ST 00", reports HW-Rev3 and then searches for an "s"
// until the lines run out, hence kEnd. "DumpBeforeVersion" meets "b" before any version answer:
// the firmware becomes 1.99 and the dump reader takes the next line, "v", for its header, hence
// "bad header".
INSTANTIATE_TEST_SUITE_P(
    Order, Scanner,
    testing::Values(
        scan_case{"Empty", {}, scan::report_of({kEnd})},
        scan_case{"NoCommandLine", {"V", "v ", " v", "b ", "Version 5.10"}, scan::report_of({kEnd})},
        scan_case{"VersionCommandLast", {"x", "v"}, scan::report_of({kEnd})},
        scan_case{"StandardLast", {"v", "Standard"}, scan::report_of({kEnd})},
        scan_case{"PromptsPassedOver", lines_t{"V", "v ", "prompt>", "", "v", "Version 5.10"} + dump5(),
                  old_report("5.10")},
        scan_case{"StandardThenVersion", lines_t{"v", "Standard", "v", "Version 5.10"} + dump5(), old_report("5.10")},
        scan_case{"BlankBeforeStandard", lines_t{"v", " Standard"} + dump5(),
                  scan::report_of({"Dump info  :  Standard", "Error: parse_v: magic missing"})},
        scan_case{"BlankAfterStandard", lines_t{"v", "Standard "} + dump5(),
                  scan::report_of({"Dump info  : Standard ", "Error: parse_v: magic missing"})},
        // No version answer before "b": the oldest firmware, and the dump
        // reader starts at that same "b".
        scan_case{"DumpFirst", dump5(), old_report("1.99")},
        scan_case{"StandardThenDump", lines_t{"v", "Standard"} + dump5(), old_report("1.99")},
        scan_case{"DumpBeforeVersion", lines_t{"b", "v", "Version 5.10"} + dump5(),
                  scan::report_of({"Dump info  : Version 1.99", "Device fw  : 1.99", "Tube in fw : N/A",
                                   "Device type: N/A", "Dump date  : N/A", "Dump time  : N/A", "CPU/HW info: N/A",
                                   "StatC      : N/A", "Tube in cal: LND 712", "Error: parse_prot: bad header"})},
        scan_case{"Fw7022StatusNotAvailable", k7022.lines(),
                  scan::report_of(version_lines("7.022") + lines_t{"CPU/HW info: HW-Rev3", "StatC      : N/A",
                                                                   "Tube in cal: ZP 1401", "Valid bytes: 7"})},
        scan_case{"Fw7022WithoutH", lines_t{"v", kVersion7022} + from_c(k7022),
                  scan::report_of(version_lines("7.022") + lines_t{kEnd})},
        scan_case{"Fw7023StatusBeforeH", lines_t{"v", kVersion7023, "s", "ST 00", "h", "HW-Rev3"} + from_c(k7023),
                  scan::report_of(version_lines("7.023") + lines_t{"CPU/HW info: HW-Rev3", kEnd})},
        scan_case{"Fw7023StatusAgainAfterH",
                  lines_t{"v", kVersion7023, "s", "ST 00", "h", "HW-Rev3", "s", "ST 01"} + from_c(k7023),
                  scan::report_of(version_lines("7.023") + lines_t{"CPU/HW info: HW-Rev3", "StatC      : ST 01",
                                                                   "Tube in cal: ZP 1401", "Valid bytes: 7"})},
        // The answer to "h" is taken as it is, even a command line.
        scan_case{"AnswerToHIsS", lines_t{"v", kVersion709, "h", "s", "s", "  ST  00 "} + from_c(k709),
                  scan::report_of(version_lines("7.09") + lines_t{"CPU/HW info: s", "StatC      :   ST  00 ",
                                                                  "Tube in cal: ZP 1401", "Valid bytes: 7"})},
        scan_case{"EmptyAnswers", lines_t{"v", kVersion709, "h", "", "s", ""} + from_c(k709),
                  scan::report_of(version_lines("7.09") +
                                  lines_t{"CPU/HW info: ", "StatC      : ", "Tube in cal: ZP 1401", "Valid bytes: 7"})},
        scan_case{"HLast", {"v", kVersion709, "h"}, scan::report_of(version_lines("7.09") + lines_t{kEnd})},
        scan_case{
            "Fw6012WithoutC", lines_t{"v", "Version 6.012"} + dump5(),
            scan::report_of({"Dump info  : Version 6.012", "Device fw  : 6.012", "Tube in fw : N/A", "Device type: N/A",
                             "Dump date  : N/A", "Dump time  : N/A", "CPU/HW info: N/A", "StatC      : N/A", kEnd})},
        // A section before the version section is never seen again.
        scan_case{"HBeforeV", lines_t{"h", "HW-Rev3", "v", kVersion709, "s", "ST 00"} + from_c(k709),
                  scan::report_of(version_lines("7.09") + lines_t{kEnd})}),
    [](const testing::TestParamInfo<scan_case>& info) { return std::string(info.param.name); });

struct gate_case {
  const char* name;
  std::string fw;
  // Searched for as one piece of text, with the CRLF that ends each report line. The closing CRLF
  // matters: "Device fw  : 6.019" alone would also match a firmware text with a suffix behind it.
  std::string lines;  // consecutive report lines that show the side of the gate
};
void PrintTo(const gate_case& c, std::ostream* os) { *os << c.name; }

// Most gates are tested by a pair of neighbouring versions, such as 6.005 and 6.006 or 6.89 and
// 6.90, so a gate that moves past either one shows up.
class FirmwareGate : public testing::TestWithParam<gate_case> {};

// Each transcript has exactly the sections of its firmware; read with a
// gate on the wrong side, it would not be decoded to its end.
TEST_P(FirmwareGate, SelectsTheSectionsOfTheFirmware) {
  transcript_s t;
  t.fw = GetParam().fw;
  const double v = fw_number(t.fw);
  if (v >= 6.9) {
    t.log = scan::silent_log(7);
  } else if (!(v < 6.0195)) {  // NaN too: a newer version line, no diagnostic records
    // The negated comparison is what brings NaN here: NaN >= 6.9 and NaN < 6.0195 are both false,
    // so the negation is true. Written as v >= 6.0195, NaN would keep the default log, and the
    // seven bytes its case expects would be missing.
    t.log = std::vector<std::uint8_t>(7, 0xF9);
  }
  const std::string report = scan::text_report(t.lines());
  // A section read on the wrong side of a gate usually ends in a message, so this check guards the
  // gates that the expected lines of a case do not show.
  EXPECT_EQ(report.find("Error"), std::string::npos) << report;
  EXPECT_NE(report.find(GetParam().lines), std::string::npos) << report;
}

// The same item can come from different places on the two sides of a gate. 7.021 takes HW-Rev3
// from the version line and reports it before the serial number; 7.022 takes it from the "h"
// section and reports it after the dump time.
INSTANTIATE_TEST_SUITE_P(
    Gates, FirmwareGate,
    testing::Values(
        gate_case{"OldestReadable1985", "1.985", "Device fw  : 1.985\r\n"},
        gate_case{"Dumpline5At6005", "6.005",
                  "Tube in cal: LND 712\r\nDevice S/N : 123456\r\nFlags      : 0\r\nValid bytes: 0\r\n"},
        gate_case{"Dumpline6At6006", "6.006", "Tube in cal: LND 712\r\nValid bytes: 0\r\n"},
        gate_case{"BuiltInTableAt6011", "6.011", "StatC      : N/A\r\nTube in cal: LND 712\r\n"},
        gate_case{"CalibrationAt6012", "6.012", "StatC      : N/A\r\nTube in cal: unknown\r\n"},
        gate_case{"NoSerialAt6019", "6.019",
                  "Device fw  : 6.019\r\nTube in fw : N/A\r\nDevice type: N/A\r\nDump date  : N/A\r\n"},
        gate_case{"SerialAt6020", "6.020",
                  "Device fw  : 6.020CA05\r\nTube in fw : ZP 1401\r\nDevice type: Akku\r\nFlags      : "
                  "5\r\nCPU/HW info: N/A\r\nDevice S/N : 012345\r\n"},
        gate_case{"NoHwFieldAt689", "6.89", "Flags      : 5\r\nCPU/HW info: N/A\r\nDevice S/N : 012345\r\n"},
        gate_case{"HwFieldAt690", "6.90", "Flags      : 5\r\nCPU/HW info: HW-Rev3\r\nDevice S/N : 012345\r\n"},
        gate_case{"HwFieldAt7021", "7.021", "Flags      : 5\r\nCPU/HW info: HW-Rev3\r\nDevice S/N : 012345\r\n"},
        gate_case{"NoStatusAt7021", "7.021", "Dump time  : 12:00:00\r\nStatC      : N/A\r\n"},
        gate_case{"HSectionAt7022", "7.022", "Dump time  : 12:00:00\r\nCPU/HW info: HW-Rev3\r\nStatC      : N/A\r\n"},
        gate_case{"SSectionAt7023", "7.023", "Dump time  : 12:00:00\r\nCPU/HW info: HW-Rev3\r\nStatC      : ST 00\r\n"},
        gate_case{"NaNPassesNoAboveGate", "+nan",
                  "Dump time  : 12:00:00\r\nStatC      : N/A\r\nTube in cal: LND 712\r\nValid bytes: 7\r\n"}),
    [](const testing::TestParamInfo<gate_case>& info) { return std::string(info.param.name); });

TEST(ScannerIdentity, IsReportedBeforeAnyLineIsRead) {
  const std::string id = klreport::rcsid;
  EXPECT_EQ(id.size(), 57U);
  // Searching backwards from position 0 can match at the very start only, which makes this a
  // prefix test.
  EXPECT_EQ(id.rfind("$Id: klprotparse", 0), 0U) << id;
  EXPECT_EQ(id.back(), '$');
  // An empty transcript stops the scan at its first search, so whatever has been recorded by then
  // was written before any line was read.
  const scan::recorded_run_s run = scan::recorded_analysis({});
  EXPECT_EQ(run.message, "end of dump reached");
  EXPECT_EQ(run.calls, std::vector<std::string>{"sw " + id});
}

}  // namespace
}  // namespace klreport_test
