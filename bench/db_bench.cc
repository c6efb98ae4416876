// db_bench.cc - time of loading a record database from text ("kvdb load":
// a clear, then every record appended) as the number of records doubles, so
// that growth in time shows whether loading stays linear. Not a test: see
// README.md.
//
//   db_bench [-n RUNS] [RECORDS]
//
// For RECORDS (default 10000), 2x, 4x and 8x as many records (keys
// "30_<i>", 40-byte texts), each the median CPU time of RUNS (default 5)
// loads into a fresh file: DbTClear, DbmTAddRecord per record and one
// DbmTArchiveDb. Also the same loads through DbmTPutRecord, which looks
// for an old record of every key first, for comparison. The last column is
// the time per record relative to the first size: about 1 when linear.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"

static double CpuSeconds() {
  timespec Ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Ts);
  return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}

// One load of Cnt records into Path; CPU seconds, or a negative value when
// a call failed.
static double LoadOnce(const std::string& Path, int Cnt, int UsePut) {
  unlink(Path.c_str());
  const std::string Data = "A catalogue text of forty bytes, or so.";
  double Start = CpuSeconds();
  DbTHandle* pDb = DbTOpen(Path.c_str(), DbTNoReload | DbTNoWrite);
  if (!pDb) return -1;
  DbTClear(pDb);
  char Key[32];
  int Ok = 1;
  for (int i = 0; i < Cnt && Ok; i++) {
    snprintf(Key, sizeof Key, "30_%d", i);
    Ok = UsePut ? DbmTPutRecord(pDb, Key, Data.c_str(), static_cast<int>(Data.size()) + 1)
                : DbmTAddRecord(pDb, Key, Data.c_str(), static_cast<int>(Data.size()) + 1);
  }
  Ok = Ok && DbmTArchiveDb(pDb);
  DbTClose(pDb);
  double Took = CpuSeconds() - Start;
  return Ok ? Took : -1;
}

static double Median(std::vector<double> Times) {
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

int main(int argc, char** argv) {
  int Runs = 5, Base = 10000;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-n") == 0 && i + 1 < argc)
      Runs = atoi(argv[++i]);
    else
      Base = atoi(argv[i]);
  }
  if (Runs < 1 || Base < 1) {
    fputs("Usage: db_bench [-n RUNS] [RECORDS]\n", stderr);
    return 2;
  }
  const char* pTmp = getenv("TMPDIR");
  std::string Path = std::string(pTmp && *pTmp ? pTmp : "/tmp") + "/db_bench." + std::to_string(getpid()) + ".xdb";
  printf("%-22s %9s %12s %14s\n", "method", "records", "median ms", "per record x");
  for (int UsePut = 0; UsePut < 2; UsePut++) {
    double FirstPerRecord = 0;
    for (int Cnt = Base; Cnt <= 8 * Base; Cnt *= 2) {
      std::vector<double> Times;
      for (int r = 0; r < Runs; r++) {
        double t = LoadOnce(Path, Cnt, UsePut);
        if (t < 0) {
          fprintf(stderr, "db_bench: loading %d records into %s failed\n", Cnt, Path.c_str());
          return 1;
        }
        Times.push_back(t);
      }
      double t = Median(Times), PerRecord = t / Cnt;
      if (Cnt == Base) FirstPerRecord = PerRecord;
      printf("%-22s %9d %12.1f %14.2f\n", UsePut ? "DbmTPutRecord (lookup)" : "DbmTAddRecord", Cnt, t * 1000,
             PerRecord / FirstPerRecord);
      fflush(stdout);
      if (UsePut && t > 2) break;  // the lookup path grows fast: stop before it takes minutes
    }
  }
  unlink(Path.c_str());
  std::string Lock = Path.substr(0, Path.size() - 4) + ".lock";
  unlink(Lock.c_str());
  return 0;
}
