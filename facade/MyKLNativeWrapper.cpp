#include <klreport/klreport.h>

#include <cstring>
#include <mutex>

#include "driver/Unmanaged.h"
#include "facade/thread_state.h"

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

// MyStrBuffer is one for every instance on every thread: a facade run holds
// this lock from the clearing of the buffer through the run to the copy of
// its text, so facade calls take turns as the shared buffer demands. The
// runs of the C interface never touch MyStrBuffer and never take it.
std::mutex buffer_mutex;

std::int32_t deliver(klreport::run_state& /*s*/, const char* cRowText) { return RowCallback(cRowText); }

// Host strings are 8-bit already, so the transcript goes to the driver as it
// is; c_str() is the NUL-terminated text the driver reads.
std::int32_t run(klreport::Unmanaged& driver, const std::string& rawDataString, std::int32_t report_type) {
  MyKLNativeWrapper::MyStrBuffer.clear();
  return driver.NativeParseReport(rawDataString.c_str(), deliver, report_type);
}

}  // namespace

MyKLNativeWrapper::MyKLNativeWrapper() : initVal(20.0), checkedRowCount(0), checkedInterval(0) {
  const std::lock_guard<std::mutex> lock(buffer_mutex);
  MyStrBuffer.clear();
}

// A run on a thread whose state is in a run already, from inside a callback
// of the C interface, is refused before it takes the buffer's lock.
std::string MyKLNativeWrapper::ParseReport(const std::string& rawDataString, bool AsFormatedText) {
  const klreport::state_run state;
  if (state.refused()) return std::string();  // every report has a first line
  const std::lock_guard<std::mutex> lock(buffer_mutex);
  checkedRowCount = 0;
  checkedInterval = 0;
  klreport::Unmanaged driver(state.state());
  run(driver, rawDataString, AsFormatedText ? klreport::kReportText : klreport::kReportCsv);
  return MyStrBuffer;
}

std::int32_t MyKLNativeWrapper::PreCheckReport(const std::string& rawDataString) {
  const klreport::state_run state;
  if (state.refused()) return kRefusedRun;
  const std::lock_guard<std::mutex> lock(buffer_mutex);
  checkedRowCount = 0;
  checkedInterval = 0;
  klreport::Unmanaged driver(state.state());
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
