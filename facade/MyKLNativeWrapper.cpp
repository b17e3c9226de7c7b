#include <klreport/klreport.h>

#include <cstring>

#include "driver/Unmanaged.h"
#include "facade/run_lock.h"

namespace UnmanagedWrap {

std::string MyKLNativeWrapper::MyStrBuffer;

std::int32_t RowCallback(const char* cRowText) {
  std::string& buffer = MyKLNativeWrapper::MyStrBuffer;
  const std::size_t n = std::strlen(cRowText);
  // The report comes first and an error line (at most 127 characters) may
  // follow: room for both at once, so the report is not copied again.
  const std::size_t room = buffer.size() + n + klreport::kScratchCapacity;
  if (buffer.capacity() < room) buffer.reserve(room);  // never a request to shrink
  buffer.append(cRowText, n);
  return 0;
}

namespace {

// Host strings are 8-bit already, so the transcript goes to the driver as it
// is; c_str() is the NUL-terminated text the driver reads.
std::int32_t run(klreport::Unmanaged& driver, const std::string& rawDataString, std::int32_t report_type) {
  MyKLNativeWrapper::MyStrBuffer.clear();
  return driver.NativeParseReport(rawDataString.c_str(), RowCallback, report_type);
}

}  // namespace

// MyStrBuffer is shared with the runs of other threads: it is emptied in
// turn with them. Refused, the guard says that this thread runs already, from
// inside a callback of the C interface, whose runs leave MyStrBuffer alone.
MyKLNativeWrapper::MyKLNativeWrapper() : initVal(20.0), checkedRowCount(0), checkedInterval(0) {
  const klreport::run_guard guard;
  MyStrBuffer.clear();
}

std::string MyKLNativeWrapper::ParseReport(const std::string& rawDataString, bool AsFormatedText) {
  const klreport::run_guard guard;
  if (guard.refused()) return std::string();  // every report has a first line
  checkedRowCount = 0;
  checkedInterval = 0;
  klreport::Unmanaged driver;
  run(driver, rawDataString, AsFormatedText ? klreport::kReportText : klreport::kReportCsv);
  return MyStrBuffer;
}

std::int32_t MyKLNativeWrapper::PreCheckReport(const std::string& rawDataString) {
  const klreport::run_guard guard;
  if (guard.refused()) return kRefusedRun;
  checkedRowCount = 0;
  checkedInterval = 0;
  klreport::Unmanaged driver;
  const std::int32_t code = run(driver, rawDataString, klreport::kReportPreCheck);
  checkedRowCount = driver.GetumRowCount();
  checkedInterval = driver.GetumInterval();
  return code;
}

std::int32_t MyKLNativeWrapper::GetRowCount() { return checkedRowCount; }
std::int32_t MyKLNativeWrapper::GetInterval() { return checkedInterval; }

std::int32_t MyKLNativeWrapper::AddOne(std::int32_t a) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + 1U);
}

}  // namespace UnmanagedWrap
