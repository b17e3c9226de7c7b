/*
 * Defines the pointer behind picture_text(), null until assigned, so set it first.
 */
#include "pictures/picture_text.h"

namespace klreport {

formats_state* picture_text_state = nullptr;

}  // namespace klreport
