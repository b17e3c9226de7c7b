/* The CSV (csv) or formatted-text (text) report of the transcript on
 * standard input, through the C interface:
 *   consumer text < examples/fw540-dumpline5.txt
 * Fails when the library's version is not the one of its header. */
#include <klreport/klreport_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void write_text(void* user, const char* text, size_t length) { fwrite(text, 1, length, (FILE*)user); }

/* All of standard input in one block; null when out of memory. */
static char* read_all(FILE* in, size_t* length) {
  size_t capacity = 65536;
  char* text = malloc(capacity);
  *length = 0;
  while (text != NULL) {
    *length += fread(text + *length, 1, capacity - *length, in);
    if (*length < capacity) return text;
    {
      char* grown = realloc(text, capacity * 2);
      if (grown == NULL) free(text);
      text = grown;
      capacity *= 2;
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  char header_version[32];
  size_t length = 0;
  char* transcript = NULL;
  klreport_result result;
  int32_t code = 0;
  int32_t format = KLREPORT_CSV;

  if (argc != 2 || (strcmp(argv[1], "csv") != 0 && strcmp(argv[1], "text") != 0)) {
    fputs("usage: consumer csv|text < TRANSCRIPT\n", stderr);
    return 2;
  }
  if (strcmp(argv[1], "text") == 0) format = KLREPORT_TEXT;
  snprintf(header_version, sizeof header_version, "%d.%d.%d", KLREPORT_VERSION_MAJOR, KLREPORT_VERSION_MINOR,
           KLREPORT_VERSION_PATCH);
  if (strcmp(header_version, klreport_version()) != 0) {
    fprintf(stderr, "consumer: library %s, header %s\n", klreport_version(), header_version);
    return 1;
  }
  transcript = read_all(stdin, &length);
  if (transcript == NULL) return 1;
  result.size = sizeof result;
  code = klreport_report(transcript, length, format, 0, write_text, stdout, &result);
  free(transcript);
  if (code != KLREPORT_OK) fprintf(stderr, "consumer: code %d: %s\n", (int)code, result.message);
  return code == KLREPORT_OK ? 0 : 1;
}
