/* ppd_open_peer.c - the peer of kvppd in bench/table_bench.sh: a small C
   program that loads one PPD file with libcups (ppdOpenFile), prints a
   one-line summary and exits, so that the two are timed as whole processes. */
#include <cups/ppd.h>
#include <stdio.h>

/* The PPD interface is the point of the comparison. */
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ppd_open_peer FILE\n");
    return 2;
  }
  ppd_file_t* ppd = ppdOpenFile(argv[1]);
  if (!ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    fprintf(stderr, "%s: %s on line %d\n", argv[1], ppdErrorString(status), line);
    return 1;
  }
  /* The same summary kvppd prints: groups, UI items, their choices. */
  int groups = 0, items = 0, choices = 0;
  for (int g = 0; g < ppd->num_groups; g++) {
    groups++;
    groups += ppd->groups[g].num_subgroups;
    for (int o = 0; o < ppd->groups[g].num_options; o++) {
      items++;
      choices += ppd->groups[g].options[o].num_choices;
    }
  }
  printf("%d groups, %d UI items, %d options, %d constraints\n", groups, items, choices, ppd->num_consts);
  ppdClose(ppd);
  return 0;
}
