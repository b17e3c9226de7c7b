/* The C interface from C99: the CSV report and the records of a bundled
 * example, against its committed CSV report.
 *
 *   klreport_c99_test EXAMPLE.txt EXAMPLE.csv
 */
#include <klreport/klreport_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs the library's C interface twice over one transcript held in memory. The first pass collects
   the CSV report through a callback into a growing buffer and compares it byte for byte with the
   expected file; the second counts the records handed to two other callbacks. Each callback gets
   its state through the untyped user pointer, and the first failed check ends the program with
   status 1. */
typedef struct text_s {
  char* bytes;
  size_t length;
} text_s;

static int read_file(const char* path, text_s* text) {
  FILE* f = fopen(path, "rb");
  long size = 0;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) return 0;
  /* The extra byte keeps the request above zero for an empty file; no terminator is stored, so
     length alone marks the end. */
  text->bytes = (char*)malloc((size_t)size + 1);
  text->length = fread(text->bytes, 1, (size_t)size, f);
  fclose(f);
  return text->length == (size_t)size;
}

static void append(void* user, const char* text, size_t length) {
  text_s* out = (text_s*)user;
  /* On the first call bytes is NULL, and realloc then acts as malloc. */
  out->bytes = (char*)realloc(out->bytes, out->length + length + 1);
  memcpy(out->bytes + out->length, text, length);
  out->length += length;
}

typedef struct count_s {
  int32_t rows;
  int32_t with_rate;
  int32_t devices;
} count_s;

static void count_row(void* user, const klreport_row* row) {
  count_s* c = (count_s*)user;
  ++c->rows;
  if (row->has_rate) ++c->with_rate;
}

static void count_device(void* user, int32_t field, const char* text, size_t length) {
  count_s* c = (count_s*)user;
  /* strlen equals length only if the text is NUL-terminated right there and has no NUL inside. */
  if (field >= KLREPORT_ANALYSER && field < KLREPORT_DEVICE_FIELDS && strlen(text) == length) ++c->devices;
}

static int fail(const char* what) {
  fprintf(stderr, "klreport_c99_test: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  text_s transcript = {NULL, 0};
  text_s expected = {NULL, 0};
  text_s csv = {NULL, 0};
  klreport_result result;
  klreport_records records;
  count_s counts = {0, 0, 0};
  int32_t code;
  char version[40];

  if (argc != 3 || !read_file(argv[1], &transcript) || !read_file(argv[2], &expected)) return fail("usage");

  memset(&result, 0, sizeof result);
  /* Set after the memset, which would zero it. */
  result.size = sizeof result;
  code = klreport_report(transcript.bytes, transcript.length, KLREPORT_CSV, 0, append, &csv, &result);
  if (code != KLREPORT_OK || result.code != KLREPORT_OK || result.line != 0 || result.cut != 0) return fail("code");
  /* Comparing lengths first keeps memcmp inside both buffers. */
  if (csv.length != expected.length || memcmp(csv.bytes, expected.bytes, csv.length) != 0) return fail("CSV report");

  memset(&records, 0, sizeof records);
  records.size = sizeof records;
  records.row = count_row;
  records.device = count_device;
  code = klreport_read(transcript.bytes, transcript.length, 0, &records, &counts, &result);
  /* result.rows has to match the rows with a rate, not all rows; without the zero check, a read
     that delivered nothing could pass as 0 == 0. */
  if (code != KLREPORT_OK || counts.with_rate != result.rows || counts.rows == 0) return fail("records");
  /* Counts calls, not distinct fields, and tolerates one fewer than KLREPORT_DEVICE_FIELDS. */
  if (counts.devices < KLREPORT_DEVICE_FIELDS - 1) return fail("device fields");
  sprintf(version, "%d.%d.%d", KLREPORT_VERSION_MAJOR, KLREPORT_VERSION_MINOR, KLREPORT_VERSION_PATCH);
  if (strcmp(klreport_version(), version) != 0) return fail("version");

  free(transcript.bytes);
  free(expected.bytes);
  free(csv.bytes);
  printf("klreport %s from C: %d rows, %d with a dose rate\n", klreport_version(), (int)counts.rows,
         (int)counts.with_rate);
  return 0;
}
