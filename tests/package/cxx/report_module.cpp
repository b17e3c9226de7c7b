/*
 * Makes the report through a temporary wrapper object, new for each call.
 */
#include "report_module.h"

#include <klreport/klreport.h>

std::string report_of(const std::string& transcript, bool formatted_text) {
  return UnmanagedWrap::MyKLNativeWrapper().ParseReport(transcript, formatted_text);
}
