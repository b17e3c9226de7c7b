#include <klreport/klreport.h>

#include "driver/Unmanaged.h"

namespace UnmanagedWrap {

std::string MyKLNativeWrapper::MyStrBuffer;

std::int32_t RowCallback(const char* cRowText) {
  MyKLNativeWrapper::MyStrBuffer.append(cRowText);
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

MyKLNativeWrapper::MyKLNativeWrapper() : initVal(20.0), checkedRowCount(0), checkedInterval(0) {
  MyStrBuffer.clear();
}

std::string MyKLNativeWrapper::ParseReport(const std::string& rawDataString, bool AsFormatedText) {
  checkedRowCount = 0;
  checkedInterval = 0;
  klreport::Unmanaged driver;
  run(driver, rawDataString, AsFormatedText ? klreport::kReportText : klreport::kReportCsv);
  return MyStrBuffer;
}

std::int32_t MyKLNativeWrapper::PreCheckReport(const std::string& rawDataString) {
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
