// A getopt with the classic contract: options only at the front of the argument list, no
// reordering; "--" ends the options and is consumed; a lone "-" is not an option.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int quillo_getopt(GetOpt& g, int argc, char** argv, const char* optstring) {
  g.optarg = nullptr;
  if (g.next == 0) {
    if (g.optind >= argc) return -1;
    const char* w = argv[g.optind];
    if (w[0] != '-' || w[1] == '\0') return -1;
    if (strcmp(w, "--") == 0) {
      g.optind++;
      return -1;
    }
    g.next = 1;
  }
  const char* w = argv[g.optind];
  int c = static_cast<unsigned char>(w[g.next++]);
  const char* spec = (c == ':') ? nullptr : strchr(optstring, c);
  bool last_in_word = w[g.next] == '\0';
  if (spec == nullptr) {
    g.optopt = c;
    fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
    if (last_in_word) {
      g.optind++;
      g.next = 0;
    }
    return '?';
  }
  if (spec[1] == ':') {
    if (!last_in_word) {
      g.optarg = w + g.next;
    } else if (g.optind + 1 < argc) {
      g.optarg = argv[++g.optind];
    } else {
      g.optopt = c;
      fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      g.optind++;
      g.next = 0;
      return '?';
    }
    g.optind++;
    g.next = 0;
    return c;
  }
  if (last_in_word) {
    g.optind++;
    g.next = 0;
  }
  return c;
}
