// quillo: entry, command line and banner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/syntab.h"
#include "core/resident.h"
#include "io/io.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

// A size argument: decimal digits with an optional k/K (1024) or m/M (1048576) suffix.  The
// result must fit the 32-bit descriptor counts the address model allows.
bool parse_size(const char* s, uint32_t* out) {
  // Requires a leading digit, so null, an empty string, a sign or a leading blank is refused. *out
  // is written only on success.
  if (!s || *s < '0' || *s > '9') return false;
  uint64_t n = 0;
  while (*s >= '0' && *s <= '9') {
    n = n * 10 + static_cast<uint64_t>(*s++ - '0');
    // Checked after each digit, so n is below 2^32 before the next step and the suffix multiply
    // stays within 2^52, well inside 64 bits.
    if (n > 0xFFFFFFFFull) return false;
  }
  // At most one suffix letter is consumed: "64k" gives 65536, "4096m" gives 2^32 and fails the
  // range test below, and "64kb" fails on the leftover b.
  if (*s == 'k' || *s == 'K') n *= 1024, s++;
  else if (*s == 'm' || *s == 'M') n *= 1048576, s++;
  // Sizes the address model cannot hold are refused later, by init, with their own message.
  if (*s != '\0' || n > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

void usage(const char* prog) {
  fprintf(stderr, "Usage: %s [options...] [files...] [parameters...]\n", prog);
  auto opt = [](char c, const char* text) { fprintf(stderr, "-%c\t%s\n", c, text); };
  opt('b', "toggle display of startup banner");
  fprintf(stderr, "-d DESCRS[km]\n\tsize of dynamic region in descriptors (default: %s)\n", "64k");
  opt('f', "toggle folding of identifiers to upper case (-CASE)");
  opt('g', "enable GC trace (&GTRACE)");
  opt('h', "help (this message)");
  opt('k', "toggle running programs with compilation errors (-[NO]ERRORS)");
  opt('l', "enable listings (-LIST)");
  opt('n', "toggle running program after compilation (-[NO]EXECUTE)");
  opt('p', "toggle SPITBOL operators (-PLUSOPS)");
  opt('r', "toggle reading INPUT from after END statement");
  opt('s', "toggle display of statistics");
  fprintf(stderr, "-u PARMS\n\tparameter data available via HOST(0)\n");
  opt('v', "display version and exit");
  opt('M', "process multiple files for program code");
  fprintf(stderr, "-P DESCRS[km]\n");
  fprintf(stderr, "\tsize of pattern match stack in descriptors (default: %s)\n", "5000");
  fprintf(stderr, "-S DESCRS[km]\n");
  fprintf(stderr, "\tsize of interpreter stack in descriptors (default: %s)\n", "1500");
  fprintf(stderr, "\nFor memory region sizes a suffix of 'k' (1024) and 'm' (1024*1024)\n");
  fprintf(stderr, "can be used. A descriptor takes up %d bytes.\n", 8);
}

// Owns the text g_run.params points into, so it must outlive init_args and stay unchanged once
// that pointer is taken.
std::string g_params;

void toggle(Descriptor& cell) { cell = int_descr(cell.a ? 0 : 1); }

}  // namespace

// Defaults go in first so that options can override them. Mistakes are counted rather than acted
// on at once, so the whole command line is read before the exit at the end.
void init_args(int argc, char** argv) {
  g_run.argc = argc;
  g_run.argv = argv;
  g_run.ndynamic = 65536;
  g_run.pmstack = 5000;
  g_run.istack = 1500;
  int errors = 0;
  bool version_only = false, multiple = false, have_u = false;
  WorkCells& c = R();
  GetOpt g;
  for (int ch; (ch = quillo_getopt(g, argc, argv, "+bd:fghklnprsu:vLMP:S:")) != -1;) {
    switch (ch) {
      case 'b': toggle(c.banner_flag); break;
      case 'd': if (!parse_size(g.optarg, &g_run.ndynamic)) errors++; break;
      case 'f': kw(KW_CASE) = int_descr(kwi(KW_CASE) ? 0 : 1); break;
      case 'g': kw(KW_GTRACE) = int_descr(-1); break;
      // -h and -v raise the error count to reach the exit path below; the later of the two decides
      // whether the usage text follows the version lines.
      case 'h': version_only = false; errors++; break;
      case 'k': toggle(c.stop_on_errors_flag); break;
      case 'l': c.listing_flag = int_descr(1); break;
      case 'n': toggle(c.execute_flag); break;
      case 'p': toggle(c.plusops_flag); break;
      case 'r': g_run.rflag = !g_run.rflag; break;
      case 's': toggle(c.statistics_flag); break;
      case 'u': g_params = g.optarg; have_u = true; break;
      case 'v': version_only = true; errors++; break;
      case 'M': multiple = !multiple; break;
      case 'P': if (!parse_size(g.optarg, &g_run.pmstack)) errors++; break;
      case 'S': if (!parse_size(g.optarg, &g_run.istack)) errors++; break;
      default: errors++; break;  // '?', '+' and 'L' have no handler
    }
  }
  int i = g.optind;
  // Without -M the first operand is the only input file and the rest are parameters; with -M files
  // run up to "--", which is skipped. For "-M a b -- x", a and b are files and firstarg indexes x.
  while (i < argc) {
    if (strcmp(argv[i], "--") == 0) {
      i++;
      break;
    }
    if (!io_input_file(argv[i])) errors++;
    g_run.nfiles++;
    i++;
    if (!multiple) break;
  }
  if (!have_u && i < argc) {
    g_params = getargs(i);
  }
  g_run.params = (have_u || i < argc) ? g_params.c_str() : nullptr;
  g_run.firstarg = i;
  // io_init must follow the io_input_file calls: it opens the first file queued on unit 5 and
  // attaches stdin there only when none is queued.
  if (errors == 0) {
    io_init();
    return;
  }
  fprintf(stderr, "%s version %s (%s)\n", kProductName, QUILLO_VERSION, kReleaseDate);
  fprintf(stderr, "built %s\n", QUILLO_BUILD_TIME);
  if (!version_only) usage(argv[0]);
  exit(1);
}

void version() {
  // Unit 7 is attached by io_init, so this must run after init_args, which also settles the banner
  // flag.
  if (!R().banner_flag.a) return;
  io_printf(7, "%s version %s\n", kProductName, QUILLO_VERSION);
  io_printf(7, "quillo SNOBOL4 interpreter, released %s\n", kReleaseDate);
}

namespace {
int run_machine(void*) {
  BEGIN();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  init_data();
  init_syntab();
  init_args(argc, argv);
  version();
  return run_on_big_stack(run_machine, nullptr, uint64_t{1} << 30);
}
