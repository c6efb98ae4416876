// kvxxpass.cc - the pass-through filter of the program's CUPS queues
// (installed by "kvqadmin -cupsbackend" as a link in CUPS's filter
// directory): copies a document unchanged to standard output, marked so
// that the back end kvcups takes the documents of a job apart again (see
// common/DocMark.h). CUPS starts a filter with the queue's name as argv[0],
// so this program does one thing whatever it is called.
//
//   kvxxpass JOB USER TITLE COPIES OPTIONS [FILE]
#include "common/DocMark.h"
#include "common/utils.h"

static const char KvxxpassUsage[] = "usage: kvxxpass JOB USER TITLE COPIES OPTIONS [FILE]\n";

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvxxpass");
  ToolHelpOrVersion(argc, argv, "kvxxpass", KvxxpassUsage);
  return RunPassFilter(argc, argv, KvxxpassUsage);
}
