/* The C functions of the library's page on the transcript on standard input:
 *   doc_snippets_test csv < TRANSCRIPT       print_csv: the CSV report
 *   doc_snippets_test highest < TRANSCRIPT   print_highest_rate
 *   doc_snippets_test alarms < TRANSCRIPT    print_alarms
 */
#include "doc_snippets.c"

#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  static char transcript[1 << 20];
  const size_t length = fread(transcript, 1, sizeof transcript, stdin);
  if (argc != 2 || length == sizeof transcript) {
    fputs("usage: doc_snippets_test csv|highest|alarms < TRANSCRIPT (below 1 MiB)\n", stderr);
    return 2;
  }
  if (strcmp(argv[1], "csv") == 0) return print_csv(transcript, length) == KLREPORT_OK ? 0 : 1;
  if (strcmp(argv[1], "highest") == 0) return print_highest_rate(transcript, length);
  if (strcmp(argv[1], "alarms") == 0) return print_alarms(transcript, length);
  fprintf(stderr, "doc_snippets_test: unknown function %s\n", argv[1]);
  return 2;
}
